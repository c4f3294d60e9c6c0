// Services room. Where the tune is and how it is opened: the current folder, then the installed
// data folders (next to the program, then the one it was built for), and an open with O_NONBLOCK
// followed by fstat, so that only a regular file is read and nothing else can block. Called by the
// music pipeline on the main thread.
#include "services/music/musicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#if !defined(TINDROVA_DATADIR) || !defined(TINDROVA_DATADIR_FROM_BINDIR)
#error "the build passes the installed data folder (absolute, and relative to the program's folder)"
#endif

namespace music {

namespace {

// The folder /proc/self/exe lives in, or "" when it cannot be read.
std::string ProgramFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  const std::string exe(buf.data(), static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

std::vector<std::string> InstalledMusicFolders() {
  std::vector<std::string> folders;
  const std::string programFolder = ProgramFolder();
  if (!programFolder.empty())
    folders.push_back(
        std::filesystem::u8path(programFolder + "/" TINDROVA_DATADIR_FROM_BINDIR "/tindrova")
            .lexically_normal()
            .u8string());
  const std::string built =
      std::filesystem::u8path(TINDROVA_DATADIR "/tindrova").lexically_normal().u8string();
  if (folders.empty() || folders[0] != built) folders.push_back(built);
  for (std::string& f : folders)
    if (f.size() > 1 && f.back() == '/') f.pop_back();
  return folders;
}

std::string FindMusicFile(const std::string& fileName) {
  // a place where the file is missing is passed over; any other answer (the file, or trouble
  // with it, which OpenMusicFile then reports for that file) settles it
  auto settles = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 || errno != ENOENT;
  };
  if (fileName.find('/') != std::string::npos || settles(fileName)) return fileName;
  for (const std::string& folder : InstalledMusicFolders())
    if (settles(folder + "/" + fileName)) return folder + "/" + fileName;
  return fileName;
}

bool OpenMusicFile(const std::string& path, TMusicFile* file, std::string* error, int* openErrno) {
  *openErrno = 0;
  auto fail = [&](const std::string& what, int fd) {
    if (fd >= 0) ::close(fd);
    *error = path + ": " + what;
    return false;
  };
  // O_NONBLOCK so that a FIFO does not block the open; it is rejected below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *openErrno = errno;
    return fail(std::strerror(errno), -1);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(std::strerror(errno), fd);
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR), fd);
  if (!S_ISREG(st.st_mode))
    return fail(std::string("not a regular file (") + std::strerror(ESPIPE) + ")", fd);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file->fd = fd;
  file->path = path;
  file->size = static_cast<int64_t>(st.st_size);
  return true;
}

bool FindAndOpenMusicFile(const std::string& fileName, TMusicFile* file, std::string* error) {
  int openErrno = 0;
  const std::string path = FindMusicFile(fileName);
  if (OpenMusicFile(path, file, error, &openErrno)) return true;
  if (openErrno != ENOENT || path != fileName || fileName.find('/') != std::string::npos)
    return false;
  // found nowhere: name every place looked in
  const std::vector<std::string> folders = InstalledMusicFolders();
  std::string where = "the current folder";
  for (size_t i = 0; i < folders.size(); ++i)
    where += (i + 1 < folders.size() ? ", " : " or ") + folders[i];
  *error = fileName + ": not found in " + where + " (" + std::strerror(ENOENT) + ")";
  return false;
}

void CloseMusicFile(TMusicFile* file) {
  if (file->fd >= 0) ::close(file->fd);
  *file = TMusicFile{};
}

}  // namespace music
