// The application object, the form (a window with its event handlers), message boxes and the
// 100 ms timer, on SDL2. The main unit derives its form from TForm; only this layer and the
// display see SDL. Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <string>

#include "platform/messages.h"

struct SDL_Window;

class TForm : public TMessageTarget {
 public:
  ~TForm() override;
  // The window the form shows its client area in; null before it is created (and offline).
  SDL_Window* Window() const { return window_; }
  HWND Handle() { return this; }

 protected:
  SDL_Window* window_ = nullptr;  // created by the application; main thread
};
