// Program entry: reads the command line, then runs the demo in its window or, with --render,
// draws frames offline into PNG files or as raw video on standard output, with no window, no
// audio and no pacing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <filesystem>
#include <vector>

#include "program/Unit1.h"
#include "platform/forms.h"
#include "services/framestats.h"
#include "services/mediaplayer.h"
#include "services/musiclength.h"
#include "services/pngwrite.h"
#include "system/desktop.h"
#include "system/signals.h"
#include "platform/timing.h"
#include "core/raster.h"
#include "core/scene.h"

namespace {

#ifndef TINDROVA_VERSION
#error "TINDROVA_VERSION comes from the CMake project version"
#endif
#ifndef TINDROVA_APP_ID
#error "TINDROVA_APP_ID, the desktop entry's name, comes from CMakeLists.txt"
#endif
const char kVersion[] = "tindrova " TINDROVA_VERSION;
const char kUsage[] =
    "Usage: tindrova [-w | -f] [--scale N] [--display N] [--seed S] [--stats]\n"
    "       tindrova --render N|music --out DIR|- [--every K] [--seed S]\n"
    "       tindrova -h | -V\n"
    "\n"
    "Runs the demo: asks whether to go full-screen, then plays \"tindrova.mp3\" (from the current\n"
    "folder, or else from the installed data folder) while the balls bounce. Escape, closing the\n"
    "window or the end of the music ends it.\n"
    "\n"
    "Keys: Escape ends the demo; Space or P pauses and resumes it (picture and music); M mutes\n"
    "and unmutes the music; Alt+Enter or F11 switches between window and full-screen.\n"
    "\n"
    "  -w, --window        run in a window without asking\n"
    "  -f, --fullscreen    run full-screen (800x600, 32-bit, 60 Hz) without asking\n"
    "      --scale N       open the window at N times 800x600 (N = 1..8)\n"
    "      --display N     open the window, and go full-screen, on monitor N (0 is the primary)\n"
    "      --seed S        seed the random generator with S (0 <= S < 2^32) instead of the clock\n"
    "      --stats         on exit, print frames drawn and tick lateness to stderr\n"
    "      --render N      draw frames 1..N offline, with no window, sound or pacing\n"
    "      --render music  draw as many frames as tindrova.mp3 lasts (60 a second, rounded up)\n"
    "      --out DIR       where --render writes DIR/frame-NNNNNN.png (created if missing)\n"
    "      --out -         write the frames to standard output as raw video instead: 800x600,\n"
    "                      4 bytes a pixel in the order B, G, R, 0 (ffmpeg's bgr0), nothing else\n"
    "      --every K       write only frames k with (k - 1) mod K = 0 (default 1: every frame)\n"
    "  -h, --help          show this text\n"
    "  -V, --version       show the version\n"
    "\n"
    "A value follows its option as the next argument or after '=' (--seed 5, --seed=5).\n"
    "\n"
    "Exit codes: 0 done or cancelled; 1 the display or the music cannot be used;\n"
    "2 bad command line, or an output that cannot be written (folder, full disk, closed pipe);\n"
    "128 + the signal's number when --render is stopped by a signal (130 for Ctrl+C).\n";

struct TOptions {
  bool window = false, fullscreen = false, stats = false;
  int scale = 1;
  int display = -1;  // --display: the monitor, from 0; -1: none chosen
  bool hasSeed = false;
  uint32_t seed = 0;
  int64_t render = 0;  // frames to draw offline; 0: run the demo
  bool renderMusic = false;  // --render music: as many frames as the music lasts
  int64_t every = 1;
  std::string out;
};

[[noreturn]] void BadUsage(const std::string& message) { FatalError(2, message + " (try --help)"); }

// A whole decimal number in [lo, hi] (digits, with a leading '-' allowed), or a usage error
// naming the option.
int64_t ParseNumber(const char* option, const char* text, int64_t lo, int64_t hi) {
  if (!text) BadUsage(std::string(option) + " needs a value");
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  const char* digits = text[0] == '-' ? text + 1 : text;
  const bool wellFormed = *digits >= '0' && *digits <= '9';
  if (!wellFormed || end == text || *end != '\0' || errno == ERANGE || value < lo || value > hi)
    BadUsage(std::string(option) + " wants a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not '" + text + "'");
  return value;
}

// Options as GNU programs take them: long names with the value as the next argument or after
// '=' (--seed 5, --seed=5), and -h, -V, -w, -f for --help, --version, --window, --fullscreen.
TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  bool hasOut = false, hasEvery = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string attached;  // the value after '=', when there is one
    bool hasAttached = false;
    if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
      attached = name.substr(name.find('=') + 1);
      name.erase(name.find('='));
      hasAttached = true;
    }
    if (name == "-h") name = "--help";
    if (name == "-V") name = "--version";
    if (name == "-w") name = "--window";
    if (name == "-f") name = "--fullscreen";
    // The option's value: after '=', or the next argument (consumed).
    auto value = [&]() -> const char* {
      if (hasAttached) return attached.c_str();
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    const bool isFlag = name == "--help" || name == "--version" || name == "--window" ||
                        name == "--fullscreen" || name == "--stats";
    if (isFlag && hasAttached) BadUsage(name + " takes no value");
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (name == "--version") {
      std::puts(kVersion);
      std::exit(0);
    } else if (name == "--window") {
      o.window = true;
    } else if (name == "--fullscreen") {
      o.fullscreen = true;
    } else if (name == "--stats") {
      o.stats = true;
    } else if (name == "--seed") {
      o.seed = static_cast<uint32_t>(ParseNumber("--seed", value(), 0, 4294967295LL));
      o.hasSeed = true;
    } else if (name == "--display") {
      o.display = static_cast<int>(ParseNumber("--display", value(), 0, 63));
    } else if (name == "--scale") {
      o.scale = static_cast<int>(ParseNumber("--scale", value(), 1, 8));
    } else if (name == "--render") {
      const char* count = value();
      if (count && std::strcmp(count, "music") == 0)
        o.renderMusic = true;
      else
        o.render = ParseNumber("--render", count, 1, INT64_MAX);
    } else if (name == "--every") {
      o.every = ParseNumber("--every", value(), 1, INT64_MAX);
      hasEvery = true;
    } else if (name == "--out") {
      const char* dir = value();
      if (!dir || !*dir) BadUsage("--out needs a folder");
      o.out = dir;
      hasOut = true;
    } else {
      BadUsage("unknown option '" + std::string(argv[i]) + "'");
    }
  }
  if (o.window && o.fullscreen) BadUsage("--window and --fullscreen exclude each other");
  const bool offline = o.render > 0 || o.renderMusic;
  if (!offline && (hasOut || hasEvery)) BadUsage("--out and --every go with --render");
  if (offline && !hasOut) BadUsage("--render needs --out DIR");
  if (offline && (o.window || o.fullscreen || o.display >= 0)) BadUsage("--render runs without a window");
  return o;
}

