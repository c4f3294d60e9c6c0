# Cross-builds for arm64 Linux on a Debian host with Debian's cross compiler
# (crossbuild-essential-arm64) and the arm64 libraries installed through multiarch
# (libsdl2-dev:arm64 and the others, see scripts/cross.sh). Tests and the build-time tools (the
# icon drawer) run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian's multiarch: the arm64 libraries live beside the host's under /usr, in their own
# aarch64-linux-gnu folders, which CMake searches (through CMAKE_LIBRARY_ARCHITECTURE) and
# pkg-config reads; the host's are in x86_64-linux-gnu folders neither looks in.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# libc6:arm64 puts the arm64 loader at /lib/ld-linux-aarch64.so.1, so qemu needs no prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
