// Area-averaging (box filter) downscaling of a square piece of a 0x00RRGGBB picture. Used by the
// icon tool (makeicon.cpp) and by the tests that check the installed icons.
#pragma once
#include <cstdint>
#include <vector>

// The size x size square at (left, top) of `pixels` (rows `pitch` pixels apart), shrunk to
// out x out pixels (1 <= out <= size). Each output pixel is the area-weighted mean of the source
// pixels it covers, per channel, rounded to nearest (halves up), in exact integer arithmetic.
std::vector<uint32_t> BoxDownscale(const uint32_t* pixels, int32_t pitch, int32_t left, int32_t top,
                                   int32_t size, int32_t out);
