// Test helper: reads a PNG back into 0x00RRGGBB pixels with libpng's simplified reader, for the
// tests that compare the program's frames, icons and screenshots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads a PNG of any colour type libpng's simplified reader takes (RGB, RGBA, palette) into
// 0x00RRGGBB pixels (rows `width` apart). Returns false and sets *error on failure.
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width,
             int32_t* height, std::string* error);
