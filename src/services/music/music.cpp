// Services room. The tune opened, played and closed: the pipeline's pieces in their order (file,
// format and decoder, playback), and the one place that tears them down in reverse. Used by the
// form's TMediaPlayer on the main thread.
#include "services/music/music.h"

namespace music {

bool TMusic::Open(const std::string& fileName) {
  Close();
  error_.clear();
  playback_.Reset();
  if (!FindAndOpenMusicFile(fileName, &file_, &error_)) return false;
  decoder_ = OpenMusicStream(file_, &error_);
  if (!decoder_) {
    CloseMusicFile(&file_);
    return false;
  }
  CloseMusicFile(&file_);  // the decoder reads through a descriptor of its own
  playback_.SetEstimate(decoder_->LengthEstimate());
  return true;
}

void TMusic::Play() {
  if (decoder_) playback_.Start(decoder_);
}

void TMusic::Close() {
  playback_.Stop();
  decoder_.reset();  // a music thread still in a read holds it until the read returns
  CloseMusicFile(&file_);
}

}  // namespace music
