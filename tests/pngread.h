// Test helper: reads a PNG back into 0x00RRGGBB pixels with libpng's simplified reader, for the
// tests that compare the program's frames, icons and screenshots; a picture so read and what the
// screenshot tests ask of one. Any thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads a PNG of any colour type libpng's simplified reader takes (RGB, RGBA, palette) into
// 0x00RRGGBB pixels (rows `width` apart). Returns false and sets *error on failure.
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width,
             int32_t* height, std::string* error);

// A frame or a screenshot: rows `width` pixels apart.
struct Picture {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
};

inline bool LoadPicture(const std::string& path, Picture* p) {
  std::string error;
  return ReadPng(path, &p->pixels, &p->width, &p->height, &error);
}

// Pixels of the rectangle (x, y, w, h) of `shot` that are not black.
inline long NonBlack(const Picture& shot, int x, int y, int w, int h) {
  long count = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i)
      count += (shot.pixels[static_cast<size_t>(j) * shot.width + i] & 0xFFFFFF) != 0;
  return count;
}

// The first of frame-000001.png .. frame-<last>.png in `dir` that equals `shot`, or 0.
inline int FirstEqualFrame(const Picture& shot, const std::string& dir, int last) {
  char name[32];
  for (int k = 1; k <= last; ++k) {
    std::snprintf(name, sizeof name, "/frame-%06d.png", k);
    Picture frame;
    if (LoadPicture(dir + name, &frame) && frame.width == shot.width &&
        frame.height == shot.height && frame.pixels == shot.pixels)
      return k;
  }
  return 0;
}