// The music --render music measures: the file the demo plays, in the current folder.
constexpr char kMusicFile[] = "tindrova.mp3";
constexpr int kFramesPerSecond = 60;

// The signal that asked the offline renderer to stop, 0 while none has. Written by
// OnStopSignal, read by the render loop between frames.
volatile sig_atomic_t StopSignal = 0;
// True while the frames go to standard output: there a stop signal ends the program at once,
// since a write into a full pipe may never return and there is no file to tidy. Set once
// before the signals are caught.
volatile sig_atomic_t Streaming = 0;
// True while a progress line without its newline stands on stderr. Main thread; read by
// OnStopSignal.
volatile sig_atomic_t ProgressShown = 0;

// The system's name for a stop signal, in words a signal handler may write.
const char* StopSignalWords(int sig) {
  switch (sig) {
    case SIGINT: return "Interrupt";
    case SIGTERM: return "Terminated";
    case SIGHUP: return "Hangup";
    default: return "Quit";
  }
}

// Handler of the stop signals: notes the signal for the render loop; while streaming, says so
// on stderr and ends at once with 128 + the signal's number.
void OnStopSignal(int sig) {
  StopSignal = sig;
  if (!Streaming) return;  // the loop ends after the frame it is writing
  auto say = [](const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); };
  if (ProgressShown) say("\n");
  say("tindrova: stopped by a signal (");
  say(StopSignalWords(sig));
  say(")\n");
  _exit(128 + sig);
}

// Catches Ctrl+C, SIGTERM, SIGHUP and SIGQUIT (those not ignored already) without restarting
// interrupted calls, and ignores SIGPIPE so that a closed pipe is a write error with words.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

// Ends the offline run with `code` and one line, after closing a progress line.
[[noreturn]] void StopRender(int code, const std::string& words) {
  if (ProgressShown) std::fputc('\n', stderr);
  ProgressShown = 0;
  FatalError(code, words);
}

