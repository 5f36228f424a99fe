/*
 * Wraps two kinds of mmap region in owning objects: a regular file's bytes, and zeroed anonymous
 * memory whose start is aligned to 2 MiB. A constructor sets its fields only after mmap succeeds,
 * so null pointers mean that nothing is owned. Moves empty the source with std::exchange, and
 * reset ends ownership, so each region is unmapped once. Page-level changes to a file mapping
 * first go through one bounds check, then round addresses to page limits, outward to write and
 * inward to release.
 */
#include "llm/gguf/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/errno_text.h"
#include "base/text.h"
#include "llm/errors.h"

namespace varno::llm {

FileMapping::FileMapping(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw GgufError("impossible d'ouvrir " + displayableText(path) + " : " + errnoText(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw GgufError("impossible de lire " + displayableText(path) + " : ce n'est pas un fichier ordinaire");
  }
  if (st.st_size == 0) {
    ::close(fd);
    throw GgufError("impossible de projeter en mémoire le fichier vide " + displayableText(path));
  }
  void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);  // the mapping keeps the file alive
  if (p == MAP_FAILED)
    throw GgufError("impossible de projeter en mémoire " + displayableText(path) + " : " + errnoText(err));
  data_ = static_cast<const uint8_t*>(p);
  size_ = size_t(st.st_size);
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool FileMapping::holds(const uint8_t* p, size_t n) const {
  // Testing n against size_ first keeps size_ - n from wrapping. With size_ 100, an offset of 90
  // and n of 20, 90 exceeds 80 and the range is refused.
  return data_ != nullptr && p >= data_ && n <= size_ && size_t(p - data_) <= size_ - n;
}

uint8_t* FileMapping::writable(const uint8_t* p, size_t n) {
  if (!holds(p, n)) return nullptr;
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  // mprotect needs a page-aligned start, so neighbouring bytes on the first and last pages become
  // writable too.
  const uintptr_t from = uintptr_t(p) & ~(page - 1), to = uintptr_t(p) + n;
  if (::mprotect(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE) != 0) return nullptr;
#ifdef MADV_POPULATE_WRITE
  // The private copies made in one pass: page by page, a read fault then a
  // write fault would map each file page before copying it. A kernel
  // without it faults them in as they are written.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
  return const_cast<uint8_t*>(p);
}

void FileMapping::release(const uint8_t* p, size_t n) {
  if (!holds(p, n)) return;
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  // Rounds inward so that pages shared with neighbouring data stay. With 4096-byte pages, offsets
  // 5000 to 13000 drop only 8192 to 12288; a range holding no whole page gives from >= to and
  // drops nothing.
  const uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1), to = (uintptr_t(p) + n) & ~(page - 1);
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void FileMapping::reset() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

AnonymousPages::AnonymousPages(size_t n) {
  if (n == 0) return;
  // One huge page more than asked for, so that the data can start on a
  // huge page's boundary.
  const size_t total = n + kHugePage;
  void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  map_ = p;
  mapSize_ = total;
  // Rounding up skips at most 2 MiB less one byte, which the extra huge page covers, so n bytes
  // still fit.
  data_ = reinterpret_cast<uint8_t*>((uintptr_t(p) + kHugePage - 1) & ~(kHugePage - 1));
  size_ = n;
  ::madvise(data_, n, MADV_HUGEPAGE);  // advice only: without it, ordinary pages
}

AnonymousPages::AnonymousPages(AnonymousPages&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      mapSize_(std::exchange(other.mapSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

AnonymousPages& AnonymousPages::operator=(AnonymousPages&& other) noexcept {
  if (this != &other) {
    reset();
    map_ = std::exchange(other.map_, nullptr);
    mapSize_ = std::exchange(other.mapSize_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void AnonymousPages::reset() {
  // Unmaps from map_ because data_ may point past the mapping's start.
  if (map_ != nullptr) ::munmap(map_, mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace varno::llm
