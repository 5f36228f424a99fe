// A save in place (a file with other links or another owner, a folder
// that takes no new file) keeps this protocol, each step flushed before
// the next:
//
//   1. lock the file (flock, exclusive), waiting at most the patience:
//      no other in-place save and no guarded reader (save_mark.h) is then
//      on the file, and none comes until step 4 is done;
//   2. unless a killed save already marked it: copy its old bytes aside,
//      beside it, then mark it (user.kbvarno.sauvegarde = "2 " + the
//      folder's identity + the copy's name);
//   3. write the new bytes from offset 0, cut the file to their length;
//   4. take the mark off, then remove the copy step 2 made (through its
//      own descriptor's identity); the lock goes when the file is closed.
//
// A failure in 3 puts the copy back and goes on to 4. A kill anywhere
// leaves the old content, the new one, or the mark, and a marked file is
// refused to every guarded reader until a save writes it whole. The mark
// is only a flag: nothing reads, opens, locks or removes what it names, so
// a forged mark can neither leak, delete, block nor revert anything. Where
// the folder takes no new file, or the file system keeps no marks, step 2
// keeps the old bytes in this process alone: a failure is undone, a kill
// is not.
#include "base/file_replace_in_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/kb_assert.h"
#include "base/save_mark.h"

namespace varno::in_place {

using save_io::Fd;
using save_mark::Mark;

bool NewContent::read(std::uint64_t at, std::size_t n, std::string& buf, std::string_view& out) const {
  if (!store) {
    out = bytes.substr(static_cast<std::size_t>(at), n);
    return true;
  }
  buf.resize(n);
  if (!store->read(at, buf.data(), n)) return false;
  out = buf;
  return true;
}

namespace {

// The old content of an in-place save, offset for offset, in a file of
// the target's own folder named ".<name>.<random>.kbaside" (a name no one
// can take in advance, and a name someone else made is never in the way),
// whole and flushed before it gets its name. The only file this save ever
// removes, through its own descriptor's identity.
class AsideCopy {
 public:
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
      if (unnamed) {
        fd_.reset(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!fd_.valid()) continue;
      } else if (!nameNew(name, false)) {
        return false;
      }
      bool ok = save_io::copyExtents(target, fd_.get(), size, true) && ::fsync(fd_.get()) == 0;
      if (ok && unnamed && !nameNew(name, true)) {
        if (errno == ENOENT || errno == EPERM) {  // no /proc to link it through
          fd_.reset();
          continue;
        }
        ok = false;
      }
      if (ok) ok = ::fstat(fd_.get(), &id_) == 0 && save_io::syncFolder(dirFd);
      if (ok) return true;
      const int err = errno;
      remove();
      errno = err;
      return false;
    }
    return false;
  }

  // Whether this save made the copy and still holds it, named.
  bool made() const { return fd_.valid() && !name_.empty(); }

  // Whether the folder's entry for the copy still holds this copy.
  bool inPlace() const {
    struct stat now;
    return fd_.valid() && !name_.empty() && ::fstatat(dirFd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == id_.st_dev && now.st_ino == id_.st_ino;
  }

  // Writes the old content back over the target (its holes as holes) and
  // cuts it to its old length, flushed.
  bool putBack(int target) const {
    return save_io::copyExtents(fd_.get(), target, static_cast<std::uint64_t>(id_.st_size), false) &&
           ::fsync(target) == 0;
  }

  // The copy is no longer needed: its name goes, once the folder shows it
  // still holds this copy (a name someone put in its place stays).
  void remove() {
    if (inPlace() && ::unlinkat(dirFd_, name_.c_str(), 0) == 0) (void)save_io::syncFolder(dirFd_);
    name_.clear();
    fd_.reset();
  }

  // Keeps the name: the copy stays for its owner.
  void close() { fd_.reset(); }

  const std::string& name() const { return name_; }

 private:
  // Gives the copy a new name of its own: the unnamed file open as fd_
  // linked in, or a new file made under it.
  bool nameNew(const std::string& name, bool linkUnnamed) {
    return save_io::withFreshName([&](const std::string& r) {
      const std::string n = "." + name + "." + r + ".kbaside";
      bool ok;
      if (linkUnnamed) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
        ok = ::linkat(AT_FDCWD, proc.c_str(), dirFd_, n.c_str(), AT_SYMLINK_FOLLOW) == 0;
      } else {
        fd_.reset(::openat(dirFd_, n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ok = fd_.valid();
      }
      if (ok) name_ = n;
      return ok;
    });
  }

  Fd fd_;
  int dirFd_ = -1;
  std::string name_;
  struct stat id_ {};
};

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
      if (save_mark::writeMark(fd, dirFd, copy_.name()) && ::fsync(fd) == 0) {
        marked_ = true;
        kept_ = true;
        KB_ASSERT(copy_.made());  // the mark names a copy this save holds
        return true;
      }
      const int err = errno;
      (void)save_mark::removeMark(fd);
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
    if (!save_io::forEachBlock(0, size, [&](std::uint64_t at, std::size_t n) {
          buf.resize(n);
          return save_io::preadAll(fd, buf.data(), n, at) && inProcess_.append(buf);
        }))
      return false;
    inProcessSize_ = size;
    kept_ = true;
    return true;
  }

