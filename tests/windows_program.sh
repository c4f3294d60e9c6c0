#!/usr/bin/env bash
# The Windows program, as the zip scripts/cross.sh windows writes holds it, under Debian's wine (a
# private WINEPREFIX, an Xvfb of its own), against the Linux program where the two must agree:
#   - the zip's contents: the program (GUI subsystem, icon and version resources), libmpg123's
#     DLL, the tune in the data folder beside the program, README and licence with CRLF;
#   - frames identical to the Linux program's for a table of (seed, frame) and the raw video of
#     --out - byte for byte (tests/cross_frames.sh); --version written from a GUI program;
#   - a missing tune, a broken one and a folder named like it: the Linux program's words, the
#     error box (answered by Return), exit code 1;
#   - the start-up question answered by Escape (exit 0, no demo) and by Return (the demo starts;
#     Escape then ends it with 0); Escape in the window ends the demo with 0;
#   - paused by Space, the window's screenshot is the offline frame of the count --stats prints
#     (the same one the Linux program shows in that state); a short tune's end ends the demo with
#     0 after the tune's length (the demo's own time line, which --stats gives);
#   - Ctrl+C typed in the console (a terminal from script(1)): the demo ends as on SIGINT (the
#     --stats line, 0), --render stops with the Linux program's words and 130; the session's end
#     (wineboot --end-session: WM_QUERYENDSESSION, WM_ENDSESSION) ends the demo as SIGTERM does;
#   - the sound through wine's PulseAudio driver into a private PulseAudio: recorded from a null
#     sink's monitor, the tune's loud blocks heard, no more missing than a plain SDL player under
#     wine misses (tests/sound_check.cpp, built with the tests; TINDROVA_SOUND_CHECK names it,
#     default build/tests/sound_check; the player, tests/wine_sound_peer.cpp, in
#     TINDROVA_WINE_PEER);
#   - a folder with a non-ASCII name: the program there finds its tune beside it, measures it
#     (--render music) and writes frames into another such folder, as the Linux program does.
# Prints one line a case ("windows/wine: ..."); exits 1 when any fails.
# Usage: tests/windows_program.sh LINUX_PROGRAM ZIP
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: tests/windows_program.sh LINUX_PROGRAM ZIP" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
linux=$(realpath "$1")
zip=$(realpath "$2")
for tool in wine wineserver Xvfb xdotool import compare script; do
  command -v "$tool" >/dev/null || { echo "windows/wine: needs $tool (scripts/cross.sh installs it)" >&2; exit 2; }
done
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Wine passes file names and arguments between Linux and the program through the locale's
# character set: a UTF-8 one, whatever the caller's (the C locale's ASCII cannot carry the
# non-ASCII folders of the cases below; on Windows itself they are UTF-16 throughout)
export LC_ALL=C.UTF-8
# No sound but in the sound's own case: SDL's silent driver, and no sound server for wine's own
# driver.
export SDL_AUDIODRIVER=dummy PULSE_SERVER=unix:/nonexistent
start_xvfb 1024x768x24
export DISPLAY=$XVFB_DISPLAY
stop_pids=()  # the sound server and its recorder, once started
trap 'kill "${stop_pids[@]}" 2>/dev/null || true; wineserver -k 2>/dev/null || true; kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT

failed=0
pass() { echo "windows/wine: $1: ok"; }
fail() {
  echo "windows/wine: $1: FAILED ($2)" >&2
  failed=1
}

(cd "$work" && cmake -E tar xf "$zip")
dir=$(echo "$work"/tindrova-*-windows-x86_64)
exe=$dir/tindrova.exe
# One wine server for the whole script. Started on demand, it ends 3 s after its last program, and
# a Windows program started right after a Linux program's case, as it was ending, failed at once
# now and then ("No displays available", or exit code 1 without a word).
mkdir -p "$WINEPREFIX" && wineserver -p
wineboot -i >/dev/null 2>&1 || true  # the prefix, made once before the cases

# ---- the zip's contents
what=$(file -b "$exe")
[[ $what == *"PE32+ executable (GUI) x86-64"* ]] && pass "the program is a 64-bit GUI program" ||
  fail "the program is a 64-bit GUI program" "$what"
