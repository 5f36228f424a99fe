// The lines of an editor document, held in chunks that undo states share.
//
// A 100,000-line file with 300 undo states would cost 300 full copies if each
// state copied its lines. Here a copy of the store copies only the list of
// chunk pointers; a chunk is copied the first time it is written while
// another store still holds it (copy on write). A state therefore costs the
// chunk list plus the chunks its edit touched.
//
// Invariants: the store holds at least one line; no chunk is empty; starts_
// holds the index of each chunk's first line; a chunk never grows past
// 2 x kChunkLines (it is split instead). Single-threaded, like every editor
// structure (all access is under the UI lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varno {

class LineStore {
 public:
  static constexpr int64_t kChunkLines = 256;
  using Chunk = std::vector<std::string>;

  LineStore();  // one empty line
  explicit LineStore(std::vector<std::string> lines);

  int64_t size() const { return size_; }
  const std::string& operator[](int64_t i) const;
  const std::string& back() const { return (*this)[size_ - 1]; }
  // A writable line: its chunk is copied first when another store shares it.
  std::string& mut(int64_t i);
  // Inserts lines before index at (0 .. size()).
  void insert(int64_t at, std::vector<std::string> lines);
  // Removes the lines [from, to); the store keeps at least one line (an
  // empty one when everything went).
  void erase(int64_t from, int64_t to);
  void assign(std::vector<std::string> lines);
  std::vector<std::string> toVector() const;

  // The number of lines that two stores have in common at their start and
  // at their end (the suffix never overlaps the prefix in either store).
  // Chunks shared by both are skipped without comparing their text.
  static void commonEnds(const LineStore& a, const LineStore& b, int64_t& prefix, int64_t& suffix);

  // Chunks held (for the memory accounting of tests and benchmarks).
  const std::vector<std::shared_ptr<Chunk>>& chunks() const { return chunks_; }

 private:
  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::vector<int64_t> starts_;
  int64_t size_ = 0;

  // Chunk holding line i (i == size_ gives the last chunk).
  size_t chunkOf(int64_t i) const;
  Chunk& own(size_t c);
  void reindex();
};

}  // namespace varno
