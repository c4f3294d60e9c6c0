// Platform room. The media player component of the main form, as the program was written against
// it: FileName, Open, Play, Close, Position and Length, and the viewer's Pause, Resume and mute.
// A stand-in that delegates every call to the music pipeline (services/music: finding, judging,
// decoding, playing). Owned by the main form; all methods are called on the main thread.
#pragma once
#include <cstdint>
#include <string>

#include "services/music/music.h"

class TMediaPlayer {
 public:
  TMediaPlayer() = default;
  ~TMediaPlayer() { Close(); }
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  // The music file. A path with a '/' is opened as written; a bare name is looked for in the
  // current folder, then in the installed data folder next to the program
  // (<program's folder>/../share/tindrova in the usual layout), then in the one built in.
  std::string FileName;

  // Finds and opens FileName, judges its format from its first bytes and reads the stream format
  // and length, without reading the file through. On failure returns false, and ErrorText()
  // holds the file's name with the system's or the decoder's message (or every place looked
  // in); nothing is left open.
  bool Open() { return music_.Open(FileName); }
  const std::string& ErrorText() const { return music_.ErrorText(); }
  // Starts playback from the start (opens the audio device, or the silent clock if none).
  void Play() { music_.Play(); }
  // Stops playback and releases the device and the file. Safe to call twice or when not open.
  void Close() { music_.Close(); }
  // Playback position and length in sample frames. Position < Length while playing (Length may be
  // an estimate until the end); once the last decoded sample has been played both are equal
  // (and stay equal). Both 0 before a successful Open.
  int64_t Position() { return music_.Position(); }
  int64_t Length() const { return music_.Length(); }
  // Holds playback where it is (the device, or the silent clock, stops taking music), and goes
  // on from there: Position does not move meanwhile, so the music still ends when it would
  // have, later by the time paused. Nothing happens when not playing.
  void Pause() { music_.Pause(); }
  void Resume() { music_.Resume(); }
  // Plays silence in place of the music while muted; the music goes on as before, so Position
  // and the end are those of the music. Any time, also before Play.
  void SetMuted(bool muted) { music_.SetMuted(muted); }
  bool Muted() const { return music_.Muted(); }

 private:
  music::TMusic music_;  // the tune behind the component
};