strings=$(strings -el "$exe")
# the resource types: 0xe an icon group, 0x10 version information, 0x18 a manifest
types=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/The .rsrc Resource Directory/,$p')
if grep -qx "Tindrova av Quop" <<<"$strings" && grep -qx "$(basename "$dir" | cut -d- -f2)" <<<"$strings" &&
  grep -q 'Entry: ID: 0x00000e' <<<"$types" && grep -q 'Entry: ID: 0x000010' <<<"$types" &&
  grep -q 'Entry: ID: 0x000018' <<<"$types"; then
  pass "version information and icon as resources"
else
  fail "version information and icon as resources" "not found in the program"
fi
for file in libmpg123-0.dll tindrova/tindrova.mp3 README.txt LICENSE.txt; do
  [[ -s $dir/$file ]] && pass "the zip holds $file" || fail "the zip holds $file" "missing"
done
for text in README.txt LICENSE.txt; do
  lines=$(wc -l <"$dir/$text")
  crlf=$(grep -c $'\r$' "$dir/$text" || true)
  [[ $lines -gt 0 && $crlf -eq $lines ]] && pass "$text has CRLF line ends" ||
    fail "$text has CRLF line ends" "$crlf of $lines lines"
done
cmp -s "$dir/tindrova/tindrova.mp3" "$root/tindrova.mp3" && pass "the tune is the shipped one" ||
  fail "the tune is the shipped one" "differs"

# ---- lines from a GUI program, and frames
version=$(wine "$exe" --version 2>/dev/null | tr -d '\r')
[[ $version == "$("$linux" --version)" ]] && pass "--version on standard output" ||
  fail "--version on standard output" "'$version'"
if "$root/tests/cross_frames.sh" "$linux" wine "$exe"; then
  pass "frames and raw video identical to the Linux program's"
else
  fail "frames and raw video identical to the Linux program's" "see above"
fi

# wait_window NAME SECONDS [PID]: prints the id of the first visible window called NAME once there
# is one; fails after SECONDS, or as soon as process PID has ended.
wait_window() {
  local id="" end=$((SECONDS + $2)) pid=${3:-}
  while [[ -z $id && $SECONDS -lt $end ]] && { [[ -z $pid ]] || kill -0 "$pid" 2>/dev/null; }; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [[ -n $id ]] || sleep 0.5
  done
  [[ -n $id ]] && echo "$id"
}
# press WINDOW KEY: gives WINDOW the keyboard and presses KEY there.
press() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers "$2"
}
# finish PID SECONDS: waits for PID to end and sets `code` to its exit code; kills it after
# SECONDS ("hung").
finish() {
  local end=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null && [[ $SECONDS -lt $end ]]; do sleep 0.2; done
  if kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    code=hung
    return
  fi
  code=0
  wait "$1" || code=$?
}
# own_lines FILE: the program's own lines on stderr, without wine's and without CR.
own_lines() { tr -d '\r' <"$1" | grep '^tindrova:' || true; }

# ---- the tune's errors, worded as the Linux program words them, shown in a box
mkdir -p "$work/bare" "$work/cases"
cp "$exe" "$dir/libmpg123-0.dll" "$work/bare/"
# case name: the folder the program runs in, what tindrova.mp3 there is, which program
tune_case() {
  local name=$1 setup=$2 program=$3 folder=$work/cases/$1
  rm -rf "$folder" && mkdir -p "$folder"
  case $setup in
    none) ;;
    text) (yes 'not a tune' || true) | head -c 20000 >"$folder/tindrova.mp3" ;;
    folder) mkdir "$folder/tindrova.mp3" ;;
  esac
  (cd "$folder" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy env -u DISPLAY "$linux" -w --seed 1 >/dev/null 2>"$work/linux.err") || true
  local want
  want=$(own_lines "$work/linux.err")
  (cd "$folder" && exec wine "$program" -w --seed 1 >/dev/null 2>"$work/windows.err") &
  local pid=$! box got
  box=$(wait_window tindrova 60 || true)
  [[ -n $box ]] && press "$box" Return
  finish "$pid" 30
  got=$(own_lines "$work/windows.err")
  if [[ $setup == none ]]; then
    # the places looked in are the Windows program's own, in Windows' words: the data folder
    # beside it, then the folder it was built for
    want="tindrova: tindrova.mp3: not found in the current folder, $(winepath -w "$(dirname "$program")")\\tindrova or C:\\Program Files\\Tindrova\\tindrova (No such file or directory)"
  fi
  if [[ -n $box && $code == 1 && $got == "$want" ]]; then
    pass "tune $name: the box, the Linux program's words, exit code 1"
  else
    fail "tune $name: the box, the Linux program's words, exit code 1" \
      "box '${box:-none}', exit code $code, line '$got', the Linux program's '$want'"
  fi
}
tune_case missing none "$work/bare/tindrova.exe"
# the data folder beside a program in a folder of a non-ASCII name, named as it is (not in its
# short 8.3 form)
mkdir -p "$work/bare ж ö"
cp "$exe" "$dir/libmpg123-0.dll" "$work/bare ж ö/"
tune_case missing-non-ascii none "$work/bare ж ö/tindrova.exe"
tune_case broken text "$exe"
tune_case folder folder "$exe"

