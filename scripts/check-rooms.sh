#!/usr/bin/env bash
# Checks that the rooms depend one way only: a file in src/ROOM/ includes headers of ROOM and the
# rooms before it, and the libraries a room's CMakeLists.txt defines link only libraries of those
# rooms. Room order: core < system < services < platform < program. Prints every violation and
# exits 1 when there is one. Run by CTest (rooms_check); `--self-test` plants one violation of
# each kind in a scratch copy and fails unless each is caught.
# Usage: scripts/check-rooms.sh [SOURCE_ROOT]   |   scripts/check-rooms.sh --self-test [SOURCE_ROOT]
set -euo pipefail
rooms=(core system services platform program)

rank() {
  local i
  for i in "${!rooms[@]}"; do [[ ${rooms[$i]} == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}

check() {
  local root=$1 bad=0 room file line target lib r
  # Includes: "ROOM/..." in quotes, from every source and header of every room.
  for room in "${rooms[@]}"; do
    r=$(rank "$room")
    while IFS= read -r -d '' file; do
      while IFS= read -r line; do
        local inc=${line#*\"}
        inc=${inc%%\"*}
        local to=${inc%%/*}
        local t
        t=$(rank "$to")
        if (( t > r )); then
          echo "check-rooms: ${file#"$root"/} (room $room) includes \"$inc\" of the later room $to"
          bad=1
        fi
      done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    done < <(find "$root/src/$room" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print0)
  done
  # Libraries: which room defines each target, then what each room's targets link.
  declare -A owner=()
  for room in "${rooms[@]}"; do
    [[ -f $root/src/$room/CMakeLists.txt ]] || continue
    while IFS= read -r target; do owner[$target]=$room; done < <(
      tr '\n' ' ' <"$root/src/$room/CMakeLists.txt" | grep -oE 'add_(library|executable)\([[:space:]]*[A-Za-z0-9_]+' |
        sed -E 's/.*\([[:space:]]*//')
  done
  for room in "${rooms[@]}"; do
    [[ -f $root/src/$room/CMakeLists.txt ]] || continue
    r=$(rank "$room")
    while IFS= read -r line; do
      for lib in $line; do
        [[ -n ${owner[$lib]+set} ]] || continue
        if (( $(rank "${owner[$lib]}") > r )); then
          echo "check-rooms: src/$room/CMakeLists.txt links $lib of the later room ${owner[$lib]}"
          bad=1
        fi
      done
    done < <(tr '\n' ' ' <"$root/src/$room/CMakeLists.txt" | grep -oE 'target_link_libraries\([^)]*\)' |
               sed -E 's/^target_link_libraries\(//; s/\)$//')
  done
  # The top-level file defines no room's library (each room's own CMakeLists.txt does).
  if grep -qE 'add_library\([[:space:]]*tindrova_(core|system|services|platform|program)\b' "$root/CMakeLists.txt"; then
    echo "check-rooms: CMakeLists.txt defines a room's library; each room defines its own"
    bad=1
  fi
  return $bad
}

if [[ ${1:-} == --self-test ]]; then
  root=$(cd "${2:-$(dirname "$0")/..}" && pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  copy() { rm -rf "$work/tree"; mkdir -p "$work/tree"; cp -r "$root/src" "$root/CMakeLists.txt" "$work/tree/"; }
  copy
  check "$work/tree" >/dev/null || { echo "check-rooms self-test: the unchanged tree fails" >&2; exit 1; }
  echo '#include "platform/forms.h"' >>"$work/tree/src/core/scene.cpp"
  out=$(check "$work/tree") && { echo "check-rooms self-test: a core file including a platform header passed" >&2; exit 1; }
  grep -q 'scene.cpp (room core) includes "platform/forms.h"' <<<"$out" || { echo "$out" >&2; exit 1; }
  copy
  sed -i 's/target_link_libraries(tindrova_system PUBLIC /target_link_libraries(tindrova_system PUBLIC tindrova_services /' \
    "$work/tree/src/system/CMakeLists.txt"
  out=$(check "$work/tree") && { echo "check-rooms self-test: the system linking the services passed" >&2; exit 1; }
  grep -q 'src/system/CMakeLists.txt links tindrova_services of the later room services' <<<"$out" || { echo "$out" >&2; exit 1; }
  echo "check-rooms self-test: both planted violations caught"
  exit 0
fi

root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
if check "$root"; then
  echo "check-rooms: every include and link goes to the same room or an earlier one"
else
  exit 1
fi
