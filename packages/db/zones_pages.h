// Reading a work area's records. The record at the position, once read, is
// the work area's cached record (lang/zones.h) until the position moves,
// the keys reload or an edit runs. To read it, records are fetched in pages
// of consecutive positions (one query for up to kMaxPage records when the
// program walks forward); a page read ahead stands for the table only while
// no statement that may change data has run in the process since it was
// read (its `gen`, see zones.h), so a record first read from a page is what
// one query at that moment would have read.
#pragma once

#include <cstdint>

#include "lang/interp.h"
#include "lang/zones.h"

namespace varno::zones {

struct DuckZone;

// Consecutive records read in one query, held end to end in one list of
// values (one allocation per page rather than one per record, and a walk
// reads them in the order they lie). Invariant: when `gen` equals
// writeGeneration(), the `width` values from cells[i * width] are those
// (in column order) of the record at position start + i, as the table
// holds them now; a record that is missing from the table has one nil per
// column; `cells` holds count * width values.
struct RecordPage {
  int64_t start = 0;
  int64_t count = 0;  // records held
  size_t width = 0;   // values per record
  ValueList cells;
  uint64_t gen = 0;      // 0: nothing held
  int64_t nextSize = 1;  // size of the next page read right after this one

  Value* record(int64_t i) { return cells.data() + size_t(i) * width; }
  // Makes room for n records of w nil values each.
  void reset(int64_t first, int64_t n, size_t w) {
    start = first;
    count = n;
    width = w;
    cells.clear();
    cells.resize(size_t(n) * w);
  }
};

// The values of the record at `pos`, read with its page when the page held
// does not have it.
ValueList currentRow(Interp& ctx, DuckZone& z);
// After an edit of the record at `pos` by this work area: whether the
// page read before it may be kept (no other statement ran since it was
// read but the edit itself, which moved the count from genBefore on).
bool pageSurvivesEdit(const DuckZone& z, uint64_t genBefore);

}  // namespace varno::zones
