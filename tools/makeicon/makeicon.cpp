// The icon tool, run by the build: draws frame kIconFrame of the demo with the program's own
// scene code (no window, sound or pacing, as --render does), takes the square around the valley
// and writes it box-filtered to each size asked for as DIR/tindrova-SIZE.png, or, for a size
// written SIZE.inc, as DIR/tindrova-SIZE.inc: the pixels as an array initialiser, which the
// program compiles in as its window icon (src/program/windowicon.cpp).
// Usage: makeicon DIR SIZE[.inc]...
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
    std::fprintf(stderr, "usage: makeicon DIR SIZE[.inc]...\n");
    return 2;
  }
  const std::vector<uint32_t> frame = DrawIconFrame();
  if (frame.empty()) {
    std::fprintf(stderr, "makeicon: cannot draw the frame\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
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
