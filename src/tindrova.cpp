// Program entry: reads the command line, then runs the demo in its window or, with --render,
// draws frames offline into PNG files with no window, no audio and no pacing.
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

#include "Unit1.h"
#include "platform/forms.h"
#include "platform/framestats.h"
#include "platform/pngwrite.h"
#include "platform/signals.h"
#include "platform/timing.h"
#include "raster.h"
#include "scene.h"

namespace {

const char kVersion[] = "tindrova 1.0.0";
const char kUsage[] =
    "Usage: tindrova [--window | --fullscreen] [--seed S]\n"
    "       tindrova --render N --out DIR [--every K] [--seed S]\n"
    "\n"
    "Runs the demo: asks whether to go full-screen, then plays \"tindrova.mp3\" from the current\n"
    "directory while the balls bounce. Escape, closing the window or the end of the music ends it.\n"
    "\n"
    "  --window        run in a window without asking\n"
    "  --fullscreen    run full-screen (800x600, 32-bit, 60 Hz) without asking\n"
    "  --seed S        seed the random generator with S (0 <= S < 2^32) instead of the clock\n"
    "  --render N      draw frames 1..N offline, with no window, sound or pacing\n"
    "  --out DIR       where --render writes DIR/frame-NNNNNN.png (created if missing)\n"
    "  --every K       write only frames k with (k - 1) mod K = 0 (default 1: every frame)\n"
    "  --stats         on exit, print frames drawn and tick lateness to stderr\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit codes: 0 done or cancelled; 1 the display or the music cannot be used;\n"
    "2 bad command line or output folder.\n";

struct TOptions {
  bool window = false, fullscreen = false, stats = false;
  bool hasSeed = false;
  uint32_t seed = 0;
  int64_t render = 0;  // frames to draw offline; 0: run the demo
  int64_t every = 1;
  std::string out;
};

[[noreturn]] void BadUsage(const std::string& message) { FatalError(2, message + " (try --help)"); }

// A whole decimal number in [lo, hi], or a usage error naming the option.
int64_t ParseNumber(const char* option, const char* text, int64_t lo, int64_t hi) {
  if (!text) BadUsage(std::string(option) + " needs a value");
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < lo || value > hi || text[0] == ' ')
    BadUsage(std::string(option) + " wants a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not '" + text + "'");
  return value;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  bool hasOut = false, hasEvery = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::puts(kVersion);
      std::exit(0);
    } else if (arg == "--window") {
      o.window = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--seed") {
      o.seed = static_cast<uint32_t>(ParseNumber("--seed", next, 0, 4294967295LL));
      o.hasSeed = true;
      ++i;
    } else if (arg == "--render") {
      o.render = ParseNumber("--render", next, 1, INT64_MAX);
      ++i;
    } else if (arg == "--every") {
      o.every = ParseNumber("--every", next, 1, INT64_MAX);
      hasEvery = true;
      ++i;
    } else if (arg == "--out") {
      if (!next || !*next) BadUsage("--out needs a folder");
      o.out = next;
      hasOut = true;
      ++i;
    } else {
      BadUsage("unknown option '" + arg + "'");
    }
  }
  if (o.window && o.fullscreen) BadUsage("--window and --fullscreen exclude each other");
  if (o.render == 0 && (hasOut || hasEvery)) BadUsage("--out and --every go with --render");
  if (o.render > 0 && !hasOut) BadUsage("--render needs --out DIR");
  if (o.render > 0 && (o.window || o.fullscreen)) BadUsage("--render runs without a window");
  return o;
}

// Makes DIR (and its parents) and checks that a file can be created in it.
void PrepareOutput(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    FatalError(2, "cannot create the folder '" + dir + "': " + (ec ? ec.message() : "not a folder"));
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    FatalError(2, "cannot write into '" + dir + "': " + std::strerror(errno));
}

// Writes the back surface as DIR/frame-NNNNNN.png for frame k: to a hidden temporary name
// first, renamed when complete. False, with the reason in *error, when it cannot.
bool WriteFrame(const std::string& dir, int64_t k, std::string* error) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", k);
  const std::string final = dir + "/" + name;
  const std::string temp = dir + "/." + name + ".part";
  TSurfaceDesc desc;
  if (!BackSurface->Lock(&desc) || !desc.lpSurface) {
    *error = "cannot lock the back surface";
    return false;
  }
  bool ok = WritePng(temp, static_cast<const uint32_t*>(desc.lpSurface), BufferWidth, BufferHeight,
                     desc.lPitch / 4, error);
  BackSurface->Unlock();
  if (ok && std::rename(temp.c_str(), final.c_str()) != 0) {
    *error = final + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    ok = false;
  }
  return ok;
}

// Draws frames 1..N into the back surface and writes every K-th one as a PNG.
int RenderOffline(const TOptions& o) {
  PrepareOutput(o.out);
  if (!OpenOfflineScene(o.hasSeed, o.seed)) FatalError(1, "cannot create the 800x600 back surface");
  AddExitProc(CloseOfflineScene);

  using Clock = std::chrono::steady_clock;
  auto lastReport = Clock::now();
  bool reported = false;
  for (int64_t n = 0; n < o.render; ++n) {
    const int64_t k = FrameCount;
    RenderFrame();
    std::string error;
    if ((k - 1) % o.every == 0 && !WriteFrame(o.out, k, &error)) {
      if (reported) std::fputc('\n', stderr);
      FatalError(1, error);
    }
    const auto now = Clock::now();
    if (now - lastReport >= std::chrono::seconds(2)) {
      std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64, n + 1, o.render);
      lastReport = now;
      reported = true;
    }
  }
  if (reported) std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64 "\n", o.render, o.render);
  RunExitProcs();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SecureStandardStreams();  // before anything opens a file
  QueryPerformanceCounter(&StartOptions.ProgramStart);
  const TOptions options = ParseOptions(argc, argv);
  if (options.render > 0) return RenderOffline(options);
  InstallSignalHandling();  // the demo's; before any thread exists

  StartOptions.Answer = options.window ? IDNO : options.fullscreen ? IDYES : 0;
  StartOptions.HasSeed = options.hasSeed;
  StartOptions.Seed = options.seed;
  StartOptions.Stats = options.stats;
  std::string error;
  if (!Application.Initialize(&error)) FatalError(1, "cannot open the display: " + error);
  AddExitProc(ReleaseMainUnit);
  Form1 = new TForm1();
  if (!Application.CreateForm(Form1, &error)) FatalError(1, "cannot create the window: " + error);
  Application.Run();
  if (StartOptions.Stats) PrintFrameStats(FrameCount - 1);
  RunExitProcs();
  return 0;
}
