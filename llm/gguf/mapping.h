// A whole file mapped read-only (privately) into memory, unmapped when the object goes
// (or on reset). Move-only: exactly one owner unmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varno::llm {

class FileMapping {
 public:
  FileMapping() = default;
  // Maps the regular file at path; GgufError in French when it cannot be
  // opened or mapped (an empty file cannot be mapped).
  explicit FileMapping(const std::string& path);
  ~FileMapping() { reset(); }
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // The n bytes at p (inside the mapping) made writable, or null when the
  // system refuses. The mapping is private: what is written there stays in
  // this process's copies of those pages, never reaches the file, and
  // costs the pages' memory once (the file's cached pages are dropped
  // from the mapping as they are copied).
  uint8_t* writable(const uint8_t* p, size_t n);
  // Drops the mapping's pages that lie wholly inside the n bytes at p, for
  // data copied elsewhere: they leave the process's memory, and a later
  // read maps the file's bytes again. Never for bytes made writable.
  void release(const uint8_t* p, size_t n);
  void reset();

 private:
  // Whether the n bytes at p lie inside the mapping.
  bool holds(const uint8_t* p, size_t n) const;

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Anonymous memory, advised for huge pages, unmapped when the object goes
// (or on reset): weights laid out anew at load, which generation streams
// once per token, walk 2 MiB pages rather than 4 KiB ones where the system
// grants them. Move-only.
class AnonymousPages {
 public:
  AnonymousPages() = default;
  // n bytes of zeros, or none (data() null) when the system refuses.
  explicit AnonymousPages(size_t n);
  ~AnonymousPages() { reset(); }
  AnonymousPages(AnonymousPages&& other) noexcept;
  AnonymousPages& operator=(AnonymousPages&& other) noexcept;
  AnonymousPages(const AnonymousPages&) = delete;
  AnonymousPages& operator=(const AnonymousPages&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void reset();

 private:
  void* map_ = nullptr;  // the whole mapping, aligned or not
  size_t mapSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace varno::llm
