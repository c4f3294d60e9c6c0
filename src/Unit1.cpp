// The main unit. Scene: frame composition, the balls' physics and the scroller, drawn through
// the raster primitives into the locked back surface; it never calls the display except to
// clear, lock and unlock the back surface. Called by the frame tick and the offline renderer.
// Form: start-up, the frame tick, window events and shut-down, on the platform layer.
#include "Unit1.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mathutil.h"
#include "platform/random.h"
#include "platform/timing.h"
#include "polychar.h"
#include "raster.h"

int64_t FrameCount = 1;           // see Unit1.h
TSurfaceDesc SurfaceDesc;         // see Unit1.h
uint32_t* SurfacePtr = nullptr;   // see Unit1.h
TSurface* BackSurface = nullptr;  // see Unit1.h
TBall Balls[kBallCount] = {};     // see Unit1.h

namespace {
const unsigned char kScrollTextData[] = {
#include "scrolltext_data.inc"
};
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0xFFFF00;
}  // namespace

std::string ScrollText(reinterpret_cast<const char*>(kScrollTextData), sizeof kScrollTextData);  // see Unit1.h

void CreateBackSurface() {
  SurfaceDesc = TSurfaceDesc{};
  SurfaceDesc.dwSize = kSurfaceDescSize;
  SurfaceDesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  SurfaceDesc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  SurfaceDesc.dwWidth = static_cast<uint32_t>(BufferWidth);
  SurfaceDesc.dwHeight = static_cast<uint32_t>(BufferHeight);
  DD->CreateSurface(&SurfaceDesc, &BackSurface, nullptr);
}

void RenderFrame() {
  ClearSurface(0, BackSurface);
  if (!BackSurface || BackSurface->Lock(nullptr, &SurfaceDesc, DDLOCK_WAIT, nullptr) < 0) return;
  SurfacePtr = static_cast<uint32_t*>(SurfaceDesc.lpSurface);
  if (NeedRowTable) {
    FillRowTable(SurfaceDesc.lPitch);
    NeedRowTable = false;
  }
  // The row table keeps the first lock's pitch; a surface of another shape is not drawn into.
  const bool sameShape = SurfacePtr && SurfaceDesc.lPitch / 4 == RowTable[1] &&
                         SurfaceDesc.dwHeight >= static_cast<uint32_t>(BufferHeight);
  if (sameShape) {
    DrawField(SurfacePtr);
    for (TBall& ball : Balls) StepBall(ball);
    DrawScroller();
  }
  BackSurface->Unlock(nullptr);
  SurfacePtr = nullptr;
  if (sameShape) FrameCount = FrameCount + 1;
}

void DrawField(uint32_t* buf) {
  // two filled right triangles make the V
  for (int32_t i = 0; i <= 399; ++i) {
    HLine(0, 149 + i, i, buf, kWhite);
    HLine(799 - i, 149 + i, 799, buf, kWhite);
  }
  HLine(0, 0, 799, buf, kWhite);  // top edge
  VLine(0, 0, 599, buf, kWhite);  // left edge
  VLine(799, 0, 599, buf, kWhite);  // right edge
  for (int32_t y = 549; y <= 599; ++y) HLine(0, y, 799, buf, kWhite);  // floor band
}

void InitBalls() {
  for (int k = 0; k < kBallCount; ++k) {
    TBall& ball = Balls[k];
    ball.X = (BufferWidth / 2) + 45 * k;
    ball.Y = 100.0;
    ball.Color = kYellow;
    ball.VX = 0;
    ball.VY = 0;
    ball.Radius = 20;
  }
}

