#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/kb_assert.h"
#include "base/paths.h"

namespace varno {

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

thread_local std::string lastInterruptedCopy;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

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

// Removes the temporary files of earlier saves of `name` in the open
// folder whose process is gone (killed before it could rename or remove
// them): ".<name>.kbtmp" followed by a process id, "-" and digits. A file
// of a live process, or of another name, is left alone.
void removeStaleTemporaries(int dirFd, const std::string& name) {
  const int own = ::dup(dirFd);
  if (own < 0) return;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return;
  }
  const std::string prefix = "." + name + ".kbtmp";
  while (const dirent* e = ::readdir(dir)) {
    std::string_view entry = e->d_name;
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view rest = entry.substr(prefix.size());
    std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) continue;
    auto digits = [](std::string_view d) {
      for (char c : d)
        if (c < '0' || c > '9') return false;
      return true;
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to know
    ::unlinkat(dirFd, e->d_name, 0);
  }
  ::closedir(dir);
}

// The system's folder for temporary files.
std::string systemTempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// A new file in the open folder that has no name (an unnamed O_TMPFILE,
// or a name removed at once), so that nothing is left behind whatever
// happens; -1 with errno set when the folder takes none.
int openUnnamedAt(int dirFd) {
  int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS) return fd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint64_t r;
    if (!randomNumber(r)) return -1;
    const std::string name = ".kbside" + std::to_string(::getpid()) + "-" + std::to_string(r);
    fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlinkat(dirFd, name.c_str(), 0);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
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

// Bytes kept aside by the saver itself: the new content of an in-place
// save as it arrives, or the old content where the file's folder takes no
// named copy. They go to an unnamed file of the first folder that takes
// one (the file's own, open as dirFd, else the system's temporary folder),
// else to memory; nobody but this process ever sees them.
class SideStore {
 public:
  SideStore() = default;
  SideStore(const SideStore&) = delete;
  SideStore& operator=(const SideStore&) = delete;
  ~SideStore() { reset(); }

  void open(int dirFd) {
    reset();
    if (dirFd >= 0 && (fd_ = openUnnamedAt(dirFd)) >= 0) return;
    Fd temp(::open(systemTempFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (temp.get() >= 0) fd_ = openUnnamedAt(temp.get());
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    mem_.clear();
    mem_.shrink_to_fit();
    size_ = 0;
  }
  bool append(std::string_view bytes) {
    if (fd_ >= 0) {
      if (!pwriteAll(fd_, bytes.data(), bytes.size(), size_)) return false;
    } else {
      try {
        mem_.append(bytes);
      } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
      }
    }
    size_ += bytes.size();
    return true;
  }
  bool read(std::uint64_t at, char* out, std::size_t n) const {
    if (fd_ >= 0) return preadAll(fd_, out, n, at);
    std::memcpy(out, mem_.data() + at, n);
    return true;
  }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::string mem_;
  std::uint64_t size_ = 0;
};

// Where the new content of an in-place save comes from: the whole buffer
// of replaceFile, or what a FileReplacer received piece by piece.
struct NewContent {
  std::string_view bytes;
  const SideStore* store = nullptr;
  std::uint64_t size() const { return store ? store->size() : bytes.size(); }
  // n bytes from `at` into buf (or a view of the buffer).
  bool read(std::uint64_t at, std::size_t n, std::string& buf, std::string_view& out) const {
    if (!store) {
      out = bytes.substr(static_cast<std::size_t>(at), n);
      return true;
    }
    buf.resize(n);
    if (!store->read(at, buf.data(), n)) return false;
    out = buf;
    return true;
  }
};

// The unit of an in-place overwrite: the mark on the file says which one
// is being written, with a digest of each of its pages, so that a killed
// save's bytes can be told from others' (the system writes a page whole
// or not at all when a kill stops a write).
constexpr std::size_t kBlock = 1 << 16, kPage = 4096;

// A fast 64-bit digest of bytes (four lanes of multiply-rotate rounds, as
// in the XXH64 design). It tells the bytes a killed save wrote from any
// others by accident; it is no defence against forgery, and needs none:
// only someone who may write the file could forge it, and the worst a
// forgery does is have the saver put the file's own old content back.
std::uint64_t digest64(std::string_view b, std::uint64_t seed = 0) {
  constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                          P4 = 0x85EBCA77C2B2AE63ull, P5 = 0x27D4EB2F165667C5ull;
  auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  auto round = [&](std::uint64_t acc, std::uint64_t in) { return rotl(acc + in * P2, 31) * P1; };
  auto word = [&](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, b.data() + at, 8);
    return w;
  };
  std::size_t at = 0;
  std::uint64_t h;
  if (b.size() >= 32) {
    std::uint64_t v[4] = {seed + P1 + P2, seed + P2, seed, seed - P1};
    for (; at + 32 <= b.size(); at += 32)
      for (int i = 0; i < 4; ++i) v[i] = round(v[i], word(at + 8 * i));
    h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
    for (std::uint64_t lane : v) h = (h ^ round(0, lane)) * P1 + P4;
  } else {
    h = seed + P5;
  }
  h += b.size();
  for (; at + 8 <= b.size(); at += 8) h = rotl(h ^ round(0, word(at)), 27) * P1 + P4;
  for (; at < b.size(); ++at) h = rotl(h ^ (std::uint64_t(std::uint8_t(b[at])) * P5), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

// The chain of the pages written so far, one page further.
std::uint64_t chainPage(std::uint64_t chain, std::uint64_t page) {
  char both[16];
  std::memcpy(both, &chain, 8);
  std::memcpy(both + 8, &page, 8);
  return digest64(std::string_view(both, 16), 1);
}

// The digests of the pages of `bytes` (the last one may be short).
std::vector<std::uint64_t> pageDigests(std::string_view bytes) {
  std::vector<std::uint64_t> out;
  for (std::size_t at = 0; at < bytes.size(); at += kPage) out.push_back(digest64(bytes.substr(at, kPage)));
  return out;
}

// Flushes the entries of the open folder (a new or removed name).
bool syncFolder(int dirFd) { return ::fsync(dirFd) == 0 || errno == EINVAL; }

// Copies n bytes of `from` at `at` to `to` at the same offset.
bool copyRange(int from, int to, std::uint64_t at, std::uint64_t n) {
  std::string buf(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 16)), '\0');
  for (std::uint64_t done = 0; done < n;) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), n - done));
    if (!preadAll(from, buf.data(), k, at + done) || !pwriteAll(to, buf.data(), k, at + done)) return false;
    done += k;
  }
  return true;
}

