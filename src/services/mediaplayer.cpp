// Music playback: finds the MP3 (current folder, then the installed data folders), judges it from
// its first run of frames with its tags skipped, decodes the music between the tags with
// libmpg123 inside the SDL audio callback (or a silent real-time thread when no device opens) and
// publishes Position/Length as atomics; holds and resumes playback and mutes it. Called by the
// main form on the main thread; Fill runs on the audio or silent thread.
#include "services/mediaplayer.h"

#include <SDL.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#if !defined(TINDROVA_DATADIR) || !defined(TINDROVA_DATADIR_FROM_BINDIR)
#error "the build passes the installed data folder (absolute, and relative to the program's folder)"
#endif

namespace {

// Guards the one-time library set-up of libmpg123; any thread that constructs a player.
std::once_flag g_mpg123Once;
// Result of mpg123_init (MPG123_OK when usable); written once under g_mpg123Once, read by Open.
int g_mpg123InitResult = MPG123_ERR;

void InitDecoderLibrary() {
  std::call_once(g_mpg123Once, [] { g_mpg123InitResult = mpg123_init(); });
}

// A run of this many back-to-back frames of one stream (about 0.2 s) marks a file as MPEG audio;
// PCM, Ogg or noise may hold a lookalike header or two, never a chain of them.
constexpr int kRunFrames = 8;
// How far past the leading tags the first run may start (junk or a damaged patch before it).
constexpr int64_t kRunSearchBytes = 64 * 1024;
// Largest frame of any layer, bit rate and sample rate (Layer II at 384 kbit/s, 32 kHz: 1729).
constexpr int64_t kMaxFrameBytes = 2048;

// One MPEG audio frame header, as far as chaining frames needs it.
struct FrameHeader {
  int version = 0;   // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
  int layer = 0;     // 1, 2 or 3
  long rate = 0;     // Hz
  bool mono = false;
  int bytes = 0;     // whole frame, header included
  int samples = 0;   // sample frames it decodes to
};

// Reads the 4-byte header at `p`; false for anything that is not a frame header this player
// can chain (reserved fields, bad bit rate, free format).
bool ParseFrameHeader(const unsigned char* p, FrameHeader* h) {
  if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return false;
  const int version = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return false;
  static const int kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},   // MPEG-1 Layer I
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},      // Layer II
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},      // Layer III
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},      // MPEG-2/2.5 Layer I
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},           // Layer II
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};         // Layer III
  static const long kRates[3] = {44100, 48000, 32000};
  h->version = version;
  h->layer = 4 - layerBits;
  h->rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  h->mono = (p[3] >> 6) == 3;
  const long bps = 1000L * kKbps[version == 3 ? 0 : 1][h->layer - 1][bitrateIndex];
  if (h->layer == 1) {
    h->bytes = static_cast<int>((12 * bps / h->rate + padding) * 4);
    h->samples = 384;
  } else {
    const bool half = h->layer == 3 && version != 3;  // MPEG-2/2.5 Layer III: half-size granules
    h->bytes = static_cast<int>((half ? 72 : 144) * bps / h->rate + padding);
    h->samples = half ? 576 : 1152;
  }
  return true;
}

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.rate == b.rate && a.mono == b.mono;
}

// Size of an ID3v2 tag header's body ("synchsafe": 7 bits a byte), or -1 if `h` is not one.
int64_t Id3v2BodySize(const unsigned char* h) {
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return -1;
  return int64_t{h[6]} << 21 | int64_t{h[7]} << 14 | int64_t{h[8]} << 7 | int64_t{h[9]};
}

