// System room. The stop signals and the message box's child process. In the demo the signal handler
// only notes the signal and writes a byte into a pipe; a watcher thread reads the pipe and does the
// rest: it posts the quit event the main loop closes the form on, wakes the black second of
// start-up, and kills the process a box is shown from. In the offline renderer the handler notes
// the signal for the render loop, or ends a stream at once. Set up by the program entry; the form
// layer uses TBoxScope, SleepUnlessSignalled and StopSignalEvents, the exit routines
// StopSignalEvents.
#include "system/signals.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <locale.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The signals that ask the program to end: the demo's and the offline renderer's one list.
const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Offline renderer: end the process in the handler (frames to standard output). Written once by
// CatchStopSignalsForRender before the signals are caught; read by the handler.
volatile sig_atomic_t g_endAtOnce = 0;
// True while a line without its newline stands on stderr. Written by the main thread
// (NoteOpenStderrLine), read by the offline renderer's handler.
volatile sig_atomic_t g_openLine = 0;

// The first end signal received, or 0. Written by the signal handler (any thread), read by all.
std::atomic<int> g_pending{0};

// Which of kEndSignals this program catches (those not ignored at start). Written once by
// InstallSignalHandling before any thread exists; read by the box's child after fork.
bool g_caught[sizeof kEndSignals / sizeof kEndSignals[0]] = {};

// The signal pipe: the handler writes a byte into [1], the watcher thread reads [0]. -1 until
// InstallSignalHandling has run.
int g_pipe[2] = {-1, -1};

// This process's id, for the box's child to tell whether its parent is still there and for the
// watcher to find our children. Written by InstallSignalHandling and TBoxScope (main thread).
std::atomic<pid_t> g_processId{0};

// True while a message box is up (TBoxScope): the watcher then kills our child processes after
// a signal, and a fork made meanwhile is the box's. Written by the main thread, read by the
// watcher and by the child right after fork.
std::atomic<bool> g_boxUp{false};

// A UTF-8 locale that exists here (chosen on the first box), given to the box's child so that
// it draws the text whatever the user's locale is; null when none was found. Main thread.
const char* g_boxLocale = nullptr;

// Guards the wake-up of SleepUnlessSignalled. Never freed: the watcher may still use them
// while the process exits.
std::mutex* const g_waitMutex = new std::mutex;
std::condition_variable* const g_waitCv = new std::condition_variable;

// Guards posting the quit event against the video system's shut-down. g_quitPosted: the quit
// event is in SDL's queue; g_sdlStopped: SDL is shutting down, post nothing. Both guarded by
// g_sdlMutex (never freed, as above).
std::mutex* const g_sdlMutex = new std::mutex;
bool g_quitPosted = false;
bool g_sdlStopped = false;

void OnEndSignal(int sig) {
  const int saved = errno;
  int none = 0;
  g_pending.compare_exchange_strong(none, sig);
  const unsigned char byte = static_cast<unsigned char>(sig);
  if (g_pipe[1] >= 0) {
    ssize_t written = write(g_pipe[1], &byte, 1);  // a full pipe already holds a wake-up
    (void)written;
  }
  errno = saved;
}

// Kills every child process of ours: while a box is up, that is the box.
void KillChildren() {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (comm) state ppid ...": the command name may hold spaces and parentheses
    const char* close = std::strrchr(stat, ')');
    char state = 0;
    int parent = 0;
    if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 &&
        parent == g_processId.load())
      kill(pid, SIGKILL);
  }
  closedir(proc);
}

// Puts one SDL_QUIT into SDL's queue once the event system runs; the main loop closes the form
// on it.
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