// Makes [at, at + n) of fd read as zeros: a hole where the file system
// punches one, else written zeros.
bool zeroRange(int fd, std::uint64_t at, std::uint64_t n) {
  if (n == 0) return true;
  if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(n)) == 0)
    return true;
  const std::string zeros(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 16)), '\0');
  for (std::uint64_t done = 0; done < n;) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), n - done));
    if (!pwriteAll(fd, zeros.data(), k, at + done)) return false;
    done += k;
  }
  return true;
}

// Makes the first `size` bytes of `to` those of `from`, offset for offset,
// copying the data extents only: a hole of `from` costs nothing (a 1 GB
// file with 4 kB of data copies 4 kB). `fresh`: `to` is a new empty file,
// which a file system that clones may share blocks with. Holes of `from`
// become holes (or zeros) of `to`; `to` ends `size` bytes long.
bool copyExtents(int from, int to, std::uint64_t size, bool fresh) {
  if (fresh && ::ioctl(to, FICLONE, from) == 0) {
    struct stat st;
    if (::fstat(to, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size) return true;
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
    const std::uint64_t d = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
    const std::uint64_t h = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    if (!fresh && !zeroRange(to, at, d - at)) return false;
    if (h > d && !copyRange(from, to, d, h - d)) return false;
    at = std::max(h, d + (h == d ? 1 : 0));
  }
  return ::ftruncate(to, static_cast<off_t>(size)) == 0;
}

// What tells one file from another, even after its inode number is given
// to a new file: device, inode and birth time. Where the file system keeps
// no birth time, `born` is false and the identity proves nothing.
struct Identity {
  std::uint64_t dev = 0, ino = 0;
  std::int64_t bornSec = 0;
  std::uint32_t bornNsec = 0;
  bool born = false;
  std::uint32_t uid = 0;
  std::uint64_t size = 0;
  bool regular = false;
};

bool identityOf(int fd, Identity& id) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.ino = sx.stx_ino;
  id.born = (sx.stx_mask & STATX_BTIME) != 0;
  id.bornSec = id.born ? sx.stx_btime.tv_sec : 0;
  id.bornNsec = id.born ? sx.stx_btime.tv_nsec : 0;
  id.uid = sx.stx_uid;
  id.size = sx.stx_size;
  id.regular = S_ISREG(sx.stx_mode);
  return true;
}

bool sameFile(const Identity& a, const Identity& b) {
  return a.dev == b.dev && a.ino == b.ino && a.born == b.born && a.bornSec == b.bornSec && a.bornNsec == b.bornNsec;
}

// The mark an in-place save puts on the file itself (an extended
// attribute, so that every name of the file carries it and a new file
// never does) before its first byte is overwritten, and takes off once the
// new content is flushed. It names the aside copy of the old content, with
// the copy's identity, and says how far the overwrite has gone: the bytes
// [0, done) are new content, whose pages chain to `chain` (see chainPage),
// the block [done, written) is being written and its pages will hold the
// bytes whose digests are `pages`, and the rest is untouched.
constexpr const char* kMarkName = "user.kbvarno.sauvegarde";

