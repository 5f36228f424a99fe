// Work areas ("zones") over DuckDB tables: the database side of
// lang/zones.h, installed at start-up by `initZones`. A work area
// opens one table under an alias, optionally filtered and ordered by SQL
// text of the program, and walks its records with a position. It keeps the
// key of every selected record in memory, reads records by key when a field
// is needed, and changes the table one record at a time. All SQL goes
// through `query` / `queryRead` (zones_sql.h), so every failure arrives as a
// ZoneError.
//
// Row identity. A table with a one-column primary key is walked by that
// key. Any other table is walked by DuckDB's rowid, which is not stable: an
// update of an indexed column gives the row a new rowid, and a checkpoint
// after deletes renumbers rows. Such work areas therefore also keep, per
// record, a fingerprint of the row's content (a hash of all its columns,
// computed by DuckDB), and:
//  - every update or delete names the row by rowid AND fingerprint in the
//    statement's own WHERE clause, so it reaches nothing when the row at
//    that rowid is not the record any more; the edit then fails with a
//    French error and nothing is written;
//  - a record read whose fingerprint differs from the expected one makes
//    the work area find its records again by content (`remapRows`); a
//    record whose content is found nowhere shows what its rowid holds but
//    cannot be edited before the next reload (`rafraichir`);
//  - after its own update, the work area finds the row's rowid again.
//
// Reading. The record at the position, once read, is the work area's
// cached record (lang/zones.h) until the position moves, the keys
// reload or an edit runs. To read it, records are fetched in pages of
// consecutive positions (one query for up to kMaxPage records when the
// program walks forward); a page read ahead stands for the table only while
// no statement that may change data has run in the process since it was
// read (writeGeneration), so a record first read from a page is what one
// query at that moment would have read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lang/zones.h"
#include "packages/db/zones_sql.h"

namespace varno {

// Installs the work areas over DuckDB as the interpreter's (the module
// initialiser "duck"); later calls do nothing.
void initZones();

namespace zones {

// How a work area names its rows in SQL.
enum KeyMode : uint8_t {
  kmColumn = 0,  // the primary-key column itself
  kmText = 1,    // the primary key's exact text (numbers wider than 64 bits, blobs, ...)
  kmRowid = 2,   // DuckDB's rowid, checked by content fingerprint
};

// Consecutive records read in one query, held end to end in one list of
// values (one allocation per page rather than one per record, and a walk
// reads them in the order they lie). Invariant: when `gen` equals
// writeGeneration(), the `width` values from cells[i * width] are those
// (in column order) of the record at position start + i, as the table
// holds them now; a record that is missing from the table has one nil per
// column.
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

// Key lookups that treat keys as rawEquals does (an integer equals a float
// of the same value).
struct ZoneKeyHash {
  size_t operator()(const Value& v) const;
};
struct ZoneKeyEq {
  bool operator()(const Value& a, const Value& b) const { return rawEquals(a, b); }
};
using KeyIndex = std::unordered_map<Value, int64_t, ZoneKeyHash, ZoneKeyEq>;

// The values of the work area's first ordering column, held in memory so
// that `chercher` finds a record without asking DuckDB to scan the table.
// Invariant: when `gen` equals both the work area's `syncGen` and
// writeGeneration() and the index is `usable`, `texts` (a column of texts)
// or `ints` (a column of integers) holds, for every record that passes the
// filter now and is not `moved` (see DuckZone), the non-NULL value of that
// column with the record's position, sorted by value then position; and
// `movedTexts` / `movedInts` hold the same of the moved records. `gen` 0
// means nothing is known. `answered` counts the seeks answered from memory
// since the last reload: past kSeeksForWholeRead of them, a small work
// area reads all its records in one page (currentRow), since they are
// likely to be read one by one.
struct SeekIndex {
  uint64_t gen = 0;
  bool usable = false;
  bool text = false;
  bool integerKeys = false;  // every key of the work area is an integer
  std::string column;        // the column indexed
  std::vector<std::pair<std::string, int64_t>> texts, movedTexts;
  std::vector<std::pair<int64_t, int64_t>> ints, movedInts;
  int64_t answered = 0;
};

// A work area as this side makes it: the shared record plus how its rows
// are named and read. Invariants: for kmRowid, marks[i] is the fingerprint
// expected of the row whose rowid is keys[i], and sure[i] whether that row
// is known to be the record itself (keys, marks and sure have the same
// length; marks and sure are empty otherwise); a nil key names a record
// known to be gone; keyIndex, when keyIndexed, maps each key to its first
// position.
struct DuckZone : Zone {
  KeyMode keyMode = kmColumn;
  std::string tableSql;  // the table name as written into SQL
  std::vector<int64_t> marks;
  std::vector<bool> sure;
  RecordPage page;
  KeyIndex keyIndex;
  bool keyIndexed = false;
  uint64_t loadGen = 0;  // writeGeneration() just before the last reload read the keys
  // While writeGeneration() equals it, the table is as the last reload read
  // it changed by this work area's own edits alone, which kept the keys in
  // step; 0 once another statement ran between them (until the next
  // reload). Positions in `moved` (sorted) hold records that this work
  // area added, or whose ordering or key it changed: they may not sit where
  // the ordering would place them; every other record sits in the order's
  // place among the others.
  uint64_t syncGen = 0;
  std::vector<int64_t> moved;
  SeekIndex seek;
  bool integerKey = false;  // the key column is of an integer type (kmColumn)
  // The reload's own sorted result, records and all, while the table is
  // as it read it (see reload): null otherwise.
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

}  // namespace zones
}  // namespace varno
