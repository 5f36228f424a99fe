// The work area's own edits (appendRecord, replaceRecord, deleteRecord in
// zones.h) and what keeps the area in step with the table through them:
// `syncGen` and the positions of the moved records (zones.h says what they
// mean), which the seek index also reads.
#pragma once

#include <cstdint>

namespace varno::zones {

struct DuckZone;

// After an edit statement of the work area's own, run from writeGeneration()
// `genBefore`: whether the work area was in step with the table before it
// and nothing but that statement ran since; it then stays in step (and so
// does its seek index, when it was), and the caller brings its moved
// records and index up to date. Otherwise it is out of step until the next
// reload.
bool keepInStep(DuckZone& z, uint64_t genBefore);
// Whether the record at `pos` is a moved one.
bool isMoved(const DuckZone& z, int64_t pos);

}  // namespace varno::zones