struct SaveMark {
  Identity copyId;
  std::uint64_t oldSize = 0, newSize = 0, done = 0, written = 0;
  std::uint64_t chain = 0;
  std::vector<std::uint64_t> pages;
  std::string copy;  // absolute path of the aside copy
};

// Page digests as one word: each in 16 hexadecimal digits ("-" for none).
std::string pagesText(const std::vector<std::uint64_t>& pages) {
  if (pages.empty()) return "-";
  std::string out;
  char hex[17];
  for (std::uint64_t d : pages) {
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d));
    out += hex;
  }
  return out;
}

bool pagesFromText(const std::string& text, std::vector<std::uint64_t>& pages) {
  pages.clear();
  if (text == "-") return true;
  if (text.size() % 16 != 0 || text.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  for (std::size_t at = 0; at < text.size(); at += 16)
    pages.push_back(std::strtoull(text.substr(at, 16).c_str(), nullptr, 16));
  return true;
}

std::string encodeMark(const SaveMark& m) {
  const Identity& c = m.copyId;
  return "1 " + std::to_string(c.dev) + " " + std::to_string(c.ino) + " " +
         (c.born ? std::to_string(c.bornSec) + " " + std::to_string(c.bornNsec) : std::string("- -")) + " " +
         std::to_string(m.oldSize) + " " + std::to_string(m.newSize) + " " + std::to_string(m.done) + " " +
         std::to_string(m.written) + " " + std::to_string(m.chain) + " " + pagesText(m.pages) + " " + m.copy;
}

bool decodeMark(std::string_view text, SaveMark& m) {
  // Eleven fields separated by one space, then the copy's path as it is.
  std::string fields[11];
  std::size_t at = 0;
  for (std::string& f : fields) {
    const std::size_t sp = text.find(' ', at);
    if (sp == std::string_view::npos) return false;
    f = std::string(text.substr(at, sp - at));
    at = sp + 1;
  }
  m.copy = std::string(text.substr(at));
  if (fields[0] != "1" || m.copy.empty() || m.copy[0] != '/') return false;
  auto number = [](const std::string& f, std::uint64_t& out) {
    if (f.empty() || f.size() > 20 || f.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    out = std::strtoull(f.c_str(), nullptr, 10);
    return errno == 0;
  };
  std::uint64_t sec = 0, nsec = 0;
  m.copyId.born = fields[3] != "-";
  if (!number(fields[1], m.copyId.dev) || !number(fields[2], m.copyId.ino) || !number(fields[5], m.oldSize) ||
      !number(fields[6], m.newSize) || !number(fields[7], m.done) || !number(fields[8], m.written) ||
      !number(fields[9], m.chain) || !pagesFromText(fields[10], m.pages) ||
      (m.copyId.born && (!number(fields[3], sec) || !number(fields[4], nsec))))
    return false;
  m.copyId.bornSec = static_cast<std::int64_t>(sec);
  m.copyId.bornNsec = static_cast<std::uint32_t>(nsec);
  return m.done <= m.written && m.done % kPage == 0 && m.pages.size() == (m.written - m.done + kPage - 1) / kPage;
}

enum class MarkRead { None, Mark, Malformed };

MarkRead readMark(int fd, SaveMark& m, std::string* raw = nullptr) {
  char buf[8192];
  const ssize_t n = ::fgetxattr(fd, kMarkName, buf, sizeof buf);
  if (n < 0) return errno == ENODATA || errno == ENOTSUP ? MarkRead::None : MarkRead::Malformed;
  const std::string_view text(buf, static_cast<std::size_t>(n));
  if (raw) *raw = std::string(text);
  return decodeMark(text, m) ? MarkRead::Mark : MarkRead::Malformed;
}

// What the mark found on a file says once a live save it names has ended.
enum class Interrupted {
  No,       // no mark, or one whose copy is gone: nothing to say
  Yes,      // a save that did not finish: its copy (open in `copy`) holds the old content
  Unknown,  // a mark whose copy cannot be opened: it cannot be told to be gone
};

// Looks at the mark of the file open as fd, waiting for a save that still
// runs (it holds a lock on its copy) to end.
Interrupted lookAtMark(int fd, SaveMark& m, Fd& copy) {
  for (;;) {
    copy.reset();
    if (readMark(fd, m) != MarkRead::Mark) return Interrupted::No;
    copy.reset(::open(m.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (copy.get() < 0) {
      // Removed or moved away by its owner: the file stays as it is.
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return Interrupted::No;
      return Interrupted::Unknown;
    }
    Identity id;
    if (!identityOf(copy.get(), id) || !id.regular || !sameFile(id, m.copyId)) {
      copy.reset();
      return Interrupted::No;  // the name holds another file now
    }
    if (::flock(copy.get(), LOCK_SH | LOCK_NB) == 0) return Interrupted::Yes;
    // A save in progress: wait for its end, then look again.
    while (::flock(copy.get(), LOCK_SH) != 0 && errno == EINTR) {
    }
  }
}

bool refuseInterrupted(const std::string& copy) {
  lastInterruptedCopy = copy;
  errno = kSaveInterrupted;
  return false;
}

// The path of the open folder as the system names it now.
bool folderPath(int dirFd, std::string& out) {
  std::string link = "/proc/self/fd/" + std::to_string(dirFd);
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || buf[0] != '/') return false;
  buf.resize(static_cast<std::size_t>(n));
  out = buf == "/" ? std::string() : buf;
  return true;
}

// The aside copy of an in-place save: the old content, offset for offset,
// in a file of the target's own folder named ".<name>.<random>.kbaside"
// (made exclusively, so that no one can take the name in advance, and a
// name someone else made is never in the way). The saver holds an
// exclusive lock on it while it runs, which a dead process no longer holds.
class AsideCopy {
 public:
  AsideCopy() = default;
  AsideCopy(const AsideCopy&) = delete;
  AsideCopy& operator=(const AsideCopy&) = delete;
  ~AsideCopy() { close(); }

  // Copies the first `size` bytes of the target open as fd into a new
  // copy in the folder open as dirFd: written, flushed, named and the name
  // flushed before it returns, so that the target may then be overwritten.
  // False with errno set and nothing left.
  bool make(int dirFd, const std::string& name, int target, std::uint64_t size) {
    dirFd_ = dirFd;
    // Unnamed until it is whole, so that a kill leaves no half copy; where
    // the folder takes no unnamed file or it cannot be linked in, named
    // from the start.
    for (bool unnamed : {true, false}) {
      fd_ = unnamed ? ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
      if (unnamed && fd_ < 0) continue;
      if (!unnamed && !nameNew(name, -1)) return false;
      bool ok = ::flock(fd_, LOCK_EX) == 0 && copyExtents(target, fd_, size, true) && ::fsync(fd_) == 0;
      if (ok && unnamed && !nameNew(name, fd_)) {
        if (errno == ENOENT || errno == EPERM) {  // no /proc to link it through
          close();
          continue;
        }
        ok = false;
      }
      if (ok) ok = identityOf(fd_, id_) && syncFolder(dirFd);
      if (ok) return true;
      const int err = errno;
      remove();
      errno = err;
      return false;
    }
    return false;
  }

  // Writes the old content back over the target (its holes as holes) and
  // cuts it to its old length, flushed.
  bool putBack(int target) const { return copyExtents(fd_, target, id_.size, false) && ::fsync(target) == 0; }

  // The copy is no longer needed: its name goes, once the folder shows it
  // still holds this copy (a name someone put in its place stays).
  void remove() {
    if (fd_ >= 0 && !name_.empty()) {
      struct stat now;
      if (::fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == id_.dev &&
          now.st_ino == id_.ino && ::unlinkat(dirFd_, name_.c_str(), 0) == 0)
        (void)syncFolder(dirFd_);
    }
    name_.clear();
    close();
  }

  // Lets the lock go and keeps the name: the copy stays for its owner.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::string& name() const { return name_; }
  const Identity& identity() const { return id_; }

 private:
  // Gives the copy a new name of its own: the unnamed file `unnamed`
  // linked in, or (-1) a new file made under it.
  bool nameNew(const std::string& name, int unnamed) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::uint64_t r;
      if (!randomNumber(r)) return false;
      const std::string n = "." + name + "." + std::to_string(r) + ".kbaside";
      bool ok;
      if (unnamed >= 0) {
        const std::string proc = "/proc/self/fd/" + std::to_string(unnamed);
        ok = ::linkat(AT_FDCWD, proc.c_str(), dirFd_, n.c_str(), AT_SYMLINK_FOLLOW) == 0;
      } else {
        fd_ = ::openat(dirFd_, n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ok = fd_ >= 0;
      }
      if (ok) {
        name_ = n;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  int fd_ = -1, dirFd_ = -1;
  std::string name_;
  Identity id_;
};

std::string folderOf(const std::string& path) {
  std::string folder = parentFolder(path);
  if (folder.empty()) folder = path.rfind('/', 0) == 0 ? "/" : ".";
  return folder;
}

// Reads n bytes of fd at `at` into buf; false on a short file.
bool readAt(int fd, std::uint64_t at, std::size_t n, std::string& buf) {
  buf.resize(n);
  return preadAll(fd, buf.data(), n, at);
}

// Whether the file open as fd holds exactly what the killed save the mark
// `m` describes left in it (the old content of `copy` where it had not
// written yet, the new bytes it had written, nothing else): then nothing
// has written the file since, and putting the old content back loses
// nothing. A page caught half-written proves nothing.
bool onlyTheKilledSaveWrote(int fd, int copy, const SaveMark& m) {
  Identity now;
  if (!identityOf(fd, now)) return false;
  std::string buf, old;
  // [0, done): the pages before the block in flight, new.
  std::uint64_t chain = 0;
  for (std::uint64_t at = 0; at < m.done; at += kBlock) {
    if (!readAt(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m.done - at)), buf)) return false;
    for (std::uint64_t d : pageDigests(buf)) chain = chainPage(chain, d);
  }
  if (chain != m.chain) return false;
  // The block in flight: new pages up to some point (the write is done up
  // to there), then the old content.
  std::uint64_t reached = m.done;
  for (std::size_t j = 0; j < m.pages.size(); ++j) {
    const std::uint64_t from = m.done + j * kPage, to = std::min<std::uint64_t>(from + kPage, m.written);
    if (now.size < to || !readAt(fd, from, static_cast<std::size_t>(to - from), buf) || digest64(buf) != m.pages[j])
      break;
    reached = to;
  }
  // Every page written and the file cut to the new length: the killed
  // save's content whole.
  if (reached == m.newSize && now.size == m.newSize) return true;
  if (now.size != std::max(m.oldSize, reached)) return false;
  for (std::uint64_t at = reached; at < m.oldSize; at += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m.oldSize - at));
    if (!readAt(fd, at, n, buf) || !readAt(copy, at, n, old) || buf != old) return false;
  }
  return true;
}

// Removes the file at `path` once its folder shows that the name still
// holds the file `id`.
void removeIfStill(const std::string& path, const Identity& id) {
  Fd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string leaf = lastComponent(path);
  struct stat now;
  if (dir.get() >= 0 && ::fstatat(dir.get(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == id.dev &&
      now.st_ino == id.ino && ::unlinkat(dir.get(), leaf.c_str(), 0) == 0)
    (void)syncFolder(dir.get());
}

// A killed save of this user's own, found by the next save of the same
// file: its old content is put back first when the file shows that
// nothing else wrote it since. The copy must be this user's, identified by
// its birth time as well (an inode number alone is reused at once).
bool putBackKilledSave(int fd, int copy, const SaveMark& m) {
  Identity c;
  if (!identityOf(copy, c) || !c.born || !m.copyId.born || c.uid != ::geteuid() || c.size != m.oldSize) return false;
  if (::flock(copy, LOCK_EX | LOCK_NB) != 0) return false;
  if (!onlyTheKilledSaveWrote(fd, copy, m)) return false;
  if (!copyExtents(copy, fd, m.oldSize, false) || ::fsync(fd) != 0) return false;
  if (::fremovexattr(fd, kMarkName) != 0 || ::fsync(fd) != 0) return false;
  removeIfStill(m.copy, c);
  return true;
}

// Before an in-place save marks the file: a mark of a save that still
// runs is waited for, one whose copy is gone (or that is none of ours) is
// taken off, and a killed save's is undone when that loses nothing.
// False with errno kSaveInterrupted when the file keeps a killed save's
// mark, its copy named.
bool clearEarlierMark(int fd) {
  for (int round = 0; round < 8; ++round) {
    SaveMark m;
    Fd copy;
    std::string raw;
    const MarkRead read = readMark(fd, m, &raw);
    if (read == MarkRead::None) return true;
    Interrupted state = read == MarkRead::Malformed ? Interrupted::No : lookAtMark(fd, m, copy);
    if (state == Interrupted::Unknown) return refuseInterrupted(m.copy);
    if (state == Interrupted::Yes) {
      if (!putBackKilledSave(fd, copy.get(), m)) return refuseInterrupted(m.copy);
      continue;  // the old content is back, mark and copy gone
    }
    // Gone or not ours: taken off, unless another save marked the file meanwhile.
    char buf[8192];
    const ssize_t n = ::fgetxattr(fd, kMarkName, buf, sizeof buf);
    if (n >= 0 && std::string_view(buf, static_cast<std::size_t>(n)) == raw) (void)::fremovexattr(fd, kMarkName);
  }
  errno = EBUSY;
  return false;
}

// Overwrites the regular file open as fd (st its state when the save
// began; its name `name` in the folder open as dirFd) with `from`, whole or
// not at all. The new length is reserved first without changing the file,
// so that a full disk shows before any old byte changes; the old bytes go
// to an aside copy in the file's own folder, flushed, and the file is
// marked as being saved before its first byte is overwritten; the mark
// goes once the new content is flushed, then the copy. A later step that
// fails writes the old bytes back; a kill leaves the mark and the copy,
// and every reader of the file, through any of its names, is then told
// where the old content is. Where the folder takes no new file the old
// bytes are kept by this process only: a failure is undone, a kill is not.
// False with errno set, the old content then in place.
bool overwriteWhole(int fd, bool readable, const NewContent& from, int dirFd, const std::string& name,
                    const struct stat& st) {
  const std::uint64_t oldSize = static_cast<std::uint64_t>(st.st_size), newSize = from.size();
  // Without the right to read the file its old bytes cannot be kept: only
  // an empty file may then be written.
  if (!readable && oldSize > 0) {
    errno = EACCES;
    return false;
  }
  if (!clearEarlierMark(fd)) return false;
  // Blocks reserved past the end and not used go again when the file is
  // cut to the length it has.
  auto release = [&] {
    if (newSize > oldSize && ::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
    }
  };
  if (newSize > oldSize && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) != 0) {
    const int err = errno;
    if (err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) {
      release();
      errno = err;
      return false;
    }
  }
  AsideCopy old;
  SideStore kept;  // the old bytes where no copy can be found after a kill
  bool marked = false;
  SaveMark mark;
  if (oldSize > 0) {
    std::string folder;
    const bool made = old.make(dirFd, name, fd, oldSize);
    if (!made && errno != EACCES && errno != EPERM && errno != EROFS) {
      const int err = errno;  // no room for the copy, an I/O error
      release();
      errno = err;
      return false;
    }
    if (made && folderPath(dirFd, folder)) {
      mark.copyId = old.identity();
      mark.oldSize = oldSize;
      mark.newSize = newSize;
      mark.copy = folder + "/" + old.name();
      const std::string text = encodeMark(mark);
      marked = ::fsetxattr(fd, kMarkName, text.data(), text.size(), XATTR_CREATE) == 0;
      if (!marked && errno == EEXIST) {  // another save of the file began meanwhile
        old.remove();
        release();
        errno = EBUSY;
        return false;
      }
      if (marked && ::fsync(fd) != 0) {
        const int err = errno;
        (void)::fremovexattr(fd, kMarkName);
        old.remove();
        release();
        errno = err;
        return false;
      }
    }
    // A folder that takes no new file, or a file system without marks:
    // nobody could find a copy after a kill, so none is left there; the old
    // bytes are kept by this process alone, to undo a failure.
    if (!marked) {
      old.remove();
      kept.open(dirFd);
      std::string buf;
      for (std::uint64_t at = 0; at < oldSize; at += kBlock) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, oldSize - at));
        if (!readAt(fd, at, n, buf) || !kept.append(buf)) {
          const int err = errno;
          release();
          errno = err;
          return false;
        }
      }
    }
  }
  // The new content, block by block, each announced in the mark first.
  std::uint64_t chain = 0;
  std::string buf;
  bool ok = true;
  for (std::uint64_t at = 0; ok && at < newSize; at += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, newSize - at));
    std::string_view piece;
    ok = from.read(at, n, buf, piece);
    if (ok && marked) {
      mark.chain = chain;
      mark.pages = pageDigests(piece);
      mark.done = at;
      mark.written = at + n;
      const std::string text = encodeMark(mark);
      ok = ::fsetxattr(fd, kMarkName, text.data(), text.size(), XATTR_REPLACE) == 0;
      for (std::uint64_t d : mark.pages) chain = chainPage(chain, d);
    }
    if (ok) ok = pwriteAll(fd, piece.data(), piece.size(), at);
  }
  if (ok && newSize < oldSize) ok = ::ftruncate(fd, static_cast<off_t>(newSize)) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (ok) {
    if (marked && (::fremovexattr(fd, kMarkName) != 0 || ::fsync(fd) != 0)) {
      old.close();  // the copy stays named: the mark still points to it
      return true;
    }
    old.remove();
    return true;
  }
  const int err = errno;
  bool back;
  if (oldSize == 0) {
    back = ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
  } else if (marked) {
    back = old.putBack(fd);
  } else {
    back = true;
    for (std::uint64_t at = 0; back && at < oldSize; at += kBlock) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, oldSize - at));
      buf.resize(n);
      back = kept.read(at, buf.data(), n) && pwriteAll(fd, buf.data(), n, at);
    }
    back = back && ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && ::fsync(fd) == 0;
  }
  if (back && marked && ::fremovexattr(fd, kMarkName) == 0 && ::fsync(fd) == 0) {
    old.remove();
  } else {
    old.close();  // else mark and copy stay, for the next reader to be told
  }
  errno = err;
  return false;
}

