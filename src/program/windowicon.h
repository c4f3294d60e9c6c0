// Program room. The demo's window icon: the square of a frame the installed icons show
// (tools/makeicon, iconframe.h), box-filtered to kWindowIconSize pixels and compiled in, for the
// main form's window before it is first shown.
#pragma once
#include <cstdint>

constexpr int kWindowIconSize = 64;  // pixels on a side
// kWindowIconSize rows of kWindowIconSize pixels, 0x00RRGGBB (every pixel opaque).
extern const uint32_t kWindowIcon[kWindowIconSize * kWindowIconSize];
