// Music playback: opens the MP3 with POSIX calls, decodes it with libmpg123 inside the SDL audio
// callback (or a silent real-time thread when no device opens) and publishes Position/Length as
// atomics. Called by the main form on the main thread; Fill runs on the audio or silent thread.
#include "platform/mediaplayer.h"

#include <SDL.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Guards the one-time library set-up of libmpg123; any thread that constructs a player.
std::once_flag g_mpg123Once;
// Result of mpg123_init (MPG123_OK when usable); written once under g_mpg123Once, read by Open.
int g_mpg123InitResult = MPG123_ERR;

void InitDecoderLibrary() {
  std::call_once(g_mpg123Once, [] { g_mpg123InitResult = mpg123_init(); });
}

// Bytes taken by an ID3v2 tag at the start of the file (header, body and footer), or 0.
int64_t Id3v2Size(int fd) {
  unsigned char h[10];
  if (pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || memcmp(h, "ID3", 3) != 0)
    return 0;
  const int64_t body = (h[6] & 0x7f) << 21 | (h[7] & 0x7f) << 14 | (h[8] & 0x7f) << 7 | (h[9] & 0x7f);
  return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

// The decoder accepts anything in which it finds a few frame headers, and PCM or compressed
// data of other formats can hold a couple of lookalikes. Walks the frames once from the start and
// requires them to fill at least half the file (less any ID3v2 tag, which may carry large
// pictures). Searching junk is slow (about a second per megabyte), so the walk gives up as soon
// as the junk passed over outweighs the frames by more than kJunkAllowance. On refusal `why`
// says what was found, in the decoder's words.
bool MostlyMpeg(mpg123_handle* mh, int fd, int64_t fileSize, std::string* why) {
  const int64_t kJunkAllowance = 128 * 1024;
  const int64_t tagBytes = Id3v2Size(fd);
  const int64_t audioBytes = fileSize - tagBytes;
  if (mpg123_seek(mh, 0, SEEK_SET) < 0) {
    *why = mpg123_strerror(mh);
    return false;
  }
  int64_t frames = 0, mpegBytes = 0, junkBytes = 0;
  int end = MPG123_OK;
  while ((end = mpg123_framebyframe_next(mh)) == MPG123_OK || end == MPG123_NEW_FORMAT) {
    unsigned long header = 0;
    unsigned char* body = nullptr;
    size_t bodyBytes = 0;
    if (mpg123_framedata(mh, &header, &body, &bodyBytes) != MPG123_OK) continue;
    const int64_t size = 4 + static_cast<int64_t>(bodyBytes);
    ++frames;
    mpegBytes += size;
    junkBytes = static_cast<int64_t>(mpg123_framepos(mh)) + size - tagBytes - mpegBytes;
    if (junkBytes > mpegBytes + kJunkAllowance) break;
  }
  if (mpegBytes * 2 >= audioBytes && junkBytes <= mpegBytes + kJunkAllowance) return true;
  // Stopped early among lookalike headers: that is a failed resync in the decoder's terms.
  const int code = end == MPG123_OK || end == MPG123_NEW_FORMAT ? MPG123_RESYNC_FAIL : end;
  *why = std::to_string(frames) + " scattered frame headers in " + std::to_string(audioBytes) +
         " bytes; decoder: " + (code == MPG123_ERR ? mpg123_strerror(mh) : mpg123_plain_strerror(code));
  return false;
}

// Length of the stream in sample frames, at least 1. A full scan is exact; without one, the frame
// count from the stream's headers, and failing that an hour, stand in. Leaves the read position
// wherever the scan put it.
int64_t ScannedLength(mpg123_handle* mh, long rate) {
  if (mpg123_seek(mh, 0, SEEK_SET) >= 0 && mpg123_scan(mh) == MPG123_OK) {
    const off_t n = mpg123_length(mh);
    if (n > 0) return n;
  }
  const off_t frames = mpg123_framelength(mh);
  const int spf = mpg123_spf(mh);
  if (frames > 0 && spf > 0) return static_cast<int64_t>(frames) * spf;
  return static_cast<int64_t>(rate) * 3600;
}

}  // namespace

struct TMediaPlayer::Impl {
  // Decoder and file; touched by the main thread while stopped, by the playing thread otherwise.
  mpg123_handle* mh = nullptr;
  int fd = -1;
  long rate = 0;      // stream sample rate, Hz
  int channels = 0;   // 1 or 2
  int frameBytes = 0; // bytes per sample frame of decoder output (S16)
  int64_t lengthEstimate = 0;  // frames, from the scan at Open (at least 1); main thread

  std::string error;  // ErrorText: why the last Open failed

  // Published to the main thread. played: frames of decoded audio handed out so far.
  std::atomic<int64_t> played{0};
  std::atomic<int64_t> length{0};
  std::atomic<bool> ended{false};