// Where a dangling symbolic link points: the file a save through it
// creates. Empty with errno set when that cannot be told.
std::string danglingTarget(const std::string& link) {
  std::string at = link;
  for (int hop = 0; hop < 40; ++hop) {
    std::string dest(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), dest.data(), dest.size());
    if (n < 0) return {};
    dest.resize(static_cast<std::size_t>(n));
    if (dest.empty()) {
      errno = ENOENT;
      return {};
    }
    if (dest[0] != '/') {
      const std::string parent = parentFolder(at);
      dest = (parent.empty() ? std::string(at.rfind('/', 0) == 0 ? "" : ".") : parent) + "/" + dest;
    }
    struct stat st;
    if (::lstat(dest.c_str(), &st) != 0) return errno == ENOENT ? dest : std::string();
    if (!S_ISLNK(st.st_mode)) {
      errno = EEXIST;  // it exists after all: the link was changed meanwhile
      return {};
    }
    at = dest;
  }
  errno = ELOOP;
  return {};
}

}  // namespace

bool checkNoInterruptedSave(int fd) {
  SaveMark m;
  Fd copy;
  if (lookAtMark(fd, m, copy) == Interrupted::No) return true;
  return refuseInterrupted(m.copy);
}

const std::string& interruptedSaveCopy() { return lastInterruptedCopy; }

