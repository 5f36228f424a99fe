// The key index of a work area: from each record's key to its position, so
// that a row DuckDB names by its key (a seek's answer, a row of the seek
// index's column) finds its record without a walk over the keys. Built on
// the first need and dropped by every change that may move a key or a
// position (a new key, a delete, the records found again, a reload); a
// record the work area adds joins it at once.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "lang/zones.h"

namespace varno::zones {

struct DuckZone;

// Key lookups that treat keys as rawEquals does (an integer equals a float
// of the same value).
struct ZoneKeyHash {
  size_t operator()(const Value& v) const;
};
struct ZoneKeyEq {
  bool operator()(const Value& a, const Value& b) const { return rawEquals(a, b); }
};
using KeyIndex = std::unordered_map<Value, int64_t, ZoneKeyHash, ZoneKeyEq>;

// Builds the key index when the work area has none.
void buildKeyIndex(DuckZone& z);
void dropKeyIndex(DuckZone& z);
// The record just added at `pos` joins the index, when there is one.
void indexAddedKey(DuckZone& z, const Value& key, int64_t pos);

}  // namespace varno::zones
