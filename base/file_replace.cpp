// Whole-file saves. A save that may rename writes a temporary file beside
// the target and renames it over it; a file that a rename would change is
// written in place instead (file_replace_in_place.cpp tells how).
#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/file_replace_in_place.h"
#include "base/kb_assert.h"
#include "base/paths.h"
#include "base/save_io.h"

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

using save_io::Fd;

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

std::string folderOf(const std::string& path) {
  std::string folder = parentFolder(path);
  if (folder.empty()) folder = path.rfind('/', 0) == 0 ? "/" : ".";
  return folder;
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

  Fd fd;
  Fd dir;
  bool open_ = false;
  bool prepared = false;
  Way way = Way::Temporary;
  std::string name;  // the target's name in `dir`
  std::string temp;  // the temporary file's name in `dir`
  // In place: the target could be opened for reading too (its old bytes
  // can be kept aside).
  bool readable = true;
  save_io::SideStore pending;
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
      fd.reset(::openat(dir.get(), name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
      way = Way::Special;
      return opened(fd.valid());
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
    bool ok = ::fstat(fd.get(), &now) == 0;
    if (ok && now.st_gid != st.st_gid && ::fchown(fd.get(), uid_t(-1), st.st_gid) != 0) {
      if (opt.inPlaceWhenRenameChangesFile) {
        dropTemporary();  // the folder stays open for the in-place road
        return openInPlace(st);
      }
    }
    if (ok) ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
    if (!ok) abort();
    return ok;
  }

  bool write(std::string_view data) {
    KB_ASSERT(open_ && !prepared && fd.valid());  // open: the descriptor is there until commit or abort
    if (way == Way::InPlace) return pending.append(data);
    return writeAll(fd.get(), data);
  }

  bool prepare() {
    if (prepared) return true;
    prepared = true;
    if (way == Way::InPlace) return true;  // the target is only touched at commit
    bool ok = way == Way::Special || ::fsync(fd.get()) == 0;
    if (!fd.close()) ok = false;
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
    if (!writeAll(fd.get(), bytes)) {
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
    KB_ASSERT(!ok || fd.valid());
    open_ = ok;
    prepared = false;
    return ok;
  }

  // The temporary file and its descriptor go; the folder stays open.
  void dropTemporary() {
    fd.reset();
    if (way == Way::Temporary && !temp.empty()) ::unlinkat(dir.get(), temp.c_str(), 0);
    temp.clear();
  }

  void finish() {
    open_ = false;
    temp.clear();
    pending.reset();
    if (way == Way::InPlace) fd.reset();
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
    const bool made = save_io::withFreshName([&](const std::string& r) {
      temp = "." + name + ".kbtmp" + std::to_string(::getpid()) + "-" + r;
      fd.reset(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      return fd.valid();
    });
    if (made) {
      way = Way::Temporary;
      return opened(true);
    }
    if (errno == EEXIST) errno = 0;
    temp.clear();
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
    fd.reset(::openat(dir.get(), name.c_str(), O_RDWR | flags));
    if (!fd.valid() && errno == EACCES) {
      readable = false;
      fd.reset(::openat(dir.get(), name.c_str(), O_WRONLY | flags));
    }
    if (!fd.valid()) {
      if (errno == ELOOP) errno = ESTALE;  // a link put in its place since
      return false;
    }
    struct stat now;
    if (::fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      fd.reset();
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
  bool commitInPlace(const in_place::NewContent& from) {
    struct stat mine, now;
    if (::fstat(fd.get(), &mine) != 0) return false;
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != mine.st_dev ||
        now.st_ino != mine.st_ino) {
      errno = ESTALE;
      return false;
    }
    const bool ok = in_place::overwriteWhole(fd.get(), readable, from, dir.get(), name);
    const int err = errno;
    const bool closed = fd.close();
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
