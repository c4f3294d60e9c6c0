// Program room. The main form with start-up, the frame tick, window events and shut-down, on the
// platform stand-ins. The frame tick presents the last frame and has the scene draw the next. Used
// by the program entry.
#pragma once
#include <cstdint>
#include <string>

#include "program/pacing.h"
#include "platform/display.h"
#include "platform/forms.h"
#include "platform/mediaplayer.h"

// The main form: start-up, the frame tick, paint, the keys, the music watch and closing.
class TForm1 : public TForm {
 public:
  TForm1();
  TMediaPlayer MediaPlayer1;  // plays "tindrova.mp3", found where the music pipeline looks for it
  TTimer Timer1;              // every 100 ms: has the music ended, has the pacing thread died?
  void Timer1Timer();
  // Space or P: holds the frames and the music together, or lets them go on; M: mutes or
  // unmutes the music. Nothing before the demo runs.
  void TogglePause();
  void ToggleMute();
  // The pacing thread's tick, on the main thread: presents the last frame, draws the next.
  void OnTick();

 protected:
  void Loaded() override;
  void FormCreate() override;
  void FormPaint() override;
  void FormKeyDown(uint16_t& key) override;
  void FormClose() override;
  void ToggleFullScreen() override;
};

// The main form; created by the program entry, freed at the end. Main thread.
extern TForm1* Form1;

// What the command line decided before start-up. Written by the program entry.
struct TStartOptions {
  int Answer = 0;        // IDYES / IDNO: answer the full-screen question without asking; 0 asks
  bool HasSeed = false;  // seed the generator with Seed instead of the clock
  uint32_t Seed = 0;
  bool Stats = false;  // measure ticks and print them at exit (--stats)
  int Scale = 1;       // the window opens at Scale x 800 by Scale x 600 (--scale, 1..8)
  int Display = -1;    // the monitor (from 0) the window and full-screen use (--display); -1: any
  bool IntegerScale = false;  // the picture at the largest whole factor that fits (--integer-scale)
  int64_t ProgramStart = 0;   // performance counter when the program started
};
extern TStartOptions StartOptions;

// Releases the surfaces and the device (back surface first) and the scroll text; then the
// pacing thread and the form. Run at the end and by the immediate halt.
void ReleaseMainUnit();
