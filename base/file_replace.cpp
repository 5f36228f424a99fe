// Whole-file saves. A save that may rename writes a temporary file beside
// the target and renames it over it; a file that a rename would change is
// written in place instead (file_replace_in_place.cpp tells how).
#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

// Whether a symbolic link met while a save resolves its path may be
// followed: a link sends the save wherever its owner chose, so that only
// links of the saver itself or of root are followed, and any link in a
// folder that the saver owns and nobody else may write (whoever made it,
// the folder is the saver's to arrange). Another user's link in a folder
// that user may write (their home, a shared folder, /tmp) could otherwise
// have a root job write through it into a file the user may not.
bool trustedLink(const struct stat& link, int folderFd) {
  const uid_t me = ::geteuid();
  if (link.st_uid == me || link.st_uid == 0) return true;
  struct stat folder;
  return ::fstat(folderFd, &folder) == 0 && folder.st_uid == me && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The components of a path, without empty ones and ".".
std::deque<std::string> pathComponents(std::string_view path) {
  std::deque<std::string> out;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view c = path.substr(0, slash);
    if (!c.empty() && c != ".") out.emplace_back(c);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool readLinkAt(int dirFd, const std::string& name, std::string& target) {
  target.assign(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
  if (n < 0) return false;
  target.resize(static_cast<std::size_t>(n));
  if (!target.empty()) return true;
  errno = ENOENT;
  return false;
}

bool onProcFs(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The descriptor of this process that the link `name` of the procfs folder
// `dirFd` stands for (/proc/self/fd/N, where /dev/stdout and /dev/fd/N
// lead), or -1: the link of another process, or no descriptor's link.
int ownDescriptorLink(int dirFd, const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
  std::string folder;
  if (!readLinkAt(AT_FDCWD, "/proc/self/fd/" + std::to_string(dirFd), folder)) return -1;
  // Every thread of the process has the same descriptors:
  // /proc/<pid>/fd and /proc/<pid>/task/<tid>/fd (/proc/thread-self/fd).
  const std::string mine = "/proc/" + std::to_string(::getpid()) + "/";
  if (folder.rfind(mine, 0) != 0) return -1;
  std::string_view rest = std::string_view(folder).substr(mine.size());
  if (rest.rfind("task/", 0) == 0) {
    rest.remove_prefix(5);
    const std::size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos ||
        rest.substr(0, slash).find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    rest.remove_prefix(slash + 1);
  }
  if (rest != "fd") return -1;
  const int fd = std::atoi(name.c_str());
  return ::fcntl(fd, F_GETFD) < 0 ? -1 : fd;
}

// What stdio still buffers for the file behind `fd` (standard output or
// error) is written out first, so that the bytes written to the descriptor
// come after what was printed before them.
void flushStdioBefore(int fd) {
  struct stat target;
  if (::fstat(fd, &target) != 0) return;
  for (FILE* s : {stdout, stderr}) {
    struct stat st;
    if (::fstat(::fileno(s), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) std::fflush(s);
  }
}

// Resolves `path` for a save one component at a time, each relative to
// the folder opened before it, and opens the folder that holds the last
// one: `dir`, the last component's name in it `name`. Links are followed
// only where trustedLink allows (else errno kLinkNotFollowed), the last
// component's only when followLast; so a component swapped for a link
// meanwhile sends the save nowhere it would not have gone. A link of /proc
// to a pipe or a device (/dev/stdout) is left for the kernel to follow
// (kernelLink), its target having no path; one that stands for a
// descriptor of this process, whatever it writes to, gives that
// descriptor (ownFd, else -1).
bool resolveForSave(const std::string& path, bool followLast, Fd& dir, std::string& name, bool& kernelLink,
                    int& ownFd) {
  kernelLink = false;
  ownFd = -1;
  const std::string last = lastComponent(path);
  if (last.empty() || last == "." || last == "..") {
    errno = EISDIR;
    return false;
  }
  Fd cur(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur.valid()) return false;
  std::deque<std::string> rest = pathComponents(path);
  int hops = 0;
  while (!rest.empty()) {
    const std::string comp = std::move(rest.front());
    rest.pop_front();
    const bool isLast = rest.empty();
    if (comp == "..") {
      if (isLast) {
        errno = EISDIR;
        return false;
      }
      cur.reset(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!cur.valid()) return false;
      continue;
    }
    struct stat st;
    if (::fstatat(cur.get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !isLast) return false;
      name = comp;  // a new file
      break;
    }
    if (S_ISLNK(st.st_mode) && (!isLast || followLast)) {
      if (!trustedLink(st, cur.get())) {
        errno = kLinkNotFollowed;
        return false;
      }
      const bool procLink = isLast && onProcFs(cur.get());
      if (procLink && (ownFd = ownDescriptorLink(cur.get(), comp)) >= 0) {
        name = comp;
        break;
      }
      struct stat to;
      if (procLink && ::fstatat(cur.get(), comp.c_str(), &to, 0) == 0 && !S_ISREG(to.st_mode) && !S_ISDIR(to.st_mode)) {
        kernelLink = true;
        name = comp;
        break;
      }
      std::string target;
      if (++hops > 40) {
        errno = ELOOP;
        return false;
      }
      if (!readLinkAt(cur.get(), comp, target)) return false;
      const std::deque<std::string> parts = pathComponents(target);
      if (target[0] == '/') {
        cur.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!cur.valid()) return false;
      }
      rest.insert(rest.begin(), parts.begin(), parts.end());
      if (rest.empty() || (isLast && (parts.empty() || parts.back() == ".."))) {
        errno = EISDIR;  // a link to a folder as the file to write
        return false;
      }
      continue;
    }
    if (isLast) {
      name = comp;
      break;
    }
    cur.reset(::openat(cur.get(), comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!cur.valid()) return false;
  }
  dir.reset(::openat(cur.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.valid();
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
// file (FIFO, device), which takes no truncation and no flush, or into a
// descriptor of this process (/dev/stdout redirected to a file): at its
// position, after what was printed to it, as printing would, where
// replacing its file would lose both what came before and what comes
// after.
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
    if (path.empty()) {
      errno = ENOENT;
      return false;
    }
    bool kernelLink;
    int ownFd;
    if (!resolveForSave(path, opt.followLink, dir, name, kernelLink, ownFd)) return false;
    if (ownFd >= 0) return openDescriptor(ownFd, opt);
    struct stat st;
    bool present = ::fstatat(dir.get(), name.c_str(), &st, kernelLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT) return false;
    if (present && S_ISLNK(st.st_mode)) {
      if (!opt.followLink) {
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return false;
        present = false;
      } else {
        errno = ESTALE;  // a link put in its place since the path was looked at
        return false;
      }
    }
    if (!present) return openTemporary(opt.newMode);
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      if (!opt.writeSpecialFiles) return false;
      // Without blocking: a FIFO that nobody reads fails at once (ENXIO)
      // instead of holding the save until someone does.
      fd.reset(::openat(dir.get(), name.c_str(),
                        O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC | (kernelLink ? 0 : O_NOFOLLOW)));
      way = Way::Special;
      if (fd.valid()) {
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fd.reset();
      }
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
  // One of this process's descriptors, written through a copy of it: the
  // same open file, at the same position.
  bool openDescriptor(int own, const ReplaceOptions& opt) {
    struct stat st;
    if (::fstat(own, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode) && !opt.writeSpecialFiles) return false;
    flushStdioBefore(own);
    way = Way::Special;
    fd.reset(::fcntl(own, F_DUPFD_CLOEXEC, 0));
    return opened(fd.valid());
  }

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

int ownDescriptorFor(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
  const int saved = errno;
  Fd dir;
  std::string name;
  bool kernelLink;
  int own;
  if (!resolveForSave(path, true, dir, name, kernelLink, own)) own = -1;
  errno = saved;
  if (own >= 0) flushStdioBefore(own);
  return own;
}

bool replaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
  FileReplacer out;
  if (!out.open(path, options)) return false;
  errno = 0;
  const bool ok = out.impl_->commitWhole(bytes);
  if (!ok) out.impl_->error = errno;
  return ok;
}

}  // namespace varno