std::string interruptedSaveCause() {
  return "une sauvegarde a été interrompue ; l'ancien contenu est dans " + lastInterruptedCopy;
}

// One replacement in progress. Invariant: fd >= 0 from a successful open
// until commit or abort. The target's folder is opened once, when the save
// begins, and every later step names files relative to it, so that a
// folder swapped for a link meanwhile sends nothing elsewhere. How the
// bytes land is one of three ways: through a temporary file `temp` of that
// folder renamed over `name` at commit; in place in a regular file, whole
// at commit, whose bytes wait in `pending` until then (fd is then the
// target itself, opened once when the save begins, so that a name changed
// meanwhile cannot send the bytes elsewhere); or straight into a special
// file (FIFO, device), which takes no truncation and no flush.
struct FileReplacer::Impl {
  enum class Way { Temporary, InPlace, Special };

  int fd = -1;
  Fd dir;
  bool open_ = false;
  bool prepared = false;
  Way way = Way::Temporary;
  std::string name;  // the target's name in `dir`
  std::string temp;  // the temporary file's name in `dir`
  // In place: the target could be opened for reading too (its old bytes
  // can be kept aside).
  bool readable = true;
  SideStore pending;
  int error = 0;  // see FileReplacer::error

  ~Impl() {
    if (open_) abort();
  }

