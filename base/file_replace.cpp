#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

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

// Removes the temporary files of earlier saves of `target` whose process
// is gone (killed before it could rename or remove them): ".<name>.kbtmp"
// followed by a process id, "-" and a counter. A file of a live process,
// or of another name, is left alone.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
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
    ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// The system's folder for temporary files.
std::string systemTempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// A new file in `folder` that has no name (an unnamed O_TMPFILE, or a
// name removed at once), so that nothing is left behind whatever happens;
// -1 with errno set when the folder takes none.
int openUnnamed(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || errno == ENOENT || errno == ENOTDIR || errno == EACCES) return fd;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = (folder == "/" ? std::string() : folder) + "/.kbside" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++);
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlink(name.c_str());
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

// Bytes kept aside during an in-place save: the new content as it arrives,
// or the old content while it is overwritten. They go to an unnamed file of
// the first folder that takes one, else to memory.
class SideStore {
 public:
  SideStore() = default;
  SideStore(const SideStore&) = delete;
  SideStore& operator=(const SideStore&) = delete;
  ~SideStore() { reset(); }

  void open(std::initializer_list<std::string> folders) {
    reset();
    for (const std::string& f : folders)
      if ((fd_ = openUnnamed(f)) >= 0) return;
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
};

constexpr std::size_t kBlock = 1 << 16;

// Copies every byte of `from` into fd from offset 0.
bool writeContent(int fd, const NewContent& from) {
  if (!from.store) return pwriteAll(fd, from.bytes.data(), from.bytes.size(), 0);
  std::string buf(kBlock, '\0');
  for (std::uint64_t at = 0; at < from.store->size(); at += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, from.store->size() - at));
    if (!from.store->read(at, buf.data(), n) || !pwriteAll(fd, buf.data(), n, at)) return false;
  }
  return true;
}

// A path inside `folder`.
std::string inFolder(const std::string& folder, const std::string& name) {
  return (folder == "/" ? std::string() : folder) + "/" + name;
}

std::string folderOf(const std::string& path) {
  std::string folder = parentFolder(path);
  if (folder.empty()) folder = path.rfind('/', 0) == 0 ? "/" : ".";
  return folder;
}

// Flushes a folder's entries (a new or removed name) to the disk.
bool syncFolder(const std::string& folder) {
  const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  const bool ok = ::fsync(d) == 0 || errno == EINVAL;  // a folder that takes no flush has nothing to flush
  ::close(d);
  return ok;
}

// The old content of a file being overwritten in place lives, until the
// new content is on the disk, in an aside file: ".<name>.kbaside" beside
// the file, else ".kbvarno-<device>-<inode>.kbaside" in the system's
// temporary folder. Both names follow from the file alone, so that the
// next program that reads or saves it finds the copy a killed save left.
// The copy starts with one line naming the file it belongs to (device,
// inode) and the length of the old content; the saver holds an exclusive
// flock on it while it runs, which a dead process no longer holds.
constexpr std::string_view kAsideMagic = "kbvarno-aside 1 ";

std::string besideAsideBase(const std::string& target) { return lastComponent(target); }
std::string tempAsideBase(const struct stat& st) {
  return "kbvarno-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}
std::string asideName(const std::string& folder, const std::string& base) {
  return inFolder(folder, "." + base + ".kbaside");
}

// Copies n bytes of `from` at `fromAt` to `to` at `toAt`.
bool copyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t n) {
  std::string buf(kBlock, '\0');
  for (std::uint64_t done = 0; done < n; done += kBlock) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - done));
    if (!preadAll(from, buf.data(), k, fromAt + done) || !pwriteAll(to, buf.data(), k, toAt + done)) return false;
  }
  return true;
}

