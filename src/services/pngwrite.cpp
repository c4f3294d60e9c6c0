// Services room. PNG writing on libpng, for the offline renderer and the icon tool. Frames of up to
// 256 colours go out as palette images, others as 8-bit RGB. (The tests read PNGs back with
// tests/pngread.)
#include "services/pngwrite.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// The colours of a picture that has at most 256 (the demo's frames have ten at most: black,
// white and the eight balls), in order of first appearance.
struct TPalette {
  uint32_t rgb[256];
  int count = 0;
  // Index of `pixel`, or `count` when it is not in the palette.
  int Find(uint32_t pixel) const {
    int i = 0;
    while (i < count && rgb[i] != pixel) ++i;
    return i;
  }
};

// Fills *out and returns true when the picture has at most 256 colours. Frames are mostly long
// runs of one colour, so the scan looks at eight pixels at a time and stops on one only where
// the colour changes.
bool CollectColours(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitchPixels,
                    TPalette* out) {
  out->count = 0;
  uint32_t last = pixels[0] + 1;  // differs from the first pixel
  auto visit = [&](uint32_t word) {
    if (word == last) return true;
    last = word;
    const uint32_t pixel = word & 0xFFFFFF;
    if (out->Find(pixel) < out->count) return true;
    if (out->count == 256) return false;
    out->rgb[out->count++] = pixel;
    return true;
  };
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitchPixels);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      uint32_t differ = 0;
      for (int i = 0; i < 8; ++i) differ |= row[x + i] ^ last;
      if (differ == 0) continue;
      for (int i = 0; i < 8; ++i) {
        if (!visit(row[x + i])) return false;
      }
    }
    for (; x < width; ++x) {
      if (!visit(row[x])) return false;
    }
  }
  return true;
}

// Writes a row's palette indices to `out`, kBits each, the leftmost pixel in the high bits of
// its byte; every colour of the row must be in `palette`.
template <int kBits>
void PackRow(const uint32_t* row, int32_t width, const TPalette& palette, uint8_t* out) {
  constexpr int kPerByte = 8 / kBits;
  constexpr unsigned kRepeat = 0xFF / ((1u << kBits) - 1);  // index * kRepeat: a byte of one index
  uint32_t last = row[0];
  unsigned index = static_cast<unsigned>(palette.Find(last & 0xFFFFFF));
  // Packs the kPerByte pixels from row[x] into one byte.
  auto packByte = [&](int32_t x) {
    unsigned acc = 0;
    for (int i = 0; i < kPerByte; ++i) {
      if (row[x + i] != last) {
        last = row[x + i];
        index = static_cast<unsigned>(palette.Find(last & 0xFFFFFF));
      }
      acc = (acc << kBits) | index;
    }
    return static_cast<uint8_t>(acc);
  };
  int32_t x = 0;
  // Eight pixels (kBits bytes) at a time; a block that continues the current run, the usual
  // case, is kBits copies of one byte.
  for (; x + 8 <= width; x += 8) {
    uint32_t differ = 0;
    for (int i = 0; i < 8; ++i) differ |= row[x + i] ^ last;
    if (differ == 0) {
      std::memset(out, static_cast<int>(index * kRepeat), kBits);
      out += kBits;
      continue;
    }
    for (int b = 0; b < kBits; ++b) *out++ = packByte(x + b * kPerByte);
  }
  for (; x + kPerByte <= width; x += kPerByte) *out++ = packByte(x);
  if (x < width) {  // a last, partly filled byte, padded with zero bits
    unsigned acc = 0;
    int filled = 0;
    for (; x < width; ++x, filled += kBits) {
      acc = (acc << kBits) | static_cast<unsigned>(palette.Find(row[x] & 0xFFFFFF));
    }
    *out = static_cast<uint8_t>(acc << (8 - filled));
  }
}

// Bits per palette index: the fewest PNG allows for `colours`.
int IndexBits(int colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8; }

// What stopped libpng: the system's error number at the failed write (0 when libpng itself gave
// up) and libpng's own words.
struct TPngFailure {
  int savedErrno;
  char text[128];
};

// libpng's error callback: keeps errno and the message (printing nothing) and jumps back.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<TPngFailure*>(png_get_error_ptr(png));
  failure->savedErrno = errno;  // the failed fwrite's, when libpng's write routine gave up
  std::snprintf(failure->text, sizeof failure->text, "libpng: %s", message);
  png_longjmp(png, 1);
}

// libpng reports errors by longjmp; this routine keeps no C++ objects alive across setjmp.
// Writes a palette image when `palette` is given (it must hold every colour of the picture),
// else the pixels as 8-bit RGB. Both use
// zlib level 1 and no row filter: the fastest of the encoder settings measured, at a few KB more
// per frame than libpng's adaptive filters (BENCHMARKS.md, offline renderer).
bool WriteRows(FILE* file, const uint32_t* pixels, int32_t width, int32_t height,
               int32_t pitchPixels, const TPalette* palette, std::vector<uint8_t>* rowBuffer,
               TPngFailure* failure, const char** message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *message = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    // a write the system refused (a full disk, say) in the system's words, else libpng's
    const bool writeFailed = std::ferror(file) && failure->savedErrno != 0;
    *message = writeFailed ? std::strerror(failure->savedErrno) : failure->text;
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  if (palette) {
    const int bits = IndexBits(palette->count);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < palette->count; ++i) {
      colours[i].red = static_cast<png_byte>(palette->rgb[i] >> 16);
      colours[i].green = static_cast<png_byte>(palette->rgb[i] >> 8);
      colours[i].blue = static_cast<png_byte>(palette->rgb[i]);
    }
    png_set_PLTE(png, info, colours, palette->count);
    // Every index comes from the picture's own palette: libpng need not check each one again.
    png_set_check_for_invalid_index(png, 0);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitchPixels);
      switch (bits) {
        case 1:
          PackRow<1>(row, width, *palette, rowBuffer->data());
          break;
        case 2:
          PackRow<2>(row, width, *palette, rowBuffer->data());
          break;
        case 4:
          PackRow<4>(row, width, *palette, rowBuffer->data());
          break;
        default:
          PackRow<8>(row, width, *palette, rowBuffer->data());
          break;
      }
      png_write_row(png, rowBuffer->data());
    }
  } else {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Pixels are 0x00RRGGBB words: in memory B, G, R, X on a little-endian machine.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitchPixels);
      png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
              int32_t pitchPixels, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    std::remove(path.c_str());
    return false;
  };
  if (width <= 0 || height <= 0 || pitchPixels < width) return fail("bad image size");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  // A picture of few colours is written as a palette image: a third of the bytes or fewer for
  // zlib to compress, and the same pixels when read back.
  TPalette palette;
  const bool fewColours = CollectColours(pixels, width, height, pitchPixels, &palette);
  std::vector<uint8_t> rowBuffer(static_cast<size_t>(width));  // a packed row of indices
  const char* message = nullptr;
  TPngFailure failure{};
  errno = 0;
  bool ok = WriteRows(file, pixels, width, height, pitchPixels, fewColours ? &palette : nullptr,
                      &rowBuffer, &failure, &message);
  if (std::ferror(file) && ok) {
    ok = false;
    message = std::strerror(errno);
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    message = std::strerror(errno);
  }
  return ok ? true : fail(message ? message : "write failed");
}
