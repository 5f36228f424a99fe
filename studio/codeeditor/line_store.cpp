/*
 * Finds a line by binary search over the chunks' first indexes, then by its offset in the chunk.
 * Writes go through own(), which first copies a chunk that another store still holds. assign,
 * insert and erase end with reindex(), because a change in a chunk's length makes starts_ and
 * size_ stale; mut keeps the lengths and needs none.
 */
#include "studio/codeeditor/line_store.h"

#include <algorithm>

namespace varno {

LineStore::LineStore() { assign({}); }

LineStore::LineStore(std::vector<std::string> lines) { assign(std::move(lines)); }

void LineStore::assign(std::vector<std::string> lines) {
  // Keeps chunks_ from ever being empty, which chunkOf and insert rely on.
  if (lines.empty()) lines.emplace_back();
  chunks_.clear();
  for (size_t i = 0; i < lines.size(); i += kChunkLines) {
    size_t end = std::min(lines.size(), i + size_t(kChunkLines));
    chunks_.push_back(std::make_shared<Chunk>(std::make_move_iterator(lines.begin() + i),
                                              std::make_move_iterator(lines.begin() + end)));
  }
  reindex();
}

void LineStore::reindex() {
  starts_.resize(chunks_.size());
  int64_t n = 0;
  for (size_t c = 0; c < chunks_.size(); ++c) {
    starts_[c] = n;
    n += int64_t(chunks_[c]->size());
  }
  size_ = n;
}

size_t LineStore::chunkOf(int64_t i) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
  return size_t(it - starts_.begin()) - 1;
}

const std::string& LineStore::operator[](int64_t i) const {
  size_t c = chunkOf(i);
  return (*chunks_[c])[size_t(i - starts_[c])];
}

LineStore::Chunk& LineStore::own(size_t c) {
  if (chunks_[c].use_count() > 1) chunks_[c] = std::make_shared<Chunk>(*chunks_[c]);
  return *chunks_[c];
}

std::string& LineStore::mut(int64_t i) {
  size_t c = chunkOf(i);
  return own(c)[size_t(i - starts_[c])];
}

void LineStore::insert(int64_t at, std::vector<std::string> lines) {
  if (lines.empty()) return;
  // An insertion at the end goes into the last chunk instead of opening a new one.
  size_t c = at >= size_ ? chunks_.size() - 1 : chunkOf(at);
  Chunk& ch = own(c);
  ch.insert(ch.begin() + (at - starts_[c]), std::make_move_iterator(lines.begin()),
            std::make_move_iterator(lines.end()));
  // A chunk of 513 lines becomes pieces of 256, 256 and 1; one of 512 stays whole.
  if (int64_t(ch.size()) > 2 * kChunkLines) {
    // Split the grown chunk into pieces of kChunkLines.
    Chunk whole = std::move(ch);
    std::vector<std::shared_ptr<Chunk>> pieces;
    for (size_t i = 0; i < whole.size(); i += kChunkLines) {
      size_t end = std::min(whole.size(), i + size_t(kChunkLines));
      pieces.push_back(std::make_shared<Chunk>(std::make_move_iterator(whole.begin() + i),
                                               std::make_move_iterator(whole.begin() + end)));
    }
    chunks_.erase(chunks_.begin() + c);
    chunks_.insert(chunks_.begin() + c, pieces.begin(), pieces.end());
  }
  reindex();
}

void LineStore::erase(int64_t from, int64_t to) {
  from = std::clamp<int64_t>(from, 0, size_);
  to = std::clamp<int64_t>(to, from, size_);
  if (from == to) return;
  size_t c = chunkOf(from);
  int64_t pos = from;
  // Positions stay in the old numbering throughout, as starts_ is not touched until reindex.
  // Erasing [200, 600) from chunks of 256 cuts 200..255 from the first, drops the second and cuts
  // the first 88 lines of the third.
  while (pos < to && c < chunks_.size()) {
    int64_t base = starts_[c];
    int64_t len = int64_t(chunks_[c]->size());
    int64_t a = pos - base, b = std::min(to - base, len);
    if (a == 0 && b == len) {
      chunks_[c].reset();  // dropped below, whole
    } else {
      Chunk& ch = own(c);
      ch.erase(ch.begin() + a, ch.begin() + b);
    }
    pos = base + b;
    ++c;
  }
  chunks_.erase(std::remove(chunks_.begin(), chunks_.end(), nullptr), chunks_.end());
  if (chunks_.empty()) chunks_.push_back(std::make_shared<Chunk>(1));
  reindex();
}

std::vector<std::string> LineStore::toVector() const {
  std::vector<std::string> out;
  out.reserve(size_t(size_));
  for (const auto& ch : chunks_) out.insert(out.end(), ch->begin(), ch->end());
  return out;
}

void LineStore::commonEnds(const LineStore& a, const LineStore& b, int64_t& prefix, int64_t& suffix) {
  int64_t limit = std::min(a.size_, b.size_);
  // Prefix: whole shared chunks first, then line by line.
  int64_t p = 0;
  size_t c = 0;
  while (c < a.chunks_.size() && c < b.chunks_.size() && a.chunks_[c] == b.chunks_[c]) {
    p += int64_t(a.chunks_[c]->size());
    ++c;
  }
  p = std::min(p, limit);
  while (p < limit && a[p] == b[p]) ++p;
  prefix = p;
  // Suffix, from the ends, never reaching into the prefix.
  int64_t s = 0;
  size_t ca = a.chunks_.size(), cb = b.chunks_.size();
  // A shared chunk counts only if it fits in what the prefix left: with two equal lines against
  // three, the prefix takes 2 and the suffix must be 0.
  while (ca > 0 && cb > 0 && a.chunks_[ca - 1] == b.chunks_[cb - 1] &&
         s + int64_t(a.chunks_[ca - 1]->size()) <= limit - p) {
    s += int64_t(a.chunks_[ca - 1]->size());
    --ca;
    --cb;
  }
  while (s < limit - p && a[a.size_ - 1 - s] == b[b.size_ - 1 - s]) ++s;
  suffix = s;
}

}  // namespace varno
