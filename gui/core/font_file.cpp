/*
 * Wraps a POSIX file descriptor in a read-only SDL stream and opens a font from it. The callbacks
 * share one heap-allocated FontStream as userdata, and streamClose ends its life by closing the
 * descriptor and deleting it.
 */
#include "gui/core/font_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kbgui {

namespace {

int fdOf(void* userdata) { return static_cast<FontStream*>(userdata)->fd; }

std::int64_t streamSize(void* userdata) {
  struct stat st;
  return ::fstat(fdOf(userdata), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

std::int64_t streamSeek(void* userdata, std::int64_t offset, int whence) {
  // SDL numbers its origins 0 for start, 1 for current and 2 for end; any other value counts as
  // start.
  const int how = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  return std::int64_t(::lseek(fdOf(userdata), off_t(offset), how));
}

std::size_t streamRead(void* userdata, void* ptr, std::size_t size, int* status) {
  std::size_t done = 0;
  // read may deliver fewer bytes than asked, so the loop goes on until the request is filled; an
  // interrupted call is repeated.
  while (done < size) {
    const ssize_t n = ::read(fdOf(userdata), static_cast<char*>(ptr) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *status = n == 0 ? 2 : 1;  // end of file, or an error
      break;
    }
    done += std::size_t(n);
  }
  // Bytes gathered before an end of file or error are still returned, with the status set beside
  // them.
  return done;
}

std::size_t streamWrite(void*, const void*, std::size_t, int* status) {
  *status = 1;  // a font file is only read
  return 0;
}

bool streamClose(void* userdata) {
  auto* s = static_cast<FontStream*>(userdata);
  const bool ok = ::close(s->fd) == 0;
  delete s;
  return ok;
}

}  // namespace

TTF_Font* openFontFile(const std::string& path, float ptsize) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  static const SDL_IOStreamInterface kInterface = {
      .version = sizeof(SDL_IOStreamInterface),
      .size = streamSize,
      .seek = streamSeek,
      .read = streamRead,
      .write = streamWrite,
      .flush = nullptr,
      .close = streamClose,
  };
  auto* state = new FontStream{fd, path};
  SDL_IOStream* io = SDL_OpenIO(&kInterface, state);
  if (!io) {
    // No stream took over the state, so it is closed and freed here.
    streamClose(state);
    return nullptr;
  }
  return TTF_OpenFontIO(io, true, ptsize);  // closes the stream when the font goes, or at once on failure
}

}  // namespace kbgui
