// Walks over tables (TableWalk) and the hook every change to a table calls
// first (beforeChange). Invariants: at the top of the class.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/kb_assert.h"
#include "lang/core.h"

namespace varno {

// TableWalk: one pass over a table's non-nil pairs in iteration order (the
// array part by index, then the hash part in insertion order), seeing the
// pairs as they were when the walk began whatever happens to the table
// meanwhile. Rather than copying the table up front, it reads the live
// contents and registers itself on the table; the first change to the
// table (beforeChange) detaches it, handing it a copy of the pairs it has
// still to see, as they were before that change. A loop whose body leaves
// the table alone thus copies nothing.
//
// Invariants: while attached (table_ set) the walk is in table_->walks and
// the table has not changed since the walk began, so the pairs still to see
// are the live ones from position pos_ on (pos_ counts the array part's
// slots, then the hash part's); once detached, table_ is null, the walk is
// in no list, and the pairs still to see are rest_[pos_..]. The caller keeps
// the table alive while the walk is attached and uses a walk from the
// thread that holds the interpreter lock, like any other table access, and
// ends it before the table's last reference goes.
class TableWalk {
 public:
  explicit TableWalk(LTable& t) : table_(&t), nextWalk_(t.walks()) { t.setWalks(this); }
  ~TableWalk() { leave(); }
  TableWalk(const TableWalk&) = delete;
  TableWalk& operator=(const TableWalk&) = delete;

  // The next pair into key (unless null) and val; false once all are seen.
  bool next(Value* key, Value& val) {
    if (table_) {
      const LTable& t = *table_;
      for (size_t n = t.arr.size(); pos_ < n;) {
        const Value& v = t.arr[pos_++];
        if (v.isNil()) continue;
        if (key) *key = intV(int64_t(pos_));
        val = v;
        return true;
      }
      for (size_t n = t.arr.size() + t.slotCount(); pos_ < n;) {
        size_t slot = pos_++ - t.arr.size();
        const Value& v = t.valAt(slot);
        if (v.isNil()) continue;
        if (key) *key = t.keyAt(slot);
        val = v;
        return true;
      }
      return false;
    }
    KB_ASSERT(nextWalk_ == nullptr);  // detached: in no list
    if (pos_ >= rest_.size()) return false;
    auto& [k, v] = rest_[pos_++];
    if (key) *key = std::move(k);
    val = std::move(v);
    return true;
  }

 private:
  friend void detachWalks(LTable& t);
  void detach();          // copies the pairs still to see; leaves the list to its caller
  void leave() noexcept;  // unregisters when still attached

  LTable* table_;
  TableWalk* nextWalk_;  // the next walk on the same table
  size_t pos_ = 0;
  std::vector<std::pair<Value, Value>> rest_;
};

// Detaches every walk on t; the slow half of beforeChange.
void detachWalks(LTable& t);

namespace detail {
// Moves on at every change to a watched table (LTable::watched) and when
// one ends, in any thread: a cache that noted it while the tables it read
// through were watched is valid while it has not moved. Never wraps.
extern std::atomic<uint64_t> watchedTablesEpoch;
inline uint64_t watchedEpoch() { return watchedTablesEpoch.load(std::memory_order_relaxed); }
inline void watchedChanged() { watchedTablesEpoch.fetch_add(1, std::memory_order_relaxed); }
}  // namespace detail

// To be called before anything changes t's pairs (or their order or slots):
// the walks reading t live get the pairs they have still to see first, and
// the caches read through t are turned stale.
inline void beforeChange(LTable& t) {
  if (t.walks()) [[unlikely]]
    detachWalks(t);
  if (t.isWatched()) [[unlikely]]
    detail::watchedChanged();
}

}  // namespace varno
