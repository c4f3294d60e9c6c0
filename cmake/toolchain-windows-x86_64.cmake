# Cross-builds for 64-bit Windows on Debian with Debian's mingw-w64 gcc, posix threads (its
# std::thread and std::mutex; the win32 flavour has neither). Not MSVC: its long double is the
# 64-bit double, so the drawing code's long double arithmetic would round differently and
# frames would change; gcc's is the x87's 80 bits, as on Linux.
# Programs built with it run under wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# The libraries scripts/windows-deps.sh builds (-DTINDROVA_WINDOWS_DEPS=<the folder it prints>):
# searched first, and the only place pkg-config looks.
if(TINDROVA_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TINDROVA_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${TINDROVA_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# the C and C++ run-times and the threads library linked in, so that the program needs no DLL of
# the compiler's (only what it needs of them: the threads library's version resource stays out)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
