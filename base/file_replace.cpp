#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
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

// Overwrites the regular file open as fd (read and write) with `from`,
// whole or not at all: the new length is reserved first, so that a full
// disk shows before any old byte changes, and the old bytes are kept aside
// and written back when a later step fails. False with errno set, the old
// content then in place.
bool overwriteWhole(int fd, bool readable, const NewContent& from, const std::string& folder) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const std::uint64_t oldSize = static_cast<std::uint64_t>(st.st_size), newSize = from.size();
  // Without the right to read the file its old bytes cannot be kept: only
  // an empty file may then be written.
  if (!readable && oldSize > 0) {
    errno = EACCES;
    return false;
  }
  if (newSize > oldSize) {
    const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(newSize));
    if (r != 0 && r != EOPNOTSUPP && r != EINVAL) {
      // The reservation may have grown the file before failing.
      if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
      }
      errno = r;
      return false;
    }
  }
  SideStore old;
  if (oldSize > 0) {
    old.open({systemTempFolder(), folder});
    std::string buf(kBlock, '\0');
    for (std::uint64_t at = 0; at < oldSize; at += kBlock) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, oldSize - at));
      if (!preadAll(fd, buf.data(), n, at) || !old.append(std::string_view(buf.data(), n))) {
        const int err = errno;
        if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
        }
        errno = err;
        return false;
      }
    }
  }
  bool ok = writeContent(fd, from);
  if (ok && newSize < oldSize) ok = ::ftruncate(fd, static_cast<off_t>(newSize)) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (ok) return true;
  const int err = errno;
  // The old bytes go back over blocks the file already had.
  bool restored = oldSize == 0 || writeContent(fd, {.bytes = {}, .store = &old});
  restored = ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && restored;
  if (restored) (void)::fsync(fd);
  errno = err;
  return false;
}

}  // namespace

// One replacement in progress. Invariant: fd >= 0 from a successful open
// until commit or abort, except for an in-place save, whose bytes wait in
// `pending` until commit overwrites the target with them. How the bytes
// land is one of three ways: through a temporary file `temp` renamed over
// `target` at commit; in place in a regular file, whole at commit; or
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
  // In place: the target is created at commit (a broken link names it),
  // with these permission bits.
  bool createTarget = false;
  unsigned createMode = 0;
  SideStore pending;
  int error = 0;  // see FileReplacer::error

  ~Impl() {
    if (open_) abort();
  }

  bool open(const std::string& path, const ReplaceOptions& opt) {
    if (path.find('\0') != std::string::npos) return false;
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
        // A broken link: the file it names is created through it.
        return openInPlace(true, opt.newMode);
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
    if (renameChangesFile && opt.inPlaceWhenRenameChangesFile) return openInPlace(false, 0);
    if (!openTemporary(0600)) {
      const bool folderLocked = errno != 0;
      return folderLocked && opt.inPlaceWhenFolderLocked && openInPlace(false, 0);
    }
    // The old file's group, then its permission bits (a change of group
    // may clear the set-group bit).
    struct stat now;
    bool ok = ::fstat(fd, &now) == 0;
    if (ok && now.st_gid != st.st_gid && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
      if (opt.inPlaceWhenRenameChangesFile) {
        abort();
        return openInPlace(false, 0);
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
  }

  std::string folderOf(const std::string& path) const {
    std::string folder = parentFolder(path);
    if (folder.empty()) folder = path.rfind('/', 0) == 0 ? "/" : ".";
    return folder;
  }

  // A fresh file beside the target; errno holds why not (0 when every
  // name tried was taken).
  bool openTemporary(unsigned mode) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    removeStaleTemporaries(folder, lastComponent(target));
    for (int attempt = 0; attempt < 16; ++attempt) {
      temp = (folder == "/" ? std::string() : folder) + "/." + lastComponent(target) + ".kbtmp" +
             std::to_string(::getpid()) + "-" + std::to_string(counter++);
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

  // The target must be writable now (the caller learns at once when it is
  // not); the new bytes wait aside, in the folder, else in the system's
  // temporary folder.
  bool openInPlace(bool create, unsigned mode) {
    way = Way::InPlace;
    createTarget = create;
    createMode = mode;
    if (!create && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    pending.open({folderOf(target), systemTempFolder()});
    return opened(true);
  }

  bool commitInPlace(const NewContent& from) {
    const int flags = O_CLOEXEC | (createTarget ? O_CREAT : 0);
    bool readable = true;
    int t = ::open(target.c_str(), O_RDWR | flags, createMode);
    if (t < 0 && errno == EACCES && !createTarget) {
      readable = false;
      t = ::open(target.c_str(), O_WRONLY | flags, createMode);
    }
    if (t < 0) return false;
    // A file created through a broken link goes again when the save fails:
    // there was nothing before it.
    std::string created;
    if (createTarget) {
      if (char* real = ::realpath(target.c_str(), nullptr)) {
        created = real;
        std::free(real);
      }
    }
    bool ok = overwriteWhole(t, readable, from, folderOf(created.empty() ? target : created));
    const int err = errno;
    if (::close(t) != 0 && ok) ok = false;
    if (!ok && !created.empty()) ::unlink(created.c_str());
    errno = ok ? 0 : err;
    return ok;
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
