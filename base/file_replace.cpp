#include "base/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

}  // namespace

// One replacement in progress. Invariant: fd >= 0 from a successful open
// until commit or abort. How the bytes land is one of three ways: through
// a temporary file `temp` renamed over `target` at commit; in place in a
// regular file, which is truncated to `written` bytes only at the end; or
// straight into a special file (FIFO, device), which takes no truncation
// and no flush.
struct FileReplacer::Impl {
  enum class Way { Temporary, InPlace, Special };

  int fd = -1;
  Way way = Way::Temporary;
  std::string target;
  std::string temp;
  std::uint64_t written = 0;
  int error = 0;  // see FileReplacer::error

  ~Impl() {
    if (fd >= 0) abort();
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
        return openInPlace(O_CREAT, opt.newMode);
      }
    }
    if (!present) return openTemporary(opt.newMode);
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISREG(st.st_mode)) {
      if (!opt.writeSpecialFiles) return false;
      fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      way = Way::Special;
      return fd >= 0;
    }
    const bool renameChangesFile = st.st_nlink != 1 || st.st_uid != ::geteuid();
    if (renameChangesFile && opt.inPlaceWhenRenameChangesFile) return openInPlace(0, 0);
    if (!openTemporary(0600)) {
      const bool folderLocked = errno != 0;
      return folderLocked && opt.inPlaceWhenFolderLocked && openInPlace(0, 0);
    }
    // The old file's group, then its permission bits (a change of group
    // may clear the set-group bit).
    struct stat now;
    bool ok = ::fstat(fd, &now) == 0;
    if (ok && now.st_gid != st.st_gid && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
      if (opt.inPlaceWhenRenameChangesFile) {
        abort();
        return openInPlace(0, 0);
      }
    }
    if (ok) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    if (!ok) abort();
    return ok;
  }

  bool write(std::string_view data) {
    if (!writeAll(fd, data)) return false;
    written += data.size();
    return true;
  }

  bool commit() {
    bool ok = true;
    if (way == Way::InPlace) ok = ::ftruncate(fd, static_cast<off_t>(written)) == 0;
    if (ok && way != Way::Special) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    fd = -1;
    if (way == Way::Temporary) {
      if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
      if (!ok) ::unlink(temp.c_str());
    }
    return ok;
  }

  // The old content stays (a temporary file goes); a file written in place
  // keeps what was written, as if it had been truncated first.
  void abort() {
    if (way == Way::InPlace && ::ftruncate(fd, static_cast<off_t>(written)) != 0) {
      // Already failing: what stays is what the write left.
    }
    ::close(fd);
    fd = -1;
    if (way == Way::Temporary) ::unlink(temp.c_str());
  }

 private:
  // A fresh file beside the target; errno holds why not (0 when every
  // name tried was taken).
  bool openTemporary(unsigned mode) {
    static std::atomic<unsigned> counter{0};
    std::string folder = parentFolder(target);
    if (folder.empty()) folder = target.rfind('/', 0) == 0 ? "/" : ".";
    removeStaleTemporaries(folder, lastComponent(target));
    for (int attempt = 0; attempt < 16; ++attempt) {
      temp = (folder == "/" ? std::string() : folder) + "/." + lastComponent(target) + ".kbtmp" +
             std::to_string(::getpid()) + "-" + std::to_string(counter++);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        way = Way::Temporary;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = 0;
    return false;
  }

  bool openInPlace(int extraFlags, unsigned mode) {
    fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | extraFlags, mode);
    way = Way::InPlace;
    return fd >= 0;
  }
};

FileReplacer::FileReplacer() : impl_(std::make_unique<Impl>()) {}
FileReplacer::~FileReplacer() = default;  // Impl aborts what was not committed

bool FileReplacer::open(const std::string& path, const ReplaceOptions& options) {
  if (impl_->fd >= 0) impl_->abort();
  impl_->written = 0;
  errno = 0;
  const bool ok = impl_->open(path, options);
  impl_->error = ok ? 0 : errno;
  return ok;
}

bool FileReplacer::write(std::string_view data) {
  if (impl_->fd < 0) return false;
  if (impl_->write(data)) return true;
  impl_->error = errno;  // before abort's calls
  impl_->abort();
  return false;
}

bool FileReplacer::commit() {
  if (impl_->fd < 0) return false;
  errno = 0;
  const bool ok = impl_->commit();
  if (!ok) impl_->error = errno;
  return ok;
}

int FileReplacer::error() const { return impl_->error; }

bool replaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
  FileReplacer out;
  return out.open(path, options) && out.write(bytes) && out.commit();
}

}  // namespace varno
