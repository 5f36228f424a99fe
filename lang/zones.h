// What the language knows of the work areas ("zones"), the xBase view of
// database tables: the records it reads and changes (the open work areas of
// an interpreter, the current alias, each area's position, flags and
// current record), the operations that need nothing but those records, and
// the interface `ZoneBackend` through which it reaches the database for the
// rest. The database side (the DuckDB client and the SQL of every
// operation) lives in packages/ and is installed once at start-up with
// `installZoneBackend`; nothing here names it, so the language links without
// it, and an interpreter without it runs every program that opens no work
// area (the others fail with a French error).
//
// Everything here runs on the thread that holds the interpreter lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/kb_assert.h"
#include "lang/core.h"
#include "lang/interp.h"
#include "lang/parser.h"

namespace varno {

// ---------------------------------------------------------------------------
// Errors

// The number the database engine gives the kind of an error it raised
// (its own enumeration, read through its client); -1 when the error is not
// the engine's or the engine gave none.
constexpr int kNoEngineError = -1;

// The work areas' error: a recoverable error carrying a message and, for a
// failure of the engine, the engine's error kind, which callers compare
// rather than the engine's (English) wording. The interpreter and the
// built-ins turn it into a run-time error with the same message.
struct ZoneError : std::runtime_error {
  explicit ZoneError(const std::string& msg, int engine = kNoEngineError)
      : std::runtime_error(msg), engineError(engine) {}
  int engineError;
};
[[noreturn]] void zerr(const std::string& msg);
[[noreturn]] void zerr(const std::string& msg, int engineError);

// An error of the database behind the work areas, carrying a message and
// the engine's error kind as ZoneError does (the installed client derives
// its own from it). One that reaches the interpreter becomes a run-time
// error with "sql : " before it.
struct DatabaseError : std::runtime_error {
  explicit DatabaseError(const std::string& msg, int engine = kNoEngineError)
      : std::runtime_error(msg), engineError(engine) {}
  int engineError;  // as ZoneError's
};

// ---------------------------------------------------------------------------
// Results of SQL statements

enum DbCellKind : uint8_t { ckNull = 0, ckBool = 1, ckInt = 2, ckFloat = 3, ckText = 4 };

// One parameter or result value. Invariant: only the member named by `kind`
// is meaningful (b for ckBool, i for ckInt, f for ckFloat, s for ckText);
// `s` holds text or, for BLOB columns, the raw bytes.
struct DbCell {
  DbCellKind kind = ckNull;
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;

  static DbCell ofBool(bool v);
  static DbCell ofInt(int64_t v);
  static DbCell ofFloat(double v);
  static DbCell ofText(std::string v);
};

// A whole result held in memory. Invariant: every row has exactly one cell
// per column.
struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<DbCell>> rows;
  int64_t changed = 0;  // rows changed, as the database reports it

  // The invariant, one pass over the rows (for checks).
  bool rowsMatchColumns() const {
    for (const auto& row : rows)
      if (row.size() != columns.size()) return false;
    return true;
  }
};

// Cells and values map one to one: nil, booleans, integers, floats, texts.
Value fromCell(const DbCell& c);
// A list of row tables keyed by the upper-cased column names; NULL cells
// leave their key out.
Value rowsToValue(const QueryResult& r);
// The first cell of the first row, nil when there is none.
Value firstValue(const QueryResult& r);

// ---------------------------------------------------------------------------
// Work areas

// Field names looked up without making a string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using FieldMap = std::unordered_map<std::string, int64_t, NameHash, std::equal_to<>>;

// One open work area, shared by reference; made only by the installed
// ZoneBackend, which may keep state of its own in a derived type. Invariants:
// 0 <= pos <= keys.size() (pos == keys.size() is the end of file); columns
// and upperColumns have the same length, that of every record; fieldMap
// maps every upperColumns entry to its index; when `cached` is set, `cache`
// holds the values of the record at `pos` as they were first read there,
// whatever other statements did to the table since; `cached` is cleared by
// every move (moveTo, even to the same position), by reload and by the
// edits, and by nothing else.
struct Zone {
  std::string alias;
  std::string table;
  std::string keyColumn;  // the primary-key column, or "rowid"
  std::vector<std::string> columns;
  std::vector<std::string> upperColumns;
  FieldMap fieldMap;
  std::string order;
  std::string filter;
  ValueList keys;
  int64_t pos = 0;
  bool bof = false;
  bool found = false;
  bool deleted = false;
  ValueList cache;
  bool cached = false;
  ExprP condition;                        // the last `localiser` condition
  const Proto* conditionProto = nullptr;  // the procedure it was written in

