# Shell helpers shared by run.sh, test.sh, .ci/run, fuzz/run.sh, web/build.sh, scripts/ and
# bench/: configure and build quietly (the tools' words only when they fail) and start a private
# Xvfb. POSIX sh, so that sh and
# bash scripts alike can source it:  . "$(dirname "$0")/scripts/lib.sh"

# quietly WHO WHAT COMMAND...: runs COMMAND with its output kept back; when it fails, shows
# everything it said and "WHO: WHAT failed (its words above)" and returns 1.
quietly() {
  _who=$1
  _what=$2
  shift 2
  _log=$(mktemp)
  if ! "$@" >"$_log" 2>&1; then
    cat "$_log" >&2
    rm -f "$_log"
    echo "$_who: $_what failed (its words above)" >&2
    return 1
  fi
  rm -f "$_log"
}

# configure WHO CMAKE_ARGS...: `cmake CMAKE_ARGS...`, quietly.
configure() {
  _who=$1
  shift
  quietly "$_who" configuring cmake "$@"
}

# build_quietly WHO CMAKE_BUILD_ARGS...: `cmake --build CMAKE_BUILD_ARGS...`, quietly.
build_quietly() {
  _who=$1
  shift
  quietly "$_who" building cmake --build "$@"
}

# start_xvfb [SCREEN]: starts an Xvfb of its own (SCREEN as Xvfb's -screen 0 takes it, default
# 1024x768x24) on the first free display and sets XVFB_PID and XVFB_DISPLAY (":N"). The caller
# stops it: kill "$XVFB_PID".
start_xvfb() {
  _fifo=$(mktemp -u)
  mkfifo "$_fifo"
  Xvfb -displayfd 5 -screen 0 "${1:-1024x768x24}" -nolisten tcp 5>"$_fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r _number <"$_fifo"
  rm -f "$_fifo"
  XVFB_DISPLAY=:$_number
}
