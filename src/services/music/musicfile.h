// Services room. Finding and opening the tune: the one name it goes by, the one rule for where it
// is looked for (the current folder, then the installed data folders), and the open that takes only
// a regular file without ever blocking (a FIFO is refused at once). Used by the player (music.cpp)
// and by the offline renderer's measurement (measure.cpp); no decoder or device here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace music {

// The file the demo plays and --render music measures.
constexpr char kTuneFileName[] = "tindrova.mp3";

// Folders a bare music file name is looked for in after the current folder: the installed data
// folder next to the program (<program's folder>/../share/tindrova in the usual layout, for a
// relocated install), then the one it was built for.
std::vector<std::string> InstalledMusicFolders();

// Where `fileName` is opened: the name itself when it holds a '/' or is in the current folder
// (or cannot be looked at there for another reason than its absence), else the first installed
// data folder that has it, else the name itself.
std::string FindMusicFile(const std::string& fileName);

// An open music file: descriptor (blocking reads, close-on-exec), the path it was opened by and
// its size in bytes.
struct TMusicFile {
  int fd = -1;
  std::string path;
  int64_t size = 0;
};

// Opens `path` for reading if it is a regular file, without blocking on a FIFO or device. False,
// with "<path>: <the system's words>" in *error (a directory: "Is a directory"; another kind:
// "not a regular file (Illegal seek)") and the open's errno in *openErrno (0 when the open itself
// worked), when it cannot; nothing is left open then.
bool OpenMusicFile(const std::string& path, TMusicFile* file, std::string* error, int* openErrno);

// Opens `fileName` where FindMusicFile finds it. A bare name found nowhere gives "<fileName>: not
// found in the current folder, <folder> or <folder> (No such file or directory)"; any other
// trouble is OpenMusicFile's, named by the path tried. The demo's rule.
bool FindAndOpenMusicFile(const std::string& fileName, TMusicFile* file, std::string* error);

// Closes the descriptor (when open) and forgets the file.
void CloseMusicFile(TMusicFile* file);

}  // namespace music
