// System room. Standard descriptors and SIGPIPE set up before anything else, and the write that
// waits on a full non-blocking pipe instead of failing. Main thread.
#include "system/streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Which of descriptors 0, 1 and 2 were closed at start. Set once, first thing in main.
bool ClosedAtStart[3] = {false, false, false};
}  // namespace

void SecureStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    ClosedAtStart[fd] = true;
    // the lower descriptors are open by now, so this takes `fd`
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) _exit(1);  // nowhere safe to write to, and nowhere to say so
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  signal(SIGPIPE, SIG_IGN);
}

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && ClosedAtStart[fd]; }

bool WriteAll(int fd, const void* bytes, size_t size, std::string* error) {
  const char* at = static_cast<const char*>(bytes);
  size_t left = size;
  while (left > 0) {
    const ssize_t done = write(fd, at, left);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // a non-blocking pipe that is full: wait until the reader has taken some
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) {
        *error = std::strerror(errno);
        return false;
      }
      continue;
    }
    if (done <= 0) {
      *error = done < 0 ? std::strerror(errno) : "nothing written";
      return false;
    }
    at += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}
