/*
 * Moves bytes between open files at explicit offsets, and keeps a save's private bytes in a
 * nameless file or in memory. forEachBlock cuts large transfers into blocks, and its steps go
 * through preadAll and pwriteAll, which absorb short and interrupted calls so that their callers
 * see only whole success or failure. copyExtents builds a sparse copy on these, and SideStore
 * appends and reads back through them. The cause of a failure travels in errno.
 */
#include "base/save_io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varno::save_io {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool Fd::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // Forgotten before the system call, so that the destructor cannot close the same number again,
  // even when this close reports an error.
  fd_ = -1;
  return ::close(fd) == 0;
}

namespace {

// A random number for names that nobody can take in advance; false with
// errno set when the system has no random source.
bool randomNumber(std::uint64_t& out) {
  std::size_t got = 0;
  auto* p = reinterpret_cast<unsigned char*>(&out);
  while (got < sizeof out) {
    const ssize_t r = ::getrandom(p + got, sizeof out - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The system's folder for temporary files.
std::string systemTempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// Copies n bytes of `from` at `at` to `to` at the same offset.
bool copyRange(int from, int to, std::uint64_t at, std::uint64_t n) {
  std::string buf;
  return forEachBlock(at, n, [&](std::uint64_t off, std::size_t k) {
    buf.resize(k);
    return preadAll(from, buf.data(), k, off) && pwriteAll(to, buf.data(), k, off);
  });
}

// Makes [at, at + n) of fd read as zeros: a hole where the file system
// punches one, else written zeros.
bool zeroRange(int fd, std::uint64_t at, std::uint64_t n) {
  if (n == 0) return true;
  // KEEP_SIZE leaves the file's length alone even when the range runs past its end; copyExtents
  // sets the length last.
  if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(n)) == 0)
    return true;
  // One buffer serves every block: for n = 100000 it holds 65536 zeros, written once whole and
  // once for the remaining 34464.
  const std::string zeros(static_cast<std::size_t>(std::min<std::uint64_t>(n, kBlock)), '\0');
  return forEachBlock(at, n, [&](std::uint64_t off, std::size_t k) { return pwriteAll(fd, zeros.data(), k, off); });
}

}  // namespace

bool withFreshName(const std::function<bool(const std::string& random)>& attempt) {
  for (int tries = 0; tries < 16; ++tries) {
    std::uint64_t r;
    if (!randomNumber(r)) return false;
    if (attempt(std::to_string(r))) return true;
    // Reads the errno left by attempt, which must therefore not overwrite it after its failing
    // call.
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool forEachBlock(std::uint64_t at, std::uint64_t n, const std::function<bool(std::uint64_t, std::size_t)>& step) {
  for (std::uint64_t done = 0; done < n;) {
    // For n = 150000 the pieces are 65536, 65536 and 18928 bytes.
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - done));
    if (!step(at + done, k)) return false;
    done += k;
  }
  return true;
}

bool pwriteAll(int fd, const char* data, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

bool preadAll(int fd, char* data, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, data, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;  // the file shrank under us
      return false;
    }
    data += r;
    n -= static_cast<std::size_t>(r);
    at += static_cast<std::uint64_t>(r);
  }
  return true;
}

// EINVAL means that the descriptor cannot be synced at all, and counts as success.
bool syncFolder(int dirFd) { return ::fsync(dirFd) == 0 || errno == EINVAL; }

int openUnnamedAt(int dirFd) {
  int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors concern the folder itself, so a named file would fare no better; other errors,
  // such as a file system without O_TMPFILE, lead to the named attempt below.
  if (fd >= 0 || errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS) return fd;
  const bool made = withFreshName([&](const std::string& r) {
    const std::string name = ".kbside" + std::to_string(::getpid()) + "-" + r;
    fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The inode lives on without a name until its last descriptor is closed.
    if (fd >= 0) ::unlinkat(dirFd, name.c_str(), 0);
    return fd >= 0;
  });
  return made ? fd : -1;
}

bool copyExtents(int from, int to, std::uint64_t size, bool fresh) {
  if (fresh && ::ioctl(to, FICLONE, from) == 0) {
    struct stat st;
    if (::fstat(to, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size) return true;
    // Emptied again so that the copy below may still treat `to` as fresh and skip its holes.
    if (::ftruncate(to, 0) != 0) return false;  // the source changed size: copy as below
  }
  std::uint64_t at = 0;
  while (at < size) {
    off_t data = ::lseek(from, static_cast<off_t>(at), SEEK_DATA);
    off_t hole;
    if (data < 0 && errno == ENXIO) {
      data = static_cast<off_t>(size);  // only a hole from here on
      hole = data;
    } else if (data < 0) {
      data = static_cast<off_t>(at);  // no extent map: everything is data
      hole = static_cast<off_t>(size);
    } else {
      hole = ::lseek(from, data, SEEK_HOLE);
      if (hole < 0) hole = static_cast<off_t>(size);
    }
    // Both ends are clamped because the source may extend beyond size.
    const std::uint64_t d = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
    const std::uint64_t h = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    // A fresh file needs no zeroing: whatever is never written reads as zeros. An older one still
    // holds its previous bytes there.
    if (!fresh && !zeroRange(to, at, d - at)) return false;
    if (h > d && !copyRange(from, to, d, h - d)) return false;
    // With size 10000 and data only in 0..4096, the first pass copies 4096 bytes and sets at to
    // 4096. The second finds no data, so d = h = 10000 and at becomes 10001, ending the loop. The
    // added 1 guarantees progress when an extent is empty.
    at = std::max(h, d + (h == d ? 1 : 0));
  }
  // Extends `to` over a trailing hole, for which nothing was written, or cuts off a longer old
  // content.
  return ::ftruncate(to, static_cast<off_t>(size)) == 0;
}

void SideStore::open(int dirFd) {
  reset();
  if (dirFd >= 0) fd_.reset(openUnnamedAt(dirFd));
  // When the temporary folder fails too, fd_ stays invalid, which is what sends append and read to
  // mem_.
  if (fd_.valid()) return;
  Fd temp(::open(systemTempFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (temp.valid()) fd_.reset(openUnnamedAt(temp.get()));
}

void SideStore::reset() {
  fd_.reset();
  mem_.clear();
  mem_.shrink_to_fit();
  size_ = 0;
}

bool SideStore::append(std::string_view bytes) {
  if (fd_.valid()) {
    if (!pwriteAll(fd_.get(), bytes.data(), bytes.size(), size_)) return false;
  } else {
    try {
      mem_.append(bytes);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
  }
  // Advanced only after the whole append succeeded: bytes of a partly failed write lie beyond
  // size_, and the next append overwrites them.
  size_ += bytes.size();
  return true;
}

// The caller keeps at + n within size(); the memory branch relies on it.
bool SideStore::read(std::uint64_t at, char* out, std::size_t n) const {
  if (fd_.valid()) return preadAll(fd_.get(), out, n, at);
  std::memcpy(out, mem_.data() + at, n);
  return true;
}

}  // namespace varno::save_io
