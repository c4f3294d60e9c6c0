// Writes a 32-bit 0x00RRGGBB pixel buffer as a PNG file with libpng (a palette image when it has
// at most 256 colours, else 8-bit RGB) and reads one back. Used by the offline renderer and by
// tests that save what they drew or compare frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes width x height pixels (rows `pitchPixels` apart; the top byte of each is ignored) to
// `path`. Returns false and sets *error (when given) on failure; a failed write leaves no file
// at `path`.
bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
              int32_t pitchPixels, std::string* error);

// Reads a PNG of any colour type libpng's simplified reader takes (RGB, RGBA, palette) into
// 0x00RRGGBB pixels (rows `width` apart). For tests and tools that compare frames. Returns false and sets *error on failure.
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
             std::string* error);