// The header of an aside copy open as fd: false when the file is none of
// ours (no header); `complete` tells whether the old content is all there.
struct AsideHeader {
  std::uint64_t dev = 0, ino = 0, size = 0, length = 0;
};
bool readAsideHeader(int fd, std::uint64_t fileSize, AsideHeader& h, bool& complete) {
  char buf[128];
  ssize_t n;
  do n = ::pread(fd, buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  std::string_view head(buf, static_cast<std::size_t>(n));
  const std::size_t eol = head.find('\n');
  if (head.substr(0, kAsideMagic.size()) != kAsideMagic || eol == std::string_view::npos) return false;
  unsigned long long dev, ino, size;
  char end;
  const std::string line(head.substr(kAsideMagic.size(), eol - kAsideMagic.size()));
  if (std::sscanf(line.c_str(), "%llu %llu %llu%c", &dev, &ino, &size, &end) != 3) return false;
  h = {dev, ino, size, eol + 1};
  complete = fileSize == h.length + h.size;
  return true;
}

// One aside copy made by this process.
class AsideCopy {
 public:
  AsideCopy() = default;
  AsideCopy(const AsideCopy&) = delete;
  AsideCopy& operator=(const AsideCopy&) = delete;
  ~AsideCopy() { close(); }

  // Copies the first `size` bytes of the target open as fd (described by
  // st) under the aside name of `base` in `folder`: written, flushed, named
  // and the name flushed before it returns, so that the target may then be
  // overwritten. False with errno set and nothing left; EBUSY when another
  // save of the same file holds the name.
  bool make(int target, const struct stat& st, std::uint64_t size, const std::string& folder, const std::string& base) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      temp = inFolder(folder, "." + base + ".kbtmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      fd_ = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) return false;
    }
    if (fd_ < 0) {
      errno = EEXIST;
      return false;
    }
    const std::string header = std::string(kAsideMagic) + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                               " " + std::to_string(size) + "\n";
    const std::string name = asideName(folder, base);
    bool ok = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 && pwriteAll(fd_, header.data(), header.size(), 0) &&
              copyRange(target, 0, fd_, header.size(), size) && ::fsync(fd_) == 0;
    if (ok) {
      // The name appears only with the whole copy behind it, and never
      // over another save's copy.
      ok = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {
        ok = ::link(temp.c_str(), name.c_str()) == 0;
        if (ok) ::unlink(temp.c_str());
      }
      if (ok) {
        temp.clear();
      } else if (errno == EEXIST) {
        errno = EBUSY;
      }
    }
    if (ok) {
      name_ = name;
      folder_ = folder;
      headerLength_ = header.size();
      size_ = size;
      ok = syncFolder(folder);
      if (!ok) {
        const int err = errno;
        remove();
        errno = err;
        return false;
      }
      return true;
    }
    const int err = errno;
    if (!temp.empty()) ::unlink(temp.c_str());
    close();
    errno = err;
    return false;
  }

  // Writes the old content back over the target and cuts it to its old
  // length, flushed.
  bool putBack(int target) const {
    return copyRange(fd_, headerLength_, target, 0, size_) && ::ftruncate(target, static_cast<off_t>(size_)) == 0 &&
           ::fsync(target) == 0;
  }

  // The copy is no longer needed: its name goes. A name that cannot be
  // removed is emptied instead, so that nobody puts its old content back
  // over the new.
  void remove() {
    if (fd_ < 0) return;
    if (::unlink(name_.c_str()) == 0) {
      (void)syncFolder(folder_);
    } else if (::ftruncate(fd_, 0) == 0) {
      (void)::fsync(fd_);
    }
    close();
  }

  // Lets the lock go and keeps the name: the next program puts the old
  // content back.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string name_, folder_;
  std::uint64_t headerLength_ = 0, size_ = 0;
};

