#include "pictures/picturefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"

namespace varno::picture {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

enum class Fault { missing, notRegular, tooLarge, system };

[[noreturn]] void fail(const std::string& path, ReadWording wording, Fault fault, int err = 0) {
  if (wording == ReadWording::reports) throw IOError("cannot open: " + path);
  std::string reason;
  switch (fault) {
    case Fault::missing: reason = "fichier introuvable"; break;
    case Fault::notRegular: reason = "ce n'est pas un fichier ordinaire"; break;
    case Fault::tooLarge:
      reason = "fichier trop volumineux (plus de " + std::to_string(kMaxPictureFile >> 20) + " Mo)";
      break;
    case Fault::system: reason = std::strerror(err); break;
  }
  throw IOError("impossible de lire " + path + " : " + reason);
}

}  // namespace

std::string readPictureFile(const std::string& path, ReadWording wording) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait; the type is
  // checked on the descriptor, so a file swapped after a stat cannot slip in.
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) fail(path, wording, errno == ENOENT || errno == ENOTDIR ? Fault::missing : Fault::system, errno);
  struct stat st;
  if (::fstat(f.fd, &st) != 0) fail(path, wording, Fault::system, errno);
  if (!S_ISREG(st.st_mode)) fail(path, wording, Fault::notRegular);
  if (st.st_size > kMaxPictureFile) fail(path, wording, Fault::tooLarge);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(path, wording, Fault::system, errno);
    if (n == 0) break;  // the file shrank while being read
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace varno::picture
