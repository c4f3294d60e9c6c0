# Shell helpers shared by run.sh, test.sh, .ci/run, fuzz/run.sh, scripts/ and bench/: configure
# quietly (CMake's words only when it fails) and start a private Xvfb. POSIX sh, so that sh and
# bash scripts alike can source it:  . "$(dirname "$0")/scripts/lib.sh"

# configure WHO CMAKE_ARGS...: runs `cmake CMAKE_ARGS...` with its output kept back; when it
# fails, shows everything CMake said and "WHO: configuring failed" and returns 1.
configure() {
  _who=$1
  shift
  _log=$(mktemp)
  if ! cmake "$@" >"$_log" 2>&1; then
    cat "$_log" >&2
    rm -f "$_log"
    echo "$_who: configuring failed (CMake's words above)" >&2
    return 1
  fi
  rm -f "$_log"
}

# build_quietly WHO CMAKE_BUILD_ARGS...: `cmake --build CMAKE_BUILD_ARGS...` with its output kept
# back; when it fails, shows the compiler's words and "WHO: building failed" and returns 1.
build_quietly() {
  _who=$1
  shift
  _log=$(mktemp)
  if ! cmake --build "$@" >"$_log" 2>&1; then
    cat "$_log" >&2
    rm -f "$_log"
    echo "$_who: building failed (the compiler's words above)" >&2
    return 1
  fi
  rm -f "$_log"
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
