// Services room. Writes a 32-bit 0x00RRGGBB pixel buffer as a PNG file with libpng (a palette image
// when it has at most 256 colours, else 8-bit RGB). Writes only the file it is
// named, replacing it; reports failure instead of throwing; any thread.
#pragma once
#include <cstdint>
#include <string>

// Writes width x height pixels (rows `pitchPixels` apart; the top byte of each is ignored) to
// `path`. Returns false and sets *error (when given) on failure; a failed write leaves no file
// at `path`.
bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
              int32_t pitchPixels, std::string* error);