// Puts back the old content of the file `real` (described by st) from the
// aside copy `name` when the save that made it is dead. Only a copy made by
// this user or by root is trusted; a copy another save still holds, or one
// that names another file or is none of ours, is left alone.
void putBackFrom(const std::string& name, const std::string& real, const struct stat& st) {
  const int a = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (a < 0) return;
  struct stat as, now;
  AsideHeader h;
  bool complete = false;
  const bool ours = ::fstat(a, &as) == 0 && S_ISREG(as.st_mode) && (as.st_uid == ::geteuid() || as.st_uid == 0) &&
                    ::flock(a, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.c_str(), &now) == 0 && now.st_dev == as.st_dev &&
                    now.st_ino == as.st_ino;
  if (!ours) {
    ::close(a);
    return;
  }
  const bool headed = readAsideHeader(a, static_cast<std::uint64_t>(as.st_size), h, complete);
  bool drop = as.st_size == 0 || (headed && !complete);  // emptied, or killed before it was named
  if (headed && complete) {
    if (h.dev != static_cast<std::uint64_t>(st.st_dev) || h.ino != static_cast<std::uint64_t>(st.st_ino)) {
      drop = true;  // the file it belonged to is no longer at this path
    } else {
      const int t = ::open(real.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      struct stat ts;
      if (t >= 0 && ::fstat(t, &ts) == 0 && ts.st_dev == st.st_dev && ts.st_ino == st.st_ino) {
        drop =
            copyRange(a, h.length, t, 0, h.size) && ::ftruncate(t, static_cast<off_t>(h.size)) == 0 && ::fsync(t) == 0;
      }
      if (t >= 0) ::close(t);
    }
  }
  if (drop && ::unlink(name.c_str()) == 0) (void)syncFolder(folderOf(name));
  ::close(a);
}

// Overwrites the regular file open as fd (read and write; st its state
// when the save began, `target` its path) with `from`, whole or not at
// all. The new length is reserved first without changing the file, so
// that a full disk shows before any old byte changes; the old bytes go to
// a named aside copy, flushed before the first byte is overwritten and
// removed once the new content is flushed. A later step that fails writes
// them back; a kill leaves them for the next program to put back. False
// with errno set, the old content then in place.
bool overwriteWhole(int fd, bool readable, const NewContent& from, const std::string& target, const struct stat& st) {
  const std::uint64_t oldSize = static_cast<std::uint64_t>(st.st_size), newSize = from.size();
  // Without the right to read the file its old bytes cannot be kept: only
  // an empty file may then be written.
  if (!readable && oldSize > 0) {
    errno = EACCES;
    return false;
  }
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
  if (oldSize > 0) {
    // Beside the file first: its own disk has room for its old content
    // more often than a small temporary folder does.
    if (!old.make(fd, st, oldSize, folderOf(target), besideAsideBase(target))) {
      int err = errno;
      if (err != EBUSY) removeStaleTemporaries(systemTempFolder(), tempAsideBase(st));
      if (err == EBUSY || !old.make(fd, st, oldSize, systemTempFolder(), tempAsideBase(st))) {
        // The reason of the folder beside the file, unless it only takes
        // no new file.
        if (err == EACCES || err == EPERM || err == EROFS) err = errno;
        release();
        errno = err;
        return false;
      }
    }
  }
  bool ok = writeContent(fd, from);
  if (ok && newSize < oldSize) ok = ::ftruncate(fd, static_cast<off_t>(newSize)) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (ok) {
    old.remove();
    return true;
  }
  const int err = errno;
  if (oldSize == 0) {
    if (::ftruncate(fd, 0) == 0) (void)::fsync(fd);
  } else if (old.putBack(fd)) {
    old.remove();
  }  // else the aside copy keeps its name for the next program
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
    if (dest[0] != '/') dest = inFolder(folderOf(at), dest);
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

void recoverInterruptedSave(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return;
  const std::string real = resolved;
  std::free(resolved);
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int saved = errno;
  putBackFrom(asideName(folderOf(real), besideAsideBase(real)), real, st);
  putBackFrom(asideName(systemTempFolder(), tempAsideBase(st)), real, st);
  errno = saved;
}

// One replacement in progress. Invariant: fd >= 0 from a successful open
// until commit or abort. How the bytes land is one of three ways: through
// a temporary file `temp` renamed over `target` at commit; in place in a
// regular file, whole at commit, whose bytes wait in `pending` until then
// (fd is then the target itself, opened once when the save begins, so
// that a name changed meanwhile cannot send the bytes elsewhere); or
// straight into a special file (FIFO, device), which takes no truncation
// and no flush.
struct FileReplacer::Impl {
  enum class Way { Temporary, InPlace, Special };

  int fd = -1;
  bool open_ = false;
  bool prepared = false;
  Way way = Way::Temporary;
  std::string target;
  std::string temp;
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
    recoverInterruptedSave(path);
    target = path;
    struct stat st;
    bool present = ::lstat(path.c_str(), &st) == 0;
    if (present && S_ISLNK(st.st_mode)) {
      if (!opt.followLink) {
        if (::unlink(path.c_str()) != 0) return false;
        present = false;
      } else if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
        present = ::lstat(target.c_str(), &st) == 0;
      } else {
        // A broken link: the file it names is created, whole at commit.
        target = danglingTarget(path);
        if (target.empty()) return false;
        return openTemporary(opt.newMode);
      }
    }
    if (!present) return openTemporary(opt.newMode);
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      if (!opt.writeSpecialFiles) return false;
      fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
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
      if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
      if (!ok) {
        const int err = errno;
        ::unlink(temp.c_str());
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
    if (way == Way::Temporary && !temp.empty()) ::unlink(temp.c_str());
    finish();
  }

 private:
  bool opened(bool ok) {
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
  }

  // A fresh file beside the target; errno holds why not (0 when every
  // name tried was taken).
  bool openTemporary(unsigned mode) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    removeStaleTemporaries(folder, lastComponent(target));
    for (int attempt = 0; attempt < 16; ++attempt) {
      temp = inFolder(folder, "." + lastComponent(target) + ".kbtmp" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter++));
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
    fd = ::open(target.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES) {
      readable = false;
      fd = ::open(target.c_str(), O_WRONLY | flags);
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
    removeStaleTemporaries(folderOf(target), lastComponent(target));
    pending.open({folderOf(target), systemTempFolder()});
    return opened(true);
  }

  // Before the first byte is overwritten the path must still name the
  // file opened at the start: a file swapped for a link or another file
  // meanwhile is left alone, and so is the one it now names.
  bool commitInPlace(const NewContent& from) {
    struct stat mine, now;
    if (::fstat(fd, &mine) != 0) return false;
    if (::lstat(target.c_str(), &now) != 0 || now.st_dev != mine.st_dev || now.st_ino != mine.st_ino) {
      errno = ESTALE;
      return false;
    }
    const bool ok = overwriteWhole(fd, readable, from, target, mine);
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
