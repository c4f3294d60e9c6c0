// Platform room. The stand-ins for forms, the message loop, timers, message boxes and the cursor on
// SDL2. The loop takes the window's events from SDL's queue and sleeps on the pacing thread's
// hand-over queue; the fatal path (system/exitpath) shows its boxes through MessageBoxA here.
#include "platform/forms.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/display.h"
#include "system/signals.h"
#include "system/text.h"
#include "system/x11.h"
#include "platform/thread.h"

TApplication Application;  // the application object; main thread

namespace {
std::string BoxError;  // why the last box could not be shown, in SDL's words; main thread
}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type) {
  const std::string message = Cp1252ToUtf8(text), title = Cp1252ToUtf8(caption);
  // Return answers the first button and Escape the one that cancels, as on the original
  // platform: Yes and Cancel in the question, OK in the others.
  SDL_MessageBoxButtonData yesNoCancel[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
      {0, IDNO, "No"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
  };
  SDL_MessageBoxButtonData ok[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
       "OK"}};
  const bool question = (type & 0xF) == MB_YESNOCANCEL;
  // What closing the box gives, by the window manager's close button or by a signal: its
  // Cancel, or the OK of a box that has only that.
  const int dismissed = question ? IDCANCEL : IDOK;
  SDL_MessageBoxData data{};
  data.flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  // A box is placed over its owner's window, but SDL counts that window's place twice; while
  // the window is still hidden (at start-up, where the boxes come) it goes without an owner,
  // and SDL centres it on the screen.
  SDL_Window* ownerWindow = owner ? owner->Window() : nullptr;
  data.window =
      ownerWindow && !(SDL_GetWindowFlags(ownerWindow) & SDL_WINDOW_HIDDEN) ? ownerWindow : nullptr;
  data.title = title.c_str();
  data.message = message.c_str();
  data.numbuttons = question ? 3 : 1;
  data.buttons = question ? yesNoCancel : ok;
  if (SDL_getenv("TINDROVA_TRACE_BOXES"))
    std::fprintf(stderr, "tindrova: box \"%s\": %s\n", title.c_str(), message.c_str());

  TBoxScope scope;  // from here a signal takes the box away
  if (PendingSignal()) return dismissed;
  int pressed = 0;
  const int shown = SDL_ShowMessageBox(&data, &pressed);
  if (PendingSignal()) return dismissed;
  if (shown != 0) {
    BoxError = SDL_GetError();
    return 0;
  }
  return pressed < 0 ? dismissed : pressed;  // -1: closed without a button
}

const char* LastBoxError() { return BoxError.c_str(); }

void ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

TForm::~TForm() {
  if (window_) SDL_DestroyWindow(window_);
}

void TForm::Close() {
  if (closing_ || closed_) return;
  closing_ = true;
  FormClose();
  closing_ = false;
  closed_ = true;
}

void TForm::SetClientSize(int32_t width, int32_t height) {
  ClientWidth = width;
  ClientHeight = height;
  if (window_) SDL_SetWindowSize(window_, width, height);
}

bool TApplication::Initialize(std::string* error) {
  SetFatalBoxShower(&TApplication::ShowFatalBox);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  // With no display server SDL falls back to drawing into memory nobody sees; that is only
  // wanted when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
      !(wanted && SDL_strcasecmp(wanted, driver) == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *error = X11ConnectionFailure();  // why, where DISPLAY names a server
    if (error->empty()) *error = "no display server found (is DISPLAY or WAYLAND_DISPLAY set?)";
    return false;
  }
  // Under X11 (and SDL's offscreen driver) the window's image (SDL_GetWindowSurface) is the
  // window system's own memory image, not a texture of a second (OpenGL) renderer; other window
  // systems, which may have no such image, keep SDL's default.
  if (driver && (SDL_strcmp(driver, "x11") == 0 || SDL_strcmp(driver, "offscreen") == 0 ||
                 SDL_strcmp(driver, "dummy") == 0))
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return true;
}

