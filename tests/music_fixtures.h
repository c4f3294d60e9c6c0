// Test helper: builds unusual music files from the team's fixtures (tests/data) and synthetic
// bytes: noise, ID3v2 and APEv2 tags, and MPEG-1 Layer III files split into frames and joined
// again. Used by the player's tests and the program-level music file tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace music_fixtures {

// `n` bytes from a seeded generator: stands for noise, compressed pictures or a foreign format.
inline std::string Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

inline std::string Synchsafe(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7f), static_cast<char>((v >> 14) & 0x7f),
          static_cast<char>((v >> 7) & 0x7f), static_cast<char>(v & 0x7f)};
}

inline std::string LittleEndian32(uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
          static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}

// An ID3v2 frame of the given major version (3 or 4) with a body of `data`.
inline std::string Id3v2Frame(int version, const std::string& id, const std::string& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  const std::string size = version == 4
                               ? Synchsafe(n)
                               : std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                             static_cast<char>(n >> 8), static_cast<char>(n)};
  return id + size + std::string(2, '\0') + data;
}

// An ID3v2 tag holding a title and, if `pictureBytes` > 0, a picture frame of that much noise;
// `footer` adds the v2.4 footer that a tag appended at the end of a file carries.
inline std::string Id3v2Tag(int version, size_t pictureBytes, bool footer = false) {
  std::string body = Id3v2Frame(version, "TIT2", std::string("\x03", 1) + "Tindrova");
  if (pictureBytes > 0)
    body += Id3v2Frame(version, "APIC",
                       std::string("\x03", 1) + "image/jpeg" + std::string("\0\x03\0", 3) +
                           Noise(pictureBytes, 31));
  const std::string flags(1, static_cast<char>(footer ? 0x10 : 0));
  const std::string size = Synchsafe(static_cast<uint32_t>(body.size()));
  std::string tag = "ID3" + std::string{static_cast<char>(version), 0} + flags + size + body;
  if (footer) tag += "3DI" + std::string{static_cast<char>(version), 0} + flags + size;
  return tag;
}

// An APEv2 tag with header and footer holding one binary item of `itemBytes` noise (a cover).
inline std::string ApeTag(size_t itemBytes) {
  const std::string item = LittleEndian32(static_cast<uint32_t>(itemBytes)) +
                           LittleEndian32(1u << 1) +  // binary item
                           std::string("Cover Art (Front)") + '\0' + Noise(itemBytes, 47);
  const uint32_t size = static_cast<uint32_t>(item.size() + 32);  // items and footer
  auto part = [&](uint32_t flags) {
    return "APETAGEX" + LittleEndian32(2000) + LittleEndian32(size) + LittleEndian32(1) +
           LittleEndian32(flags) + std::string(8, '\0');
  };
  return part(0xA0000000u) + item + part(0x80000000u);
}

// Bytes of the MPEG-1 Layer III frame whose header starts at `p`, or 0 if it is not one.
inline size_t Layer3FrameBytes(const unsigned char* p) {
  static const int kKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                112, 128, 160, 192, 224, 256, 320, 0};
  static const int kRates[4] = {44100, 48000, 32000, 0};
  if (p[0] != 0xff || (p[1] & 0xfe) != 0xfa) return 0;
  const int kbps = kKbps[p[2] >> 4], rate = kRates[(p[2] >> 2) & 3];
  if (kbps == 0 || rate == 0) return 0;
  return static_cast<size_t>(144 * 1000 * kbps / rate + ((p[2] >> 1) & 1));
}

// The frames of an MPEG-1 Layer III file with no tags, in order; stops at the first byte that
// does not continue the chain.
inline std::vector<std::string> Frames(const std::string& file) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 4 <= file.size()) {
    const size_t n = Layer3FrameBytes(reinterpret_cast<const unsigned char*>(file.data() + at));
    if (n == 0 || at + n > file.size()) break;
    frames.push_back(file.substr(at, n));
    at += n;
  }
  return frames;
}

// True if the frame is a Xing/Info header (it carries the stream's length, not music).
inline bool IsLengthHeader(const std::string& frame) {
  return frame.find("Xing") != std::string::npos || frame.find("Info") != std::string::npos;
}

// The music frames of a file: its frames less a Xing/Info header frame.
inline std::vector<std::string> MusicFrames(const std::string& file) {
  std::vector<std::string> frames = Frames(file);
  if (!frames.empty() && IsLengthHeader(frames[0])) frames.erase(frames.begin());
  return frames;
}

inline std::string Join(const std::vector<std::string>& frames, size_t from = 0,
                        size_t count = SIZE_MAX) {
  std::string out;
  for (size_t i = from; i < frames.size() && i - from < count; ++i) out += frames[i];
  return out;
}

// The sound tests' four seconds of a tune file, from its first verse (music frames 612..764, 16 s
// into the shipped tune): loud all through, two different bars. Empty for a shorter tune.
inline std::string VerseStretch(const std::string& file) {
  const std::vector<std::string> frames = MusicFrames(file);
  return frames.size() >= 612 + 153 ? Join(frames, 612, 153) : "";
}

}  // namespace music_fixtures