  // Playing thread only (main thread while stopped): decoding has stopped for good, and how many
  // reads in a row gave nothing.
  bool decodeFinished = false;
  int emptyReads = 0;

  // SDL device, or the silent clock thread.
  bool audioInited = false;
  SDL_AudioDeviceID device = 0;
  std::thread silentThread;
  std::mutex silentMutex;
  std::condition_variable silentWake;
  bool silentStop = false;  // guarded by silentMutex

  void Fill(uint8_t* out, size_t bytes);
  void StopPlayback();
  void CloseDecoder();
  void SilentLoop();
  static void SDLCALL AudioCallback(void* user, Uint8* stream, int len);
};

// Decodes into `out`, pads with silence after the end, and publishes the counters. Runs on the
// audio thread (or the silent thread); the main thread never touches the decoder meanwhile.
void TMediaPlayer::Impl::Fill(uint8_t* out, size_t bytes) {
  size_t filled = 0;
  while (!decodeFinished && filled < bytes) {
    size_t done = 0;
    int r = mpg123_read(mh, out + filled, bytes - filled, &done);
    filled += done;
    if (r == MPG123_OK) {
      // A decoder that keeps returning nothing would spin here for ever.
      if (done == 0 && ++emptyReads > 16) decodeFinished = true;
      if (done > 0) emptyReads = 0;
    } else if (r == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0, newEncoding = 0;
      if (mpg123_getformat(mh, &newRate, &newChannels, &newEncoding) != MPG123_OK ||
          newRate != rate || newChannels != channels || newEncoding != MPG123_ENC_SIGNED_16)
        decodeFinished = true;  // the device was opened for the old format: stop here
    } else {
      // MPG123_DONE, or an error we cannot decode past: what came out so far is the music.
      decodeFinished = true;
    }
  }
  filled -= filled % static_cast<size_t>(frameBytes);
  if (filled < bytes) memset(out + filled, 0, bytes - filled);

  int64_t total = played.load(std::memory_order_relaxed) + static_cast<int64_t>(filled) / frameBytes;
  if (decodeFinished && !ended.load(std::memory_order_relaxed)) {
    length.store(total, std::memory_order_relaxed);
    played.store(total, std::memory_order_relaxed);
    ended.store(true, std::memory_order_release);
  } else {
    played.store(total, std::memory_order_relaxed);
  }
}

void SDLCALL TMediaPlayer::Impl::AudioCallback(void* user, Uint8* stream, int len) {
  static_cast<Impl*>(user)->Fill(stream, len > 0 ? static_cast<size_t>(len) : 0);
}

// Consumes the stream at the real-time rate against a steady clock: every tick it decodes exactly
// the frames that are due since the start, so the position never drifts.
void TMediaPlayer::Impl::SilentLoop() {
  using Clock = std::chrono::steady_clock;
  const auto tick = std::chrono::milliseconds(10);
  const size_t chunkFrames = 4096;
  std::vector<uint8_t> scratch(chunkFrames * frameBytes);
  const Clock::time_point start = Clock::now();
  int64_t consumed = 0;  // frames taken off the clock, decoded or padding
  for (int64_t k = 1;; ++k) {
    {
      std::unique_lock<std::mutex> lock(silentMutex);
      if (silentWake.wait_until(lock, start + k * tick, [this] { return silentStop; })) return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    const int64_t due = static_cast<int64_t>(
        static_cast<long double>(elapsed.count()) * rate / 1000000000.0L);
    while (consumed < due && !ended.load(std::memory_order_relaxed)) {
      const int64_t n = std::min<int64_t>(due - consumed, chunkFrames);
      Fill(scratch.data(), static_cast<size_t>(n) * frameBytes);
      consumed += n;
    }
    if (ended.load(std::memory_order_relaxed)) return;  // nothing more will change
  }
}

void TMediaPlayer::Impl::StopPlayback() {
  if (device != 0) {
    SDL_CloseAudioDevice(device);  // waits for a callback in progress
    device = 0;
  }
  if (silentThread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(silentMutex);
      silentStop = true;
    }
    silentWake.notify_all();
    silentThread.join();
  }
  if (audioInited) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // balances our SDL_InitSubSystem; reference counted
    audioInited = false;
  }
}