# ---- the question and Escape
# demo_case NAME ARGS KEY...: runs the program with ARGS in its folder, presses each KEY in the
# window of the name Tindrova av Quop present at that point (the question, then the demo's
# window), and wants exit code 0.
demo_case() {
  local name=$1 args=$2
  shift 2
  (cd "$dir" && exec wine "$exe" $args --seed 1 >/dev/null 2>"$work/demo.err") &
  local pid=$! window key previous=""
  for key in "$@"; do
    window=""
    local end=$((SECONDS + 60))
    while [[ $SECONDS -lt $end ]]; do
      window=$(wait_window "Tindrova av Quop" 5 || true)
      [[ -n $window && $window != "$previous" ]] && break
      window=""
    done
    [[ -n $window ]] || break
    sleep 1  # the window takes keys once it is drawn
    press "$window" "$key"
    previous=$window
  done
  finish "$pid" 30
  if [[ -n $window && $code == 0 ]]; then
    pass "$name"
  else
    fail "$name" "window '${window:-none}', exit code $code: $(own_lines "$work/demo.err")"
  fi
}
demo_case "the question answered by Escape: exit code 0" "" Escape
demo_case "Escape in the window ends the demo with exit code 0" "-w" Escape
demo_case "the question answered by Return, then Escape: exit code 0" "" Return Escape

# ---- the window against the offline frames, the music's end, --stats
# paused_shot NAME FOLDER PROGRAM...: runs PROGRAM -w --stats --seed 1 in FOLDER, pauses it with
# Space two seconds in, takes a screenshot of the window (work/NAME.png), ends it with Escape and
# prints the frame count --stats gave and the exit code; nothing when there was no window, and
# then what the program said, on stderr.
paused_shot() {
  local name=$1 folder=$2 window pid
  shift 2
  (cd "$folder" && exec "$@" -w --stats --seed 1 >/dev/null 2>"$work/$name.err") &
  pid=$!
  window=$(wait_window "Tindrova av Quop" 60 "$pid" || true)
  if [[ -n $window ]]; then
    sleep 2
    press "$window" space
    sleep 0.7  # a tick in flight lands and is shown
    import -window "$window" "PNG24:$work/$name.png" 2>/dev/null || true
    press "$window" Escape
  fi
  finish "$pid" 30
  if [[ -n $window ]]; then
    echo "$(tr -d '\r' <"$work/$name.err" | sed -n 's/^tindrova: stats: frames \([0-9]*\),.*/\1/p') $code"
  else
    echo "windows/wine: $name: no window, exit code $code; it said:" >&2
    tail -n 20 "$work/$name.err" >&2
  fi
}
# shown_offset NAME FRAMES: which offline frame of seed 1, FRAMES - 2 .. FRAMES + 1, equals
# work/NAME.png, as its distance from FRAMES; "none" when none does.
shown_offset() {
  local name=$1 frames=$2 k
  rm -rf "$work/$name-frames"
  "$linux" --render $((frames + 1)) --seed 1 --out "$work/$name-frames" >/dev/null 2>&1 || true
  for k in -2 -1 0 1; do
    if [[ $(compare -metric AE "$work/$name.png" "$work/$name-frames/$(printf 'frame-%06d.png' $((frames + k)))" null: 2>&1) == 0 ]]; then
      echo "$k"
      return
    fi
  done
  echo none
}
# The Linux program in the same X server says which frame a paused window shows, counted from the
# frame count --stats gives; the Windows program's window must show the same one of its own count.
read -r linux_frames linux_code < <(paused_shot linux-paused "$dir/tindrova" env -u WINEPREFIX "$linux") || true
read -r windows_frames windows_code < <(paused_shot windows-paused "$dir" wine "$exe") || true
linux_offset=$( [[ -n ${linux_frames:-} ]] && shown_offset linux-paused "$linux_frames" || echo none)
windows_offset=$( [[ -n ${windows_frames:-} ]] && shown_offset windows-paused "$windows_frames" || echo none)
if [[ ${windows_code:-} == 0 && $linux_offset != none && $windows_offset == "$linux_offset" ]]; then
  pass "paused by Space, the window shows the offline frame --stats counts ($windows_frames frames, offset $windows_offset as on Linux); Escape: exit code 0"
