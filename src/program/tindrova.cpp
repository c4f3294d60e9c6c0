// Program room. Program entry: reads the command line, then runs the demo in its window or hands
// --render to the offline renderer (render.cpp). Sets up the standard descriptors first and the
// demo's stop signals before any thread exists.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/forms.h"
#include "platform/timing.h"
#include "program/mainform.h"
#include "program/keys.h"
#include "program/render.h"
#include "core/scene.h"
#include "services/framestats.h"
#include "system/arguments.h"
#include "system/desktop.h"
#include "system/exitpath.h"
#include "system/signals.h"
#include "system/streams.h"
#include "system/x11.h"

namespace {

#ifndef TINDROVA_VERSION
#error "TINDROVA_VERSION comes from the CMake project version"
#endif
#ifndef TINDROVA_APP_ID
#error "TINDROVA_APP_ID, the desktop entry's name, comes from CMakeLists.txt"
#endif
const char kVersion[] = "tindrova " TINDROVA_VERSION;
// The usage text up to the keys (KeysUsage, keys.h).
const char kUsage[] =
    "Usage: tindrova [-w | -f] [--scale N] [--integer-scale] [--display N] [--seed S] [--stats]\n"
    "       tindrova --render N|music --out DIR|- [--every K] [--seed S]\n"
    "       tindrova -h | -V\n"
    "\n"
    "Runs the demo: asks whether to go full-screen, then plays \"tindrova.mp3\" (from the current\n"
    "folder, or else from the installed data folder) while the balls bounce. Escape, closing the\n"
    "window or the end of the music ends it.\n"
    "\n";
// The options and the exit codes, after the keys.
const char kUsageOptions[] =
    "\n"
    "  -w, --window        run in a window without asking\n"
    "  -f, --fullscreen    run full-screen (800x600, 32-bit, 60 Hz) without asking\n"
    "      --scale N       open the window at N times 800x600 (N = 1..8)\n"
    "      --display N     open the window, and go full-screen, on monitor N (0 is the primary)\n"
    "      --integer-scale show the picture at the largest whole multiple of 800x600 that fits\n"
    "                      the window or the screen (3x on 3840x2160), black around it\n"
    "      --seed S        seed the random generator with S (0 <= S < 2^32) instead of the clock\n"
    "      --stats         on exit, print frames drawn and tick lateness to stderr\n"
    "      --render N      draw frames 1..N offline, with no window, sound or pacing\n"
    "      --render music  draw as many frames as tindrova.mp3 lasts (60 a second, rounded up)\n"
    "      --out DIR       where --render writes DIR/frame-NNNNNN.png (created if missing;\n"
    "                      from N = 1000000 on, with as many digits as N has)\n"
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
  bool integerScale = false;
  bool hasSeed = false;
  uint32_t seed = 0;
  int64_t render = 0;        // frames to draw offline; 0: run the demo
  bool renderMusic = false;  // --render music: as many frames as the music lasts
  int64_t every = 1;
  std::string out;
};

[[noreturn]] void BadUsage(const std::string& message) { FatalError(2, message + " (try --help)"); }

// Writes `text` to standard output and ends with 0; a write that fails (a full disk, a closed
// pipe, standard output closed at start) ends with 2 and the system's words instead.
[[noreturn]] void PrintAndExit(const std::string& text) {
  if (StandardStreamWasClosed(STDOUT_FILENO))
    FatalError(2, "standard output: " + std::string(std::strerror(EBADF)));
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    FatalError(2, "standard output: " + std::string(std::strerror(errno)));
  std::exit(0);
}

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
                        name == "--fullscreen" || name == "--stats" || name == "--integer-scale";
    if (isFlag && hasAttached) BadUsage(name + " takes no value");
    if (name == "--help") {
      PrintAndExit(kUsage + KeysUsage() + kUsageOptions);
    } else if (name == "--version") {
      PrintAndExit(std::string(kVersion) + "\n");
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
    } else if (name == "--integer-scale") {
      o.integerScale = true;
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
  if (offline && (o.window || o.fullscreen || o.display >= 0))
    BadUsage("--render runs without a window");
  return o;
}

// The --stats line when the X server has gone away under the running demo.
void PrintStatsWhenDisplayLost() {
  if (!StartOptions.Stats) return;
  int64_t now;
  QueryPerformanceCounter(&now);
  MarkClosing(now);
  PrintFrameStats(Scene.FrameCount - 1);
}

}  // namespace

int main(int argc, char** argv) {
  SecureStandardStreams();  // before anything opens a file
  TakeProgramArguments(&argc, &argv);
  QueryPerformanceCounter(&StartOptions.ProgramStart);
  const TOptions options = ParseOptions(argc, argv);
  if (options.render > 0 || options.renderMusic) {
    TRenderOptions render;
    render.frames = options.render;
    render.music = options.renderMusic;
    render.every = options.every;
    render.out = options.out;
    render.hasSeed = options.hasSeed;
    render.seed = options.seed;
    return RenderOffline(render);
  }
  try {
    InstallSignalHandling();  // the demo's; before any thread exists
  } catch (const std::system_error& e) {
    FatalError(1, std::string("cannot start the signal watcher thread: ") + e.what());
  }

  StartOptions.Answer = options.window ? IDNO : options.fullscreen ? IDYES : 0;
  StartOptions.HasSeed = options.hasSeed;
  StartOptions.Seed = options.seed;
  StartOptions.Stats = options.stats;
  StartOptions.Scale = options.scale;
  StartOptions.Display = options.display;
  StartOptions.IntegerScale = options.integerScale;
  std::string error;
  DeclareDesktopIdentity(TINDROVA_APP_ID, "Tindrova av Quop");  // before SDL starts
  if (!Application.Initialize(&error)) FatalError(1, "cannot open the display: " + error);
  WatchDisplayConnection(PrintStatsWhenDisplayLost);
  AddExitRoutine(ReleaseMainUnit);
  Form1 = new TForm1();
  if (!Application.CreateForm(Form1, &error)) FatalError(1, "cannot create the window: " + error);
  Application.Run();
  if (StartOptions.Stats) PrintFrameStats(Scene.FrameCount - 1);
  RunExitRoutines();
  return 0;
}