bool CircleHit(int32_t cx, int32_t cy, int32_t r, uint32_t* buf, uint32_t drawColor,
               uint32_t hitColor) {
  bool hit = false;
  const long double r2 = static_cast<long double>(static_cast<int64_t>(r) * r);
  const int64_t n = Round(r * 0.70710678118654752L);
  // One position: read, then overwrite. Positions beyond 32-bit coordinates hold nothing.
  auto probe = [&](int64_t x, int64_t y) {
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    if (GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), buf) == hitColor) hit = true;
    PutPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), buf, drawColor);
  };
  for (int64_t i = 0; i <= n; ++i) {
    const int64_t h = Round(std::sqrt(r2 - static_cast<long double>(i * i)));
    probe(cx + i, cy + h);
    probe(cx + h, cy + i);
    probe(cx - i, cy + h);
    probe(cx + h, cy - i);
    probe(cx + i, cy - h);
    probe(cx - h, cy + i);
    probe(cx - i, cy - h);
    probe(cx - h, cy - i);
  }
  return hit;
}

void StepBall(TBall& ball) {
  uint32_t* buf = SurfacePtr;
  const int32_t cx = static_cast<int32_t>(Round(ball.X));
  const int32_t cy = static_cast<int32_t>(Round(ball.Y));
  const bool hit = CircleHit(cx, cy, ball.Radius, buf, ball.Color, kWhite);
  FillCircle(cx, cy, ball.Radius, buf, ball.Color);
  if (hit) {
    // turn and damp the velocity; on the right half the vertical part keeps its sign
    const double vx = ball.VX, vy = ball.VY;
    if (ball.X < 400.0) {
      ball.VX = static_cast<double>(0.9L * vy);
      ball.VY = static_cast<double>(0.9L * vx);
    } else {
      ball.VX = static_cast<double>(-0.9L * vy);
      ball.VY = static_cast<double>(0.9L * vx);
    }
    if (ball.Radius > 2)
      ball.Radius = static_cast<uint8_t>(ball.Radius - 2);
    else
      RespawnBall(ball);
  }
  ball.X = ClampF(static_cast<double>(static_cast<long double>(ball.X) + ball.VX), 0, BufferWidth - 1);
  ball.Y = ClampF(static_cast<double>(static_cast<long double>(ball.Y) + ball.VY), 0, BufferHeight - 1);
  if (FrameCount % 10 == 0) ball.VY = static_cast<double>(ball.VY + 1.0000000001L);
}

void RespawnBall(TBall& ball) {
  ball.X = static_cast<double>(static_cast<long double>(Random()) * 500.0L + ((BufferWidth / 2) - 250));
  ball.Y = 100.0;
  // three draws in this order; a channel's draw may carry into the one below it
  const uint32_t blue = static_cast<uint32_t>(Random(127)) + 0x80;
  const uint32_t green = static_cast<uint32_t>(Random(0x7F00)) + 0x8000;
  const uint32_t red = static_cast<uint32_t>(Random(0x7F0000)) + 0x800000;
  ball.Color = blue + green + red;
  ball.VX = static_cast<double>(static_cast<long double>(Random()) * 6.0L - 3.0L);
  ball.VY = 0;
  ball.Radius = 20;
}

void DrawScroller() {
  const int64_t length = static_cast<int64_t>(ScrollText.size());
  if (length == 0) return;
  const int64_t q = FrameCount / 5;
  const int64_t m = FrameCount % 5;
  for (int64_t i = 0; i <= 30; ++i) {
    int64_t index = (q + i) % length;
    if (index < 0) index += length;
    const auto ch = static_cast<uint8_t>(ScrollText[static_cast<size_t>(index)]);
    DrawChar(static_cast<int32_t>(100 + 20 * i - 4 * m), 30, ch, 15.0, 40.0, kWhite, SurfacePtr);
  }
}

// ---------------------------------------------------------------------------------------------
// The main form

TForm1* Form1 = nullptr;             // see Unit1.h
TDisplay* DD = nullptr;              // see Unit1.h
TSurface* PrimarySurface = nullptr;  // see Unit1.h
TSurfaceDesc DisplayDesc;            // see Unit1.h
Tautomagic2* PacingThread = nullptr; // see Unit1.h
TStartOptions StartOptions;          // see Unit1.h

