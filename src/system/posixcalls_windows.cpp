// System room, Windows builds only. The POSIX calls of posix/posixcalls.h and posix/sys/resource.h
// on the Windows API. Any thread.
#include "system/posix/posixcalls.h"
#include "system/posix/sys/resource.h"

// the C library's own calls below, not the stand-ins
#undef open
#undef rename
#undef isatty
#undef stat
#undef fopen
#undef access
#undef pthread_setname_np

#include <windows.h>
#include <psapi.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "system/wintext.h"

// The variable argument is never read, so the flags given to F_SETFL and the lowest number given
// to F_DUPFD_CLOEXEC have no effect. The flag commands only check that the descriptor has a
// Windows handle behind it.
int fcntl(int fd, int cmd, ...) {
  switch (cmd) {
    case F_GETFL:
    case F_SETFL:
      return _get_osfhandle(fd) == -1 ? (errno = EBADF, -1) : 0;
    case F_DUPFD_CLOEXEC:
      return _dup(fd);
    default:
      errno = EINVAL;
      return -1;
  }
}

ssize_t pread(int fd, void* buf, size_t count, int64_t offset) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // The offset travels with the call and is split into two 32-bit halves: 0x100000010 becomes
  // Offset 0x10 and OffsetHigh 1.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so one call reads at most 1 GiB; a larger request comes back
  // short and the caller has to ask again for the rest.
  const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (!ReadFile(file, buf, want, &got, &at)) {
    // With an explicit offset, a read starting at or past the end fails with this error; POSIX
    // callers expect 0 there.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(got);
}

ssize_t readlink(const char* path, char* buf, size_t size) {
  if (std::string(path) != "/proc/self/exe") {
    errno = EINVAL;
    return -1;
  }
  std::wstring wide(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &wide[0], static_cast<DWORD>(wide.size()));
  // A path that does not fit is cut and the buffer's size returned, so n equal to the size means
  // truncation, not success.
  if (n == 0 || n >= wide.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  wide.resize(n);
  std::string utf8 = WideToUtf8(wide);
  // Replacing single bytes cannot damage a character: in UTF-8 every byte of a multi-byte sequence
  // is 0x80 or above.
  for (char& c : utf8)
    if (c == '\\') c = '/';
  if (utf8.size() > size) utf8.resize(size);  // cut short, as readlink does
  // No terminating null is written; the caller must go by the returned length.
  utf8.copy(buf, utf8.size());
  return static_cast<ssize_t>(utf8.size());
}

int tindrova_open(const char* path, int flags, ...) {
  int mode = 0;
  // Callers pass a mode only along with O_CREAT; reading it otherwise would be undefined
  // behaviour.
  if (flags & _O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  const std::wstring wide = Utf8ToWide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // A path that does not exist yet has invalid attributes and must get through, or O_CREAT could
  // never make a file.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return -1;
  }
  // Binary mode keeps the C library from translating line ends, so byte counts and offsets match
  // the file.
  return _wopen(wide.c_str(), flags | _O_BINARY, mode);
}

// Between volumes the move becomes a copy and a delete, where POSIX rename would fail with EXDEV;
// it is then not one atomic step.
int tindrova_rename(const char* from, const char* to) {
  if (MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    return 0;
  const DWORD why = GetLastError();
  // Errors not listed end as EIO, a sharing violation for instance.
  errno = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? ENOENT
          : why == ERROR_ACCESS_DENIED                               ? EACCES
          : why == ERROR_DISK_FULL                                   ? ENOSPC
                                                                     : EIO;
  return -1;
}

int tindrova_isatty(int fd) {
  DWORD mode = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // The console mode itself is not used; the query succeeding is what tells a console from a file,
  // pipe or NUL.
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? 1 : 0;
}

int getrusage(int who, struct rusage* usage) {
  if (who != RUSAGE_SELF) {
    errno = EINVAL;
    return -1;
  }
  FILETIME created, ended, kernel, user;
  *usage = rusage{};
  if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
    auto toTimeval = [](const FILETIME& t, timeval* tv) {
      // FILETIME counts 100 ns units: 12345678 of them give 1 s and 234567 us.
      const uint64_t hundreds = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
      tv->tv_sec = static_cast<long>(hundreds / 10000000);
      tv->tv_usec = static_cast<long>(hundreds % 10000000 / 10);
    };
    toTimeval(user, &usage->ru_utime);
    toTimeval(kernel, &usage->ru_stime);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    usage->ru_maxrss = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  // A query that failed leaves its figures at the zeros set above, and the call still reports
  // success.
  return 0;
}

int tindrova_pthread_setname_np(pthread_t thread, const char* name) {
  const int result = pthread_setname_np(thread, name);
  // The description is set through GetCurrentThread's handle, so a thread named from another one
  // gets only the winpthreads name.
  if (pthread_equal(thread, pthread_self())) {
    // looked up, as older Windows lack it
    using TSetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription =
        reinterpret_cast<TSetDescription>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription) setDescription(GetCurrentThread(), Utf8ToWide(name).c_str());
  }
  return result;
}

int tindrova_stat(const char* path, struct stat* st) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD why = GetLastError();
    // Any failure other than a missing file or folder reads as EACCES.
    errno = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return -1;
  }
  *st = {};
  // Only the file type is set; the permission bits stay 0, so they say nothing about access.
  st->st_mode = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? _S_IFDIR : _S_IFREG;
  st->st_size = static_cast<decltype(st->st_size)>(
      (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return 0;
}

// The mode goes through unchanged: unlike tindrova_open, binary is not forced, and callers needing
// exact bytes must include "b".
FILE* tindrova_fopen(const char* path, const char* mode) {
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

// Only the attributes are consulted, not the access control list, so a 0 does not promise that an
// open will succeed.
int tindrova_access(const char* path, int mode) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return -1;
  }
  // a read-only folder still takes new files on Windows
  if ((mode & W_OK) && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}
