// System room, Windows builds only: the few POSIX calls the rooms above use that mingw-w64's C
// library lacks or answers differently, on the Windows API (posixcalls_windows.cpp). CMake puts
// this file in front of every source of the Windows build, so that the code above the system room
// stays the same on both systems. Paths are UTF-8 (the program's manifest makes that the process
// code page); file descriptors are the C library's. Any thread.
#pragma once
#ifdef __cplusplus
#include <fcntl.h>
#include <io.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>  // before the names below stand for the stand-ins

// Descriptors not handed to child processes.
#define O_CLOEXEC _O_NOINHERIT
// An open never blocks on Windows, not even on a pipe; the flag asks for nothing.
#define O_NONBLOCK 0
#define F_GETFL 3
#define F_SETFL 4
#define F_DUPFD_CLOEXEC 1030
// F_GETFL: the flags (0); F_SETFL: nothing to change; F_DUPFD_CLOEXEC: a duplicate descriptor.
int fcntl(int fd, int cmd, ...);
// Reads up to `count` bytes at `offset` without moving the descriptor's own position (the reads
// of two threads on one descriptor do not disturb each other).
ssize_t pread(int fd, void* buf, size_t count, int64_t offset);
// Only "/proc/self/exe": the program's own path (UTF-8, '/' between folders); -1 with EINVAL for
// any other path.
ssize_t readlink(const char* path, char* buf, size_t size);
// Opens the UTF-8 `path` as open() does; a directory fails with EISDIR, as on Linux.
int tindrova_open(const char* path, int flags, ...);
#define open(...) tindrova_open(__VA_ARGS__)
// Renames as POSIX does: an existing file of the new name is replaced.
int tindrova_rename(const char* from, const char* to);
#define rename(...) tindrova_rename(__VA_ARGS__)
namespace std {
using ::tindrova_rename;
}
// stat() and fopen() of a UTF-8 path (stat fills st_mode and st_size).
int tindrova_stat(const char* path, struct stat* st);
#define stat(path, st) tindrova_stat(path, st)
// access() of a UTF-8 path: F_OK, R_OK, X_OK by its presence, W_OK unless it is read-only.
int tindrova_access(const char* path, int mode);
#define access(path, mode) tindrova_access(path, mode)
FILE* tindrova_fopen(const char* path, const char* mode);
#define fopen(path, mode) tindrova_fopen(path, mode)
namespace std {
using ::tindrova_fopen;
}
// True only for a console (the C library's isatty also says so of the NUL device).
int tindrova_isatty(int fd);
#define isatty(fd) tindrova_isatty(fd)
// Names the thread for debuggers (winpthreads') and, on the calling thread, as Windows 10 1607 and
// later name threads (SetThreadDescription), which Task Manager and crash dumps show.
int tindrova_pthread_setname_np(pthread_t thread, const char* name);
#define pthread_setname_np(thread, name) tindrova_pthread_setname_np(thread, name)
#endif