uint32_t LittleEndian32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Offset just past the tags at the start of the file: any number of ID3v2 tags (header, body,
// optional footer) and APEv2 tags that carry a header, one after the other. Reads only headers.
int64_t LeadingTagsEnd(int fd, int64_t fileSize) {
  int64_t at = 0;
  for (int tags = 0; tags < 16; ++tags) {
    unsigned char h[32];
    if (fileSize - at < 10 || pread(fd, h, 10, at) != 10) break;
    if (memcmp(h, "ID3", 3) == 0 && h[3] != 0xff && h[4] != 0xff && Id3v2BodySize(h) >= 0) {
      at += 10 + Id3v2BodySize(h) + ((h[5] & 0x10) ? 10 : 0);
    } else if (memcmp(h, "APETAGEX", 8) == 0 && fileSize - at >= 32 && pread(fd, h, 32, at) == 32) {
      at += 32 + LittleEndian32(h + 12);  // the size counts items and footer, not this header
    } else {
      break;
    }
  }
  return std::min(at, fileSize);
}

// Offset where the tags at the end of the file begin (`fileSize` when there are none): ID3v1,
// APEv2 (found by its footer) and ID3v2 tags with a footer, in any order. Reads only those ends.
int64_t TrailingTagsStart(int fd, int64_t from, int64_t fileSize) {
  int64_t end = fileSize;
  for (int tags = 0; tags < 16; ++tags) {
    unsigned char t[32];
    if (end - from >= 128 && pread(fd, t, 3, end - 128) == 3 && memcmp(t, "TAG", 3) == 0) {
      end -= 128;
    } else if (end - from >= 32 && pread(fd, t, 32, end - 32) == 32 && memcmp(t, "APETAGEX", 8) == 0) {
      end -= int64_t{LittleEndian32(t + 12)} + ((t[23] & 0x80) ? 32 : 0);
    } else if (end - from >= 10 && pread(fd, t, 10, end - 10) == 10 && memcmp(t, "3DI", 3) == 0 &&
               Id3v2BodySize(t) >= 0) {
      end -= 20 + Id3v2BodySize(t);
    } else {
      break;
    }
  }
  return std::max(end, from);
}

// Where the music lies in a file, as judged from its first run of frames without reading on.
struct MusicLayout {
  int64_t begin = 0;        // first frame of the run
  int64_t end = 0;          // start of the trailing tags (or the file's end)
  double meanFrameBytes = 0;
  int samplesPerFrame = 0;
  bool lengthHeader = false;  // the first frame is a Xing, Info or VBRI header with the length
};

// Looks for the first run of kRunFrames consecutive frames of one stream that starts within
// kRunSearchBytes of `begin`; a shorter run that reaches `end` (a very short file, or a file cut
// in its last frame) counts too, from two whole frames. Reads at most about 80 KiB.
bool FindFrameRun(int fd, int64_t begin, int64_t end, MusicLayout* out, std::string* why) {
  const int64_t want = std::min(end - begin, kRunSearchBytes + kRunFrames * kMaxFrameBytes);
  std::vector<unsigned char> buf(static_cast<size_t>(std::max<int64_t>(want, 0)));
  const ssize_t got = buf.empty() ? 0 : pread(fd, buf.data(), buf.size(), begin);
  if (got < 0) {
    *why = strerror(errno);
    return false;
  }
  const int64_t n = got;
  const bool reachesEnd = begin + n == end;
  int longest = 0;
  for (int64_t i = 0; i + 4 <= n && i < kRunSearchBytes; ++i) {
    FrameHeader first;
    if (!ParseFrameHeader(&buf[i], &first)) continue;
    int64_t at = i, bytes = 0;
    int frames = 0;
    FrameHeader h = first;
    bool ok = true;
    while (frames < kRunFrames) {
      if (at + h.bytes > n) break;  // cut off by the end of the window
      bytes += h.bytes;
      at += h.bytes;
      ++frames;
      if (at + 4 > n) break;
      if (!ParseFrameHeader(&buf[at], &h) || !SameStream(first, h)) {
        ok = false;
        break;
      }
    }
    longest = std::max(longest, frames);
    if (frames < kRunFrames && !(ok && reachesEnd && frames >= 2)) continue;
    out->begin = begin + i;
    out->end = end;
    out->meanFrameBytes = static_cast<double>(bytes) / frames;
    out->samplesPerFrame = first.samples;
    const int64_t look = std::min<int64_t>(first.bytes, n - i);
    for (int64_t k = i + 4; k + 4 <= i + look; ++k)
      if (memcmp(&buf[k], "Xing", 4) == 0 || memcmp(&buf[k], "Info", 4) == 0 ||
          memcmp(&buf[k], "VBRI", 4) == 0)
        out->lengthHeader = true;
    return true;
  }
  *why = n == 0 ? std::string("no data after the tags")
                : "no run of " + std::to_string(kRunFrames) + " consecutive frames in the first " +
                      std::to_string(std::min<int64_t>(n, kRunSearchBytes)) +
                      " bytes after the tags; longest run " + std::to_string(longest);
  return false;
}

// The decoder reads the music through this window on the file: from the first frame of the run
// to the start of the trailing tags, so tags and cover pictures never reach it.
struct FileWindow {
  int fd = -1;
  int64_t begin = 0, end = 0;
  int64_t pos = 0;  // relative to begin
};

mpg123_ssize_t WindowRead(void* handle, void* buf, size_t count) {
  FileWindow& w = *static_cast<FileWindow*>(handle);
  const int64_t left = std::max<int64_t>(0, w.end - w.begin - w.pos);
  const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
  if (n == 0) return 0;
  const ssize_t got = pread(w.fd, buf, n, w.begin + w.pos);
  if (got > 0) w.pos += got;
  return got;
}

off_t WindowSeek(void* handle, off_t offset, int whence) {
  FileWindow& w = *static_cast<FileWindow*>(handle);
  const int64_t size = w.end - w.begin;
  int64_t to = offset;
  if (whence == SEEK_CUR) to += w.pos;
  else if (whence == SEEK_END) to += size;
  else if (whence != SEEK_SET) to = -1;
  if (to < 0) {
    errno = EINVAL;
    return -1;
  }
  w.pos = to;
  return static_cast<off_t>(to);
}

// The folder /proc/self/exe lives in, or "" when it cannot be read.
std::string ProgramFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  const std::string exe(buf.data(), static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Folders a bare music file name is looked for in after the current folder: the installed data
// folder next to the program (a relocated install) and the one it was built for.
std::vector<std::string> InstalledMusicFolders() {
  std::vector<std::string> folders;
  const std::string programFolder = ProgramFolder();
  if (!programFolder.empty())
    folders.push_back(std::filesystem::path(programFolder + "/" TINDROVA_DATADIR_FROM_BINDIR "/tindrova")
                          .lexically_normal()
                          .string());
  const std::string built = std::filesystem::path(TINDROVA_DATADIR "/tindrova").lexically_normal().string();
  if (folders.empty() || folders[0] != built) folders.push_back(built);
  for (std::string& f : folders)
    if (f.size() > 1 && f.back() == '/') f.pop_back();
  return folders;
}

}  // namespace

struct TMediaPlayer::Impl {
  // Decoder and file; touched by the main thread while stopped, by the playing thread otherwise.
  mpg123_handle* mh = nullptr;
  int fd = -1;
  std::string path;    // the file opened: FileName itself or where the lookup found it
  int64_t fileSize = 0;
  MusicLayout layout;  // where the music lies in the file, from its first run of frames
  FileWindow window;   // what the decoder reads
  long rate = 0;      // stream sample rate, Hz
  int channels = 0;   // 1 or 2
  int frameBytes = 0; // bytes per sample frame of decoder output (S16)
  // Frames, at least 1, learnt at Open without reading the file through: exact from a Xing,
  // Info or VBRI header, else the music's bytes over the run's mean frame size. Main thread.
  int64_t lengthEstimate = 0;

  std::string error;  // ErrorText: why the last Open failed

  // Published to the main thread. played: frames of decoded audio handed out so far; length:
  // the estimate until the decoder reaches the end, then exactly what played.
  std::atomic<int64_t> played{0};
  std::atomic<int64_t> length{0};
  std::atomic<bool> ended{false};
  std::atomic<bool> muted{false};  // set by the main thread, read where the samples are made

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
  bool silentPaused = false;  // guarded by silentMutex: the silent clock is held
  bool paused = false;        // main thread: Pause was called and Resume not yet

  bool Fail(const std::string& name, const std::string& what);
  bool OpenMusicFile(const std::string& fileName);
  bool OpenPath(const std::string& name, int* openErrno);
  bool JudgeFile();
  bool StartDecoder();
  void LearnLength();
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
  if (muted.load(std::memory_order_relaxed)) memset(out, 0, bytes);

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
  Clock::time_point start = Clock::now();  // moved on by the time spent paused
  int64_t consumed = 0;  // frames taken off the clock, decoded or padding
  for (int64_t k = 1;; ++k) {
    {
      std::unique_lock<std::mutex> lock(silentMutex);
      if (silentWake.wait_until(lock, start + k * tick, [this] { return silentStop || silentPaused; })) {
        if (silentStop) return;
        const Clock::time_point held = Clock::now();
        silentWake.wait(lock, [this] { return silentStop || !silentPaused; });
        if (silentStop) return;
        start += Clock::now() - held;
        continue;
      }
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

std::string FindMusicFile(const std::string& fileName) {
  // a place where the file is missing is passed over; any other answer (the file, or trouble
  // with it, which OpenMusicFile then reports for that file) settles it
  auto settles = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 || errno != ENOENT;
  };
  if (fileName.find('/') != std::string::npos || settles(fileName)) return fileName;
  for (const std::string& folder : InstalledMusicFolders())
    if (settles(folder + "/" + fileName)) return folder + "/" + fileName;
  return fileName;
}

bool TMediaPlayer::Impl::Fail(const std::string& name, const std::string& what) {
  error = name + ": " + what;
  CloseDecoder();
  return false;
}

// Opens `name` for reading if it is a regular file. On failure sets ErrorText, and tells the
// open's errno (0 when the open itself worked) so the lookup can move on from a missing file.
bool TMediaPlayer::Impl::OpenPath(const std::string& name, int* openErrno) {
  *openErrno = 0;
  // O_NONBLOCK so a FIFO does not block the open; it is rejected below anyway.
  fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *openErrno = errno;
    return Fail(name, strerror(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return Fail(name, strerror(errno));
  if (S_ISDIR(st.st_mode)) return Fail(name, strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(name, std::string("not a regular file (") + strerror(ESPIPE) + ")");
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  path = name;
  fileSize = static_cast<int64_t>(st.st_size);
  return true;
}

// The file checks. A name with a '/' is opened as written. A bare name is looked for in the
// current folder first, then in the installed data folders; only a missing file moves on, any
// other trouble with the first file found is reported for that file.
bool TMediaPlayer::Impl::OpenMusicFile(const std::string& fileName) {
  int openErrno = 0;
  const std::string path = FindMusicFile(fileName);
  if (OpenPath(path, &openErrno)) return true;
  if (openErrno != ENOENT || path != fileName || fileName.find('/') != std::string::npos) return false;
  // found nowhere: name every place looked in
  const std::vector<std::string> folders = InstalledMusicFolders();
  std::string where = "the current folder";
  for (size_t i = 0; i < folders.size(); ++i) where += (i + 1 < folders.size() ? ", " : " or ") + folders[i];
  return Fail(fileName, "not found in " + where + " (" + strerror(ENOENT) + ")");
}

// The validation: skips the tags at both ends and finds the first run of frames, reading no
// more than the start and the end of the file.
bool TMediaPlayer::Impl::JudgeFile() {
  const int64_t begin = LeadingTagsEnd(fd, fileSize);
  const int64_t end = TrailingTagsStart(fd, begin, fileSize);
  std::string why;
  if (!FindFrameRun(fd, begin, end, &layout, &why)) return Fail(path, "no MPEG audio found (" + why + ")");
  return true;
}

// The decoder set-up: libmpg123 reading the music's window of the file, signed 16-bit output
// at the stream's own rate and channel count; reads the first frame for the format.
bool TMediaPlayer::Impl::StartDecoder() {
  if (g_mpg123InitResult != MPG123_OK)
    return Fail(path, std::string("cannot initialise the MP3 decoder (") +
                          mpg123_plain_strerror(g_mpg123InitResult) + ")");
  int err = MPG123_OK;
  mh = mpg123_new(nullptr, &err);
  if (!mh) return Fail(path, std::string("cannot create the MP3 decoder (") + mpg123_plain_strerror(err) + ")");
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);  // no decoder chatter on stderr
  // Search up to 64 KiB for the next frame: a damaged patch mid-file is skipped and the music
  // goes on.
  mpg123_param(mh, MPG123_RESYNC_LIMIT, 65536, 0);

  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  window = FileWindow{fd, layout.begin, layout.end, 0};
  if (mpg123_replace_reader_handle(mh, &WindowRead, &WindowSeek, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, &window) != MPG123_OK)
    return Fail(path, std::string("cannot open as MP3 (") + mpg123_strerror(mh) + ")");

  int encoding = 0;
  err = mpg123_getformat(mh, &rate, &channels, &encoding);
  if (err != MPG123_OK) {
    // A stream that ends before any frame is reported as "done", not as an error.
    const std::string why = err == MPG123_ERR ? std::string(mpg123_strerror(mh))
                                              : std::string("end of file before any frame; decoder: ") +
                                                    mpg123_plain_strerror(err);
    return Fail(path, "no MPEG audio found (" + why + ")");
  }
  if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2)
    return Fail(path, std::string("unsupported audio format (") + mpg123_plain_strerror(MPG123_BAD_OUTFORMAT) + ")");
  frameBytes = 2 * channels;
  return true;
}

// The length without reading the file through: a Xing, Info or VBRI header gives the frame
// count (and a LAME header the exact samples), which the decoder has read with the first frame;
// otherwise the music's bytes over the run's mean frame size. Playback corrects it at the end.
void TMediaPlayer::Impl::LearnLength() {
  int64_t frames = 0;
  if (layout.lengthHeader) frames = static_cast<int64_t>(mpg123_length(mh));
  if (frames <= 0 && layout.meanFrameBytes > 0)
    frames = static_cast<int64_t>(std::llround(static_cast<double>(layout.end - layout.begin) /
                                               layout.meanFrameBytes)) * layout.samplesPerFrame;
  lengthEstimate = std::max<int64_t>(frames, 1);
  length.store(lengthEstimate);
}

bool TMediaPlayer::Open() {
  Close();
  Impl& d = *impl_;
  d.error.clear();
  d.played.store(0);
  d.length.store(0);
  d.ended.store(false);
  if (!d.OpenMusicFile(FileName) || !d.JudgeFile() || !d.StartDecoder()) return false;
  d.LearnLength();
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
  d.paused = false;
  d.silentPaused = false;  // the silent thread has stopped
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
  d.paused = false;
}

void TMediaPlayer::Pause() {
  Impl& d = *impl_;
  if (d.paused || (d.device == 0 && !d.silentThread.joinable())) return;
  d.paused = true;
  if (d.device != 0) SDL_PauseAudioDevice(d.device, 1);  // returns once no callback runs
  std::lock_guard<std::mutex> lock(d.silentMutex);
  d.silentPaused = true;
}

void TMediaPlayer::Resume() {
  Impl& d = *impl_;
  if (!d.paused) return;
  d.paused = false;
  if (d.device != 0) SDL_PauseAudioDevice(d.device, 0);
  {
    std::lock_guard<std::mutex> lock(d.silentMutex);
    d.silentPaused = false;
  }
  d.silentWake.notify_all();
}

void TMediaPlayer::SetMuted(bool muted) { impl_->muted.store(muted); }

bool TMediaPlayer::Muted() const { return impl_->muted.load(); }

// While playing, Length is the estimate, or just past what has played when the music runs longer
// than estimated, so Position < Length; once the decoder has reached the end both are exactly
// the frames played. Never opened: both 0.
int64_t TMediaPlayer::Position() const {
  const Impl& d = *impl_;
  if (d.ended.load(std::memory_order_acquire)) return d.length.load(std::memory_order_relaxed);
  return d.played.load(std::memory_order_relaxed);
}

int64_t TMediaPlayer::Length() const {
  const Impl& d = *impl_;
  if (d.ended.load(std::memory_order_acquire)) return d.length.load(std::memory_order_relaxed);
  const int64_t len = d.length.load(std::memory_order_relaxed);
  if (len == 0) return 0;
  return std::max(len, d.played.load(std::memory_order_relaxed) + 1);
}
