// Whole-file saves. A save that may rename writes a temporary file beside
// the target and renames it over it. A save in place (a file with other
// links or another owner, a folder that takes no new file) keeps this
// protocol, each step flushed before the next:
//
//   1. lock the file (flock, exclusive), waiting at most savePatience();
//   2. unless a killed save already marked it: copy its old bytes aside,
//      beside it, then mark it (user.kbvarno.sauvegarde = "2 " + the
//      copy's name);
//   3. write the new bytes from offset 0, cut the file to their length;
//   4. take the mark off, then remove the copy step 2 made (through its
//      own descriptor's identity).
//
// A failure in 3 puts the copy back and goes on to 4. A kill anywhere
// leaves the old content, the new one, or the mark, and a marked file is
// refused to every reader until a save writes it whole. The mark is only
// a flag: nothing reads, opens, locks or removes what it names, so a
// forged mark can neither leak, delete, block nor revert anything.
#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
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

// The unit in which bytes are moved between files and buffers.
constexpr std::size_t kBlock = 1 << 16;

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

// How long a save waits for another save of the same file, and a reader
// of a marked file for the save that marked it.
std::atomic<int> patienceMs{10000};

// Takes a lock of kind `op` (LOCK_SH, LOCK_EX) on the open file, waiting
// at most savePatience() for whoever holds one; false with errno EBUSY.
bool lockWithinPatience(int fd, int op) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs.load());
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      errno = EBUSY;
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

// The mark of an in-place save under way: an extended attribute of the
// file itself, so that every name of the file carries it and a new file
// never does. Its text is "2 ", the device and inode of the folder the
// save went through, and the name of the aside copy in that folder: only
// ever shown to the user, never opened. Marks of the earlier format ("1 ",
// ten numbers, the copy's absolute path) still refuse a read, and name the
// copy by its last component.
constexpr const char* kMarkName = "user.kbvarno.sauvegarde";

// Whether `name` could be an aside copy's: one component, hidden (a
// leading "."), ending in ".kbaside".
bool copyNameLooksRight(std::string_view name) {
  constexpr std::string_view suffix = ".kbaside";
  return name.size() > suffix.size() + 1 && name.size() <= NAME_MAX && name[0] == '.' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

enum class Mark {
  None,     // no mark: the file holds what its last writer wrote
  Ours,     // a save that did not finish: the file's bytes may be torn
  Foreign,  // the attribute holds something of no form of ours: it says nothing
};

// What a mark of ours says: the aside copy's name, and the folder it was
// made in (0, 0 when the mark does not say).
struct MarkText {
  std::uint64_t dirDev = 0, dirIno = 0;
  std::string copy;
};

// The first `count` words of `text` separated by one space, and the rest.
bool splitWords(std::string_view text, int count, std::vector<std::string_view>& words, std::string_view& rest) {
  words.clear();
  for (int i = 0; i < count; ++i) {
    const std::size_t sp = text.find(' ');
    if (sp == std::string_view::npos) return false;
    words.push_back(text.substr(0, sp));
    text.remove_prefix(sp + 1);
  }
  rest = text;
  return true;
}

bool decimal(std::string_view word, std::uint64_t& out) {
  if (word.empty() || word.size() > 20 || word.find_first_not_of("0123456789") != std::string_view::npos) return false;
  errno = 0;
  out = std::strtoull(std::string(word).c_str(), nullptr, 10);
  return errno == 0;
}

// Reads the mark of the file open as fd.
Mark readMark(int fd, MarkText& m) {
  std::string text(256, '\0');
  ssize_t n;
  while ((n = ::fgetxattr(fd, kMarkName, text.data(), text.size())) < 0 && errno == ERANGE && text.size() < 65536)
    text.resize(text.size() * 4);
  if (n < 0) return errno == ENODATA || errno == ENOTSUP || errno == EACCES ? Mark::None : Mark::Foreign;
  text.resize(static_cast<std::size_t>(n));
  std::vector<std::string_view> words;
  std::string_view rest;
  m = MarkText();
  if (text.rfind("2 ", 0) == 0) {
    if (!splitWords(text, 3, words, rest) || !decimal(words[1], m.dirDev) || !decimal(words[2], m.dirIno))
      return Mark::Foreign;
    m.copy = std::string(rest);
  } else if (text.rfind("1 ", 0) == 0) {
    if (!splitWords(text, 11, words, rest) || rest.empty() || rest[0] != '/') return Mark::Foreign;
    m.copy = lastComponent(rest);
  } else {
    return Mark::Foreign;
  }
  return copyNameLooksRight(m.copy) ? Mark::Ours : Mark::Foreign;
}

bool writeMark(int fd, int dirFd, const std::string& copy) {
  struct stat folder;
  if (::fstat(dirFd, &folder) != 0) return false;
  const std::string text = "2 " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + " " + copy;
  return ::fsetxattr(fd, kMarkName, text.data(), text.size(), 0) == 0;
}

bool removeMark(int fd) { return ::fremovexattr(fd, kMarkName) == 0 || errno == ENODATA; }

// Where a reader of the file open as fd is told the old content is: the
// copy's path in the folder it opened the file in, when the save went
// through that folder (wherever it has been moved since); else the copy's
// name alone, which is beside the name the save went through.
std::string copyShownTo(int fd, const MarkText& m) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || path[0] != '/') return m.copy;
  path.resize(static_cast<std::size_t>(n));
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat st;
  if (::stat(folder.empty() ? "/" : folder.c_str(), &st) != 0 || st.st_dev != m.dirDev || st.st_ino != m.dirIno)
    return m.copy;
  return folder + "/" + m.copy;
}