  // Whether this save marked the file; whether it keeps the old bytes.
  bool marked() const { return marked_; }
  bool kept() const { return kept_; }

  // Puts the kept bytes back over the file, cut to their length, flushed.
  bool putBack(int fd) {
    if (marked_) {
      KB_ASSERT(copy_.made());  // the mark names a copy that holds the old bytes
      return copy_.putBack(fd);
    }
    std::string buf;
    return save_io::forEachBlock(0, inProcessSize_,
                                 [&](std::uint64_t at, std::size_t n) {
                                   buf.resize(n);
                                   return inProcess_.read(at, buf.data(), n) &&
                                          save_io::pwriteAll(fd, buf.data(), n, at);
                                 }) &&
           ::ftruncate(fd, static_cast<off_t>(inProcessSize_)) == 0 && ::fsync(fd) == 0;
  }

  // The file holds a whole content again and carries no mark: the copy goes.
  void drop() { copy_.remove(); }
  // The file is still marked: the copy stays, for the user.
  void leave() {
    KB_ASSERT(!marked_ || copy_.made());
    copy_.close();
  }

 private:
  AsideCopy copy_;
  save_io::SideStore inProcess_;
  std::uint64_t inProcessSize_ = 0;
  bool marked_ = false, kept_ = false;
};

}  // namespace

bool overwriteWhole(int fd, bool readable, const NewContent& from, int dirFd, const std::string& name) {
  // Step 1; the lock is released when the caller closes fd.
  if (!save_mark::lockWithinPatience(fd, LOCK_EX)) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const std::uint64_t oldSize = static_cast<std::uint64_t>(st.st_size), newSize = from.size();
  save_mark::MarkText earlierMark;
  const Mark earlier = readable ? save_mark::readMark(fd, earlierMark) : Mark::None;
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
  // Step 2. A file a killed save left marked holds torn bytes, not worth a
  // copy: its mark stays on until the new content is whole.
  OldBytes old;
  if (earlier == Mark::Foreign) (void)save_mark::removeMark(fd);
  if (earlier != Mark::Ours && !old.keep(fd, dirFd, name, oldSize)) return release(errno);
  const bool marked = earlier == Mark::Ours || old.marked();
  // Before the first byte is overwritten the old bytes are kept (a copy
  // named by the mark, or this process's own), unless a killed save
  // marked the file and its bytes are torn already.
  KB_ASSERT(earlier == Mark::Ours || old.kept());
  KB_ASSERT(!old.marked() || earlier != Mark::Ours);
  // Step 3.
  std::string buf;
  bool ok = save_io::forEachBlock(0, newSize, [&](std::uint64_t at, std::size_t n) {
    std::string_view piece;
    return from.read(at, n, buf, piece) && save_io::pwriteAll(fd, piece.data(), piece.size(), at);
  });
  if (ok) ok = ::ftruncate(fd, static_cast<off_t>(newSize)) == 0 && ::fsync(fd) == 0;
  // Step 4.
  if (ok) {
    if (marked && (!save_mark::removeMark(fd) || ::fsync(fd) != 0)) {
      old.leave();  // the mark still names the copy
    } else {
      old.drop();
    }
    return true;
  }
  const int err = errno;
  if (earlier != Mark::Ours && old.putBack(fd) && (!marked || (save_mark::removeMark(fd) && ::fsync(fd) == 0))) {
    old.drop();
  } else {
    old.leave();  // the file stays marked, for the next reader to be told
  }
  errno = err;
  return false;
}

}  // namespace varno::in_place
