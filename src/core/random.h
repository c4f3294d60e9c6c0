// Core room. The run-time library's pseudo-random generator: a 32-bit linear congruential state
// that gives the same sequence for the same seed on every machine. One thread at a time (the
// scene's).
#pragma once
#include <cstdint>

// The generator's state is the scene state's Scene.RandSeed (scene.h); every draw first advances
// it to RandSeed * 0x08088405 + 1 (mod 2^32).

// Seeds Scene.RandSeed from the clock.
void Randomize();
// Uniform in [0, 1): the advanced state times 2^-32.
double Random();
// Uniform integer in 0 .. n - 1: the upper 32 bits of the 64-bit product of the state and n.
int32_t Random(int32_t n);
