// System room, Windows builds only. The standard streams of a program built for the GUI subsystem:
// started from a console it has none of its own, so it attaches to its parent's console and writes
// there; started with its streams redirected it keeps them; started with neither (from Explorer)
// it has NUL. Standard output takes bytes as they are (no CR before LF), for raw video. Writes go
// through WriteFile, which on Windows waits for a pipe's reader. Main thread. See streams.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/streams.h"

namespace {
// Which of descriptors 0, 1 and 2 had nothing behind them at start. Set once, first thing in main.
bool ClosedAtStart[3] = {false, false, false};

// True when C library descriptor `fd` stands for an open handle.
bool HasHandle(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && handle != -2 && handle != 0;
}
}  // namespace

void SecureStandardStreams() {
  FILE* const streams[3] = {stdin, stdout, stderr};
  const char* const consoleNames[3] = {"CONIN$", "CONOUT$", "CONOUT$"};
  bool missing[3];
  for (int fd = 0; fd <= 2; ++fd) missing[fd] = !HasHandle(fd);
  // a console program's lines, when a console started us
  const bool console =
      (missing[0] || missing[1] || missing[2]) && AttachConsole(ATTACH_PARENT_PROCESS);
  for (int fd = 0; fd <= 2; ++fd) {
    if (!missing[fd]) continue;
    const char* mode = fd == 0 ? "r" : "w";
    if (console && std::freopen(consoleNames[fd], mode, streams[fd]) && HasHandle(fd)) continue;
    ClosedAtStart[fd] = true;  // nobody to read what is written there
    if (!std::freopen("NUL", mode, streams[fd])) _exit(1);
  }
  _setmode(_fileno(stdout), _O_BINARY);
}

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && ClosedAtStart[fd]; }

bool WriteAll(int fd, const void* bytes, size_t size, std::string* error) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    *error = std::strerror(EBADF);
    return false;
  }
  const char* at = static_cast<const char*>(bytes);
  size_t left = size;
  while (left > 0) {
    DWORD done = 0;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    if (!WriteFile(handle, at, chunk, &done, nullptr)) {
      const DWORD why = GetLastError();
      *error = why == ERROR_BROKEN_PIPE || why == ERROR_NO_DATA          ? std::strerror(EPIPE)
               : why == ERROR_DISK_FULL || why == ERROR_HANDLE_DISK_FULL ? std::strerror(ENOSPC)
                                                                         : std::strerror(EIO);
      return false;
    }
    if (done == 0) {
      *error = "nothing written";
      return false;
    }
    at += done;
    left -= done;
  }
  return true;
}