// The old content of an in-place save, offset for offset, in a file of
// the target's own folder named ".<name>.<random>.kbaside" (a name no one
// can take in advance, and a name someone else made is never in the way),
// whole and flushed before it gets its name. The only file this save ever
// removes, through its own descriptor's identity.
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
      bool ok = copyExtents(target, fd_, size, true) && ::fsync(fd_) == 0;
      if (ok && unnamed && !nameNew(name, fd_)) {
        if (errno == ENOENT || errno == EPERM) {  // no /proc to link it through
          close();
          continue;
        }
        ok = false;
      }
      if (ok) ok = ::fstat(fd_, &id_) == 0 && syncFolder(dirFd);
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
  bool putBack(int target) const {
    return copyExtents(fd_, target, static_cast<std::uint64_t>(id_.st_size), false) && ::fsync(target) == 0;
  }

  // The copy is no longer needed: its name goes, once the folder shows it
  // still holds this copy (a name someone put in its place stays).
  void remove() {
    if (fd_ >= 0 && !name_.empty()) {
      struct stat now;
      if (::fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == id_.st_dev &&
          now.st_ino == id_.st_ino && ::unlinkat(dirFd_, name_.c_str(), 0) == 0)
        (void)syncFolder(dirFd_);
    }
    name_.clear();
    close();
  }

  // Keeps the name: the copy stays for its owner.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::string& name() const { return name_; }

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
  struct stat id_ {};
};

std::string folderOf(const std::string& path) {
  std::string folder = parentFolder(path);
  if (folder.empty()) folder = path.rfind('/', 0) == 0 ? "/" : ".";
  return folder;
}

// How the old bytes of an in-place save are kept until its new content is
// on the disk, and how they are put back when a step fails.
class OldBytes {
 public:
  // Keeps the first `size` bytes of the file open as fd, whose name is
  // `name` in the folder open as dirFd: in an aside copy named by the mark
  // the file then carries, flushed; where the folder takes no new file or
  // the file system keeps no marks, in this process. False with errno set
  // (no room for the copy, an I/O error), nothing left.
  bool keep(int fd, int dirFd, const std::string& name, std::uint64_t size) {
    if (copy_.make(dirFd, name, fd, size)) {
      if (writeMark(fd, dirFd, copy_.name()) && ::fsync(fd) == 0) {
        marked_ = true;
        return true;
      }
      const int err = errno;
      (void)removeMark(fd);
      copy_.remove();
      if (err != ENOTSUP && err != EPERM) {
        errno = err;
        return false;
      }
    } else if (errno != EACCES && errno != EPERM && errno != EROFS) {
      return false;
    }
    // Nobody could find a copy after a kill, so none is left: the old
    // bytes are kept by this process alone, to undo a failure.
    inProcess_.open(dirFd);
    std::string buf;
    for (std::uint64_t at = 0; at < size; at += kBlock) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - at));
      buf.resize(n);
      if (!preadAll(fd, buf.data(), n, at) || !inProcess_.append(buf)) return false;
    }
    inProcessSize_ = size;
    return true;
  }

  // Whether this save marked the file.
  bool marked() const { return marked_; }

  // Puts the kept bytes back over the file, cut to their length, flushed.
  bool putBack(int fd) {
    if (marked_) return copy_.putBack(fd);
    std::string buf;
    for (std::uint64_t at = 0; at < inProcessSize_; at += kBlock) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, inProcessSize_ - at));
      buf.resize(n);
      if (!inProcess_.read(at, buf.data(), n) || !pwriteAll(fd, buf.data(), n, at)) return false;
    }
    return ::ftruncate(fd, static_cast<off_t>(inProcessSize_)) == 0 && ::fsync(fd) == 0;
  }

  // The file holds a whole content again and carries no mark: the copy goes.
  void drop() { copy_.remove(); }
  // The file is still marked: the copy stays, for the user.
  void leave() { copy_.close(); }

 private:
  AsideCopy copy_;
  SideStore inProcess_;
  std::uint64_t inProcessSize_ = 0;
  bool marked_ = false;
};

