// Platform room. Window handles and synchronous message sending, as the program was written
// against them: the pacing thread's tick reaches the main form as WM_USER through SendMessageA,
// which delivers at once (inline here). Used by the forms, the main form and the pacing thread;
// main thread only.
#pragma once
#include <cstdint>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// The message the pacing thread sends to the main form at every tick.
constexpr uint32_t WM_USER = 0x0400;

// Anything that receives messages: the main form, or a test's stand-in.
class TMessageTarget {
 public:
  virtual ~TMessageTarget() = default;
  virtual LRESULT WndProc(uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;
};
using HWND = TMessageTarget*;

// Delivers the message to `wnd` at once and returns its result. Main thread only; an empty
// handle is ignored and gives 0.
inline LRESULT SendMessageA(HWND wnd, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  return wnd ? wnd->WndProc(msg, wParam, lParam) : 0;
}
