// Services room. The MPEG audio decoder on libmpg123: the library's one-time set-up behind a
// once-guard, and a decoder that reads only the music's window of the file (from the first frame of
// the run to the trailing tags, so tags and cover pictures never reach it) and gives signed 16-bit
// samples at the stream's own rate. Listed in the format table; used by the player and by the
// length measurement of --render music.
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "services/music/decoder.h"

namespace music {

namespace {

// Guards the one-time set-up of libmpg123; whichever thread opens the first decoder runs it.
std::once_flag g_mpg123Once;
// Result of mpg123_init (MPG123_OK when usable); written once under g_mpg123Once, read after it.
int g_mpg123InitResult = MPG123_ERR;

int InitDecoderLibrary() {
  std::call_once(g_mpg123Once, [] { g_mpg123InitResult = mpg123_init(); });
  return g_mpg123InitResult;
}

// The decoder reads the music through this window on the file.
struct TFileWindow {
  int fd = -1;
  int64_t begin = 0, end = 0;
  int64_t pos = 0;  // relative to begin
};

mpg123_ssize_t WindowRead(void* handle, void* buf, size_t count) {
  TFileWindow& w = *static_cast<TFileWindow*>(handle);
  const int64_t left = std::max<int64_t>(0, w.end - w.begin - w.pos);
  const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
  if (n == 0) return 0;
  const ssize_t got = pread(w.fd, buf, n, w.begin + w.pos);
  if (got > 0) w.pos += got;
  return got;
}

off_t WindowSeek(void* handle, off_t offset, int whence) {
  TFileWindow& w = *static_cast<TFileWindow*>(handle);
  const int64_t size = w.end - w.begin;
  int64_t to = offset;
  if (whence == SEEK_CUR)
    to += w.pos;
  else if (whence == SEEK_END)
    to += size;
  else if (whence != SEEK_SET)
    to = -1;
  if (to < 0) {
    errno = EINVAL;
    return -1;
  }
  w.pos = to;
  return static_cast<off_t>(to);
}

class TMpegDecoder final : public TMusicDecoder {
 public:
  ~TMpegDecoder() override {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
    if (window_.fd >= 0) ::close(window_.fd);
  }

  // The set-up: libmpg123 reading the music's window, signed 16-bit output at the stream's own
  // rate and channel count; reads the first frame for the format.
  bool Open(int fd, const TMusicLayout& layout, std::string* words) {
    layout_ = layout;
    const int init = InitDecoderLibrary();
    if (init != MPG123_OK) {
      *words =
          std::string("cannot initialise the MP3 decoder (") + mpg123_plain_strerror(init) + ")";
      return false;
    }
    int err = MPG123_OK;
    mh_ = mpg123_new(nullptr, &err);
    if (!mh_) {
      *words = std::string("cannot create the MP3 decoder (") + mpg123_plain_strerror(err) + ")";
      return false;
    }
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);  // no decoder chatter on stderr
    // Search up to 64 KiB for the next frame: a damaged patch mid-file is skipped and the music
    // goes on.
    mpg123_param(mh_, MPG123_RESYNC_LIMIT, 65536, 0);

    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
      mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    // a descriptor of its own: the file may be closed while a read through the decoder is still
    // under way on another thread
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      *words = std::string("cannot open as MP3 (") + std::strerror(errno) + ")";
      return false;
    }
    window_ = TFileWindow{own, layout.begin, layout.end, 0};
    if (mpg123_replace_reader_handle(mh_, &WindowRead, &WindowSeek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh_, &window_) != MPG123_OK) {
      *words = std::string("cannot open as MP3 (") + mpg123_strerror(mh_) + ")";
      return false;
    }
    int encoding = 0;
    err = mpg123_getformat(mh_, &rate_, &channels_, &encoding);
    if (err != MPG123_OK) {
      // A stream that ends before any frame is reported as "done", not as an error.
      const std::string why =
          err == MPG123_ERR
              ? std::string(mpg123_strerror(mh_))
              : std::string("end of file before any frame; decoder: ") + mpg123_plain_strerror(err);
      *words = "no MPEG audio found (" + why + ")";
      return false;
    }
    if (encoding != MPG123_ENC_SIGNED_16 || rate_ <= 0 || channels_ < 1 || channels_ > 2) {
      *words = std::string("unsupported audio format (") +
               mpg123_plain_strerror(MPG123_BAD_OUTFORMAT) + ")";
      return false;
    }
    return true;
  }

  // A Xing, Info or VBRI header gives the frame count (and a LAME header the exact samples),
  // which the decoder has read with the first frame; otherwise the music's bytes over the run's
  // mean frame size. Playback corrects it at the end.
  int64_t LengthEstimate() override {
    int64_t frames = 0;
    if (layout_.lengthHeader) frames = static_cast<int64_t>(mpg123_length(mh_));
    if (frames <= 0 && layout_.meanFrameBytes > 0)
      frames = static_cast<int64_t>(std::llround(static_cast<double>(layout_.end - layout_.begin) /
                                                 layout_.meanFrameBytes)) *
               layout_.samplesPerFrame;
    return std::max<int64_t>(frames, 1);
  }

  TDecodeStatus Decode(uint8_t* out, size_t bytes, size_t* done) override {
    *done = 0;
    const int r = mpg123_read(mh_, out, bytes, done);
    if (r == MPG123_OK) return TDecodeStatus::Data;
    if (r == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0, newEncoding = 0;
      if (mpg123_getformat(mh_, &newRate, &newChannels, &newEncoding) != MPG123_OK ||
          newRate != rate_ || newChannels != channels_ || newEncoding != MPG123_ENC_SIGNED_16)
        return TDecodeStatus::Finished;  // the device was opened for the old format: stop here
      return TDecodeStatus::Again;
    }
    // MPG123_DONE, or an error we cannot decode past: what came out so far is the music.
    return TDecodeStatus::Finished;
  }

  bool Rewind() override { return mpg123_seek(mh_, 0, SEEK_SET) >= 0; }

  bool ScanLength(int64_t* samples, std::string* words) override {
    if (mpg123_scan(mh_) != MPG123_OK) {
      *words = std::string("cannot read it to its end (") + mpg123_strerror(mh_) + ")";
      return false;
    }
    const off_t length = mpg123_length(mh_);
    if (length <= 0) {
      *words = "no MPEG audio in it";
      return false;
    }
    *samples = static_cast<int64_t>(length);
    return true;
  }

 private:
  mpg123_handle* mh_ = nullptr;
  TFileWindow window_;   // what the decoder reads; its address is the decoder's reader handle
  TMusicLayout layout_;  // where the music lies in the file
};

}  // namespace

std::unique_ptr<TMusicDecoder> OpenMpegDecoder(int fd, const TMusicLayout& layout,
                                               std::string* words) {
  auto decoder = std::make_unique<TMpegDecoder>();
  if (!decoder->Open(fd, layout, words)) return nullptr;
  return decoder;
}

}  // namespace music
