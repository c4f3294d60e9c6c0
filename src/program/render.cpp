// Program room. The offline renderer: starts the scene in memory of its own, draws frames 1..N (N
// from the tune's length with --render music) and writes every K-th as DIR/frame-NNNNNN.png (a
// temporary name of this process's own first, renamed when complete) or as raw video on standard
// output (waiting on a full non-blocking pipe). Stop signals end it between frames, or at once
// while streaming. Main thread only.
#include "program/render.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/raster.h"
#include "core/scene.h"
#include "services/music/measure.h"
#include "services/music/musicfile.h"
#include "services/pngwrite.h"
#include "system/exitpath.h"
#include "system/signals.h"
#include "system/streams.h"

namespace {

constexpr int kFramesPerSecond = 60;

// True while a progress line without its newline stands on stderr. Main thread; the signal
// handler learns it through NoteOpenStderrLine.
bool ProgressShown = false;

void SetProgressShown(bool shown) {
  ProgressShown = shown;
  NoteOpenStderrLine(shown);
}

// Ends the offline run with `code` and one line, after closing a progress line.
[[noreturn]] void StopRender(int code, const std::string& words) {
  if (ProgressShown) std::fputc('\n', stderr);
  SetProgressShown(false);
  FatalError(code, words);
}

// Makes DIR (and its parents) and checks that a file can be created in it. For "-", checks
// that standard output is not a terminal.
void PrepareOutput(const std::string& dir) {
  if (dir == "-") {
    if (StandardStreamWasClosed(STDOUT_FILENO))
      FatalError(2, "--out -: standard output is closed; send it to a file or a program");
    if (isatty(STDOUT_FILENO))
      FatalError(2,
                 "--out - writes raw video; send standard output to a file or a program, not a "
                 "terminal (try --help)");
    return;
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::u8path(dir);  // UTF-8 on every system
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    FatalError(2,
               "cannot create the folder '" + dir + "': " + (ec ? ec.message() : "not a folder"));
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    FatalError(2, "cannot write into '" + dir + "': " + std::strerror(errno));
}

// Writes the locked frame as DIR/<name>: to a hidden temporary name that holds this process's id
// first (another run writing into the same folder has its own), renamed when complete. False,
// with the reason naming the frame's file in *error, when it cannot; then no file of it is left.
bool WriteFrame(const std::string& dir, const std::string& name, const TPixelDesc& desc,
                std::string* error) {
  const std::string final = dir + "/" + name;
  const std::string temp = dir + "/." + name + "." + std::to_string(getpid()) + ".part";
  if (!WritePng(temp, static_cast<const uint32_t*>(desc.Pixels), Scene.BufferWidth,
                Scene.BufferHeight, desc.PitchBytes / 4, error)) {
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
  const size_t width = static_cast<size_t>(Scene.BufferWidth),
               pitch = static_cast<size_t>(desc.PitchBytes / 4);
  packed->resize(width * static_cast<size_t>(Scene.BufferHeight));
  const uint32_t* pixels = static_cast<const uint32_t*>(desc.Pixels);
  for (size_t y = 0; y < static_cast<size_t>(Scene.BufferHeight); ++y)
    std::memcpy(packed->data() + y * width, pixels + y * pitch, width * 4);
  std::string why;
  if (WriteAll(STDOUT_FILENO, packed->data(), packed->size() * 4, &why)) return true;
  *error = "standard output: " + why;
  return false;
}

}  // namespace

std::string FrameFileName(int64_t k, int64_t total) {
  int width = 6;
  for (int64_t t = total / 1000000; t > 0; t /= 10) ++width;
  char name[48];
  std::snprintf(name, sizeof name, "frame-%0*" PRId64 ".png", width, k);
  return name;
}

int RenderOffline(const TRenderOptions& o) {
  const bool stream = o.out == "-";
  CatchStopSignalsForRender(stream);
  int64_t frames = o.frames;
  if (o.music) {
    std::vector<music::TMusicRun> runs;
    std::string error;
    // a stop signal ends the measurement too, as it ends the drawing
    if (!music::MeasureMusic(music::FindMusicFile(music::kTuneFileName), &runs, &error,
                             [] { return PendingSignal() != 0; })) {
      if (const int sig = PendingSignal())
        StopRender(128 + sig, "stopped by a signal (" + std::string(StopSignalWords(sig)) +
                                  ") while measuring the music");
      FatalError(1, error);
    }
    frames = music::FramesCovering(runs, kFramesPerSecond);
  }
  PrepareOutput(o.out);
  if (!StartScene(nullptr, o.hasSeed, o.seed))
    FatalError(1, "cannot create the 800x600 back surface");
  AddExitRoutine(EndScene);

  using Clock = std::chrono::steady_clock;
  auto lastReport = Clock::now();
  std::vector<uint32_t> packed;
  for (int64_t n = 0; n < frames; ++n) {
    if (const int sig = PendingSignal())
      StopRender(128 + sig, "stopped by a signal (" + std::string(StopSignalWords(sig)) +
                                ") before frame " + std::to_string(n + 1));
    const int64_t k = Scene.FrameCount;
    RenderFrame();
    if ((k - 1) % o.every == 0) {
      TPixelDesc desc;
      if (!Scene.BackSurface->LockPixels(&desc) || !desc.Pixels)
        StopRender(1, "cannot lock the back surface");
      std::string error;
      const bool ok = stream ? StreamFrame(desc, &packed, &error)
                             : WriteFrame(o.out, FrameFileName(k, frames), desc, &error);
      Scene.BackSurface->UnlockPixels();
      if (!ok) StopRender(2, error);
    }
    const auto now = Clock::now();
    if (now - lastReport >= std::chrono::seconds(2)) {
      std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64, n + 1, frames);
      lastReport = now;
      SetProgressShown(true);
    }
  }
  if (ProgressShown)
    std::fprintf(stderr, "\rtindrova: frame %" PRId64 " of %" PRId64 "\n", frames, frames);
  SetProgressShown(false);
  RunExitRoutines();
  return 0;
}