  virtual ~Zone() = default;
  int64_t count() const { return int64_t(keys.size()); }
  // The invariants above that cost no walk over the columns.
  void checkInvariants() const {
    KB_ASSERT(pos >= 0 && pos <= count());
    KB_ASSERT(upperColumns.size() == columns.size() && fieldMap.size() == columns.size());
    KB_ASSERT(!cached || cache.size() == columns.size());
  }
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
  // Whether `cur` is what refresh would make it (a map lookup: for checks).
  bool curIsCurrent() const {
    auto it = current.empty() ? zones.end() : zones.find(current);
    return cur == (it == zones.end() ? nullptr : it->second.get());
  }
};

ZoneState& zoneState(Interp& ctx);
// The state when the interpreter has one, else null (makes nothing).
ZoneState* findZoneState(Interp& ctx);
Zone* currentZone(Interp& ctx);
Zone& requireZone(Interp& ctx);
Zone& zoneByAlias(Interp& ctx, const std::string& alias);
// The shared reference of a work area open in this interpreter, held by
// statements that run script code on it (the script may close it).
ZoneRef zoneRef(Interp& ctx, const Zone& z);
void selectZone(Interp& ctx, const std::string& alias);
void closeZone(Interp& ctx, const std::string& alias);
void moveTo(Zone& z, int64_t p);
inline bool eof(const Zone& z) { return z.pos >= z.count(); }
std::string currentZoneInfo(Interp& ctx);
int64_t fieldIndex(const Zone& z, std::string_view upperName);
// The column name as the table has it, for a field named in any case.
std::string realColumn(const Zone& z, const std::string& name);

// The record at `pos`, one value per column: all nil at end of file; else
// the cached record, read from the table first when it is not cached.
ValueList record(Interp& ctx, Zone& z);
// Entry i of `record`, i being an index fieldIndex gave for this work area.
Value field(Interp& ctx, Zone& z, int64_t i);

// ---------------------------------------------------------------------------
// The database side, installed at start-up

// Everything about the work areas that needs the database. One instance
// serves every interpreter of the process; it is installed before any
// interpreter runs and stays for the life of the process. The operations
// raise ZoneError (DatabaseError for openBase), as the free functions below
// that forward to them say.
class ZoneBackend {
 public:
  virtual ~ZoneBackend() = default;
  virtual void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
                        const std::string& filter) = 0;
  virtual void reload(Interp& ctx, Zone& z) = 0;
  // The record at `pos` (never the end of file) as the table holds it.
  virtual ValueList readRecord(Interp& ctx, Zone& z) = 0;
  virtual void appendRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) = 0;
  virtual void replaceRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) = 0;
  virtual void deleteRecord(Interp& ctx, Zone& z) = 0;
  virtual void seekRecord(Interp& ctx, Zone& z, const Value& key) = 0;
  virtual QueryResult query(Interp& ctx, const std::string& sql, const ValueList& params) = 0;
  virtual void openBase(Interp& ctx, const std::string& path) = 0;
  virtual std::string basePath(Interp& ctx) = 0;
  virtual void closeBase(Interp& ctx) = 0;
};

// Installs the database side; later calls replace nothing (the first one
// stays). Called by the start-up before any interpreter is made.
void installZoneBackend(std::unique_ptr<ZoneBackend> impl);
// The installed database side, or a stand-in whose operations fail with
// "zones de travail indisponibles" (basePath gives "", closeBase does
// nothing) when none was installed.
ZoneBackend& zoneBackend();

// Opens `table` under `alias` with its ordering and filter (SQL text of the
// program) and makes it current.
void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
              const std::string& filter);
// Reads the key list again with the work area's filter and order.
void reload(Interp& ctx, Zone& z);
// The edits; each drops the cached record once it has run.
void appendRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values);
void replaceRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values);
void deleteRecord(Interp& ctx, Zone& z);
void seekRecord(Interp& ctx, Zone& z, const Value& key);
// Runs one SQL text with its parameters on the work-area database.
QueryResult query(Interp& ctx, const std::string& sql, const ValueList& params);
// Opens the work-area database (":memoire:", ":memory:", an absolute path,
// or a path relative to the program's folder). Raises DatabaseError.
void openBase(Interp& ctx, const std::string& path);
std::string basePath(Interp& ctx);
void closeBase(Interp& ctx);

}  // namespace varno