  bool open(const std::string& path, const ReplaceOptions& opt) {
    if (path.find('\0') != std::string::npos) return false;
    std::string target = path;
    struct stat st;
    const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    bool dangling = false;
    if (link && opt.followLink) {
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      } else {
        // A broken link: the file it names is created, whole at commit.
        target = danglingTarget(path);
        if (target.empty()) return false;
        dangling = true;
      }
    }
    if (!openFolder(target)) return false;
    bool present = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT) return false;
    if (present && S_ISLNK(st.st_mode)) {
      if (link && !opt.followLink) {
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return false;
        present = false;
      } else {
        errno = ESTALE;  // a link put in its place since the path was looked at
        return false;
      }
    }
    if (dangling && present) {
      errno = EEXIST;
      return false;
    }
    if (!present) return openTemporary(opt.newMode);
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      if (!opt.writeSpecialFiles) return false;
      fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      way = Way::Special;
      return opened(fd >= 0);
    }
    const bool renameChangesFile = st.st_nlink != 1 || st.st_uid != ::geteuid();
    if (renameChangesFile && opt.inPlaceWhenRenameChangesFile) return openInPlace(st);
    if (!openTemporary(0600)) {
      const bool folderLocked = errno != 0;
      return folderLocked && opt.inPlaceWhenFolderLocked && openInPlace(st);
    }
    // The old file's group, then its permission bits (a change of group
    // may clear the set-group bit).
    struct stat now;
    bool ok = ::fstat(fd, &now) == 0;
    if (ok && now.st_gid != st.st_gid && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
      if (opt.inPlaceWhenRenameChangesFile) {
        abort();
        return openInPlace(st);
      }
    }
    if (ok) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    if (!ok) abort();
    return ok;
  }

  bool write(std::string_view data) {
    KB_ASSERT(open_ && !prepared && fd >= 0);  // open: the descriptor is there until commit or abort
    if (way == Way::InPlace) return pending.append(data);
    return writeAll(fd, data);
  }

  bool prepare() {
    if (prepared) return true;
    prepared = true;
    if (way == Way::InPlace) return true;  // the target is only touched at commit
    bool ok = way == Way::Special || ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    fd = -1;
    return ok;
  }

  bool commit() {
    bool ok = prepare();
    if (way == Way::Temporary) {
      if (ok) ok = ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
      if (!ok) {
        const int err = errno;
        ::unlinkat(dir.get(), temp.c_str(), 0);
        errno = err;
      }
    } else if (way == Way::InPlace && ok) {
      ok = commitInPlace({.bytes = {}, .store = &pending});
    }
    finish();
    return ok;
  }

  // The whole content of replaceFile: in place, written straight from the
  // caller's buffer.
  bool commitWhole(std::string_view bytes) {
    bool ok;
    if (way == Way::InPlace) {
      ok = commitInPlace({.bytes = bytes});
      finish();
      return ok;
    }
    if (!writeAll(fd, bytes)) {
      const int err = errno;
      abort();
      errno = err;
      return false;
    }
    return commit();
  }

  // The old content stays, the folder as it was.
  void abort() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (way == Way::Temporary && !temp.empty()) ::unlinkat(dir.get(), temp.c_str(), 0);
    finish();
  }

 private:
  bool opened(bool ok) {
    KB_ASSERT(!ok || fd >= 0);
    open_ = ok;
    prepared = false;
    return ok;
  }

  void finish() {
    open_ = false;
    temp.clear();
    pending.reset();
    if (way == Way::InPlace && fd >= 0) ::close(fd);
    if (way == Way::InPlace) fd = -1;
    dir.reset();
  }

  // Opens the folder of `target` and keeps the target's name in it.
  bool openFolder(const std::string& target) {
    name = lastComponent(target);
    if (name.empty() || name == "." || name == "..") {
      errno = EISDIR;
      return false;
    }
    dir.reset(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0;
  }

  // A fresh file beside the target; errno holds why not (0 when every
  // name tried was taken).
  bool openTemporary(unsigned mode) {
    removeStaleTemporaries(dir.get(), name);
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::uint64_t r;
      if (!randomNumber(r)) return false;
      temp = "." + name + ".kbtmp" + std::to_string(::getpid()) + "-" + std::to_string(r);
      fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        way = Way::Temporary;
        return opened(true);
      }
      if (errno != EEXIST) {
        temp.clear();
        return false;
      }
    }
    temp.clear();
    errno = 0;
    return false;
  }

  // The target, described by st, is opened now, once, without following a
  // link its name may have become since: every later step goes through
  // this descriptor. The caller learns at once when it is not writable.
  // The new bytes wait aside, in the folder, else in the system's
  // temporary folder.
  bool openInPlace(const struct stat& st) {
    way = Way::InPlace;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    readable = true;
    fd = ::openat(dir.get(), name.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES) {
      readable = false;
      fd = ::openat(dir.get(), name.c_str(), O_WRONLY | flags);
    }
    if (fd < 0) {
      if (errno == ELOOP) errno = ESTALE;  // a link put in its place since
      return false;
    }
    struct stat now;
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      ::close(fd);
      fd = -1;
      errno = ESTALE;
      return false;
    }
    removeStaleTemporaries(dir.get(), name);
    pending.open(dir.get());
    return opened(true);
  }

  // Before the first byte is overwritten the name must still hold the
  // file opened at the start: a file swapped for a link or another file
  // meanwhile is left alone, and so is the one it now names.
  bool commitInPlace(const NewContent& from) {
    struct stat mine, now;
    if (::fstat(fd, &mine) != 0) return false;
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != mine.st_dev ||
        now.st_ino != mine.st_ino) {
      errno = ESTALE;
      return false;
    }
    const bool ok = overwriteWhole(fd, readable, from, dir.get(), name, mine);
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    errno = ok ? 0 : err;
    return ok && closed;
  }
};