else
  fail "paused by Space, the window shows the offline frame --stats counts" \
    "Windows: frames '${windows_frames:-}', offset $windows_offset, exit code '${windows_code:-}'; Linux: frames '${linux_frames:-}', offset $linux_offset"
fi

# the music's end: a tune of two seconds ends the demo by itself
short=$work/short
cp -r "$dir" "$short"
cp "$root/tests/data/short.mp3" "$short/tindrova/tindrova.mp3"
tune_ticks=$(cd "$short/tindrova" && "$linux" --render music --out - 2>/dev/null | wc -c)
tune_ticks=$((tune_ticks / (800 * 600 * 4)))
(cd "$short" && exec wine "$short/tindrova.exe" -w --stats --seed 1 >/dev/null 2>"$work/end.err") &
finish $! 60
# the demo's own time line, from its first tick to the close, in milliseconds
span=$(tr -d '\r' <"$work/end.err" | sed -n 's/^tindrova: stats: frames [0-9]*, ticks [0-9]* in \([0-9]*\)\.\([0-9]\{3\}\) s .*/\1\2/p')
span=$((10#${span:-0}))
tune_ms=$((tune_ticks * 1000 / 60))
# no key is pressed: the demo runs for the tune's length (a quarter of a second less, half a
# second more for the sound device's start); its time, not its count of ticks, which a starved
# machine lowers
if [[ $code == 0 && $span -gt 0 && $tune_ticks -gt 60 && $((span - tune_ms)) -le 500 && $((tune_ms - span)) -le 250 ]]; then
  pass "the music's end ends the demo with exit code 0 (after $span ms, the tune's length $tune_ms ms)"
else
  fail "the music's end ends the demo with exit code 0" \
    "exit code $code, after $span ms, the tune's length $tune_ms ms: $(own_lines "$work/end.err")"
fi

# ---- Ctrl+C in the console the program runs in (script(1) gives wine a terminal; the terminal
# sends SIGINT to the processes in its foreground, which wine turns into CTRL_C_EVENT)
# in_console NAME FOLDER READY COMMAND: runs the shell line COMMAND in a terminal of its own in
# FOLDER, waits for the shell line READY to succeed (60 s at most), types Ctrl+C and sets `code`.
# COMMAND execs the program: a shell left waiting for it would get the SIGINT as well, and its own
# exit code, not the program's, would be the one measured.
in_console() {
  local name=$1 folder=$2 ready=$3 command=$4 end=$((SECONDS + 60))
  rm -f "$work/keys" && mkfifo "$work/keys"
  (cd "$folder" && exec script -qfec "$command" /dev/null <"$work/keys" >/dev/null) &
  local pid=$!
  exec 7>"$work/keys"
  until eval "$ready" || [[ $SECONDS -ge $end ]]; do sleep 0.5; done
  printf '\003' >&7
  finish "$pid" 30
  exec 7>&-
}
in_console demo "$dir" 'wait_window "Tindrova av Quop" 1 >/dev/null && sleep 1' \
  "exec wine tindrova.exe -w --stats --seed 1 2>'$work/ctrlc-demo.err'"
others=$(own_lines "$work/ctrlc-demo.err" | grep -v '^tindrova: stats: ' || true)
# as SIGINT on Linux: the demo ends as by its close button, the --stats line alone, exit code 0
if [[ $code == 0 && -z $others ]] && own_lines "$work/ctrlc-demo.err" | grep -q '^tindrova: stats: frames'; then
  pass "Ctrl+C in the console ends the demo as SIGINT does: the --stats line, exit code 0"
else
  fail "Ctrl+C in the console ends the demo as SIGINT does" "exit code $code: $(own_lines "$work/ctrlc-demo.err")"
fi
mkdir -p "$work/ctrlc-frames"
in_console render "$dir" '[[ $(ls "$work/ctrlc-frames" | wc -l) -ge 20 ]]' \
  "exec wine tindrova.exe --render 1000000 --out '$work/ctrlc-frames' 2>'$work/ctrlc-render.err'"
last=$(tr '\r' '\n' <"$work/ctrlc-render.err" | grep '^tindrova:' | tail -n 1)
if [[ $code == 130 && $last =~ ^"tindrova: stopped by a signal (Interrupt) before frame "[0-9]+$ ]]; then
  pass "Ctrl+C in the console stops --render as SIGINT does: '$last', exit code 130"
else
  fail "Ctrl+C in the console stops --render as SIGINT does" "exit code $code, last line '$last'"
fi

# ---- logoff and shutdown: wine's end of the session sends WM_QUERYENDSESSION and WM_ENDSESSION to
# every top-level window and then ends the processes; the demo ends first, as on SIGTERM
# session_case NAME ARGS WORDS: runs the program with ARGS --stats, ends the session once its
# window is up and wants exit code 0 with WORDS ("stats": the --stats line alone; "none": no line).
session_case() {
  local name=$1 args=$2 words=$3 window
  (cd "$dir" && exec wine "$exe" $args --stats --seed 1 >/dev/null 2>"$work/session.err") &
  local pid=$!
  window=$(wait_window "Tindrova av Quop" 60 || true)
  sleep 1
  wine wineboot --end-session >/dev/null 2>&1 || true
  finish "$pid" 30
  local lines
  lines=$(own_lines "$work/session.err" | sed 's/^\(tindrova: stats: frames\) .*/\1/')
  local want=""
  [[ $words == stats ]] && want="tindrova: stats: frames"
  if [[ -n $window && $code == 0 && $lines == "$want" ]]; then
    pass "$name"
  else
    fail "$name" "window '${window:-none}', exit code $code: $(own_lines "$work/session.err")"
  fi
}
session_case "the session's end (WM_ENDSESSION) ends the demo as SIGTERM does: the --stats line, exit code 0" -w stats
# (Not while the start-up question is up: wine ends a process that is still there after the
# session's end with exit code 0 and no line, which is also what SIGTERM gives there, so that
# case could not tell the two apart.)

# ---- the sound: through wine's PulseAudio driver into a private PulseAudio's null sink,
# recorded from its monitor and compared, block by block, with the tune the demo's own decoder
# gives (tests/sound_check, the sound table's comparison). Two of SDL's Windows drivers, both on
# wine's PulseAudio driver: WASAPI, SDL's default, and DirectSound (wine's own mixer on top).
# Wine itself loses blocks at times: its WASAPI driver writes 15-25 ms of silence in front of the
# stream's start (its "prebuffering"), and under load it lets a stream run dry now and then, in
# the tune's first second most (seen here: one 23 ms block in six runs). So each row is held to a
# plain SDL player (tests/wine_sound_peer.cpp, the sound table's yardstick) recorded under the
# same driver just after it: no more may be missing than the player missed and one device buffer.
sound_check=${TINDROVA_SOUND_CHECK:-$root/build/tests/sound_check}
peer=${TINDROVA_WINE_PEER:-}
sound_rows=("WASAPI, SDL's default|windows-default" "DirectSound|directsound")
if [[ ! -x $sound_check ]]; then
  echo "windows/wine: the sound through wine's PulseAudio driver: skipped (needs $sound_check: cmake --build build --target sound_check, or TINDROVA_SOUND_CHECK)"
  sound_rows=()
elif [[ -z $peer || ! -f $peer ]]; then
  echo "windows/wine: the sound through wine's PulseAudio driver: skipped (needs the plain player wine_sound_peer.exe in TINDROVA_WINE_PEER: scripts/cross.sh --tests windows builds it)"
  sound_rows=()
elif ! command -v pulseaudio >/dev/null || ! command -v parec >/dev/null || ! command -v pactl >/dev/null; then
  echo "windows/wine: the sound through wine's PulseAudio driver: skipped (needs pulseaudio, parec and pactl: packages pulseaudio, pulseaudio-utils)"
  sound_rows=()
else
  pulse=$work/pulse
  mkdir -p "$pulse/run" && chmod 700 "$pulse/run"
  HOME=$pulse XDG_RUNTIME_DIR=$pulse/run XDG_CONFIG_HOME=$pulse pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no --log-target=stderr \
    -L "module-native-protocol-unix socket=$pulse/socket auth-anonymous=1" \
    -L "module-null-sink sink_name=tindrova_sink rate=44100" >"$work/pulse.log" 2>&1 &
  stop_pids+=($!)
  for _ in $(seq 100); do
    PULSE_SERVER=unix:$pulse/socket pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  sounding=$work/sounding
  cp -r "$dir" "$sounding"
  "$sound_check" stretch "$dir/tindrova/tindrova.mp3" "$sounding/tindrova/tindrova.mp3"
  cp "$peer" "$sounding/wine_sound_peer.exe"
  rate=$("$sound_check" decode "$sounding/tindrova/tindrova.mp3" "$sounding/tune.raw")
fi
# record OUT DRIVER COMMAND...: runs COMMAND in the sounding folder under SDL's DRIVER
# (windows-default: SDL's own choice) with wine's driver on the private server, recording the
# null sink into OUT; sets `code`.
record() {
  local out=$1 driver=$2 recorder unset
  shift 2
  PULSE_SERVER=unix:$pulse/socket parec -d tindrova_sink.monitor --raw --format=s16le --rate=44100 \
    --channels=2 --latency-msec=20 >"$out" 2>"$work/parec.err" &
  recorder=$!
  stop_pids+=($recorder)
  # the monitor gives its first bytes only after the null sink's first wait (about 2 s here): the
  # program starts once the recording runs, or its first second would be missing from it
  for _ in $(seq 200); do
    [[ $(stat -c %s "$out") -ge 17640 ]] && break
    sleep 0.05
  done
  if [[ $driver == windows-default ]]; then unset=(-u SDL_AUDIODRIVER); else unset=(SDL_AUDIODRIVER=$driver); fi
  (cd "$sounding" && PULSE_SERVER=unix:$pulse/socket exec env "${unset[@]}" "$@") &
  finish $! 60
  sleep 0.5  # the sink's last buffer reaches the recording
  kill "$recorder" 2>/dev/null || true
  wait "$recorder" 2>/dev/null || true
}
for row in "${sound_rows[@]}"; do
  IFS='|' read -r label driver <<<"$row"
  name="the sound through $label and wine's PulseAudio driver is the decoded tune"
  record "$work/sound.raw" "$driver" wine "$sounding/tindrova.exe" -w --seed 1 2>"$work/sound.err"
  demo_code=$code
  record "$work/peer.raw" "$driver" wine "$sounding/wine_sound_peer.exe" tune.raw "$rate" 2>"$work/peer.err"
  if heard=$("$sound_check" compare "$sounding/tindrova/tindrova.mp3" "$work/sound.raw" "$work/peer.raw") &&
    [[ $demo_code == 0 && $code == 0 ]]; then
    pass "$name ($heard)"
  else
    fail "$name" "exit code $demo_code, the plain player's $code; $heard: $(own_lines "$work/sound.err") $(tr -d '\r' <"$work/peer.err")"
  fi
done

# ---- a folder with a non-ASCII name
odd="$work/Tindröva – Åäö ж"
cp -r "$dir" "$odd"
cp "$root/tests/data/short.mp3" "$odd/tindrova/tindrova.mp3"
mkdir -p "$work/elsewhere" "$work/linux-music"
cp "$root/tests/data/short.mp3" "$work/linux-music/tindrova.mp3"
(cd "$work/elsewhere" && wine "$odd/tindrova.exe" --render music --every 119 --seed 5 --out "$work/Bilder ö" >/dev/null 2>&1) || true
(cd "$work/linux-music" && "$linux" --render music --every 119 --seed 5 --out "$work/linux-frames" >/dev/null 2>&1)
got=$(cd "$work/Bilder ö" 2>/dev/null && ls | tr '\n' ' ' || true)
want=$(cd "$work/linux-frames" && ls | tr '\n' ' ')
if [[ -n $got && $got == "$want" ]] && cmp -s "$work/Bilder ö/frame-000120.png" "$work/linux-frames/frame-000120.png"; then
  pass "a non-ASCII folder: the tune beside the program measured, frames written ($got)"
else
  fail "a non-ASCII folder: the tune beside the program measured, frames written" "'$got', the Linux program's '$want'"
fi

exit $failed
