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

namespace {

// The fields of the frame header at `p` that say which stream it belongs to, and its bit-rate
// index and padding bit; h->bytes is left 0. False for no header or reserved fields.
bool ParseStreamFields(const unsigned char* p, TFrameHeader* h, int* bitrateIndex, int* padding) {
  if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return false;
  const int version = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3, rateIndex = (p[2] >> 2) & 3;
  *bitrateIndex = p[2] >> 4;
  *padding = (p[2] >> 1) & 1;
  if (version == 1 || layerBits == 0 || *bitrateIndex == 15 || rateIndex == 3) return false;
  static const long kRates[3] = {44100, 48000, 32000};
  h->version = version;
  h->layer = 4 - layerBits;
  h->rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  h->mono = (p[3] >> 6) == 3;
  const bool half = h->layer == 3 && version != 3;  // MPEG-2/2.5 Layer III: half-size granules
  h->samples = h->layer == 1 ? 384 : half ? 576 : 1152;
  h->bytes = 0;
  return true;
}

// Bytes a set padding bit adds to a frame of `layer`.
int PaddingBytes(int layer) { return layer == 1 ? 4 : 1; }

}  // namespace

bool ParseFrameHeader(const unsigned char* p, TFrameHeader* h) {
  int bitrateIndex = 0, padding = 0;
  if (!ParseStreamFields(p, h, &bitrateIndex, &padding) || bitrateIndex == 0) return false;
  static const int kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},     // Layer III
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // MPEG-2/2.5 Layer I
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layer II
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};     // Layer III
  const long bps = 1000L * kKbps[h->version == 3 ? 0 : 1][h->layer - 1][bitrateIndex];
  if (h->layer == 1) {
    h->bytes = static_cast<int>((12 * bps / h->rate + padding) * 4);
  } else {
    const bool half = h->layer == 3 && h->version != 3;
    h->bytes = static_cast<int>((half ? 72 : 144) * bps / h->rate + padding);
  }
  return true;
}

bool ParseFreeFormatHeader(const unsigned char* p, TFrameHeader* h) {
  int bitrateIndex = 0, padding = 0;
  return ParseStreamFields(p, h, &bitrateIndex, &padding) && bitrateIndex == 0;
}

int64_t LeadingTagBytes(const unsigned char* h, int64_t n) {
  if (n < 10) return -1;
  if (std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xff && h[4] != 0xff && Id3v2BodySize(h) >= 0)
    return 10 + Id3v2BodySize(h) + ((h[5] & 0x10) ? 10 : 0);
  if (n >= 32 && std::memcmp(h, "APETAGEX", 8) == 0)
    return 32 +
           int64_t{LittleEndian32(h + 12)};  // the size counts items and footer, not this header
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

namespace {

// Follows the frames from the one at `i` of `buf` (`n` bytes), whose header is `first`, for up
// to kRunFrames frames of its stream. `freeBase` > 0: a free-format stream, each frame that many
// bytes plus its padding. Returns the whole frames found; *bytes gets their size, *broken whether
// the chain ended on something that is no frame of the stream (not on the window's end).
int FollowFrames(const unsigned char* buf, int64_t n, int64_t i, const TFrameHeader& first,
                 int freeBase, int64_t* bytes, bool* broken) {
  int64_t at = i;
  int frames = 0;
  TFrameHeader h = first;
  *bytes = 0;
  *broken = false;
  while (frames < kRunFrames) {
    if (freeBase > 0) h.bytes = freeBase + (((buf[at + 2] >> 1) & 1) ? PaddingBytes(h.layer) : 0);
    if (at + h.bytes > n) break;  // cut off by the end of the window
    *bytes += h.bytes;
    at += h.bytes;
    ++frames;
    if (at + 4 > n) break;
    const bool parsed =
        freeBase > 0 ? ParseFreeFormatHeader(&buf[at], &h) : ParseFrameHeader(&buf[at], &h);
    if (!parsed || !SameStream(first, h)) {
      *broken = true;
      break;
    }
  }
  return frames;
}

}  // namespace

bool FindFrameRun(const unsigned char* buf, int64_t n, int64_t begin, int64_t end,
                  TMusicLayout* out, std::string* why) {
  const bool reachesEnd = begin + n == end;
  int longest = 0;
  for (int64_t i = 0; i + 4 <= n && i < kRunSearchBytes; ++i) {
    TFrameHeader first;
    // The frame sizes to try: the header's own; for a free-format header (no bit rate: the
    // size is the distance to the next header of the stream), each such distance in turn.
    const bool sized = ParseFrameHeader(&buf[i], &first);
    if (!sized && !ParseFreeFormatHeader(&buf[i], &first)) continue;
    const int firstPadding = ((buf[i + 2] >> 1) & 1) ? PaddingBytes(first.layer) : 0;
    for (int64_t d = sized ? 0 : 8;
         sized ? d == 0 : d <= kMaxFreeFormatFrameBytes && i + d + 4 <= n; ++d) {
      int freeBase = 0;
      if (!sized) {
        TFrameHeader next;
        if (!ParseFreeFormatHeader(&buf[i + d], &next) || !SameStream(first, next)) continue;
        freeBase = static_cast<int>(d) - firstPadding;
      }
      int64_t bytes = 0;
      bool broken = false;
      const int frames = FollowFrames(buf, n, i, first, freeBase, &bytes, &broken);
      longest = std::max(longest, frames);
      if (frames < kRunFrames && !(!broken && reachesEnd && frames >= 2)) continue;
      if (!sized) first.bytes = freeBase + firstPadding;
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
  }
  *why = n == 0 ? std::string("no data after the tags")
                : "no run of " + std::to_string(kRunFrames) + " consecutive frames in the first " +
                      std::to_string(std::min<int64_t>(n, kRunSearchBytes)) +
                      " bytes after the tags; longest run " + std::to_string(longest);
  return false;
}

bool ProbeMpegAudio(const TReadAt& readAt, int64_t fileSize, TMusicLayout* layout,
                    std::string* words) {
  // Leading tags, one after the other.
  int64_t begin = 0;
  for (int tags = 0; tags < 16; ++tags) {
    unsigned char h[32];
    const int64_t want = std::min<int64_t>(32, fileSize - begin);
    if (want < 10 || readAt(h, static_cast<size_t>(want), begin) != want) break;
    const int64_t bytes = LeadingTagBytes(h, want);
    // a tag that claims more than the file holds is not believed: the search for frames
    // starts at it, as the decoder's own does
    if (bytes < 0 || bytes > fileSize - begin) break;
    begin += bytes;
  }
  // Trailing tags, in any order.
  int64_t end = fileSize;
  for (int tags = 0; tags < 16; ++tags) {
    unsigned char t[128];
    const int64_t have = std::min<int64_t>(128, end - begin);
    if (have < 10 || readAt(t, static_cast<size_t>(have), end - have) != have) break;
    const int64_t bytes = TrailingTagBytes(t, have);
    if (bytes < 0) break;
    if (bytes > end - begin) {
      // a tag that claims more than there is before it: only its footer is sure to be tag
      if (have >= 32 && std::memcmp(t + have - 32, "APETAGEX", 8) == 0) end -= 32;
      break;
    }
    end -= bytes;
  }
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
