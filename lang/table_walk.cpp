// Walks over tables: a pass over a table's pairs that sees them as they
// were when it began.
#include "lang/table_walk.h"

#include <utility>
#include <vector>

#include "lang/core.h"

namespace varno {

// ---------------------------------------------------------------------------
// Walks

void TableWalk::detach() {
  // Built aside and committed at the end: a copy that fails for want of
  // memory leaves the walk attached and untouched.
  const LTable& t = *table_;
  const size_t n = t.arr.size(), end = n + t.slotCount();
  std::vector<std::pair<Value, Value>> rest;
  rest.reserve(end - std::min(pos_, end));
  for (size_t i = pos_; i < n; ++i)
    if (!t.arr[i].isNil()) rest.emplace_back(intV(int64_t(i + 1)), t.arr[i]);
  for (size_t i = std::max(pos_, n); i < end; ++i)
    if (!t.valAt(i - n).isNil()) rest.emplace_back(t.keyAt(i - n), t.valAt(i - n));
  rest_ = std::move(rest);
  pos_ = 0;
  table_ = nullptr;
  KB_ASSERT(nextWalk_ == nullptr);  // detached: in no list
}

void TableWalk::leave() noexcept {
  if (!table_) return;
  if (table_->walks() == this) {
    table_->setWalks(nextWalk_);
  } else {
    for (TableWalk* w = table_->walks(); w; w = w->nextWalk_) {
      if (w->nextWalk_ == this) {
        w->nextWalk_ = nextWalk_;
        break;
      }
      // An attached walk is in its table's list: reaching the end means
      // the list lost it.
      KB_ASSERT(w->nextWalk_ != nullptr);
    }
  }
  table_ = nullptr;
}

void detachWalks(LTable& t) {
  // A walk that fails to copy goes back at the head of the list, still
  // attached, and the change that asked does not happen (the error leaves
  // through it before it touches the table).
  while (TableWalk* w = t.walks()) {
    KB_ASSERT(w->table_ == &t);  // the list holds the table's own walks only
    t.setWalks(w->nextWalk_);
    w->nextWalk_ = nullptr;
    try {
      w->detach();
    } catch (...) {
      w->nextWalk_ = t.walks();
      t.setWalks(w);
      throw;
    }
  }
}

}  // namespace varno
