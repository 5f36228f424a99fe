// The replacement itself (temporary file, rename, what a failure leaves)
// is base's FileReplacer; this adds the buffering, the French reasons and
// the folder's sync after the rename.
#include "llm/gguf/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/errno_text.h"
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

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) {
  if (!out_.open(path)) throw GgufError("impossible d'écrire " + path);
  buf_.resize(kBufferSize);
}

void ReplacingFile::fail(int err) { throw GgufError("échec de l'écriture de " + path_ + " : " + errnoText(err)); }

void ReplacingFile::flush() {
  if (!out_.write(std::string_view(buf_.data(), used_))) fail(out_.error());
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

void ReplacingFile::prepare() {
  if (prepared_) return;
  flush();
  if (!out_.prepare()) fail(out_.error());
  prepared_ = true;
}

void ReplacingFile::commit() {
  prepare();
  if (!out_.commit()) fail(out_.error());
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folderOf(resolveTarget(path_)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace varno::llm
