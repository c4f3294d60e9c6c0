// libFuzzer harness for the music probe: each input is a whole music file. Runs the MPEG audio
// probe over it in memory and the tag and frame-header functions over its ends, and checks that
// the probe reads only inside the file, that what it accepts lies inside the file, and that a
// refusal comes with words. Built with -DTINDROVA_FUZZ=ON and run by fuzz/run.sh.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/music/probe.h"

namespace {

// The largest MPEG audio frame there is: Layer II of MPEG-2.5 at 160 kbit/s and 8 kHz, padded.
// (The probe's kMaxFrameBytes, 2048, sizes only how far it reads, for the usual streams.)
constexpr int kLargestFrame = 2881;

[[noreturn]] void Fail(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "music_probe_fuzzer: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t fileSize = static_cast<int64_t>(size);
  const music::TReadAt readAt = [&](void* buf, size_t count, int64_t offset) -> ssize_t {
    if (offset < 0 || offset > fileSize || count > size - static_cast<size_t>(offset))
      Fail("read outside the file", offset, static_cast<long long>(count));
    std::memcpy(buf, data + offset, count);
    return static_cast<ssize_t>(count);
  };
  music::TMusicLayout layout;
  std::string words;
  if (music::ProbeMpegAudio(readAt, fileSize, &layout, &words)) {
    if (layout.begin < 0 || layout.begin + 4 > layout.end || layout.end > fileSize)
      Fail("music outside the file", layout.begin, layout.end);
    if (!(layout.meanFrameBytes > 0) || layout.meanFrameBytes > kLargestFrame)
      Fail("mean frame size", static_cast<long long>(layout.meanFrameBytes));
    if (layout.samplesPerFrame != 384 && layout.samplesPerFrame != 576 &&
        layout.samplesPerFrame != 1152)
      Fail("samples per frame", layout.samplesPerFrame);
    music::TFrameHeader first;
    if (!music::ParseFrameHeader(data + layout.begin, &first) &&
        !music::ParseFreeFormatHeader(data + layout.begin, &first))
      Fail("the run starts on no frame header", layout.begin);
  } else if (words.rfind("no MPEG audio found (", 0) != 0) {
    Fail("a refusal without its words");
  }

  // The pieces alone, on the input's start and end.
  const int64_t head = std::min<int64_t>(fileSize, 32), tail = std::min<int64_t>(fileSize, 128);
  const int64_t lead = music::LeadingTagBytes(data, head);
  if (lead != -1 && lead < 10) Fail("a leading tag shorter than its header", lead);
  const int64_t trail = music::TrailingTagBytes(data + size - tail, tail);
  if (trail < -1) Fail("a negative trailing tag", trail);
  for (size_t i = 0; i + 4 <= std::min<size_t>(size, 64); ++i) {
    music::TFrameHeader h;
    if (music::ParseFrameHeader(data + i, &h) &&
        (h.bytes <= 0 || h.bytes > kLargestFrame || h.rate < 8000 || h.layer < 1 || h.layer > 3))
      Fail("a frame header out of range", h.bytes, h.rate);
    if (music::ParseFreeFormatHeader(data + i, &h) &&
        (h.bytes != 0 || h.rate < 8000 || h.layer < 1 || h.layer > 3))
      Fail("a free-format header out of range", h.bytes, h.rate);
  }
  return 0;
}
