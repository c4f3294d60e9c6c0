// Platform room. Stand-ins for the application object, forms (a window with its event handlers),
// the 100 ms timer, message boxes, the cursor and the immediate halt the program was written
// against, on SDL2. The fatal path, the exit routines and the text conversion they use are the
// system's (system/exitpath.h, system/text.h); Halt hands over to them. The main
// form derives from TForm. Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/exitpath.h"

struct SDL_Window;
union SDL_Event;

class TForm;
// A window handle: the form itself.
using HWND = TForm*;

constexpr uint16_t VK_ESCAPE = 27;

// Message box buttons, icons and results.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal box; text and caption are Windows-1252 and read the same in every locale. Return
// answers the first button, Escape the Cancel (or the only OK). Returns the button pressed;
// closing the box by the window manager or by a termination signal gives Cancel (OK when that is
// the only button); 0 when no box can be shown at all (no display, or one that has no boxes).
// With TINDROVA_TRACE_BOXES set, each box's title and text go to stderr as UTF-8 first.
int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type);
// Why the last MessageBoxA that returned 0 could not show its box, in SDL's words.
const char* LastBoxError();
// Hides or shows the mouse cursor.
void ShowCursor(bool show);

// Calls OnTimer every Interval milliseconds from the message loop while Enabled.
class TTimer {
 public:
  uint32_t Interval = 100;  // milliseconds
  bool Enabled = true;
  std::function<void()> OnTimer;

 private:
  friend class TApplication;
  uint64_t due_ = 0;  // SDL tick count of the next call; 0: not scheduled yet
};

class TForm {
 public:
  TForm() = default;
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The window the form shows its client area in; null until the application creates it.
  SDL_Window* Window() const { return window_; }
  HWND Handle() { return this; }
  // Runs FormClose once; the message loop ends after it returns.
  void Close();
  bool Closed() const { return closed_; }
  void SetClientSize(int32_t width, int32_t height);

  std::string Caption;        // window title, Windows-1252
  int32_t ClientWidth = 800;  // client area in pixels
  int32_t ClientHeight = 600;
  int32_t Monitor = -1;  // the display (from 0) the window opens on; -1: where the system puts it
  std::vector<TTimer*> Timers;  // the form's timer components

 protected:
  // Handlers a form overrides. Loaded runs after the window exists and before FormCreate (the
  // form's components open there); FormCreate runs before the window is shown.
  virtual void Loaded() {}
  virtual void FormCreate() {}
  virtual void FormPaint() {}
  virtual void FormKeyDown(uint16_t& key) { (void)key; }
  virtual void FormClose() {}
  // Alt+Enter or F11: switch between the window and full-screen.
  virtual void ToggleFullScreen() {}

 private:
  friend class TApplication;
  SDL_Window* window_ = nullptr;  // owned; created by TApplication::CreateForm
  bool closing_ = false;          // FormClose is running
  bool closed_ = false;           // FormClose has run
};

class TApplication {
 public:
  // Starts the video system and has the fatal path show its boxes as MessageBoxA, owned by the
  // main form's window once there is one. False, with SDL's message in *error, when no display
  // can be used.
  bool Initialize(std::string* error);
  // Creates the form's hidden window (centred on its Monitor when it has one), runs Loaded and
  // FormCreate, then shows the window unless it is already full-screen. The first form created
  // is the main form. False, with the reason in *error, when the window cannot be made or there
  // is no such monitor.
  bool CreateForm(TForm* form, std::string* error);
  // Runs the message loop until the main form has closed.
  void Run();

 private:
  void Dispatch(const SDL_Event& event);
  void RunTimers();
  static void ShowFatalBox(const TFatalBox& box);
  TForm* main_ = nullptr;
  int pendingToggles_ = 0;  // Alt+Enter / F11 presses read from the queue, not yet acted on
};
// The one application object. Main thread.
extern TApplication Application;

// Immediate halt: runs the exit routines, gives the display back, exits with `code`.
[[noreturn]] inline void Halt(int code) { ExitProgram(code); }
