// Services room. The format table: each music format the program plays, as its probe and its
// decoder, and the choice of a format for an open file. Called by the music pipeline (music.cpp,
// measure.cpp) on the main thread when a tune is opened or measured.
#include <unistd.h>

#include "services/music/decoder.h"
#include "services/music/musicfile.h"

namespace music {

const TMusicFormat* MusicFormats(size_t* count) {
  static const TMusicFormat kFormats[] = {
      {"MPEG audio", &ProbeMpegAudio, &OpenMpegDecoder},
  };
  *count = sizeof kFormats / sizeof kFormats[0];
  return kFormats;
}

std::unique_ptr<TMusicDecoder> OpenMusicStream(const TMusicFile& file, std::string* error) {
  const int fd = file.fd;
  const TReadAt readAt = [fd](void* buf, size_t count, int64_t offset) {
    return pread(fd, buf, count, offset);
  };
  size_t count = 0;
  const TMusicFormat* formats = MusicFormats(&count);
  std::string firstRefusal;
  for (size_t i = 0; i < count; ++i) {
    TMusicLayout layout;
    std::string words;
    if (!formats[i].Probe(readAt, file.size, &layout, &words)) {
      if (i == 0) firstRefusal = words;
      continue;
    }
    std::unique_ptr<TMusicDecoder> decoder = formats[i].OpenDecoder(fd, layout, &words);
    if (!decoder) *error = file.path + ": " + words;
    return decoder;
  }
  *error = file.path + ": " + firstRefusal;
  return nullptr;
}

}  // namespace music
