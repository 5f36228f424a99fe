/*
 * Opens a file once, judges its status through that descriptor, then reads to the end through the
 * same one. The ownership rule takes a bare stat result, so it can also be applied to a status
 * obtained elsewhere.
 */
#include "base/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/errno_text.h"
#include "base/text.h"

namespace varno {

std::string strangerFault(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "appartient à un autre utilisateur (uid " + std::to_string(st.st_uid) + ")";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "est modifiable par d'autres utilisateurs";
  return "";
}

std::string readOwnFile(const std::string& path) {
  const std::string named = "« " + displayableText(path) + " »";
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the regular-file test
  // below gets to refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Saved first, since building the message may change errno.
    int err = errno;
    throw std::runtime_error("impossible de lire " + named + " : " +
                             (err == ENOENT ? std::string("fichier introuvable") : errnoText(err)));
  }
  // Closes the descriptor on every way out, the throws below included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw std::runtime_error("impossible de lire " + named + " : " + errnoText(errno));
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("impossible de lire " + named + " : ce n'est pas un fichier");
  std::string fault = strangerFault(st);
  if (!fault.empty()) throw std::runtime_error(named + " refusé : le fichier " + fault);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal came before any byte was read: try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("impossible de lire " + named + " : " + errnoText(errno));
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

}  // namespace varno
