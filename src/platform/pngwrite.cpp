// PNG writing and reading on libpng, for the offline renderer and the frame comparisons in tests.
#include "platform/pngwrite.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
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

// libpng reports errors by longjmp; these routines keep no C++ objects alive across setjmp.
bool WriteRows(FILE* file, const uint32_t* pixels, int32_t width, int32_t height,
               int32_t pitchPixels, TPngFailure* failure, const char** message) {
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
  const char* message = nullptr;
  TPngFailure failure{};
  errno = 0;
  bool ok = WriteRows(file, pixels, width, height, pitchPixels, &failure, &message);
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

bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width,
             int32_t* height, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
  pixels->assign(static_cast<size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    if (error) *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  for (uint32_t& pixel : *pixels) pixel &= 0xFFFFFF;  // drop alpha
  *width = static_cast<int32_t>(image.width);
  *height = static_cast<int32_t>(image.height);
  return true;
}
