// The seek index of a work area: the values of its first ordering column
// held in memory, so that `chercher` finds a record without asking DuckDB to
// scan the table. When it may answer, and what it then holds, is written
// with the work area's other invariants (zones.h); this file builds it,
// keeps it in step with the area's own edits, and answers seeks from it or
// from SQL.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lang/interp.h"
#include "lang/zones.h"

namespace varno::zones {

struct DuckZone;

// `texts` (a column of texts) or `ints` (a column of integers) hold the
// values of the records in their order's place, `movedTexts` / `movedInts`
// those of the moved records, each sorted by value then position.
// `answered` counts the seeks answered from memory since the last reload.
struct SeekIndex {
  uint64_t gen = 0;  // see zones.h
  bool usable = false;
  bool text = false;
  bool integerKeys = false;  // every key of the work area is an integer
  std::string column;        // the column indexed
  std::vector<std::pair<std::string, int64_t>> texts, movedTexts;
  std::vector<std::pair<int64_t, int64_t>> ints, movedInts;
  int64_t answered = 0;
};

// Whether the seek index is exact now and is to be kept so by the edits.
bool seekIndexInStep(const DuckZone& z);
// Takes the record at `pos` out of every list of the seek index; with
// `closeUpAfter`, the records after it move up one place (the record is
// gone, not only re-sorted).
void dropSeekEntries(SeekIndex& ix, int64_t pos, bool closeUpAfter);
// The seek entry of the record at `pos` after an edit of its own, from
// `row`, the record as the edit's statement returned it (the key, then
// the columns in table order).
void reindexSeek(Interp& ctx, DuckZone& z, int64_t pos, const std::vector<DbCell>& row);
// Whether the program keeps seeking in the work area (kSeeksForWholeRead
// seeks answered from memory since the reload), the index in step and the
// keys integers: its records are then likely to be read one by one, and a
// small area is read whole.
bool keptSeekingInStep(const DuckZone& z);

}  // namespace varno::zones
