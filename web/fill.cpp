// The C library's wide fill for the web build: the core clears and draws the field as runs of
// one colour through wmemset, which the desktop's C library does with its widest stores while
// the browser's (emscripten's musl) stores one word at a time. This one stores 16 bytes at a
// time with WebAssembly SIMD. Linked into the module ahead of the C library's; nothing calls it
// but the core's run writer.
#include <wasm_simd128.h>
#include <wchar.h>

#include <cstddef>
#include <cstdint>

extern "C" wchar_t* wmemset(wchar_t* dest, wchar_t c, size_t n) {
  uint32_t* p = reinterpret_cast<uint32_t*>(dest);
  const uint32_t word = static_cast<uint32_t>(c);
  for (; n > 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0; --n)
    *p++ = word;  // up to a 16-byte boundary
  const v128_t four = wasm_i32x4_splat(static_cast<int32_t>(word));
  for (; n >= 16; n -= 16, p += 16) {
    wasm_v128_store(p, four);
    wasm_v128_store(p + 4, four);
    wasm_v128_store(p + 8, four);
    wasm_v128_store(p + 12, four);
  }
  for (; n >= 4; n -= 4, p += 4) wasm_v128_store(p, four);
  for (; n > 0; --n) *p++ = word;
  return dest;
}
