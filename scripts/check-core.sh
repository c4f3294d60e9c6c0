#!/usr/bin/env bash
# The drawing core's isolation, two checks run by CTest:
#   headers CXX SOURCE_ROOT GENERATED_DIR
#     preprocesses every file of src/core with only the core itself (as "core/...") and its
#     generated folder on the include path, and fails when one does not preprocess that way (it
#     includes another room's header, or a library's that only a pkg-config flag finds) or uses
#     any header outside the core that is no header of the C or C++ library (the headers a file
#     including the whole C++17 library and the POSIX headers pulls in): no SDL, X11, mpg123 or
#     png header, wherever it lies.
#   headers-self-test CXX SOURCE_ROOT GENERATED_DIR
#     plants #include <png.h>, then "platform/forms.h", in a scratch copy of the core and fails
#     unless the headers check catches each.
#   links BINARY...
#     fails when a binary (the core's tests) needs SDL, X11, mpg123 or png, directly or through
#     another library (readelf -d, then ldd).
set -euo pipefail

headers() {
  local cxx=$1 root=$2 generated=$3 work bad=0 file dep
  work=$(mktemp -d)
  mkdir -p "$work/include"
  ln -s "$root/src/core" "$work/include/core"
  # The C and C++ library, as this compiler has it: every header a file of all of it includes.
  {
    for h in algorithm any array atomic bitset cassert cctype cerrno cfloat chrono cinttypes climits \
             clocale cmath complex condition_variable csetjmp csignal cstdarg cstddef cstdint cstdio \
             cstdlib cstring ctime cwchar cwctype deque exception execution filesystem forward_list \
             fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator \
             limits list locale map memory memory_resource mutex new numeric optional ostream queue \
             random ratio regex scoped_allocator set shared_mutex sstream stack stdexcept streambuf \
             string string_view system_error thread tuple type_traits typeindex typeinfo \
             unordered_map unordered_set utility valarray variant vector; do echo "#include <$h>"; done
    for h in dirent.h fcntl.h poll.h pthread.h signal.h spawn.h sys/mman.h sys/stat.h sys/time.h \
             sys/types.h sys/wait.h time.h unistd.h; do echo "#include <$h>"; done
  } >"$work/library.cpp"
  "$cxx" -std=c++17 -M "$work/library.cpp" | tr ' \\' '\n\n' | grep -v '^$' | grep -v ':$' |
    xargs -r realpath -e | sort -u >"$work/library.txt"
  for file in "$root"/src/core/*.cpp "$root"/src/core/*.h; do
    if ! "$cxx" -std=c++17 -x c++ -I"$work/include" -I"$generated" -M -MT x "$file" >"$work/deps" 2>"$work/err"; then
      echo "check-core: ${file#"$root"/} does not preprocess with only the core and the C/C++ library:"
      sed 's/^/  /' "$work/err" | head -5
      bad=1
      continue
    fi
    while IFS= read -r dep; do
      case $dep in
        "$root"/src/core/* | "$(realpath "$generated")"/*) continue ;;
      esac
      if ! grep -qxF "$dep" "$work/library.txt"; then
        echo "check-core: ${file#"$root"/} uses $dep, which is neither the core's nor the C/C++ library's"
        bad=1
      fi
    done < <(tr ' \\' '\n\n' <"$work/deps" | grep -v '^$' | grep -v ':$' | xargs -r realpath -e | sort -u)
  done
  rm -rf "$work"
  return $bad
}

links() {
  local bad=0 binary needed
  for binary in "$@"; do
    needed=$( (readelf -d "$binary" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'; ldd "$binary" | awk '{ print $1 }') |
              grep -E 'SDL|libX11|libxcb|mpg123|libpng' | sort -u || true)
    if [[ -n $needed ]]; then
      echo "check-core: $(basename "$binary") needs $(echo $needed)"
      bad=1
    fi
  done
  return $bad
}

headers_self_test() {
  local cxx=$1 root=$2 generated=$3 work planted
  work=$(mktemp -d)
  for planted in '#include <png.h>' '#include "platform/forms.h"'; do
    rm -rf "$work/src"
    mkdir -p "$work/src"
    cp -r "$root/src/core" "$work/src/core"
    echo "$planted" >>"$work/src/core/raster.h"
    if headers "$cxx" "$work" "$generated" >/dev/null 2>&1; then
      echo "check-core self-test: $planted in the core went unnoticed" >&2
      rm -rf "$work"
      return 1
    fi
  done
  rm -rf "$work"
  headers "$cxx" "$root" "$generated" >/dev/null || { echo "check-core self-test: the core as it is fails" >&2; return 1; }
  echo "check-core self-test: both planted includes caught"
}

case ${1:-} in
  headers-self-test) shift; headers_self_test "$@" ;;
  headers) shift; headers "$@" && echo "check-core: the core's files use only the core and the C/C++ library" ;;
  links) shift; links "$@" && echo "check-core: $(for b in "$@"; do basename "$b"; done | tr '\n' ' ')links none of SDL, X11, mpg123, png" ;;
  *) echo "usage: scripts/check-core.sh headers CXX SOURCE_ROOT GENERATED_DIR | links BINARY..." >&2; exit 2 ;;
esac
