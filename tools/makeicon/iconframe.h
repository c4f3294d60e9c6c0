// Which picture the program's icon shows: a frame of the demo for a fixed seed and the square
// of it around the valley. Read by the icon tool (makeicon.cpp) and by the tests of the icons.
#pragma once
#include <cstdint>

constexpr uint32_t kIconSeed = 2;     // seeds the random generator as --seed does
constexpr int64_t kIconFrame = 1001;  // the frame drawn last (FrameCount while it is drawn)
// The square taken from the 800 x 600 frame, in pixels: the valley with the balls in it.
constexpr int32_t kIconLeft = 150;
constexpr int32_t kIconTop = 75;
constexpr int32_t kIconSize = 500;
