// The window icon's pixels, written by tools/makeicon at build time (tindrova-64.inc in the
// build folder's icons/). Read by the main form when its window is made.
#include "program/windowicon.h"

// Sized by its initialiser: a tool that wrote more or fewer pixels than the header's square
// makes this definition clash with the declaration, and the build stops.
const uint32_t kWindowIcon[] = {
#include "tindrova-64.inc"
};
