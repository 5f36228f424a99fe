// Work areas ("zones"): the xBase view of DuckDB tables. A work area opens
// one table under an alias, optionally filtered and ordered by SQL text of
// the program, and walks its records with a position, an end of file and a
// beginning-of-file flag. It keeps the key of every selected record in
// memory, reads records by key when a field is needed, and changes the table
// one record at a time. All SQL goes through `query` / `queryRead`
// (zones_sql.h), so every failure arrives as a ZoneError.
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
// Records are read in pages of consecutive positions (one query for up to
// kMaxPage records when the program walks forward), and a page stays valid
// only while no statement that may change data has run in the process since
// it was read (writeGeneration), so what a program reads is what it would
// read one query per record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lang/core.h"
#include "lang/interp.h"
#include "lang/parser.h"
#include "lang/zones_sql.h"

namespace varno {

// How a work area names its rows in SQL.
enum KeyMode : uint8_t {
  kmColumn = 0,  // the primary-key column itself
  kmText = 1,    // the primary key's exact text (numbers wider than 64 bits, blobs, ...)
  kmRowid = 2,   // DuckDB's rowid, checked by content fingerprint
};

// Consecutive records read in one query. Invariant: when `gen` equals
// writeGeneration(), rows[i] holds the values (in column order) of the
// record at position start + i, as the table holds them now; a record
// that is missing from the table has one nil per column.
struct RecordPage {
  int64_t start = 0;
  std::vector<ValueList> rows;
  uint64_t gen = 0;  // 0: nothing held
  int64_t nextSize = 1;  // size of the next page read right after this one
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

// Field names looked up without making a string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using FieldMap = std::unordered_map<std::string, int64_t, NameHash, std::equal_to<>>;

// One open work area, shared by reference. Invariants: 0 <= pos <=
// keys.size() (pos == keys.size() is the end of file); columns and
// upperColumns have the same length; fieldIndex maps every upperColumns
// entry to its index; for kmRowid, marks[i] is the fingerprint expected of
// the row whose rowid is keys[i], and sure[i] whether that row is known to
// be the record itself (keys, marks and sure have the same length; marks
// and sure are empty otherwise); a nil key names a record known to be gone.
struct Zone {
  std::string alias;
  std::string table;
  std::string keyColumn;  // the primary-key column, or "rowid"
  std::vector<std::string> columns;
  std::vector<std::string> upperColumns;
  std::string order;
  std::string filter;
  ValueList keys;
  int64_t pos = 0;
  bool bof = false;
  bool found = false;
  bool deleted = false;
  ExprP condition;                    // the last `localiser` condition
  const Proto* conditionProto = nullptr;  // the procedure it was written in

  // Implementation state.
  KeyMode keyMode = kmColumn;
  std::string tableSql;  // the table name as written into SQL
  std::vector<int64_t> marks;
  std::vector<bool> sure;
  RecordPage page;
  FieldMap fieldMap;
  // First position of each key, made by the first seek after the keys
  // last changed (keyIndexed says whether it is up to date).
  KeyIndex keyIndex;
  bool keyIndexed = false;

  int64_t count() const { return int64_t(keys.size()); }
};
using ZoneRef = std::shared_ptr<Zone>;

// The work areas of one interpreter, kept in its `ext` under "zones".
// Invariant: `cur` is the work area stored under `current` in `zones`, or
// null when `current` is empty or names none; every change of `zones` or
// `current` goes through setCurrent or refresh to keep it so.
struct ZoneState : ModuleState {
  std::map<std::string, ZoneRef> zones;
  std::string current;
  Zone* cur = nullptr;

  ZoneState();
  ~ZoneState() override;
  void setCurrent(const std::string& alias) {
    current = alias;
    refresh();
  }
  void refresh() {
    auto it = current.empty() ? zones.end() : zones.find(current);
    cur = it == zones.end() ? nullptr : it->second.get();
  }
};

ZoneState& zoneState(Interp& ctx);
// The state when the interpreter has one, else null (makes nothing).
ZoneState* findZoneState(Interp& ctx);
Zone* currentZone(Interp& ctx);
Zone& requireZone(Interp& ctx);
Zone& zoneByAlias(Interp& ctx, const std::string& alias);
ZoneRef zoneRef(Interp& ctx, const Zone& z);
void selectZone(Interp& ctx, const std::string& alias);
void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
              const std::string& filter);
void reload(Interp& ctx, Zone& z);
void closeZone(Interp& ctx, const std::string& alias);
void moveTo(Zone& z, int64_t p);
inline bool eof(const Zone& z) { return z.pos >= z.count(); }
std::string keySql(const Zone& z);
std::string currentZoneInfo(Interp& ctx);

// Records and fields.
ValueList record(Interp& ctx, Zone& z);
// Entry i of `record`, i being an index fieldIndex gave for this work area.
Value field(Interp& ctx, Zone& z, int64_t i);
int64_t fieldIndex(const Zone& z, std::string_view upperName);
std::string realColumn(const Zone& z, const std::string& name);

// Edits and seek.
void appendRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values);
void replaceRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values);
void deleteRecord(Interp& ctx, Zone& z);
void seekRecord(Interp& ctx, Zone& z, const Value& key);

}  // namespace varno
