// Program room. The main form: start-up (its window's icon, the full-screen question, the display,
// the surfaces, the balls, the pacing thread, the music), the frame tick, paint, the keys (Escape,
// pause, mute), the music watch and closing, on the platform layer. Created by the program entry;
// every handler runs on the main thread.
#include "program/mainform.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "program/keys.h"
#include "program/windowicon.h"
#include "services/framestats.h"
#include "services/music/musicfile.h"
#include "system/desktop.h"
#include "system/signals.h"
#include "platform/timing.h"
#include "core/raster.h"
#include "core/scene.h"

TForm1* Form1 = nullptr;     // see mainform.h
TStartOptions StartOptions;  // see mainform.h

namespace {
// The display device and the visible surface; created by FormCreate, released by
// ReleaseMainUnit. Main thread.
TDisplay* DD = nullptr;
TSurface* PrimarySurface = nullptr;
// The desktop mode as read at start-up (its size names the fallback in the full-screen line).
// Main thread.
TSurfaceDesc DisplayDesc;
// The running pacing thread; created at the end of start-up, freed by ReleaseMainUnit. Main
// thread.
Tautomagic2* PacingThread = nullptr;
}  // namespace

TForm1::TForm1() {
  Caption = "Tindrova av Quop";
  ClientWidth = 800;
  ClientHeight = 600;
  Monitor = StartOptions.Display;
  MediaPlayer1.FileName = music::kTuneFileName;
  Timer1.Interval = 100;
  Timer1.OnTimer = [this] { Timer1Timer(); };
  Timers.push_back(&Timer1);
}

void TForm1::Loaded() {
  SetWindowIcon(Window(), kWindowIcon, kWindowIconSize);  // before the window is first shown
  // the music opens while the form loads; a file that cannot be played ends the program here
  if (!MediaPlayer1.Open()) {
    const std::string words = MediaPlayer1.ErrorText();
    const TFatalBox box{words.c_str(), "tindrova", MB_OK | MB_ICONERROR};
    FatalError(1, words, &box);
  }
}

namespace {

// A desktop that is not 32-bit: the box that says so, and exit code 1.
[[noreturn]] void RefuseColourDepth(uint32_t bits) {
  const std::string title = std::to_string(bits) + " bit color mode detected";
  const TFatalBox box{"I only do 32 bit color.", title.c_str(), MB_OK};
  FatalError(1, title + ": I only do 32 bit color.", &box);
}

}  // namespace

void TForm1::FormCreate() {
  const int answer = StartOptions.Answer
                         ? StartOptions.Answer
                         : MessageBoxA(Handle(), "Fullsk\xE4rm?", "Tindrova av Quop",
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == 0) {
    // no box can be shown here (no window system that shows boxes): nobody was asked
    FatalError(1, std::string("cannot show the start-up question (") + LastBoxError() +
                      "); answer it on the command line: -w for a window, -f for full-screen");
  }
  if (answer == IDCANCEL) Halt(0);
  const bool fullScreen = answer == IDYES;

  DirectDrawCreateEx(Window(), &DD);
  DD->SetIntegerScale(StartOptions.IntegerScale);
  DisplayDesc = TSurfaceDesc{};
  DD->GetDisplayMode(&DisplayDesc);

  SetClientSize(800 * StartOptions.Scale, 600 * StartOptions.Scale);

  if (fullScreen) {
    ShowCursor(false);
    if (!DD->SetDisplayMode(800, 600, 32, 60)) {
      // Most flat panels and compositors have no such mode: full-screen at the desktop's own
      // mode instead, the picture scaled into it; that mode must then be 32-bit, as a window's.
      if (DisplayDesc.dwRGBBitCount != 32) RefuseColourDepth(DisplayDesc.dwRGBBitCount);
      if (!DD->SetDesktopFullScreen())
        FatalError(1,
                   "the display cannot switch to 800x600, 32-bit, 60 Hz, nor go full-screen at its "
                   "own mode");
      // the line names the mode of the display the window landed on, and says so when that is
      // not the one --display asked for (the desktop chose)
      std::string where;
      if (StartOptions.Display >= 0) {
        const int landed = DD->FullScreenDisplay();
        if (landed >= 0 && landed != StartOptions.Display) {
          DD->GetDisplayMode(&DisplayDesc);
          where = " on display " + std::to_string(landed) + ", where the desktop put it (display " +
                  std::to_string(StartOptions.Display) + " was asked for)";
        }
      }
      std::fprintf(
          stderr,
          "tindrova: the display has no 800x600, 32-bit, 60 Hz mode; full-screen at the desktop's "
          "%ux%u with the picture scaled%s\n",
          DisplayDesc.dwWidth, DisplayDesc.dwHeight, where.c_str());
      std::fflush(stderr);
    }
  } else {
    if (DisplayDesc.dwRGBBitCount != 32) RefuseColourDepth(DisplayDesc.dwRGBBitCount);
  }

  TSurfaceDesc primaryDesc;
  primaryDesc.dwCaps = DDSCAPS_PRIMARYSURFACE;
  DD->CreateSurface(primaryDesc, &PrimarySurface);

  // the back surface, off-screen and the buffer's size, handed to the scene with the seed
  TSurfaceDesc backDesc;
  backDesc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  backDesc.dwWidth = 800;
  backDesc.dwHeight = 600;
  TSurface* back = nullptr;
  DD->CreateSurface(backDesc, &back);
  StartScene(back, StartOptions.HasSeed, StartOptions.Seed);
  if (DD->FullScreen()) {
    ClearSurface(0, PrimarySurface);
    // the screen stays black for a second after the mode switch (a signal cuts it short; the
    // main loop then closes the form)
    SleepUnlessSignalled(1000);
  }
  // The music starts with the first frame: its device (which may take a tenth of a second to
  // open) is opened and started just before the pacing thread, so that no tick waits for it.
  // Under a process limit no thread may be had: say which one, give the display back, exit 1.
  try {
    MediaPlayer1.Play();
  } catch (const std::system_error& e) {
    FatalError(1, std::string("cannot start the music's thread: ") + e.what());
  }
  int64_t now;
  QueryPerformanceCounter(&now);
  StartFrameStats(StartOptions.ProgramStart, now);
  try {
    PacingThread = new Tautomagic2([this] { OnTick(); });
  } catch (const std::system_error& e) {
    FatalError(1, std::string("cannot start the pacing thread: ") + e.what());
  }
}

