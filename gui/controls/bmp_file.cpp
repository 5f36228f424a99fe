#include "gui/controls/bmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kbgui {

// SDL_LoadBMP opens the path itself and would block on a FIFO or a device,
// so the file is opened here without blocking, checked on the open
// descriptor (a regular file, not too large), and SDL reads that same open
// file through /proc: a path swapped for a FIFO after the check is never
// reopened.
SDL_Surface* loadRegularBmp(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  SDL_Surface* s = nullptr;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxImageBytes) {
    const std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
    s = SDL_LoadBMP(viaFd.c_str());
  }
  ::close(fd);
  return s;
}

}  // namespace kbgui
