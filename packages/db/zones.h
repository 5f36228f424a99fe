// Work areas ("zones") over DuckDB tables: the database side of
// lang/zones.h, installed at start-up by `initZones`. A work area opens one
// table under an alias, optionally filtered and ordered by SQL text of the
// program, and walks its records with a position. It keeps the key of every
// selected record in memory, reads records by key when a field is needed,
// and changes the table one record at a time. All SQL goes through `query`
// / `queryRead` (zones_sql.h), so every failure arrives as a ZoneError.
//
// The work area's parts, each in its own file: its pages of records read
// ahead (zones_pages.h), the identity of rows walked by rowid
// (zones_rows.h), the key index (zones_key_index.h), the seek index
// (zones_seek.h), its own edits (zones_edits.h), the SQL it writes
// (zones_text.h); opening and reloading are here. What ties them is written
// once, below, and checked by checkZone.
//
// Invariants of a DuckZone.
//
// Two counters are process-wide (zones_sql.h): writeGeneration() moves on
// after every statement that may have changed data in any database of the
// process, schemaGeneration() after every one that may have changed the
// tables themselves. Four stamps of a work area are taken from them:
//  - syncGen: writeGeneration() just before the last reload read the keys,
//    moved on by each of this work area's own edits by its one statement
//    (keepInStep). While writeGeneration() equals it, the table is as the
//    last reload read it, changed by this work area's own edits alone,
//    which kept the keys in step; 0 once another statement ran between
//    them, until the next reload. Positions in `moved` (sorted, distinct, below count())
//    hold records that this work area added, or whose ordering or key it
//    changed: they may not sit where the ordering would place them; every
//    other record sits in the order's place among the others. `held`, the
//    reload's own sorted result (null once an append or a delete moved the
//    positions), then holds every record as the table does, but those at
//    the positions in `replaced` (sorted, distinct, below count()), which
//    this work area replaced since.
//  - page.gen: while writeGeneration() equals it, the page's records are
//    the table's (zones_pages.h); 0: nothing held.
//  - seek.gen: the syncGen the seek index was built at, or brought up to
//    date at by an edit; 0: nothing known.
//  - typesGen: schemaGeneration() when columnTypes and mayCompute were read.
// Every stamp but typesGen is at most writeGeneration(), and none goes
// back but to 0.
//
// When the seek index may answer a seek (seekInMemory) instead of DuckDB:
// the area is keyed by a column (KeyMode::Column), writeGeneration() == syncGen ==
// seek.gen, syncGen != 0, and the index is `usable`. It then holds, for
// every record that passes the filter now, the non-NULL value of its first
// ordering column with the record's position: in `texts` or `ints` for the
// records in their order's place, in `movedTexts` or `movedInts` for the
// moved ones, each list sorted by value then position. It answers only a
// key the column compares the way memory does (a valid text for a column of
// texts compared byte for byte, an integer for a column of integers); when
// a moved record holds the key, only when the ordering is its first term
// alone and every key is an integer (ties then go by key, which memory
// compares). Anything else is DuckDB's to answer.
//
// The key index: when `keyIndexed`, keyIndex maps each non-nil key to its
// first position.
//
// Row identity: for KeyMode::Rowid, marks[i] is the fingerprint expected of the
// row whose rowid is keys[i], and sure[i] whether that row is known to be
// the record itself (keys, marks and sure have the same length; marks and
// sure are empty otherwise); a nil key names a record known to be gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lang/zones.h"
#include "packages/db/zones_key_index.h"
#include "packages/db/zones_pages.h"
#include "packages/db/zones_seek.h"
#include "packages/db/zones_sql.h"

namespace varno {

// Installs the work areas over DuckDB as the interpreter's (the module
// initialiser "duck"); later calls do nothing.
void initZones();

namespace zones {

// How a work area names its rows in SQL.
enum class KeyMode : uint8_t {
  Column,  // the primary-key column itself
  Text,    // the primary key's exact text (numbers wider than 64 bits, blobs, ...)
  Rowid,   // DuckDB's rowid, checked by content fingerprint
};

// A work area as this side makes it: the shared record plus how its rows
// are named and read (the invariants are above).
struct DuckZone : Zone {
  KeyMode keyMode = KeyMode::Column;
  std::string tableSql;  // the table name as written into SQL
  std::vector<int64_t> marks;
  std::vector<bool> sure;
  RecordPage page;
  KeyIndex keyIndex;
  bool keyIndexed = false;
  uint64_t syncGen = 0;
  std::vector<int64_t> moved;
  std::vector<int64_t> replaced;
  SeekIndex seek;
  bool integerKey = false;  // the key column is of an integer type (KeyMode::Column)
  std::shared_ptr<HeldResult> held;
  // The columns' types (in `columns` order) as DuckDB stores them, and
  // whether the table may compute a column from others; read on the first
  // replace, and again once schemaGeneration() moved past typesGen.
  std::vector<std::string> columnTypes;
  bool mayCompute = true;
  uint64_t typesGen = 0;
};

// The key column as written in SQL.
std::string keySql(const DuckZone& z);

void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
              const std::string& filter);
void reload(Interp& ctx, DuckZone& z);
ValueList readRecord(Interp& ctx, DuckZone& z);
void appendRecord(Interp& ctx, DuckZone& z, const std::vector<std::string>& names, const ValueList& values);
void replaceRecord(Interp& ctx, DuckZone& z, const std::vector<std::string>& names, const ValueList& values);
void deleteRecord(Interp& ctx, DuckZone& z);
void seekRecord(Interp& ctx, DuckZone& z, const Value& key);
// The seek as DuckDB answers it, whatever memory holds.
void seekRecordSql(Interp& ctx, DuckZone& z, const Value& key);

// Checks the invariants above (with KB_ASSERT: nothing in a build without
// checks). Run after every open, reload, edit and seek of a work area.
void checkZone(const DuckZone& z);

}  // namespace zones
}  // namespace varno