namespace {
// Tick measurements for --stats, kept in fixed storage so the tick allocates nothing. Written by
// the tick on the main thread.
struct TFrameStats {
  static constexpr int kBins = 2000;  // 0.05 ms each: lateness 0 .. 100 ms, the last bin is more
  int64_t freq = 0;
  int64_t pacingStart = 0;       // counter at which the pacing thread's grid began
  int64_t ticks = 0;             // ticks handled before closing began
  int64_t firstPresent = 0;      // counter at the first present
  int64_t closeStart = 0;        // counter when the close handler began; 0 while running
  int64_t lateness[kBins] = {};  // histogram of tick lateness
};
TFrameStats Stats;

// The lateness of tick number k (from 0) past its place on the 60 Hz grid.
// The tick handled while closing waits for the music to stop; it is left out.
void RecordTick(int64_t now) {
  if (Stats.closeStart) return;
  if (Stats.ticks == 0 && PacingThread && PacingThread->GridStart()) Stats.pacingStart = PacingThread->GridStart();
  const int64_t k = Stats.ticks++;
  const int64_t due = Stats.pacingStart + (k / 60) * Stats.freq + ((k % 60) * Stats.freq) / 60;
  const int64_t bin = (now - due) * 20000 / Stats.freq;
  Stats.lateness[std::clamp<int64_t>(bin, 0, TFrameStats::kBins - 1)]++;
  if (k == 0) Stats.firstPresent = now;
}

double Percentile(double fraction) {
  int64_t seen = 0;
  for (int i = 0; i < TFrameStats::kBins; ++i) {
    seen += Stats.lateness[i];
    if (seen >= fraction * Stats.ticks) return (i + 0.5) * 0.05;
  }
  return 100.0;
}
}  // namespace

TForm1::TForm1() {
  Caption = "Tindrova av Quop";
  ClientWidth = 800;
  ClientHeight = 600;
  MediaPlayer1.FileName = "tindrova.mp3";
  Timer1.Interval = 100;
  Timer1.OnTimer = [this] { Timer1Timer(); };
  Timers.push_back(&Timer1);
}

void TForm1::Loaded() {
  // the music opens while the form loads; a file that cannot be played ends the program here
  if (!MediaPlayer1.Open()) {
    std::fprintf(stderr, "tindrova: %s\n", MediaPlayer1.ErrorText().c_str());
    MessageBoxA(Handle(), MediaPlayer1.ErrorText().c_str(), "tindrova", MB_OK | MB_ICONERROR);
    Halt(1);
  }
}

