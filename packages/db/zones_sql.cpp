#include "packages/db/zones_sql.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include "base/kb_assert.h"
#include "lang/api.h"
#include "lang/number_text.h"
#include "packages/db/zones.h"

namespace varno::zones {

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> gWriteGen{1};
// Moves on with every statement that may change the tables themselves (a
// script of the program's, an opening or closing of a database), not with
// the work areas' own edits of rows: the statements kept prepared stand
// until it moves.
std::atomic<uint64_t> gSchemaGen{1};

void bumpSchemaGeneration() { gSchemaGen.fetch_add(1, std::memory_order_acq_rel); }

enum class QueryKind : uint8_t { Script, Edit, Read, ReadOnce };

// Runs the statement; all kinds but QueryKind::Read may change data, and then the
// write count moves on once the statement is over, whatever its outcome (a
// reader that loaded the count before this point sees it move). Only
// QueryKind::Script may hold several statements: the others are built by the work
// areas around texts of the program, and are prepared, so that a text
// closing their statement and starting another is refused, not run.
QueryResult runQuery(Interp& ctx, const std::string& sql, const ValueList& params, QueryKind kind) {
  const bool counts = kind != QueryKind::Read && kind != QueryKind::ReadOnce;
  std::vector<DbCell> cells;
  cells.reserve(params.size());
  for (const Value& v : params) cells.push_back(toCell(v));
  struct Bump {
    bool on, schema;
    ~Bump() {
      if (schema) bumpSchemaGeneration();
      if (on) bumpWriteGeneration();
    }
  } bump{counts, kind == QueryKind::Script};
  try {
    // The work areas' own statements repeat the same few texts (a seek, a
    // page of records, the update of a record): they stay prepared until
    // a statement that may change the tables themselves runs.
    if (kind == QueryKind::Script) return exec(connection(ctx), sql, cells);
    if (kind == QueryKind::ReadOnce) return execOne(connection(ctx), sql, cells);
    return execKept(connection(ctx), sql, cells, schemaGeneration());
  } catch (const DuckError& e) {
    zerr(std::string("sql : ") + e.what(), e.engineError);
  }
}

}  // namespace

uint64_t writeGeneration() { return gWriteGen.load(std::memory_order_acquire); }
uint64_t schemaGeneration() { return gSchemaGen.load(std::memory_order_acquire); }
uint64_t bumpWriteGeneration() {
  const uint64_t before = gWriteGen.fetch_add(1, std::memory_order_acq_rel);
  // Stamps take 0 for "nothing known": the count never reaches it again.
  KB_ASSERT(before != 0 && before + 1 != 0);
  return before;
}

namespace {

// The work areas' kept results go before their connection closes: the
// library frees them only while their database is open.
void dropHeldResults(Interp& ctx) {
  ZoneState* zs = findZoneState(ctx);
  if (!zs) return;
  for (auto& [alias, zone] : zs->zones)
    if (zone) static_cast<DuckZone&>(*zone).held.reset();
}

}  // namespace

// The connection is open exactly when a path names it.
void checkBase([[maybe_unused]] const BaseState& st) { KB_ASSERT(!st.conn == st.path.empty()); }

BaseState& baseOf(Interp& ctx) {
  auto it = ctx.ext.find("base");
  if (it != ctx.ext.end()) return static_cast<BaseState&>(*it->second);
  auto st = std::make_shared<BaseState>();
  ctx.ext["base"] = st;
  std::weak_ptr<BaseState> weak = st;
  // Runs at the interpreter's shutdown, while its work areas still stand:
  // a program that never closed its base frees their kept results too.
  addCloser(ctx, nullptr, [weak, &ctx] {
    if (auto s = weak.lock()) {
      if (s->conn) dropHeldResults(ctx);
      duck::close(s->conn);
      s->conn = nullptr;
      s->path.clear();
    }
  });
  return *st;
}

std::string programDir(Interp& ctx) {
  std::error_code ec;
  fs::path dir = ctx.mainPath.empty() ? fs::path() : fs::path(ctx.mainPath).parent_path();
  if (dir.empty()) dir = fs::current_path(ec);
  if (dir.is_relative()) dir = fs::absolute(dir, ec);
  return dir.string();
}

void openBase(Interp& ctx, const std::string& path) {
  std::string dir = programDir(ctx);
  std::string full = path;
  if (path != ":memoire:" && path != ":memory:" && (path.empty() || path[0] != '/')) full = dir + "/" + path;
  DuckConnRef fresh = openConnection(full, {dir});
  BaseState& st = baseOf(ctx);
  if (st.conn) {
    dropHeldResults(ctx);
    duck::close(st.conn);
  }
  st.conn = fresh;
  st.path = fresh->path;
  checkBase(st);
  // Records read from the previous database must not stand for this one's.
  bumpSchemaGeneration();
  bumpWriteGeneration();
}

DuckConnRef connection(Interp& ctx) {
  BaseState& st = baseOf(ctx);
  if (!st.conn) zones::openBase(ctx, programDir(ctx) + "/donnees.duckdb");
  checkBase(st);
  return st.conn;
}

std::string basePath(Interp& ctx) {
  BaseState& st = baseOf(ctx);
  return st.conn ? st.path : std::string();
}

void closeBase(Interp& ctx) {
  BaseState& st = baseOf(ctx);
  if (!st.conn) return;
  dropHeldResults(ctx);
  duck::close(st.conn);
  st.conn = nullptr;
  st.path.clear();
  checkBase(st);
  bumpSchemaGeneration();
  bumpWriteGeneration();
}

QueryResult query(Interp& ctx, const std::string& sql, const ValueList& params) {
  return runQuery(ctx, sql, params, QueryKind::Script);
}

QueryResult queryEdit(Interp& ctx, const std::string& sql, const ValueList& params) {
  return runQuery(ctx, sql, params, QueryKind::Edit);
}

QueryResult queryRead(Interp& ctx, const std::string& sql, const ValueList& params) {
  return runQuery(ctx, sql, params, QueryKind::Read);
}

QueryResult queryReadOnce(Interp& ctx, const std::string& sql, const ValueList& params) {
  return runQuery(ctx, sql, params, QueryKind::ReadOnce);
}

size_t statementCount(Interp& ctx, const std::string& sql) {
  try {
    return varno::statementCount(connection(ctx), sql);
  } catch (const DuckError& e) {
    zerr(std::string("sql : ") + e.what(), e.engineError);
  }
}

std::unique_ptr<HeldResult> queryHeld(Interp& ctx, const std::string& sql, std::vector<DbCell>& firstColumn) {
  try {
    return execHeld(connection(ctx), sql, {}, &firstColumn);
  } catch (const DuckError& e) {
    zerr(std::string("sql : ") + e.what(), e.engineError);
  }
}

DbCell toCell(const Value& v) {
  switch (v.kind) {
    case vkNil: return DbCell();
    case vkBool: return DbCell::ofBool(v.b);
    case vkInt: return DbCell::ofInt(v.i);
    case vkNum: return DbCell::ofFloat(v.n);
    case vkStr: return DbCell::ofText(std::string(v.str()));
    default: break;
  }
  zerr(std::string("sql : valeur de type ") + typeName(v) + " non prise en charge en paramètre");
}

}  // namespace varno::zones
