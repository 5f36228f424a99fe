#include "packages/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/file_replace.h"
#include "base/save_mark.h"
#include "base/paths.h"
#include "lang/run_limits.h"

namespace varno {

namespace {

constexpr size_t kCopyBlock = 16384;

bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Reads up to `cap` bytes; -1 on failure, 0 at the end.
ssize_t readSome(int fd, char* buf, size_t cap) {
  for (;;) {
    ssize_t n = ::read(fd, buf, cap);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A descriptor closed when the scope ends.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The names of a folder's entries other than "." and "..", with the
// entry type the folder read gives (DT_UNKNOWN when it gives none). Takes
// ownership of `fd`; false when the folder cannot be read.
struct DirEntry {
  std::string name;
  unsigned char type;
};

bool readEntries(int fd, std::vector<DirEntry>& out) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back({std::string(name), e->d_type});
  }
  ::closedir(d);
  return true;
}

// The entry type of `name` inside the open folder `dirFd`, from the folder
// read when it gave one, else from lstat; DT_UNKNOWN when it cannot be
// examined.
unsigned char entryType(int dirFd, const DirEntry& e) {
  if (e.type != DT_UNKNOWN) return e.type;
  struct stat st;
  if (::fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_FIFO;  // any other kind: listed as a file
}

// ---------------------------------------------------------------------------
// Copies

// A moved file whose name went before its copy could be put in place: its
// bytes, still open as `in`, go back under its name, with its mode.
void putSourceBack(int in, const std::string& src, mode_t mode) {
  ReplaceOptions how;
  how.newMode = mode & 0777;
  FileReplacer back;
  if (!back.open(src, how)) return;
  char buf[kCopyBlock];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(in, buf, sizeof buf, at)) > 0; at += n)
    if (!back.write(std::string_view(buf, size_t(n)))) return;
  if (back.commit()) (void)::chmod(src.c_str(), mode & 07777);
}

// Copies the file `src` over `dst` in blocks. inTree: an entry met inside
// a folder being copied: a link at either end is not followed (a link at
// `dst` is replaced), and only regular files are copied (a pipe or device
// would block or never end). keepMode: `dst` ends with exactly the
// source's permission bits. A move passes `removeSource`: it is called once
// the copy is whole on the disk and before it is put in place, so that a
// source that cannot be removed leaves the destination as it was.
CopyResult copyFile(const std::string& src, const std::string& dst, bool inTree, bool keepMode,
                    const std::string* removeSource = nullptr) {
  if (hasNul(src) || hasNul(dst)) return CopyResult::Failed;
  int flags = O_RDONLY | O_CLOEXEC | (inTree ? O_NOFOLLOW | O_NONBLOCK : 0);
  FdGuard in(::open(src.c_str(), flags));
  if (in.get() < 0) return CopyResult::Failed;
  struct stat s;
  if (::fstat(in.get(), &s) != 0 || S_ISDIR(s.st_mode)) return CopyResult::Failed;
  // The torn bytes of a save killed half-way are never copied.
  if (!beginRead(in.get())) return CopyResult::Failed;
  if (inTree && !S_ISREG(s.st_mode)) return CopyResult::Failed;
  struct stat d;
  if (::stat(dst.c_str(), &d) == 0 && d.st_dev == s.st_dev && d.st_ino == s.st_ino) return CopyResult::IntoItself;
  ReplaceOptions how = packageSaveOptions();
  how.newMode = s.st_mode & 0777;
  how.followLink = !inTree;
  FileReplacer out;
  if (!out.open(dst, how)) return CopyResult::Failed;
  char buf[kCopyBlock];
  for (;;) {
    ssize_t n = readSome(in.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) return CopyResult::Failed;  // out drops the copy
    if (!out.write(std::string_view(buf, size_t(n)))) {
      errno = out.error();
      return CopyResult::Failed;
    }
  }
  if (removeSource) {
    if (!out.prepare()) {
      errno = out.error();
      return CopyResult::Failed;
    }
    if (::unlink(removeSource->c_str()) != 0) return CopyResult::Failed;  // out drops the copy
  }
  if (!out.commit()) {
    const int err = out.error();
    if (removeSource) putSourceBack(in.get(), *removeSource, s.st_mode);
    errno = err;
    return CopyResult::Failed;
  }
  // A moved file is in place and its source gone: the move is done even
  // when its mode could not follow.
  if (keepMode && ::chmod(dst.c_str(), s.st_mode & 07777) != 0 && !removeSource) return CopyResult::Failed;
  return CopyResult::Ok;
}

bool readLink(const std::string& path, std::string& target) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (size_t(n) < buf.size()) {
      target.assign(buf.data(), size_t(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// Makes `dst` a symbolic link with the same target as the link `src`,
// replacing a file or link already there.
bool copyLink(const std::string& src, const std::string& dst) {
  std::string target;
  if (!readLink(src, target)) return false;
  struct stat st;
  if (::lstat(dst.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(dst.c_str()) != 0) return false;
  return ::symlink(target.c_str(), dst.c_str()) == 0;
}

// `path` exists afterwards as a real folder (not a link to one).
bool ensureRealFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies every entry of the folder `src` into the existing folder `dst`.
// top: `src` is the folder the caller named, which may be a link.
CopyResult copyContents(const std::string& src, const std::string& dst, bool top) {
  int fd = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
  if (fd < 0) return CopyResult::Failed;
  std::vector<DirEntry> entries;
  if (!readEntries(fd, entries)) return CopyResult::Failed;
  for (const DirEntry& e : entries) {
    std::string from = src + "/" + e.name;
    std::string to = dst + "/" + e.name;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return CopyResult::Failed;
    CopyResult r = CopyResult::Ok;
    if (S_ISLNK(st.st_mode))
      r = copyLink(from, to) ? CopyResult::Ok : CopyResult::Failed;
    else if (S_ISDIR(st.st_mode))
      r = ensureRealFolder(to) ? copyContents(from, to, false) : CopyResult::Failed;
    else
      r = copyFile(from, to, true, false);
    if (r != CopyResult::Ok) return r;
  }
  return CopyResult::Ok;
}

// True when `dst` is the folder `src` or lies inside it, links and ".."
// resolved as far as `dst` exists.
bool insideFolder(const std::string& src, const std::string& dst) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path s = fs::canonical(src, ec);
  if (ec) return false;
  fs::path d = fs::weakly_canonical(fs::absolute(dst, ec), ec);
  if (ec) return false;
  std::string st = s.string();
  std::string dt = d.lexically_normal().string();
  while (dt.size() > 1 && dt.back() == '/') dt.pop_back();
  if (st == "/" || dt == st) return true;
  return dt.size() > st.size() && dt.compare(0, st.size(), st) == 0 && dt[st.size()] == '/';
}

// Removes the entry `name` of the open folder `parentFd` (a folder with
// everything in it), never following a link.
bool removeAt(int parentFd, const char* name) {
  struct stat st;
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name, 0) == 0;
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int keep = ::dup(fd);  // readEntries closes its descriptor
  if (keep < 0) {
    ::close(fd);
    return false;
  }
  FdGuard dir(keep);
  std::vector<DirEntry> entries;
  if (!readEntries(fd, entries)) return false;
  for (const DirEntry& e : entries)
    if (!removeAt(dir.get(), e.name.c_str())) return false;
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

PathKind pathKind(const std::string& path) {
  struct stat st;
  if (hasNul(path) || ::stat(path.c_str(), &st) != 0) return PathKind::None;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

bool readWholeFile(const std::string& path, std::string& out) {
  if (hasNul(path)) return false;
  FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!beginRead(fd.get())) return false;  // torn by a save killed half-way
  out.clear();
  // A device, a FIFO or a file of /proc may never end, and a regular file
  // may grow while it is read: past the longest text a program may build
  // (or the size the file had when opened, when larger), the read stops.
  const std::uint64_t size = S_ISREG(st.st_mode) && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
  const std::uint64_t bound = std::max<std::uint64_t>(size, runLimits().maxText);
  if (size > 0) out.reserve(size_t(size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = readSome(fd.get(), buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    if (out.size() + std::uint64_t(n) > bound) {
      out.clear();
      out.shrink_to_fit();
      errno = EFBIG;
      return false;
    }
    out.append(buf, size_t(n));
  }
}

ReplaceOptions packageSaveOptions() {
  ReplaceOptions how;
  how.inPlaceWhenFolderLocked = true;
  how.inPlaceWhenRenameChangesFile = true;
  how.writeSpecialFiles = true;
  return how;
}

bool appendToFile(const std::string& path, std::string_view data) {
  if (hasNul(path)) {
    errno = 0;
    return false;
  }
  // A descriptor of this process (/dev/stdout redirected to a file): the
  // bytes go where it stands, after what was printed to it. Opened again,
  // the file would take them at its end, where the next print would
  // overwrite them.
  if (const int own = ownDescriptorFor(path); own >= 0) {
    const bool ok = writeAll(own, data);
    if (ok) errno = 0;
    return ok;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Nothing goes after the torn bytes of a save killed half-way.
  if (!beginRead(fd)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // An append that fails half-way is cut off again: the file keeps the
  // length it had, not a piece of the new text.
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool ok = writeAll(fd, data);
  int err = errno;
  if (!ok && regular && ::ftruncate(fd, st.st_size) != 0) {
    // Already failing: what stays is what the write left.
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  errno = ok ? 0 : err;
  return ok;
}

std::vector<std::string> listFolder(const std::string& folder, bool recursive) {
  std::vector<std::string> out;
  if (hasNul(folder)) return out;
  if (!recursive) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    int keep = ::dup(fd);
    if (keep < 0) {
      ::close(fd);
      return out;
    }
    FdGuard dir(keep);
    std::vector<DirEntry> entries;
    readEntries(fd, entries);
    for (const DirEntry& e : entries) {
      unsigned char type = entryType(dir.get(), e);
      if (type == DT_UNKNOWN) continue;
      bool isFolder = type == DT_DIR;
      struct stat st;
      if (type == DT_LNK && ::fstatat(dir.get(), e.name.c_str(), &st, 0) == 0) isFolder = S_ISDIR(st.st_mode);
      out.push_back(isFolder ? e.name + "/" : e.name);
    }
  } else {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
      std::string rel = std::move(pending.back());
      pending.pop_back();
      std::string path = rel.empty() ? folder : folder + "/" + rel;
      int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (rel.empty() ? 0 : O_NOFOLLOW));
      if (fd < 0) continue;
      int keep = ::dup(fd);
      if (keep < 0) {
        ::close(fd);
        continue;
      }
      FdGuard dir(keep);
      std::vector<DirEntry> entries;
      readEntries(fd, entries);
      for (const DirEntry& e : entries) {
        unsigned char type = entryType(dir.get(), e);
        if (type == DT_UNKNOWN || type == DT_LNK) continue;
        std::string child = rel.empty() ? e.name : rel + "/" + e.name;
        if (type == DT_DIR) {
          pending.push_back(child);
        } else {
          std::replace(child.begin(), child.end(), '\\', '/');
          out.push_back(std::move(child));
        }
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

MakeResult makeFolders(const std::string& path, std::string& blocked) {
  if (path.empty() || hasNul(path)) return MakeResult::Failed;
  // Each level in turn: the prefix before every "/" that ends a component,
  // then the whole path.
  for (size_t end = 1; end <= path.size(); ++end) {
    bool levelEnd = end == path.size() ? path.back() != '/' : path[end] == '/' && path[end - 1] != '/';
    if (!levelEnd) continue;
    std::string level = path.substr(0, end);
    if (::mkdir(level.c_str(), 0777) == 0) continue;
    struct stat st;
    if (::stat(level.c_str(), &st) != 0) return MakeResult::Failed;
    if (!S_ISDIR(st.st_mode)) {
      blocked = level;
      return MakeResult::Blocked;
    }
  }
  return MakeResult::Ok;
}

bool removePath(const std::string& path) {
  if (hasNul(path)) return false;
  return removeAt(AT_FDCWD, withoutTrailingSlashes(path).c_str());
}

CopyResult copyPath(const std::string& src, const std::string& dst) {
  if (hasNul(src) || hasNul(dst)) return CopyResult::Failed;
  if (pathKind(src) != PathKind::Folder) return copyFile(src, dst, false, false);
  if (insideFolder(src, dst)) return CopyResult::IntoItself;
  std::string blocked;
  if (makeFolders(dst, blocked) != MakeResult::Ok) return CopyResult::Failed;
  return copyContents(src, dst, true);
}

CopyResult movePath(const std::string& src, const std::string& dst) {
  if (hasNul(src) || hasNul(dst)) return CopyResult::Failed;
  if (::rename(src.c_str(), dst.c_str()) == 0) return CopyResult::Ok;
  if (errno != EXDEV) return CopyResult::Failed;
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return CopyResult::Failed;
  if (S_ISLNK(st.st_mode))
    return copyLink(src, dst) && ::unlink(src.c_str()) == 0 ? CopyResult::Ok : CopyResult::Failed;
  if (S_ISDIR(st.st_mode)) {
    CopyResult r = copyPath(src, dst);
    if (r != CopyResult::Ok) return r;
    return removePath(src) ? CopyResult::Ok : CopyResult::Failed;
  }
  // The source's name goes between the copy's making and its putting in
  // place: a source that cannot be removed fails the move with the
  // destination as it was.
  return copyFile(src, dst, false, true, &src);
}

}  // namespace varno
