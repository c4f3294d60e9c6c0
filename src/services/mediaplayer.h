// Music playback component: opens an MP3 file, decodes it with libmpg123 while it plays and
// feeds an SDL audio device (or, with no usable device, a silent real-time clock). Owned by the
// main form; all methods are called on the main thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class TMediaPlayer {
 public:
  TMediaPlayer();
  ~TMediaPlayer();  // closes
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  // The music file. A path with a '/' is opened as written; a bare name is looked for in the
  // current folder, then in the installed data folder next to the program
  // (<program's folder>/../share/tindrova in the usual layout), then in the one built in.
  std::string FileName;

  // Finds and opens FileName, judges it as MPEG audio from its first run of frames and reads the
  // stream format and length, without reading the file through. On failure returns false, and
  // ErrorText() holds the file's name with the system's or the decoder's message (or every place
  // looked in); nothing is left open.
  bool Open();
  const std::string& ErrorText() const;
  // Starts playback from the start (opens the audio device, or the silent clock if none).
  void Play();
  // Stops playback and releases the device and the file. Safe to call twice or when not open.
  void Close();
  // Holds playback where it is (the device, or the silent clock, stops taking music), and goes
  // on from there: Position does not move meanwhile, so the music still ends when it would
  // have, later by the time paused. Nothing happens when not playing.
  void Pause();
  void Resume();
  // Plays silence in place of the music while muted; the music goes on as before, so Position
  // and the end are those of the music. Any time, also before Play.
  void SetMuted(bool muted);
  bool Muted() const;
  // Playback position and length in sample frames. Position < Length while playing (Length may be
  // an estimate until the end); once the last decoded sample has been played both are equal
  // (and stay equal). Both 0 before a successful Open.
  int64_t Position() const;
  int64_t Length() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where the player would open `fileName`: the name itself when it holds a '/' or is in the
// current folder (or cannot be looked at there for another reason than its absence), else the
// first installed data folder that has it, else the name itself. For the offline renderer, which
// measures the same music the demo plays.
std::string FindMusicFile(const std::string& fileName);