// Overwrites the regular file open as fd (its name `name` in the folder
// open as dirFd) with `from`, whole or not at all, and leaves it exactly
// `from` long; the steps are those at the top of this file. The file's
// size is read once its lock is held. False with errno set, and then the
// old content in place, or the file still marked.
bool overwriteWhole(int fd, bool readable, const NewContent& from, int dirFd, const std::string& name) {
  if (!lockWithinPatience(fd, LOCK_EX)) return false;  // released when the caller closes fd
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const std::uint64_t oldSize = static_cast<std::uint64_t>(st.st_size), newSize = from.size();
  MarkText earlierMark;
  const Mark earlier = readable ? readMark(fd, earlierMark) : Mark::None;
  // Without the right to read the file its old bytes cannot be kept: only
  // an empty file may then be written.
  if (!readable && oldSize > 0) {
    errno = EACCES;
    return false;
  }
  // Blocks reserved past the end and not used go again when the file is
  // cut to the length it has.
  auto release = [&](int err) {
    if (newSize > oldSize) (void)::ftruncate(fd, static_cast<off_t>(oldSize));
    errno = err;
    return false;
  };
  if (newSize > oldSize && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
    return release(errno);
  // A file a killed save left marked holds torn bytes, not worth a copy:
  // its mark stays on until the new content is whole.
  OldBytes old;
  if (earlier == Mark::Foreign) (void)removeMark(fd);
  if (earlier != Mark::Ours && !old.keep(fd, dirFd, name, oldSize)) return release(errno);
  const bool marked = earlier == Mark::Ours || old.marked();
  std::string buf;
  bool ok = true;
  for (std::uint64_t at = 0; ok && at < newSize; at += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, newSize - at));
    std::string_view piece;
    ok = from.read(at, n, buf, piece) && pwriteAll(fd, piece.data(), piece.size(), at);
  }
  if (ok) ok = ::ftruncate(fd, static_cast<off_t>(newSize)) == 0 && ::fsync(fd) == 0;
  if (ok) {
    if (marked && (!removeMark(fd) || ::fsync(fd) != 0)) {
      old.leave();  // the mark still names the copy
    } else {
      old.drop();
    }
    return true;
  }
  const int err = errno;
  if (earlier != Mark::Ours && old.putBack(fd) && (!marked || (removeMark(fd) && ::fsync(fd) == 0))) {
    old.drop();
  } else {
    old.leave();  // the file stays marked, for the next reader to be told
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
  MarkText m;
  if (readMark(fd, m) != Mark::Ours) return true;
  // A save under way holds the file's lock until it has taken its mark
  // off: once the lock is free, a mark still there is a killed save's.
  if (lockWithinPatience(fd, LOCK_SH)) {
    (void)::flock(fd, LOCK_UN);
    if (readMark(fd, m) != Mark::Ours) return true;
  }
  lastInterruptedCopy = copyShownTo(fd, m);
  errno = kSaveInterrupted;
  return false;
}

const std::string& interruptedSaveCopy() { return lastInterruptedCopy; }

std::string interruptedSaveCause() {
  return "une sauvegarde a été interrompue ; l'ancien contenu est dans " + lastInterruptedCopy;
}

int savePatience() { return patienceMs.load(); }
void setSavePatience(int milliseconds) { patienceMs.store(std::max(0, milliseconds)); }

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
        dropTemporary();  // the folder stays open for the in-place road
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
    dropTemporary();
    finish();
  }

 private:
  bool opened(bool ok) {
    KB_ASSERT(!ok || fd >= 0);
    open_ = ok;
    prepared = false;
    return ok;
  }

  // The temporary file and its descriptor go; the folder stays open.
  void dropTemporary() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (way == Way::Temporary && !temp.empty()) ::unlinkat(dir.get(), temp.c_str(), 0);
    temp.clear();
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
    const bool ok = overwriteWhole(fd, readable, from, dir.get(), name);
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
