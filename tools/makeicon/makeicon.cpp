// The icon tool, run by the build: draws frame kIconFrame of the demo with the program's own
// scene code (no window, sound or pacing, as --render does), takes the square around the valley
// and writes it box-filtered to each size asked for as DIR/tindrova-SIZE.png, or, for a size
// written SIZE.inc, as DIR/tindrova-SIZE.inc: the pixels as an array initialiser, which the
// program compiles in as its window icon (src/program/windowicon.cpp), or, for "ico", as
// DIR/tindrova.ico: a Windows icon file holding the 16, 32, 48 and 256 pixel sizes as PNG images
// (the Windows program's resource).
// Usage: makeicon DIR SIZE[.inc]|ico...
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boxfilter.h"
#include "iconframe.h"
#include "services/pngwrite.h"
#include "core/raster.h"
#include "core/scene.h"

namespace {

// Writes `pixels` as "0x00RRGGBB," words, eight to a line, to `path`; false when it cannot.
bool WriteInitialiser(const std::string& path, const std::vector<uint32_t>& pixels) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  for (size_t i = 0; i < pixels.size(); ++i)
    std::fprintf(out, "0x%08X,%c", static_cast<unsigned>(pixels[i]), i % 8 == 7 ? '\n' : ' ');
  std::fputc('\n', out);
  return std::fclose(out) == 0;
}

// Writes the PNG files `pngs` (each `sizes` pixels square) into one icon file at `path` (the ICO
// format: a header, a directory entry for each image, then the images as they are); false with the
// system's words in *error when a file cannot be read or written.
bool WriteIco(const std::string& path, const std::vector<std::string>& pngs,
              const std::vector<int>& sizes, std::string* error) {
  std::vector<std::vector<unsigned char>> images;
  for (const std::string& png : pngs) {
    FILE* in = std::fopen(png.c_str(), "rb");
    if (!in) return *error = png + ": " + std::strerror(errno), false;
    std::vector<unsigned char> bytes;
    unsigned char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
      bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(in);
    images.push_back(bytes);
  }
  std::vector<unsigned char> ico;
  auto put16 = [&ico](uint32_t v) {
    ico.push_back(v & 0xFF);
    ico.push_back((v >> 8) & 0xFF);
  };
  auto put32 = [&put16](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(0);  // reserved
  put16(1);  // an icon (2 would be a cursor)
  put16(static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    ico.push_back(sizes[i] >= 256 ? 0 : sizes[i]);  // width and height; 0 stands for 256
    ico.push_back(sizes[i] >= 256 ? 0 : sizes[i]);
    ico.push_back(0);  // no palette
    ico.push_back(0);  // reserved
    put16(1);          // colour planes
    put16(32);         // bits a pixel
    put32(static_cast<uint32_t>(images[i].size()));
    put32(offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(ico.data(), 1, ico.size(), out) != ico.size() || std::fclose(out) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The frame as 800 x 600 pixels (rows 800 apart), or empty when the surface cannot be used.
std::vector<uint32_t> DrawIconFrame() {
  std::vector<uint32_t> frame;
  if (StartScene(nullptr, true, kIconSeed)) {
    for (int64_t k = 1; k <= kIconFrame; ++k) RenderFrame();
    TPixelDesc desc;
    if (Scene.FrameCount == kIconFrame + 1 && Scene.BackSurface->LockPixels(&desc) && desc.Pixels) {
      const auto* pixels = static_cast<const uint32_t*>(desc.Pixels);
      for (int32_t y = 0; y < Scene.BufferHeight; ++y)
        frame.insert(frame.end(), pixels + y * (desc.PitchBytes / 4),
                     pixels + y * (desc.PitchBytes / 4) + Scene.BufferWidth);
      Scene.BackSurface->UnlockPixels();
    }
  }
  EndScene();
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: makeicon DIR SIZE[.inc]|ico...\n");
    return 2;
  }
  const std::vector<uint32_t> frame = DrawIconFrame();
  if (frame.empty()) {
    std::fprintf(stderr, "makeicon: cannot draw the frame\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "ico") == 0) {
      const std::vector<int> sizes = {16, 32, 48, 256};
      std::vector<std::string> pngs;
      std::string error;
      for (int size : sizes) {
        const std::vector<uint32_t> icon =
            BoxDownscale(frame.data(), 800, kIconLeft, kIconTop, kIconSize, size);
        pngs.push_back(std::string(argv[1]) + "/tindrova-" + std::to_string(size) + ".png");
        if (!WritePng(pngs.back(), icon.data(), size, size, size, &error)) break;
      }
      if (!error.empty() ||
          !WriteIco(std::string(argv[1]) + "/tindrova.ico", pngs, sizes, &error)) {
        std::fprintf(stderr, "makeicon: %s\n", error.c_str());
        return 1;
      }
      continue;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    const bool initialiser = std::strcmp(end, ".inc") == 0;
    if ((*end && !initialiser) || size < 1 || size > kIconSize) {
      std::fprintf(stderr, "makeicon: size '%s' is not from 1 to %d\n", argv[i], kIconSize);
      return 2;
    }
    const std::vector<uint32_t> icon =
        BoxDownscale(frame.data(), 800, kIconLeft, kIconTop, kIconSize, size);
    const std::string path = std::string(argv[1]) + "/tindrova-" + std::to_string(size) +
                             (initialiser ? ".inc" : ".png");
    if (initialiser) {
      if (!WriteInitialiser(path, icon)) {
        std::fprintf(stderr, "makeicon: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
      }
      continue;
    }
    std::string error;
    if (!WritePng(path, icon.data(), size, size, size, &error)) {
      std::fprintf(stderr, "makeicon: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
