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
#include "platform/pngwrite.h"
#include "platform/forms.h"
#include "platform/random.h"
#include "platform/timing.h"
#include "raster.h"

namespace {

#ifndef TINDROVA_VERSION
#error "TINDROVA_VERSION comes from the CMake project version"
#endif
const char kVersion[] = "tindrova " TINDROVA_VERSION;
const char kUsage[] =
    "Usage: tindrova [-w | -f] [--seed S] [--stats]\n"
    "       tindrova --render N --out DIR [--every K] [--seed S]\n"
    "       tindrova -h | -V\n"
    "\n"
    "Runs the demo: asks whether to go full-screen, then plays \"tindrova.mp3\" (from the current\n"
    "folder, or else from the installed data folder) while the balls bounce. Escape, closing the\n"
    "window or the end of the music ends it.\n"
    "\n"
    "  -w, --window      run in a window without asking\n"
    "  -f, --fullscreen  run full-screen (800x600, 32-bit, 60 Hz) without asking\n"
    "      --seed S      seed the random generator with S (0 <= S < 2^32) instead of the clock\n"
    "      --stats       on exit, print frames drawn and tick lateness to stderr\n"
    "      --render N    draw frames 1..N offline, with no window, sound or pacing\n"
    "      --out DIR     where --render writes DIR/frame-NNNNNN.png (created if missing)\n"
    "      --every K     write only frames k with (k - 1) mod K = 0 (default 1: every frame)\n"
    "  -h, --help        show this text\n"
    "  -V, --version     show the version\n"
    "\n"
    "A value follows its option as the next argument or after '=' (--seed 5, --seed=5).\n"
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

[[noreturn]] void BadUsage(const std::string& message) {
  std::fprintf(stderr, "tindrova: %s (try --help)\n", message.c_str());
  std::exit(2);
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
    } else if (name == "--render") {
      o.render = ParseNumber("--render", value(), 1, INT64_MAX);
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
    BadUsage("cannot create the folder '" + dir + "': " + (ec ? ec.message() : "not a folder"));
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    BadUsage("cannot write into '" + dir + "': " + std::strerror(errno));
}

// Draws frames 1..N into the back surface and writes every K-th one as a PNG.
int RenderOffline(const TOptions& o) {
  PrepareOutput(o.out);
  BufferWidth = 800;
  BufferHeight = 600;
  DirectDrawCreateEx(nullptr, &DD);
  CreateBackSurface();
  if (!BackSurface) {
    std::fprintf(stderr, "tindrova: cannot create the 800x600 back surface\n");
    ReleaseMainUnit();
    return 1;
  }
  ClearSurface(0, BackSurface);
  if (o.hasSeed)
    RandSeed = o.seed;
  else
    Randomize();
  InitBalls();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto lastReport = start;
  bool reported = false;
  int status = 0;
  char name[32];
  for (int64_t n = 0; n < o.render; ++n) {
    const int64_t k = FrameCount;
    RenderFrame();
    if ((k - 1) % o.every == 0) {
      std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", k);
      const std::string final = o.out + "/" + name;
      const std::string temp = o.out + "/." + name + ".part";
      TSurfaceDesc desc;
      std::string error;
      bool ok = BackSurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) >= 0 && desc.lpSurface;
      if (ok) {
        ok = WritePng(temp, static_cast<const uint32_t*>(desc.lpSurface), BufferWidth, BufferHeight,
                      desc.lPitch / 4, &error);
        BackSurface->Unlock(nullptr);
      } else {
        error = "cannot lock the back surface";
      }
      if (ok && std::rename(temp.c_str(), final.c_str()) != 0) {
        error = final + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        ok = false;
      }
      if (!ok) {
        std::fprintf(stderr, "%stindrova: %s\n", reported ? "\n" : "", error.c_str());
        status = 1;
        break;
      }
    }
    const auto now = Clock::now();
    if (now - lastReport >= std::chrono::seconds(2)) {
      std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64, n + 1, o.render);
      lastReport = now;
      reported = true;
    }
  }
  if (reported && status == 0) std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64 "\n", o.render, o.render);
  ReleaseMainUnit();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  QueryPerformanceCounter(&StartOptions.ProgramStart);
  const TOptions options = ParseOptions(argc, argv);
  if (options.render > 0) return RenderOffline(options);

  StartOptions.Answer = options.window ? IDNO : options.fullscreen ? IDYES : 0;
  StartOptions.HasSeed = options.hasSeed;
  StartOptions.Seed = options.seed;
  StartOptions.Stats = options.stats;
  std::string error;
  if (!Application.Initialize(&error)) {
    std::fprintf(stderr, "tindrova: cannot open the display: %s\n", error.c_str());
    return 1;
  }
  AddExitProc(ReleaseMainUnit);
  Form1 = new TForm1();
  if (!Application.CreateForm(Form1, &error)) {
    std::fprintf(stderr, "tindrova: cannot create the window: %s\n", error.c_str());
    Halt(1);
  }
  Application.Run();
  PrintFrameStats();
  RunExitProcs();
  return 0;
}
