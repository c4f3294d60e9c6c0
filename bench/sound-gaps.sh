#!/usr/bin/env bash
# Dropouts of the demo's music against a plain SDL player on private PulseAudio and PipeWire
# servers, under each condition of the sound table; prints a markdown table (BENCHMARKS.md,
# "Sound dropouts against a plain player"). Usage: bench/sound-gaps.sh BUILD_DIR [RUNS [SERVER]]
# (a build configured with -DTINDROVA_BENCH=ON; SERVER PulseAudio or PipeWire for that server's
# rows alone). Needs pulseaudio, pipewire, wireplumber, pipewire-pulse, pulseaudio-utils, dbus,
# Xvfb and xdotool (scripts/setup.sh --tests).
set -euo pipefail
build="${1:?usage: bench/sound-gaps.sh BUILD_DIR [RUNS [SERVER]]}"
cmake --build "$build" -j2 --target sound_gaps sound_peer tindrova >&2
exec "$build/bench/sound_gaps" "${@:2}"
