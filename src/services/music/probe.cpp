// Services room. MPEG audio judged from the bytes alone: frame headers, ID3v2/APEv2/ID3v1 tags at
// either end and the first run of frames, as pure functions over buffers; ProbeMpegAudio reads the
// few pieces of the file they need through the caller's read-at function. Used by the format table
// and the probe fuzzer; includes no decoder or device header.
#include "services/music/probe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace music {

namespace {

bool SameStream(const TFrameHeader& a, const TFrameHeader& b) {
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

}  // namespace

bool ParseFrameHeader(const unsigned char* p, TFrameHeader* h) {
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

int64_t LeadingTagBytes(const unsigned char* h, int64_t n) {
  if (n < 10) return -1;
  if (std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xff && h[4] != 0xff && Id3v2BodySize(h) >= 0)
    return 10 + Id3v2BodySize(h) + ((h[5] & 0x10) ? 10 : 0);
  if (n >= 32 && std::memcmp(h, "APETAGEX", 8) == 0)
    return 32 + int64_t{LittleEndian32(h + 12)};  // the size counts items and footer, not this header
  return -1;
}

int64_t TrailingTagBytes(const unsigned char* t, int64_t n) {
  if (n >= 128 && std::memcmp(t + n - 128, "TAG", 3) == 0) return 128;
  if (n >= 32 && std::memcmp(t + n - 32, "APETAGEX", 8) == 0)
    return int64_t{LittleEndian32(t + n - 32 + 12)} + ((t[n - 32 + 23] & 0x80) ? 32 : 0);
  if (n >= 10 && std::memcmp(t + n - 10, "3DI", 3) == 0 && Id3v2BodySize(t + n - 10) >= 0)
    return 20 + Id3v2BodySize(t + n - 10);
  return -1;
}

bool FindFrameRun(const unsigned char* buf, int64_t n, int64_t begin, int64_t end, TMusicLayout* out,
                  std::string* why) {
  const bool reachesEnd = begin + n == end;
  int longest = 0;
  for (int64_t i = 0; i + 4 <= n && i < kRunSearchBytes; ++i) {
    TFrameHeader first;
    if (!ParseFrameHeader(&buf[i], &first)) continue;
    int64_t at = i, bytes = 0;
    int frames = 0;
    TFrameHeader h = first;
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
    out->lengthHeader = false;
    const int64_t look = std::min<int64_t>(first.bytes, n - i);
    for (int64_t k = i + 4; k + 4 <= i + look; ++k)
      if (std::memcmp(&buf[k], "Xing", 4) == 0 || std::memcmp(&buf[k], "Info", 4) == 0 ||
          std::memcmp(&buf[k], "VBRI", 4) == 0)
        out->lengthHeader = true;
    return true;
  }
  *why = n == 0 ? std::string("no data after the tags")
                : "no run of " + std::to_string(kRunFrames) + " consecutive frames in the first " +
                      std::to_string(std::min<int64_t>(n, kRunSearchBytes)) +
                      " bytes after the tags; longest run " + std::to_string(longest);
  return false;
}

bool ProbeMpegAudio(const TReadAt& readAt, int64_t fileSize, TMusicLayout* layout, std::string* words) {
  // Leading tags, one after the other.
  int64_t begin = 0;
  for (int tags = 0; tags < 16; ++tags) {
    unsigned char h[32];
    const int64_t want = std::min<int64_t>(32, fileSize - begin);
    if (want < 10 || readAt(h, static_cast<size_t>(want), begin) != want) break;
    const int64_t bytes = LeadingTagBytes(h, want);
    if (bytes < 0) break;
    begin += bytes;
  }
  begin = std::min(begin, fileSize);
  // Trailing tags, in any order.
  int64_t end = fileSize;
  for (int tags = 0; tags < 16; ++tags) {
    unsigned char t[128];
    const int64_t have = std::min<int64_t>(128, end - begin);
    if (have < 10 || readAt(t, static_cast<size_t>(have), end - have) != have) break;
    const int64_t bytes = TrailingTagBytes(t, have);
    if (bytes < 0) break;
    end -= bytes;
  }
  end = std::max(end, begin);
  // The first run of frames.
  std::vector<unsigned char> buf(static_cast<size_t>(std::min(end - begin, kRunWindowBytes)));
  const ssize_t got = buf.empty() ? 0 : readAt(buf.data(), buf.size(), begin);
  std::string why;
  if (got < 0)
    why = std::strerror(errno);
  else if (FindFrameRun(buf.data(), got, begin, end, layout, &why))
    return true;
  *words = "no MPEG audio found (" + why + ")";
  return false;
}

}  // namespace music