void TMediaPlayer::Impl::CloseDecoder() {
  if (mh) {
    mpg123_close(mh);
    mpg123_delete(mh);
    mh = nullptr;
  }
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

TMediaPlayer::TMediaPlayer() : impl_(new Impl) { InitDecoderLibrary(); }

TMediaPlayer::~TMediaPlayer() { Close(); }

const std::string& TMediaPlayer::ErrorText() const { return impl_->error; }

bool TMediaPlayer::Open() {
  Close();
  Impl& d = *impl_;
  d.error.clear();
  d.played.store(0);
  d.length.store(0);
  d.ended.store(false);

  auto fail = [&](const std::string& what) {
    d.error = FileName + ": " + what;
    d.CloseDecoder();
    return false;
  };

  if (g_mpg123InitResult != MPG123_OK)
    return fail(std::string("cannot initialise the MP3 decoder (") +
                mpg123_plain_strerror(g_mpg123InitResult) + ")");

  // O_NONBLOCK so a FIFO does not block the open; it is rejected below anyway.
  d.fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (d.fd < 0) return fail(strerror(errno));
  struct stat st;
  if (fstat(d.fd, &st) != 0) return fail(strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string("not a regular file (") + strerror(ESPIPE) + ")");
  int flags = fcntl(d.fd, F_GETFL);
  if (flags >= 0) fcntl(d.fd, F_SETFL, flags & ~O_NONBLOCK);

  int err = MPG123_OK;
  d.mh = mpg123_new(nullptr, &err);
  if (!d.mh) return fail(std::string("cannot create the MP3 decoder (") + mpg123_plain_strerror(err) + ")");
  mpg123_param(d.mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);  // no decoder chatter on stderr
  // Search up to 64 KiB for the next frame: a damaged patch mid-file is skipped and the music
  // goes on, while a large file of something else is still rejected quickly.
  mpg123_param(d.mh, MPG123_RESYNC_LIMIT, 65536, 0);

  // Signed 16-bit output only, at whatever rate and channel count the stream has.
  mpg123_format_none(d.mh);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(d.mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  if (mpg123_open_fd(d.mh, d.fd) != MPG123_OK)
    return fail(std::string("cannot open as MP3 (") + mpg123_strerror(d.mh) + ")");

  int encoding = 0;
  err = mpg123_getformat(d.mh, &d.rate, &d.channels, &encoding);
  if (err != MPG123_OK) {
    // A stream that ends before any frame is reported as "done", not as an error.
    const std::string why = err == MPG123_ERR
                                ? std::string(mpg123_strerror(d.mh))
                                : std::string("end of file before any frame; decoder: ") +
                                      mpg123_plain_strerror(err);
    return fail("no MPEG audio found (" + why + ")");
  }
  if (encoding != MPG123_ENC_SIGNED_16 || d.rate <= 0 || d.channels < 1 || d.channels > 2)
    return fail(std::string("unsupported audio format (") +
                mpg123_plain_strerror(MPG123_BAD_OUTFORMAT) + ")");
  d.frameBytes = 2 * d.channels;

  std::string why;
  if (!MostlyMpeg(d.mh, d.fd, static_cast<int64_t>(st.st_size), &why))
    return fail("no MPEG audio found (" + why + ")");
  const int64_t est = ScannedLength(d.mh, d.rate);
  if (mpg123_seek(d.mh, 0, SEEK_SET) < 0)
    return fail(std::string("cannot rewind (") + mpg123_strerror(d.mh) + ")");
  d.lengthEstimate = est;
  d.length.store(est);
  return true;
}

void TMediaPlayer::Play() {
  Impl& d = *impl_;
  if (!d.mh) return;
  d.StopPlayback();
  if (mpg123_seek(d.mh, 0, SEEK_SET) < 0) {
    // Cannot restart: report the stream as finished where it stands.
    d.length.store(d.played.load());
    d.ended.store(true);
    return;
  }
  d.decodeFinished = false;
  d.emptyReads = 0;
  d.length.store(d.lengthEstimate);
  d.played.store(0);
  d.ended.store(false);

  std::string why;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    d.audioInited = true;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = static_cast<int>(d.rate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(d.channels);
    // About 45 ms per callback: small enough for a prompt end, large enough not to starve.
    want.samples = d.rate > 24000 ? 2048 : 1024;
    want.callback = &Impl::AudioCallback;
    want.userdata = &d;
    d.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (d.device != 0) {
      SDL_PauseAudioDevice(d.device, 0);
      return;
    }
    why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    d.audioInited = false;
  } else {
    why = SDL_GetError();
  }

  fprintf(stderr, "tindrova: no audio device (%s); playing silently\n", why.c_str());
  {
    std::lock_guard<std::mutex> lock(d.silentMutex);
    d.silentStop = false;
  }
  d.silentThread = std::thread([&d] { d.SilentLoop(); });
}

void TMediaPlayer::Close() {
  Impl& d = *impl_;
  d.StopPlayback();
  d.CloseDecoder();
}

int64_t TMediaPlayer::Position() const {
  const Impl& d = *impl_;
  if (d.ended.load(std::memory_order_acquire)) return d.length.load(std::memory_order_relaxed);
  const int64_t p = d.played.load(std::memory_order_relaxed);
  const int64_t len = d.length.load(std::memory_order_relaxed);
  return std::max<int64_t>(0, std::min(p, len - 1));
}

int64_t TMediaPlayer::Length() const { return impl_->length.load(std::memory_order_acquire); }
