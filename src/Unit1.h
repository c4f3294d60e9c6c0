// The main unit: the scene every frame shows (the field, the eight balls, the scroller) and the
// main form with start-up, window events and shut-down. The frame tick calls RenderFrame; the
// offline renderer drives the same scene without a window.
#pragma once
#include <cstdint>
#include <string>

#include "automagic2.h"
#include "display.h"
#include "platform/forms.h"
#include "platform/mediaplayer.h"

// Number of the frame being drawn: 1 for the first, incremented at the end of every frame.
// Counted in 64 bits so that it stays positive for the life of any run (at 60 frames a second
// 32 bits would run out after about 414 days). Read by the balls' gravity and the scroller;
// main thread.
extern int64_t FrameCount;
// Work record of the surfaces: start-up describes the surfaces in it, every Lock refills it.
extern TSurfaceDesc SurfaceDesc;
// Pixel (0, 0) of the back surface while RenderFrame holds it locked; null otherwise.
extern uint32_t* SurfacePtr;
// The off-screen 800 x 600 surface every frame is drawn into; created by start-up (or the
// offline renderer), released at the end. Main thread.
extern TSurface* BackSurface;

struct TBall {
  double VX;       // horizontal velocity, pixels per frame
  double VY;       // vertical velocity, pixels per frame, positive downwards
  double X;        // centre x, pixels
  double Y;        // centre y, pixels
  uint32_t Color;  // 0x00RRGGBB, never white
  uint8_t Radius;  // 20 when (re)born, then 18, 16, ... 2
};
constexpr int kBallCount = 8;
// The balls, stepped in index order every frame. Main thread.
extern TBall Balls[kBallCount];

// The message that scrolls across the top: single-byte Windows-1252, compiled in. Main thread.
extern std::string ScrollText;

// Creates BackSurface on DD: off-screen, BufferWidth x BufferHeight, described in SurfaceDesc.
// DD may be a device with no window (offline and in tests).
void CreateBackSurface();
// Draws one frame into BackSurface: clear, lock, field, balls, scroller, unlock, count. A frame
// whose surface cannot be locked is skipped whole (nothing drawn, nothing moved).
void RenderFrame();
void DrawField(uint32_t* buf);
// Eight yellow balls of radius 20 at rest in a row at y = 100, from the middle of the buffer.
void InitBalls();
// Draws `ball`, tests its outline against white, bounces, shrinks or respawns it, moves it and
// applies gravity every tenth frame.
void StepBall(TBall& ball);
// Plots a circle outline in drawColor; true if any plotted position held hitColor before.
bool CircleHit(int32_t cx, int32_t cy, int32_t r, uint32_t* buf, uint32_t drawColor,
               uint32_t hitColor);
// A fresh life: random x in the middle, random colour and horizontal speed, y = 100, radius 20.
void RespawnBall(TBall& ball);
// Draws 31 character cells of ScrollText at y = 30, moving 4 pixels a frame.
void DrawScroller();

// The main form: start-up, the frame tick, paint, Escape, the music watch and closing.
class TForm1 : public TForm {
 public:
  TForm1();
  TMediaPlayer MediaPlayer1;  // plays "tindrova.mp3" from the current folder
  TTimer Timer1;              // every 100 ms: has the music ended?
  void Timer1Timer();

 protected:
  void Loaded() override;
  void FormCreate() override;
  void FormPaint() override;
  void FormKeyDown(uint16_t& key) override;
  void FormClose() override;
  void WMUser() override;
};

// The main form; created by the program entry, freed at the end. Main thread.
extern TForm1* Form1;
// The display device and the visible surface; created by FormCreate, released at the end.
extern TDisplay* DD;
extern TSurface* PrimarySurface;
// The desktop mode as read at start-up.
extern TSurfaceDesc DisplayDesc;
// The running pacing thread; created at the end of start-up, freed at the end.
extern Tautomagic2* PacingThread;

// What the command line decided before start-up. Written by the program entry.
struct TStartOptions {
  int Answer = 0;          // IDYES / IDNO: answer the full-screen question without asking; 0 asks
  bool HasSeed = false;    // seed the generator with Seed instead of the clock
  uint32_t Seed = 0;
  bool Stats = false;      // measure ticks for PrintFrameStats
  int64_t ProgramStart = 0;  // performance counter when the program started
};
extern TStartOptions StartOptions;

// Releases the surfaces and the device (back surface first) and the scroll text; then the
// pacing thread and the form. Run at the end and by the immediate halt.
void ReleaseMainUnit();
// With --stats: frames drawn, frame rate, tick lateness, first present, CPU time and peak
// memory, as one line on stderr.
void PrintFrameStats();
