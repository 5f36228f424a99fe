/*
 * Maps a work area's keys to positions lazily: a flag marks the map as current, and dropping it
 * makes the next build start again from the key list.
 */
#include "packages/db/zones_key_index.h"

#include "packages/db/zones.h"

namespace varno::zones {

size_t ZoneKeyHash::operator()(const Value& v) const { return size_t(hash(normKey(v))); }

void buildKeyIndex(DuckZone& z) {
  if (z.keyIndexed) return;
  z.keyIndex.clear();
  z.keyIndex.reserve(z.keys.size());
  // A repeated key keeps its first position, as emplace never overwrites.
  for (int64_t i = 0; i < z.count(); ++i)
    if (!z.keys[size_t(i)].isNil()) z.keyIndex.emplace(z.keys[size_t(i)], i);
  z.keyIndexed = true;
}

void dropKeyIndex(DuckZone& z) {
  z.keyIndexed = false;
  z.keyIndex.clear();
}

void indexAddedKey(DuckZone& z, const Value& key, int64_t pos) {
  // Without an index nothing is lost: the next build reads the key from `z.keys`.
  if (z.keyIndexed && !key.isNil()) z.keyIndex.emplace(key, pos);
}

}  // namespace varno::zones
