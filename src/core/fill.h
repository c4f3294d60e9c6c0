// Core room. FillWords: n copies of one 32-bit value from a 4-byte-aligned pointer on, with
// 16-byte vector stores (the compiler's generic vectors: SSE2 on x86-64, NEON on arm64, SIMD128
// in WebAssembly) and 64 bytes a step. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `value` into p[0] .. p[n - 1].
inline void FillWords(uint32_t* p, uint32_t value, size_t n) {
  typedef uint32_t TWords4 __attribute__((vector_size(16)));
  for (; n > 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0; --n) *p++ = value;  // up to a 16-byte boundary
  const TWords4 four = {value, value, value, value};
  TWords4* v = reinterpret_cast<TWords4*>(p);
  for (; n >= 16; n -= 16, v += 4) {
    v[0] = four;
    v[1] = four;
    v[2] = four;
    v[3] = four;
  }
  for (; n >= 4; n -= 4) *v++ = four;
  p = reinterpret_cast<uint32_t*>(v);
  for (; n > 0; --n) *p++ = value;
}