// Makes DIR (and its parents) and checks that a file can be created in it. For "-", checks
// that standard output is not a terminal.
void PrepareOutput(const std::string& dir) {
  if (dir == "-") {
    if (isatty(STDOUT_FILENO))
      BadUsage("--out - writes raw video; send standard output to a file or a program, not a terminal");
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    FatalError(2, "cannot create the folder '" + dir + "': " + (ec ? ec.message() : "not a folder"));
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    FatalError(2, "cannot write into '" + dir + "': " + std::strerror(errno));
}

// Writes the locked frame as DIR/frame-NNNNNN.png for frame k: to a hidden temporary name
// first, renamed when complete. False, with the reason naming the frame's file in *error, when
// it cannot; then no file of it is left.
bool WriteFrame(const std::string& dir, int64_t k, const TPixelDesc& desc, std::string* error) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", k);
  const std::string final = dir + "/" + name;
  const std::string temp = dir + "/." + name + ".part";
  if (!WritePng(temp, static_cast<const uint32_t*>(desc.Pixels), BufferWidth, BufferHeight,
                desc.PitchBytes / 4, error)) {
    if (error->compare(0, temp.size(), temp) == 0) error->replace(0, temp.size(), final);
    return false;
  }
  if (std::rename(temp.c_str(), final.c_str()) != 0) {
    *error = final + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Writes the locked frame to standard output as BufferWidth x BufferHeight words 0x00RRGGBB,
// row after row with no gaps (bytes B, G, R, 0). `packed` is the reusable row-packing buffer.
// False, with the system's words in *error, when standard output takes no more.
bool StreamFrame(const TPixelDesc& desc, std::vector<uint32_t>* packed, std::string* error) {
  const size_t width = static_cast<size_t>(BufferWidth), pitch = static_cast<size_t>(desc.PitchBytes / 4);
  packed->resize(width * static_cast<size_t>(BufferHeight));
  const uint32_t* pixels = static_cast<const uint32_t*>(desc.Pixels);
  for (size_t y = 0; y < static_cast<size_t>(BufferHeight); ++y)
    std::memcpy(packed->data() + y * width, pixels + y * pitch, width * 4);
  const char* bytes = reinterpret_cast<const char*>(packed->data());
  size_t left = packed->size() * 4;
  while (left > 0) {
    const ssize_t done = write(STDOUT_FILENO, bytes, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      *error = std::string("standard output: ") + (done < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    bytes += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

// Draws frames 1..N (N from the music's length with --render music) into the back surface and
// writes every K-th one as a PNG, or as raw video on standard output with --out -.
int RenderOffline(const TOptions& o) {
  const bool stream = o.out == "-";
  Streaming = stream;
  CatchStopSignals();
  int64_t frames = o.render;
  if (o.renderMusic) {
    int64_t samples = 0;
    long rate = 0;
    std::string error;
    if (!MusicLength(FindMusicFile(kMusicFile), &samples, &rate, &error)) FatalError(1, error);
    frames = FramesCovering(samples, rate, kFramesPerSecond);
  }
  PrepareOutput(o.out);
  if (!StartScene(nullptr, o.hasSeed, o.seed)) FatalError(1, "cannot create the 800x600 back surface");
  AddExitProc(EndScene);

  using Clock = std::chrono::steady_clock;
  auto lastReport = Clock::now();
  std::vector<uint32_t> packed;
  for (int64_t n = 0; n < frames; ++n) {
    if (StopSignal)
      StopRender(128 + StopSignal, "stopped by a signal (" + std::string(StopSignalWords(StopSignal)) +
                                       ") before frame " + std::to_string(n + 1));
    const int64_t k = FrameCount;
    RenderFrame();
    if ((k - 1) % o.every == 0) {
      TPixelDesc desc;
      if (!BackSurface->LockPixels(&desc) || !desc.Pixels) StopRender(1, "cannot lock the back surface");
      std::string error;
      const bool ok = stream ? StreamFrame(desc, &packed, &error) : WriteFrame(o.out, k, desc, &error);
      BackSurface->UnlockPixels();
      if (!ok) StopRender(2, error);
    }
    const auto now = Clock::now();
    if (now - lastReport >= std::chrono::seconds(2)) {
      std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64, n + 1, frames);
      lastReport = now;
      ProgressShown = 1;
    }
  }
  if (ProgressShown) std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64 "\n", frames, frames);
  ProgressShown = 0;
  RunExitProcs();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SecureStandardStreams();  // before anything opens a file
  QueryPerformanceCounter(&StartOptions.ProgramStart);
  const TOptions options = ParseOptions(argc, argv);
  if (options.render > 0 || options.renderMusic) return RenderOffline(options);
  InstallSignalHandling();  // the demo's; before any thread exists

  StartOptions.Answer = options.window ? IDNO : options.fullscreen ? IDYES : 0;
  StartOptions.HasSeed = options.hasSeed;
  StartOptions.Seed = options.seed;
  StartOptions.Stats = options.stats;
  StartOptions.Scale = options.scale;
  StartOptions.Display = options.display;
  std::string error;
  DeclareDesktopIdentity(TINDROVA_APP_ID, "Tindrova av Quop");  // before SDL starts
  if (!Application.Initialize(&error)) FatalError(1, "cannot open the display: " + error);
  AddExitProc(ReleaseMainUnit);
  Form1 = new TForm1();
  if (!Application.CreateForm(Form1, &error)) FatalError(1, "cannot create the window: " + error);
  Application.Run();
  if (StartOptions.Stats) PrintFrameStats(FrameCount - 1);
  RunExitProcs();
  return 0;
}
