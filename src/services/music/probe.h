// Services room. Judging the bytes of a music file: the tags at either end, MPEG audio frame
// headers and the first run of frames that marks a file as MPEG audio. Pure functions over buffers
// the caller has read, and one composition over a read-at function; no file, decoder or device.
// Called by the format table (formats.cpp) when a tune is opened and by the probe fuzzer.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace music {

// A run of this many back-to-back frames of one stream (about 0.2 s) marks a file as MPEG audio;
// PCM, Ogg or noise may hold a lookalike header or two, never a chain of them.
constexpr int kRunFrames = 8;
// How far past the leading tags the first run may start (junk or a damaged patch before it).
constexpr int64_t kRunSearchBytes = 64 * 1024;
// Largest frame of any layer, bit rate and sample rate (Layer II at 384 kbit/s, 32 kHz: 1729).
constexpr int64_t kMaxFrameBytes = 2048;
// Bytes FindFrameRun wants to look at after the leading tags (about 80 KiB).
constexpr int64_t kRunWindowBytes = kRunSearchBytes + kRunFrames * kMaxFrameBytes;

// One MPEG audio frame header, as far as chaining frames needs it.
struct TFrameHeader {
  int version = 0;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
  int layer = 0;    // 1, 2 or 3
  long rate = 0;    // Hz
  bool mono = false;
  int bytes = 0;    // whole frame, header included
  int samples = 0;  // sample frames it decodes to
};

// Largest free-format frame the probe follows (Layer III at 640 kbit/s and 32 kHz, padded).
constexpr int64_t kMaxFreeFormatFrameBytes = 2881;

// Reads the 4-byte header at `p`; false for anything that is not a frame header with a bit rate
// the player can chain (reserved fields, bad bit rate, free format).
bool ParseFrameHeader(const unsigned char* p, TFrameHeader* h);
// Reads the 4-byte header at `p` of a free-format frame (bit-rate index 0: the frame's size is
// the distance to the next header); h->bytes is 0. False for anything else.
bool ParseFreeFormatHeader(const unsigned char* p, TFrameHeader* h);

// Bytes taken by the tag that starts at `h` (`n` bytes of the file from there, at most 32 are
// looked at): an ID3v2 tag (header, body, optional footer) or an APEv2 tag with a header; -1
// when no such tag starts there.
int64_t LeadingTagBytes(const unsigned char* h, int64_t n);
// Bytes taken by the tag that ends where the `n` bytes at `t` end (at most the last 128 are
// looked at): ID3v1, APEv2 (found by its footer) or ID3v2 with a footer; -1 when none ends there.
// The figure comes from the tag and may exceed `n` or the file.
int64_t TrailingTagBytes(const unsigned char* t, int64_t n);

// Where the music lies in a file, as judged from its first run of frames without reading on.
struct TMusicLayout {
  int64_t begin = 0;          // first frame of the run
  int64_t end = 0;            // start of the trailing tags (or the file's end)
  double meanFrameBytes = 0;  // mean size of the run's frames
  int samplesPerFrame = 0;
  bool lengthHeader = false;  // the first frame is a Xing, Info or VBRI header with the length
};

// Looks in the `n` bytes at `buf` (the file from offset `begin`, up to kRunWindowBytes of it) for
// the first run of kRunFrames consecutive frames of one stream (free format too: each frame the
// run's first distance between headers, plus its padding) starting within kRunSearchBytes;
// a shorter run counts too, from two whole frames, when `buf` reaches the music's `end` (a very
// short file, or a file cut in its last frame). False with the reason in *why when there is none.
bool FindFrameRun(const unsigned char* buf, int64_t n, int64_t begin, int64_t end,
                  TMusicLayout* out, std::string* why);

// Reads up to `count` bytes at `offset` of the file into `buf`: what pread does.
using TReadAt = std::function<ssize_t(void* buf, size_t count, int64_t offset)>;

// The MPEG audio probe: skips the tags at both ends (one that claims more bytes than the file
// holds is not skipped; of a trailing APEv2 tag then only its footer) and finds the first run of
// frames, reading only tag headers and the first kRunWindowBytes after the leading tags. False with
// the words for the user ("no MPEG audio found (...)", or the system's words for a failed read) in
// *words.
bool ProbeMpegAudio(const TReadAt& readAt, int64_t fileSize, TMusicLayout* layout,
                    std::string* words);

}  // namespace music