bool TApplication::CreateForm(TForm* form, std::string* error) {
  const std::string title = Cp1252ToUtf8(form->Caption);
  const int monitors = SDL_GetNumVideoDisplays();
  if (form->Monitor >= 0 && form->Monitor >= monitors) {
    *error = "there is no display " + std::to_string(form->Monitor) + " (the desktop has " +
             std::to_string(monitors) +
             (monitors == 1 ? ", display 0)" : ", 0 to " + std::to_string(monitors - 1) + ")");
    return false;
  }
  // Resizable: the picture scales to whatever size the user gives the window.
  const int place =
      form->Monitor >= 0 ? SDL_WINDOWPOS_CENTERED_DISPLAY(form->Monitor) : SDL_WINDOWPOS_UNDEFINED;
  form->window_ = SDL_CreateWindow(title.c_str(), place, place, form->ClientWidth,
                                   form->ClientHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!form->window_) {
    *error = SDL_GetError();
    return false;
  }
  if (!main_) main_ = form;
  form->Loaded();
  form->FormCreate();
  // the form's default position: the system places it; a chosen monitor keeps SDL's place
  if (form->Monitor < 0) LetWindowManagerPlace(form->window_);
  if (!(SDL_GetWindowFlags(form->window_) & SDL_WINDOW_FULLSCREEN)) SDL_ShowWindow(form->window_);
  return true;
}

void TApplication::RunTimers() {
  if (!main_) return;
  const uint64_t now = SDL_GetTicks64();
  for (TTimer* timer : main_->Timers) {
    if (!timer->Enabled || !timer->OnTimer || timer->Interval == 0) continue;
    if (timer->due_ == 0) timer->due_ = now + timer->Interval;
    if (now >= timer->due_) {
      timer->due_ = now + timer->Interval;
      timer->OnTimer();
    }
  }
}

void TApplication::Dispatch(const SDL_Event& event) {
  if (!main_) return;
  if (event.type == SDL_QUIT) {
    main_->Close();  // the window manager, SIGINT or SIGTERM
  } else if (event.type == SDL_WINDOWEVENT) {
    if (event.window.event == SDL_WINDOWEVENT_CLOSE) main_->Close();
    // a new size shows the picture scaled to it at once, without waiting for the next tick
    if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      main_->FormPaint();
  } else if (event.type == SDL_KEYDOWN && !event.key.repeat &&
             (event.key.keysym.sym == SDLK_F11 ||
              ((event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) &&
               (event.key.keysym.mod & KMOD_ALT)))) {
    ++pendingToggles_;  // Alt+Enter and F11: switched once the queue is read (see Run)
  } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {  // a key held down counts once
    uint16_t key = event.key.keysym.sym == SDLK_ESCAPE
                       ? VK_ESCAPE
                       : static_cast<uint16_t>(event.key.keysym.sym & 0xFFFF);
    main_->FormKeyDown(key);
  }
}

void TApplication::Run() {
  while (main_ && !main_->Closed()) {
    SDL_Event event;
    while (!main_->Closed() && SDL_PollEvent(&event)) Dispatch(event);
    if (main_->Closed()) break;
    // Every switch waits on the window system, so the switches asked for meanwhile are taken
    // together: an even number leaves the screen as it is, and a close read in the same batch
    // has gone before them.
    if (pendingToggles_ % 2) main_->ToggleFullScreen();
    pendingToggles_ = 0;
    RunTimers();
    // Sleep until the pacing thread hands over a tick, the next timer is due, or at most 20 ms,
    // then look at the window's events again. Ticks wake this wait directly, without a round
    // trip through the window system.
    int timeout = 20;
    const uint64_t now = SDL_GetTicks64();
    for (TTimer* timer : main_->Timers)
      if (timer->Enabled && timer->due_ > now && timer->due_ - now < static_cast<uint64_t>(timeout))
        timeout = static_cast<int>(timer->due_ - now);
    if (!main_->Closed()) CheckSynchronize(timeout);
  }
}

void TApplication::ShowFatalBox(const TFatalBox& box) {
  MessageBoxA(Application.main_, box.Text, box.Caption, box.Type);
}