void TForm1::OnTick() {
  if (StartOptions.Stats) {
    int64_t now;
    QueryPerformanceCounter(&now);
    RecordTick(now, PacingThread ? PacingThread->GridStart() : 0);
  }
  FormPaint();
  RenderFrame();
}

void TForm1::FormPaint() {
  PresentFrame(DD, dynamic_cast<TSurface*>(Scene.BackSurface), Scene.BufferWidth,
               Scene.BufferHeight);
}

// The keys' table (keys.h) says which key does what; Alt+Enter and F11 reach ToggleFullScreen
// from the form layer itself.
static_assert(kKeys[0].Action == TKeyAction::End && kKeys[0].Codes[0] == VK_ESCAPE,
              "Escape is the form's VK_ESCAPE");
void TForm1::FormKeyDown(uint16_t& key) {
  TKeyAction action;
  if (!KeyAction(key, &action)) return;
  switch (action) {
    case TKeyAction::End:
      Close();
      break;
    case TKeyAction::Pause:
      TogglePause();
      break;
    case TKeyAction::Mute:
      ToggleMute();
      break;
    case TKeyAction::FullScreen:
      ToggleFullScreen();
      break;
  }
}

void TForm1::TogglePause() {
  if (!PacingThread) return;
  if (PacingThread->Paused()) {
    MediaPlayer1.Resume();
    PacingThread->Resume();
  } else {
    PacingThread->Pause();
    MediaPlayer1.Pause();
  }
  MarkPaused(PacingThread->Paused());
}

void TForm1::ToggleMute() {
  if (PacingThread) MediaPlayer1.SetMuted(!MediaPlayer1.Muted());
}

void TForm1::ToggleFullScreen() {
  if (!DD || !PrimarySurface) return;  // not before start-up has made the display
  if (DD->FullScreen()) {
    DD->RestoreDisplayMode();
    ShowCursor(true);
  } else if (DD->SetDesktopFullScreen()) {
    ShowCursor(false);
  }
  FormPaint();
}

void TForm1::Timer1Timer() {
  // a pacing thread that died of an exception would leave the picture frozen: end instead
  HaltOnThreadFailure(PacingThread, "the pacing thread");
  const int64_t position = MediaPlayer1.Position();
  const int64_t length = MediaPlayer1.Length();
  if (position == length) Close();
}

void TForm1::FormClose() {
  int64_t now;
  QueryPerformanceCounter(&now);
  MarkClosing(now);
  if (PacingThread) PacingThread->Terminate();
  MediaPlayer1.Close();
  if (PacingThread) PacingThread->WaitFor();  // a tick already due is still presented and drawn
  if (DD && DD->FullScreen()) {
    DD->RestoreDisplayMode();
    ShowCursor(true);
  }
}

void ReleaseMainUnit() {
  EndScene();  // the back surface first
  delete PrimarySurface;
  PrimarySurface = nullptr;
  delete DD;
  DD = nullptr;
  delete PacingThread;  // finished by the close handler; never started after a halt
  PacingThread = nullptr;
  delete Form1;
  Form1 = nullptr;
}