void TForm1::FormCreate() {
  const int answer = StartOptions.Answer
                         ? StartOptions.Answer
                         : MessageBoxA(Handle(), "Fullsk\xE4rm?", "Tindrova av Quop", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) Halt(0);
  if (answer == IDYES) Fullscreen = true;
  if (answer == IDNO) Fullscreen = false;

  DirectDrawCreateEx(Window(), &DD);
  DisplayDesc = TSurfaceDesc{};
  DisplayDesc.dwSize = kSurfaceDescSize;
  DD->GetDisplayMode(&DisplayDesc);

  BufferWidth = 800;
  BufferHeight = 600;
  SetClientSize(800, 600);

  if (Fullscreen) {
    ShowCursor(false);
    if (DD->SetDisplayMode(800, 600, 32, 60, 0) < 0) {
      std::fprintf(stderr, "tindrova: the display cannot switch to 800x600, 32-bit, 60 Hz\n");
      Halt(1);
    }
    DD->SetCooperativeLevel(Window(), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  } else {
    if (DisplayDesc.dwRGBBitCount != 32) {
      const std::string title = std::to_string(DisplayDesc.dwRGBBitCount) + " bit color mode detected";
      std::fprintf(stderr, "tindrova: %s: I only do 32 bit color.\n", title.c_str());
      MessageBoxA(Handle(), "I only do 32 bit color.", title.c_str(), MB_OK);
      Halt(1);
    }
    DD->SetCooperativeLevel(Window(), DDSCL_NORMAL);
  }

  SurfaceDesc = TSurfaceDesc{};
  SurfaceDesc.dwSize = kSurfaceDescSize;
  SurfaceDesc.dwFlags = DDSD_CAPS;
  SurfaceDesc.dwCaps = DDSCAPS_PRIMARYSURFACE;
  DD->CreateSurface(&SurfaceDesc, &PrimarySurface, nullptr);

  CreateBackSurface();
  ClearSurface(0, BackSurface);
  if (Fullscreen) {
    ClearSurface(0, PrimarySurface);
    Sleep(1000);  // the screen stays black for a second after the mode switch
  }
  if (StartOptions.HasSeed)
    RandSeed = StartOptions.Seed;
  else
    Randomize();
  InitBalls();
  QueryPerformanceFrequency(&Stats.freq);
  QueryPerformanceCounter(&Stats.pacingStart);
  PacingThread = new Tautomagic2(Handle());
  MediaPlayer1.Play();
}

void TForm1::WMUser() {
  if (StartOptions.Stats) {
    int64_t now;
    QueryPerformanceCounter(&now);
    RecordTick(now);
  }
  FormPaint();
  RenderFrame();
}

void TForm1::FormPaint() { PresentFrame(PrimarySurface, BackSurface, Form1); }

void TForm1::FormKeyDown(uint16_t& key) {
  if (key == VK_ESCAPE) Close();
}

void TForm1::Timer1Timer() {
  const int64_t position = MediaPlayer1.Position();
  const int64_t length = MediaPlayer1.Length();
  if (position == length) Close();
}

void TForm1::FormClose() {
  QueryPerformanceCounter(&Stats.closeStart);
  if (PacingThread) PacingThread->Terminate();
  MediaPlayer1.Close();
  if (PacingThread) PacingThread->WaitFor();  // a tick already due is still presented and drawn
  if (Fullscreen && DD) {
    DD->RestoreDisplayMode();
    DD->SetCooperativeLevel(Window(), DDSCL_NORMAL);
    ShowCursor(true);
  }
}

void ReleaseMainUnit() {
  delete BackSurface;
  BackSurface = nullptr;
  delete PrimarySurface;
  PrimarySurface = nullptr;
  delete DD;
  DD = nullptr;
  ScrollText.clear();
  ScrollText.shrink_to_fit();
  delete PacingThread;  // finished by the close handler; never started after a halt
  PacingThread = nullptr;
  delete Form1;
  Form1 = nullptr;
}

void PrintFrameStats() {
  if (!StartOptions.Stats) return;
  int64_t now;
  QueryPerformanceCounter(&now);
  const double freq = static_cast<double>(Stats.freq ? Stats.freq : 1);
  const double running = Stats.closeStart ? (Stats.closeStart - Stats.pacingStart) / freq : 0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const double total = (now - StartOptions.ProgramStart) / freq;
  std::fprintf(stderr,
               "tindrova: stats: frames %lld, ticks %lld in %.3f s (%.2f per second), tick lateness "
               "median %.2f ms, 99th percentile %.2f ms, first present %.1f ms after start, cpu "
               "%.1f %% of one core over %.2f s, peak memory %.1f MB\n",
               static_cast<long long>(FrameCount - 1), static_cast<long long>(Stats.ticks), running,
               running > 0 ? Stats.ticks / running : 0.0, Percentile(0.5), Percentile(0.99),
               Stats.ticks ? (Stats.firstPresent - StartOptions.ProgramStart) / freq * 1000 : 0.0,
               total > 0 ? cpu / total * 100 : 0.0, total, usage.ru_maxrss / 1024.0);
}
