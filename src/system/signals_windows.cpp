// System room, Windows builds only. The console's control events in place of the stop signals:
// Ctrl+C is SIGINT, Ctrl+Break SIGTERM, closing the console SIGHUP, logging off and shutting down
// SIGTERM (their POSIX numbers, so that exit codes and words are Linux's). A program with windows
// hears of logoff and shutdown through WM_QUERYENDSESSION and WM_ENDSESSION sent to its top-level
// windows instead, so the demo keeps a hidden one on a thread of its own for them. Windows runs the
// console handler on a thread of its own; in the demo it notes the event and wakes a watcher, which
// posts the quit event the main loop closes the form on, wakes the black second of start-up and
// closes a box on screen as by its Escape button (the box runs on the main thread, in this
// process). In the offline renderer the handler notes the event for the render loop, or ends a
// stream at once. After the console's close, logoff or shutdown Windows ends the process once the
// handler (or the WM_ENDSESSION message) returns, so there the handler waits for the program's own
// exit. Events a console ignored when the program started (a process group started without Ctrl+C)
// stay ignored: Windows does not deliver them.
#include <SDL.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "system/signals.h"

namespace {

// POSIX's numbers for the stop signals this program reports.
constexpr int kHangup = 1, kInterrupt = 2, kTerminate = 15;

// How long the handler of a console close, logoff or shutdown waits for the program's exit; Windows
// ends the process itself after about five seconds.
constexpr DWORD kLastWaitMs = 10000;

// The first stop event received, as a signal number, or 0. Written by the handler, read by all.
std::atomic<int> g_pending{0};
// Offline renderer: end the process in the handler (frames to standard output). Written once
// before the handler is installed.
std::atomic<bool> g_endAtOnce{false};
// True while a line without its newline stands on stderr (main thread writes, handler reads).
std::atomic<bool> g_openLine{false};

// Wakes the watcher thread; null until InstallSignalHandling has run.
HANDLE g_wake = nullptr;

// The thread a box is shown on, while one is up (TBoxScope); 0 otherwise. Written by the main
// thread, read by the watcher.
std::atomic<DWORD> g_boxThread{0};

// Guards the wake-up of SleepUnlessSignalled; never freed (the watcher may use them while the
// process exits).
std::mutex* const g_waitMutex = new std::mutex;
std::condition_variable* const g_waitCv = new std::condition_variable;

// Guards posting the quit event against the video system's shut-down (see signals.cpp).
std::mutex* const g_sdlMutex = new std::mutex;
bool g_quitPosted = false;
bool g_sdlStopped = false;

int SignalOfEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return kInterrupt;
    case CTRL_CLOSE_EVENT:
      return kHangup;
    default:  // Ctrl+Break, logoff, shutdown
      return kTerminate;
  }
}

// True for the events after which Windows ends the process as soon as the handler returns.
bool EndsOnReturn(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

void PostQuit() {
  std::lock_guard<std::mutex> lock(*g_sdlMutex);
  if (g_quitPosted || g_sdlStopped || !SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  if (SDL_PushEvent(&quit) == 1) g_quitPosted = true;
}

bool QuitPosted() {
  std::lock_guard<std::mutex> lock(*g_sdlMutex);
  return g_quitPosted || g_sdlStopped;
}

// Asks every dialog window of the box's thread to close, which a message box takes as its Escape.
BOOL CALLBACK CloseDialog(HWND window, LPARAM) {
  char name[16] = "";
  if (GetClassNameA(window, name, sizeof name) && std::strcmp(name, "#32770") == 0)
    PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// The watcher thread: sleeps until an event has come, then looks again every 10 ms until the quit
// event is posted and no box is up.
void Watch() {
  for (;;) {
    const bool busy = g_pending.load() != 0 && (g_boxThread.load() != 0 || !QuitPosted());
    WaitForSingleObject(g_wake, busy ? 10 : INFINITE);
    if (g_pending.load() == 0) continue;
    {
      std::lock_guard<std::mutex> lock(*g_waitMutex);
      g_waitCv->notify_all();
    }
    if (const DWORD boxThread = g_boxThread.load()) EnumThreadWindows(boxThread, CloseDialog, 0);
    PostQuit();
  }
}

// The hidden window's messages: a session that ends is SIGTERM, and the process is not to outlive
// WM_ENDSESSION, so that message waits for the program's own exit (the main thread ends it).
LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    if (wParam) {
      int none = 0;
      g_pending.compare_exchange_strong(none, kTerminate);
      SetEvent(g_wake);
      Sleep(kLastWaitMs);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The session watcher thread: a hidden top-level window (message-only windows hear no session
// end) and its message loop, for the life of the process.
void WatchSession() {
  WNDCLASSW type{};
  type.lpfnWndProc = OnSessionMessage;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"TindrovaSessionWatch";
  if (!RegisterClassW(&type)) return;
  if (!CreateWindowExW(0, type.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                       type.hInstance, nullptr))
    return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

BOOL WINAPI OnDemoEvent(DWORD event) {
  int none = 0;
  g_pending.compare_exchange_strong(none, SignalOfEvent(event));
  if (g_wake) SetEvent(g_wake);
  if (EndsOnReturn(event)) Sleep(kLastWaitMs);
  return TRUE;
}

BOOL WINAPI OnRenderEvent(DWORD event) {
  const int sig = SignalOfEvent(event);
  int none = 0;
  g_pending.compare_exchange_strong(none, sig);
  if (g_endAtOnce.load()) {
    std::string line = g_openLine.load() ? "\n" : "";
    line += std::string("tindrova: stopped by a signal (") + StopSignalWords(sig) + ")\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    ExitProcess(128 + sig);
  }
  if (EndsOnReturn(event)) Sleep(kLastWaitMs);  // the render loop ends after its frame
  return TRUE;
}

}  // namespace

void InstallSignalHandling() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!g_wake) return;
  std::thread(Watch).detach();
  std::thread(WatchSession).detach();
  SetConsoleCtrlHandler(OnDemoEvent, TRUE);
}

int PendingSignal() { return g_pending.load(); }

void CatchStopSignalsForRender(bool endAtOnce) {
  g_endAtOnce = endAtOnce;
  SetConsoleCtrlHandler(OnRenderEvent, TRUE);
}

const char* StopSignalWords(int sig) {
  switch (sig) {
    case kInterrupt:
      return "Interrupt";
    case kTerminate:
      return "Terminated";
    case kHangup:
      return "Hangup";
    default:
      return "Quit";
  }
}

void NoteOpenStderrLine(bool open) { g_openLine = open; }

bool SleepUnlessSignalled(uint32_t ms) {
  std::unique_lock<std::mutex> lock(*g_waitMutex);
  return g_waitCv->wait_for(lock, std::chrono::milliseconds(ms),
                            [] { return g_pending.load() != 0; });
}

TBoxScope::TBoxScope() { g_boxThread.store(GetCurrentThreadId()); }

TBoxScope::~TBoxScope() { g_boxThread.store(0); }

void StopSignalEvents() {
  std::lock_guard<std::mutex> lock(*g_sdlMutex);
  g_sdlStopped = true;
}
