// Test helper: PNG files read back with libpng's simplified reader (see pngread.h).
#include "pngread.h"

#include <png.h>

#include <cstring>

// Reads the header first, since its width and height size the buffer, then decodes into that
// buffer. *width and *height are set only on success, but *pixels may already be resized when
// decoding fails; `error` may be null.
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
  // Stride 0 means rows packed without padding, so pixel (x, y) lands at y * width + x.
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