FileReplacer::FileReplacer() : impl_(std::make_unique<Impl>()) {}
FileReplacer::~FileReplacer() = default;  // Impl aborts what was not committed

bool FileReplacer::open(const std::string& path, const ReplaceOptions& options) {
  if (impl_->open_) impl_->abort();
  errno = 0;
  const bool ok = impl_->open(path, options);
  if (!ok) {
    const int err = errno;
    impl_->dir.reset();
    errno = err;
  }
  impl_->error = ok ? 0 : errno;
  return ok;
}

bool FileReplacer::write(std::string_view data) {
  if (!impl_->open_ || impl_->prepared) return false;
  if (impl_->write(data)) return true;
  impl_->error = errno;  // before abort's calls
  impl_->abort();
  return false;
}

bool FileReplacer::prepare() {
  if (!impl_->open_) return false;
  errno = 0;
  if (impl_->prepare()) return true;
  impl_->error = errno;
  impl_->abort();
  return false;
}

bool FileReplacer::commit() {
  if (!impl_->open_) return false;
  errno = 0;
  const bool ok = impl_->commit();
  if (!ok) impl_->error = errno;
  return ok;
}

int FileReplacer::error() const { return impl_->error; }

bool replaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
  FileReplacer out;
  if (!out.open(path, options)) return false;
  errno = 0;
  const bool ok = out.impl_->commitWhole(bytes);
  if (!ok) out.impl_->error = errno;
  return ok;
}

}  // namespace varno
