// Services room. One tune through the whole pipeline: found and opened (musicfile), judged and
// decoded by its format (formats, probe, the decoder), played on the audio device or the silent
// clock (playback). The form's TMediaPlayer (src/platform) delegates to it; all methods are called
// on the main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "services/music/decoder.h"
#include "services/music/musicfile.h"
#include "services/music/playback.h"

namespace music {

class TMusic {
 public:
  TMusic() = default;
  ~TMusic() { Close(); }
  TMusic(const TMusic&) = delete;
  TMusic& operator=(const TMusic&) = delete;

  // Finds `fileName` by the demo's rule (FindAndOpenMusicFile), judges it from its first run of
  // frames and starts its decoder, without reading the file through. On failure returns false,
  // ErrorText() holds the words ("<path>: ..."), and nothing is left open.
  bool Open(const std::string& fileName);
  const std::string& ErrorText() const { return error_; }
  // Plays from the start (the audio device, or the silent clock if none). Nothing when not open.
  void Play();
  // Stops playback and releases the device, the decoder and the file. Safe to call twice.
  void Close();
  // Playback position and length in sample frames (see TMusicPlayback); both 0 before a
  // successful Open.
  int64_t Position() { return playback_.Position(); }
  int64_t Length() const { return playback_.Length(); }
  // Holds the music where it is and goes on from there (see TMusicPlayback); mutes it.
  void Pause() { playback_.Pause(); }
  void Resume() { playback_.Resume(); }
  void SetMuted(bool muted) { playback_.SetMuted(muted); }
  bool Muted() const { return playback_.Muted(); }

 private:
  TMusicFile file_;  // open while the tune is judged
  std::shared_ptr<TMusicDecoder>
      decoder_;              // reads the tune through its own descriptor; null while not open
  TMusicPlayback playback_;  // reads decoder_ while playing
  std::string error_;        // why the last Open failed
};

}  // namespace music
