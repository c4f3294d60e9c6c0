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

  std::string FileName;  // path opened by Open, relative to the current directory

  // Opens FileName and reads the stream format. On failure returns false, and ErrorText() holds
  // the system's or the decoder's message; nothing is left open.
  bool Open();
  const std::string& ErrorText() const;
  // Starts playback from the start (opens the audio device, or the silent clock if none).
  void Play();
  // Stops playback and releases the device and the file. Safe to call twice or when not open.
  void Close();
  // Playback position and length in sample frames. Position < Length while playing; once the
  // last decoded sample has been played both are equal (and stay equal).
  int64_t Position() const;
  int64_t Length() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
