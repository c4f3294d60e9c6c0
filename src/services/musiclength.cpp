// Playing time of an MP3 file on libmpg123: opens the file, scans every frame and reads the
// decoded length. Called once by the offline renderer before it draws.
#include "services/musiclength.h"

#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool MusicLength(const std::string& path, int64_t* samples, long* rate, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = path + ": " + why;
    return false;
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  int err = mpg123_init();
  mpg123_handle* mh = err == MPG123_OK ? mpg123_new(nullptr, &err) : nullptr;
  if (!mh) {
    close(fd);
    return fail(std::string("cannot start the MP3 decoder (") + mpg123_plain_strerror(err) + ")");
  }
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);  // no decoder chatter on stderr
  int channels = 0, encoding = 0;
  bool ok = false;
  std::string why;
  if (mpg123_open_fd(mh, fd) != MPG123_OK || mpg123_getformat(mh, rate, &channels, &encoding) != MPG123_OK) {
    why = std::string("no MPEG audio in it (") + mpg123_strerror(mh) + ")";
  } else if (mpg123_scan(mh) != MPG123_OK) {
    why = std::string("cannot read it to its end (") + mpg123_strerror(mh) + ")";
  } else {
    const off_t length = mpg123_length(mh);
    if (length > 0 && *rate > 0) {
      *samples = static_cast<int64_t>(length);
      ok = true;
    } else {
      why = "no MPEG audio in it";
    }
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  close(fd);
  return ok ? true : fail(why);
}

int64_t FramesCovering(int64_t samples, long rate, int framesPerSecond) {
  // whole seconds first, so that samples * fps cannot overflow
  const int64_t whole = samples / rate, rest = samples % rate;
  return whole * framesPerSecond + (rest * framesPerSecond + rate - 1) / rate;
}
