// Invariants: the target is touched only by the final rename; once the
// object is destroyed without a successful commit, no temporary file is
// left behind.
#include "llm/gguf/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "llm/errors.h"

namespace varno::llm {

namespace {

constexpr size_t kBufferSize = 1 << 20;

// A symbolic link is kept: the file it points to is the one replaced.
std::string resolveTarget(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? path : real.string();
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errorText(int err) {
  switch (err) {
    case ENOSPC: return "disque plein";
    case EDQUOT: return "quota disque dépassé";
    case EFBIG: return "fichier trop grand";
    case EIO: return "erreur d'entrée-sortie";
    case EACCES:
    case EPERM: return "accès refusé";
    case EROFS: return "système de fichiers en lecture seule";
    default: return "erreur système " + std::to_string(err);
  }
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : path_(path), target_(resolveTarget(path)) {
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) throw GgufError("impossible d'écrire " + path);
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    const std::string base = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
    temp_ = folderOf(target_) + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
            "-" + std::to_string(rd());
    // 0666 less the umask for a new file, as any created file gets.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw GgufError("impossible d'écrire " + path);
  if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
  buf_.resize(kBufferSize);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void ReplacingFile::fail(int err) {
  ::close(fd_);
  ::unlink(temp_.c_str());
  fd_ = -1;
  throw GgufError("échec de l'écriture de " + path_ + " : " + errorText(err));
}

void ReplacingFile::flush() {
  size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_, buf_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += size_t(n);
  }
  used_ = 0;
}

void ReplacingFile::write(const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  written_ += n;
  while (n > 0) {
    if (used_ == buf_.size()) flush();
    const size_t take = std::min(n, buf_.size() - used_);
    std::memcpy(buf_.data() + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
  }
}

void ReplacingFile::zeros(size_t n) {
  static const char kZeros[4096] = {};
  while (n > 0) {
    const size_t take = std::min(n, sizeof kZeros);
    write(kZeros, take);
    n -= take;
  }
}

void ReplacingFile::commit() {
  flush();
  if (::fsync(fd_) != 0) fail(errno);
  if (::close(fd_) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    fd_ = -1;
    throw GgufError("échec de l'écriture de " + path_ + " : " + errorText(err));
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    throw GgufError("échec de l'écriture de " + path_ + " : " + errorText(err));
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace varno::llm