// The watcher thread: sleeps on the pipe; once a signal has come it looks again every 10 ms
// until the quit event is posted and no box is up.
void Watch() {
  for (;;) {
    const bool busy = g_pending.load() != 0 && (g_boxUp.load() || !QuitPosted());
    pollfd p{g_pipe[0], POLLIN, 0};
    poll(&p, 1, busy ? 10 : -1);
    unsigned char drain[64];
    while (read(g_pipe[0], drain, sizeof drain) > 0) {
    }
    if (g_pending.load() == 0) continue;
    {
      std::lock_guard<std::mutex> lock(*g_waitMutex);
      g_waitCv->notify_all();
    }
    if (g_boxUp.load()) KillChildren();
    PostQuit();
  }
}

// Runs in a child process right after fork. While a box is up the child is the box's: it
// ends with us (even after SIGKILL), ends on the signals as a plain program does, and draws
// its text in a UTF-8 locale.
void InForkedChild() {
  if (!g_boxUp.load()) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_processId.load()) _exit(1);  // we died before the line above took hold
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i)
    if (g_caught[i]) signal(kEndSignals[i], SIG_DFL);
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  // the box layer sets its locale from the environment; LC_ALL outranks every other setting
  if (g_boxLocale) setenv("LC_ALL", g_boxLocale, 1);
}

// The first UTF-8 locale of a short list that this system has.
const char* FindUtf8Locale() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"}) {
    locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (found) {
      freelocale(found);
      return name;
    }
  }
  return nullptr;
}

}  // namespace

void InstallSignalHandling() {
  g_processId = getpid();
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  // Our handlers, not SDL's: SDL would only turn SIGINT and SIGTERM into a quit event, and only
  // while its event loop runs.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
    struct sigaction old {};
    sigaction(kEndSignals[i], nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup, or a background job of a script
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kEndSignals[i], &action, nullptr);
    g_caught[i] = true;
  }
  if (g_pipe[0] >= 0) {
    // The watcher is let run into its loop before we go on: a box forks its child, and a fork
    // taken while the new thread still sets itself up (its thread-local storage, which a
    // sanitizer's allocator hands out under a lock) leaves the child that lock held for ever,
    // and the box's child hangs in its first allocation. A second at the most.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    std::thread([started] {
      started->set_value();
      Watch();
    }).detach();
    running.wait_for(std::chrono::seconds(1));
  }
}

int PendingSignal() { return g_pending.load(); }

const char* StopSignalWords(int sig) {
  switch (sig) {
    case SIGINT:
      return "Interrupt";
    case SIGTERM:
      return "Terminated";
    case SIGHUP:
      return "Hangup";
    default:
      return "Quit";
  }
}

void NoteOpenStderrLine(bool open) { g_openLine = open; }

namespace {
// The offline renderer's handler: notes the signal for the render loop; while streaming, says so
// on stderr and ends at once with 128 + the signal's number.
void OnRenderStopSignal(int sig) {
  int none = 0;
  g_pending.compare_exchange_strong(none, sig);
  if (!g_endAtOnce) return;  // the loop ends after the frame it is writing
  auto say = [](const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); };
  if (g_openLine) say("\n");
  say("tindrova: stopped by a signal (");
  say(StopSignalWords(sig));
  say(")\n");
  _exit(128 + sig);
}
}  // namespace

void CatchStopSignalsForRender(bool endAtOnce) {
  g_endAtOnce = endAtOnce;
  struct sigaction action {};
  action.sa_handler = OnRenderStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

bool SleepUnlessSignalled(uint32_t ms) {
  std::unique_lock<std::mutex> lock(*g_waitMutex);
  return g_waitCv->wait_for(lock, std::chrono::milliseconds(ms),
                            [] { return g_pending.load() != 0; });
}

TBoxScope::TBoxScope() {
  static const char* const locale = FindUtf8Locale();
  static const int registered = pthread_atfork(nullptr, nullptr, InForkedChild);
  (void)registered;
  g_processId = getpid();
  g_boxLocale = locale;
  g_boxUp.store(true);
}

TBoxScope::~TBoxScope() { g_boxUp.store(false); }

void StopSignalEvents() {
  std::lock_guard<std::mutex> lock(*g_sdlMutex);
  g_sdlStopped = true;
}
