// Services room. The decoder side of the music pipeline: what a decoder of one format offers the
// player and the length measurement (signed 16-bit samples at the stream's own rate and channel
// count), and the format table that pairs each format's probe with its decoder. A second format is
// one more decoder file and one more row in formats.cpp. Used by music.cpp and measure.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "services/music/probe.h"

namespace music {

// What one call of TMusicDecoder::Decode ended with.
enum class TDecodeStatus {
  Data,     // `done` bytes came out (possibly none: the caller gives up after many empty reads)
  Again,    // nothing yet, for a reason that is no empty read (the stream announced its format)
  Finished  // decoding has stopped for good: the end, an error it cannot go past, a new format
};

// One opened stream of one format, reading the music's part of an open file (TMusicLayout's
// begin..end) through a descriptor of its own. Used by one thread at a time.
class TMusicDecoder {
 public:
  virtual ~TMusicDecoder() = default;
  long Rate() const { return rate_; }         // Hz
  int Channels() const { return channels_; }  // 1 or 2, interleaved signed 16-bit samples
  // Sample frames the music lasts as far as can be told without reading it through, at least 1.
  virtual int64_t LengthEstimate() = 0;
  // Decodes up to `bytes` bytes into `out`; *done says how many came out.
  virtual TDecodeStatus Decode(uint8_t* out, size_t bytes, size_t* done) = 0;
  // Goes back to the first sample. False when the stream cannot be restarted.
  virtual bool Rewind() = 0;
  // Reads the stream through and sets *samples to its exact decoded length in sample frames
  // (encoder delay and padding removed where the file records them). False, with the words for
  // the user in *words, when it cannot.
  virtual bool ScanLength(int64_t* samples, std::string* words) = 0;

  // Held by the thread that reads through the decoder: a player's music thread left in a read
  // that stalls is waited out by the next one before it touches the decoder.
  std::mutex useMutex;

 protected:
  long rate_ = 0;
  int channels_ = 0;
};

// A music format: its probe, which judges the bytes and finds where the music lies, and its
// decoder, which reads the file descriptor `fd` within that layout. The decoder's failure words
// go to *words; the descriptor stays the caller's.
struct TMusicFormat {
  const char* Name;
  bool (*Probe)(const TReadAt& readAt, int64_t fileSize, TMusicLayout* layout, std::string* words);
  std::unique_ptr<TMusicDecoder> (*OpenDecoder)(int fd, const TMusicLayout& layout,
                                                std::string* words);
};

// The formats a tune may be in, tried in this order; the first one's refusal is what the user
// reads when none takes the file.
const TMusicFormat* MusicFormats(size_t* count);

// The libmpg123 decoder (mpegdecoder.cpp).
std::unique_ptr<TMusicDecoder> OpenMpegDecoder(int fd, const TMusicLayout& layout,
                                               std::string* words);

}  // namespace music

namespace music {

struct TMusicFile;

// Judges the open file with each format's probe in turn and opens the decoder of the first that
// takes it. False, with "<path>: <words>" in *error, when none takes it (the first format's
// words) or its decoder cannot start.
std::unique_ptr<TMusicDecoder> OpenMusicStream(const TMusicFile& file, std::string* error);

}  // namespace music
