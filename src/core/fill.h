// Core room. FillWords: n copies of one 32-bit value from a 4-byte-aligned pointer on. Where the
// C library's wide characters are 32 bits (Linux, the web module), its wide fill does it: glibc
// picks the widest stores the processor has at run time, and the web module brings its own
// SIMD one (web/fill.cpp). Where they are 16 bits (Windows), the values are stored 16 bytes at a
// time with the compiler's generic vectors, 64 bytes a step. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

// Writes `value` into p[0] .. p[n - 1] with 16-byte vector stores.
inline void FillWordsByVectors(uint32_t* p, uint32_t value, size_t n) {
  typedef uint32_t TWords4 __attribute__((vector_size(16)));
  for (; n > 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0; --n)
    *p++ = value;  // up to a 16-byte boundary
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

// Writes `value` into p[0] .. p[n - 1].
inline void FillWords(uint32_t* p, uint32_t value, size_t n) {
  if constexpr (sizeof(wchar_t) == sizeof(uint32_t)) {
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(value), n);
  } else {
    FillWordsByVectors(p, value, n);
  }
}
