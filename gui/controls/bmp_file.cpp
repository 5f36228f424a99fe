#include "gui/controls/bmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

namespace {

std::int64_t littleEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  // Widths and heights are signed: a negative height is a top-down picture.
  const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
  return (v & sign) ? std::int64_t(v) - std::int64_t(sign << 1) : std::int64_t(v);
}

}  // namespace

BmpProbe probeBmp(const std::string& path) {
  BmpProbe out;
  if (path.empty() || path.find('\0') != std::string::npos) return out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.problem = (errno == ENOENT || errno == ENOTDIR) ? BmpProblem::Missing : BmpProblem::Unreadable;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.problem = BmpProblem::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    out.problem = BmpProblem::NotFile;
  } else if (st.st_size > kMaxImageBytes) {
    out.problem = BmpProblem::TooLarge;
  } else {
    out.size = st.st_size;
    out.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The file header (14 bytes), then the picture header: its size, then
    // width and height, 16-bit in the oldest (12-byte) form, else 32-bit.
    unsigned char h[26] = {};
    const ssize_t got = ::pread(fd, h, sizeof h, 0);
    if (got < 0) {
      out.problem = BmpProblem::Unreadable;
    } else if (got < 26 || h[0] != 'B' || h[1] != 'M') {
      out.problem = BmpProblem::NotBmp;
    } else {
      const bool core = littleEndian(h + 14, 4) == 12;
      out.width = double(std::llabs(core ? littleEndian(h + 18, 2) : littleEndian(h + 18, 4)));
      out.height = double(std::llabs(core ? littleEndian(h + 20, 2) : littleEndian(h + 22, 4)));
      out.problem = (out.width > 0 && out.height > 0) ? BmpProblem::None : BmpProblem::NotBmp;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace kbgui
