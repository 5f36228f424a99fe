#include "packages/db/zones.h"

#include <algorithm>
#include <functional>
#include <string>

#include "packages/db/zones_edits.h"
#include "packages/db/zones_text.h"

namespace varno::zones {

namespace {

// The most values a work area in another order than its key's keeps of
// its reload's sorted result (see reload).
constexpr int64_t kMaxHeldCells = 8000000;

// Primary-key column types whose values read back and bind again exactly
// (the rest are named by their exact text: see keySql).
bool exactKeyType(const std::string& type) {
  static const char* const kExact[] = {
      "BOOLEAN",  "TINYINT",   "SMALLINT", "INTEGER",   "BIGINT",
      "UTINYINT", "USMALLINT", "UINTEGER", "FLOAT",     "DOUBLE",
      "VARCHAR",  "DATE",      "TIME",     "TIMESTAMP", "TIMESTAMP WITH TIME ZONE",
      "UUID",
  };
  for (const char* t : kExact)
    if (type == t) return true;
  return false;
}

// The table name as SQL: each dotted part (catalog, schema, table) quoted on
// its own, as DuckDB resolves the name given to pragma_table_info; "" when a
// part is empty.
std::string tableNameSql(const std::string& table) {
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t dot = table.find('.', from);
    std::string part = table.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (part.empty()) return "";
    out += (from ? "." : "") + quoteIdent(part);
    if (dot == std::string::npos) return out;
    from = dot + 1;
  }
}

// The ordering and the filter are SQL texts of the program, written into
// every statement the work area builds. A text that closes that statement
// and starts another ("nom; drop table t; --") is refused at opening with
// a word that names it; the statements are prepared besides, so such a
// text could not run one anyway. Each text is tried at the end of a
// statement and followed by what the work area writes after it (which a
// trailing "--" hides, and which may end a statement the text began),
// then both together.
void refuseSeveralStatements(Interp& ctx, const std::string& tableSql, const std::string& order,
                             const std::string& filter) {
  const std::string from = "select 1 from " + tableSql;
  auto several = [&](const std::string& sql, const std::string& after) {
    return statementCount(ctx, sql) > 1 || statementCount(ctx, sql + after) > 1;
  };
  const char* const tail = " contient plusieurs instructions SQL ; rien n'a été exécuté";
  if (!filter.empty() && several(from + " where " + filter, " order by 1"))
    zerr(std::string("« filtre » invalide : le texte") + tail);
  if (!order.empty() && several(from + " order by " + order, ", 1"))
    zerr(std::string("« ordre » invalide : le texte") + tail);
  if (!filter.empty() && !order.empty() && several(from + " where " + filter + " order by " + order, ", 1"))
    zerr(std::string("« filtre » et « ordre » invalides : ensemble, leur texte") + tail);
}

// What the catalog holds under the name given to a work area.
enum class CatalogEntry : uint8_t { None, Table, View };

// Looks the name up in DuckDB's catalog (its tables and views), the way
// DuckDB resolves it: a bare name in the current schema (or among the
// temporary and system ones), "a.b" as schema a of the current database or
// as database a, "a.b.c" as database, schema and name. DuckDB compares
// names ignoring case. The parts go in as bound parameters.
CatalogEntry catalogEntry(Interp& ctx, const std::string& table) {
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    size_t dot = table.find('.', from);
    parts.push_back(table.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (parts.size() > 3) return CatalogEntry::None;
  std::string where;
  ValueList params{strV(parts.back())};
  const std::string searched =
      "((db = current_database() and sch = current_schema()) or (db = 'temp' and sch = 'main') or "
      "(db = 'system' and sch in ('main', 'pg_catalog')))";
  if (parts.size() == 1) {
    where = searched;
  } else if (parts.size() == 2) {
    where =
        "((lower(sch) = lower(?) and (db = current_database() or db in ('temp', 'system'))) or "
        "(lower(db) = lower(?) and sch = 'main'))";
    params.push_back(strV(parts[0]));
    params.push_back(strV(parts[0]));
  } else {
    where = "lower(db) = lower(?) and lower(sch) = lower(?)";
    params.push_back(strV(parts[0]));
    params.push_back(strV(parts[1]));
  }
  QueryResult r = queryRead(ctx,
                            "with names(db, sch, name, kind) as ("
                            "select database_name, schema_name, table_name, 'table' from duckdb_tables() union all "
                            "select database_name, schema_name, view_name, 'view' from duckdb_views()) "
                            "select kind from names where lower(name) = lower(?) and " +
                                where,
                            params);
  CatalogEntry found = CatalogEntry::None;
  for (const auto& row : r.rows) {
    if (row[0].kind == ckText && row[0].s == "table") return CatalogEntry::Table;
    found = CatalogEntry::View;
  }
  return found;
}

// The name and primary-key mark of every column of the table, once the
// catalog said it holds it: what DuckDB answers otherwise is its own.
QueryResult tableColumns(Interp& ctx, const std::string& table, const std::string& tableSql,
                         const std::string& tableInfo) {
  switch (catalogEntry(ctx, table)) {
    case CatalogEntry::None: zerr("table inconnue : " + table);
    case CatalogEntry::View:
      // A view that no longer binds (its table or a function it calls is
      // gone) says so as DuckDB says it; one that binds still has no key
      // nor row identifier by which a record could be read again. The
      // failure is worded as "sql" words it on the view, without the
      // excerpt of this statement DuckDB may add (a position it takes in
      // the view's own text).
      try {
        zones::query(ctx, "select * from " + tableSql + " limit 0", {});
      } catch (const ZoneError& e) {
        std::string message = e.what();
        size_t excerpt = message.find("\n\nLINE ");
        zerr(excerpt == std::string::npos ? message : message.substr(0, excerpt), e.engineError);
      }
      zerr("la vue " + table +
           " ne peut pas servir de zone de travail : ses enregistrements n'ont ni clef primaire ni « rowid » qui "
           "les désigne (lisez-la par « sql » ou « requete »)");
    case CatalogEntry::Table: break;
  }
  QueryResult info = queryRead(ctx, "select name, pk from " + tableInfo, {});
  if (info.rows.empty()) zerr("table inconnue : " + table);
  return info;
}

}  // namespace

void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
              const std::string& filter) {
  std::string tableSql = validIdent(table) ? tableNameSql(table) : "";
  if (tableSql.empty()) zerr("nom de table invalide : " + table);
  refuseSeveralStatements(ctx, tableSql, order, filter);
  const std::string tableInfo = tableInfoSql(table);
  QueryResult info = tableColumns(ctx, table, tableSql, tableInfo);

  auto z = std::make_shared<DuckZone>();
  z->alias = alias;
  z->table = table;
  z->order = order;
  z->filter = filter;
  z->tableSql = tableSql;
  std::vector<std::string> keyCols;
  bool hasRowidColumn = false;
  for (const auto& row : info.rows) {
    std::string name = row[0].kind == ckText ? row[0].s : "";
    std::string up = cle(name);
    z->fieldMap.emplace(up, int64_t(z->columns.size()));
    z->columns.push_back(name);
    z->upperColumns.push_back(up);
    if (row[1].kind == ckBool && row[1].b) keyCols.push_back(name);
    if (up == "ROWID") hasRowidColumn = true;
  }
  if (keyCols.size() == 1) {
    z->keyColumn = keyCols[0];
    // The key's type decides whether its values bind back exactly.
    Value type = firstValue(queryRead(ctx, "select type from " + tableInfo + " where name = ?", {strV(keyCols[0])}));
    std::string typeText = type.kind == vkStr ? std::string(type.str()) : "";
    z->keyMode = exactKeyType(typeText) ? KeyMode::Column : KeyMode::Text;
    for (const char* t : {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "UTINYINT", "USMALLINT", "UINTEGER"})
      if (typeText == t) z->integerKey = true;
  } else {
    // A column called rowid would hide DuckDB's row identifier, and the
    // records could then not be told apart.
    if (hasRowidColumn)
      zerr("table " + table +
           " : une colonne « rowid » sans clef primaire d'une seule colonne empêche de désigner ses enregistrements");
    z->keyColumn = "rowid";
    z->keyMode = KeyMode::Rowid;
  }
  reload(ctx, *z);
  checkZone(*z);
  ZoneState& st = zoneState(ctx);
  st.zones[alias] = z;
  st.setCurrent(alias);
}

namespace {

// The records of a reload that read the table at `gen`.
void finishReload(DuckZone& z, uint64_t gen, ValueList keys, std::vector<int64_t> fps) {
  z.keys = std::move(keys);
  z.marks = std::move(fps);
  z.sure.assign(z.marks.size(), true);
  z.page.gen = 0;
  dropKeyIndex(z);
  z.syncGen = gen;
  z.moved.clear();
  z.replaced.clear();
  z.seek = SeekIndex();
  if (z.pos > z.count()) z.pos = z.count();
}

// The reload of a work area in another order than its key's, by a select of
// its records whole: the one sort DuckDB makes for the keys' order then
// also gives the walk its pages, where reading them by a range of the
// ordering column costs a scan of that column per page, and the records a
// seek reaches while only the area's own edits run (see `held`, zones.h). Only for tables
// small enough to keep (kMaxHeldCells), of columns read from vectors;
// false, with nothing changed, otherwise or when a statement fails (the
// keys' own reload then answers, with its own errors).
bool reloadHeld(Interp& ctx, DuckZone& z, uint64_t gen) {
  if (z.order.empty() || z.keyMode == KeyMode::Rowid) return false;
  const std::string where = z.filter.empty() ? "" : " where " + z.filter;
  try {
    Value count = firstValue(queryReadOnce(ctx, "select count(*) from " + z.tableSql + where, {}));
    if (count.kind != vkInt || count.i * int64_t(z.columns.size() + 1) > kMaxHeldCells) return false;
    std::vector<DbCell> keyCells;
    std::shared_ptr<HeldResult> held = queryHeld(ctx,
                                                 "select " + keySql(z) + ", " + joined(quotedColumns(z), ", ") +
                                                     " from " + z.tableSql + where + " order by " + orderSql(z),
                                                 keyCells);
    if (!held->usable() || held->columns() != z.columns.size() + 1 || keyCells.size() != held->rows()) return false;
    ValueList keys;
    keys.reserve(keyCells.size());
    for (const DbCell& cell : keyCells) keys.push_back(fromCell(cell));
    finishReload(z, gen, std::move(keys), {});
    z.held = std::move(held);
  } catch (const ZoneError&) {
    return false;
  }
  return true;
}

}  // namespace

void reload(Interp& ctx, DuckZone& z) {
  uint64_t gen = writeGeneration();  // before the read: a later write shows as a change
  z.held.reset();
  if (reloadHeld(ctx, z, gen)) return;
  ValueList keys;
  std::vector<int64_t> fps;
  if (z.order.empty() && z.keyMode == KeyMode::Column && z.integerKey) {
    // Integer keys in their own order: read as the table holds them (most
    // often already in order) and sorted here, which costs far less than
    // DuckDB's sort of the whole column.
    // The column comes straight out of DuckDB's vectors, without a row
    // of cells per key.
    std::string sql = "select " + keySql(z) + " from " + z.tableSql;
    if (!z.filter.empty()) sql += " where " + z.filter;
    std::vector<DbCell> cells;
    std::unique_ptr<HeldResult> held = queryHeld(ctx, sql, cells);
    const bool read = held->usable() && cells.size() == held->rows();
    held.reset();
    std::vector<int64_t> ints;
    ints.reserve(cells.size());
    for (const DbCell& cell : cells)
      if (cell.kind == ckInt) ints.push_back(cell.i);
    if (read && ints.size() == cells.size()) {
      if (!std::is_sorted(ints.begin(), ints.end())) std::sort(ints.begin(), ints.end());
      keys.reserve(ints.size());
      for (int64_t k : ints) keys.push_back(intV(k));
      finishReload(z, gen, std::move(keys), std::move(fps));
      return;
    }
  }
  std::string sql = "select " + keySql(z);
  if (z.keyMode == KeyMode::Rowid) sql += ", " + fingerprintSql(z);
  sql += " from " + z.tableSql;
  if (!z.filter.empty()) sql += " where " + z.filter;
  sql += " order by " + orderSql(z);
  QueryResult r = queryReadOnce(ctx, sql, {});
  keys.reserve(r.rows.size());
  for (const auto& row : r.rows) {
    keys.push_back(fromCell(row[0]));
    if (z.keyMode == KeyMode::Rowid) fps.push_back(intOf(row[1]));
  }
  finishReload(z, gen, std::move(keys), std::move(fps));
}

// Called only when the work area has no cached record (lang/zones.cpp
// keeps it): what it returns becomes the cached record.
ValueList readRecord(Interp& ctx, DuckZone& z) { return currentRow(ctx, z); }

namespace {

// Whether a list of the seek index is sorted by value then position, names
// positions of the work area only, and names moved records exactly when
// `moved` says it holds them.
template <class T>
bool seekListHolds(const DuckZone& z, const std::vector<std::pair<T, int64_t>>& entries, bool moved) {
  if (!std::is_sorted(entries.begin(), entries.end())) return false;
  for (const auto& e : entries)
    if (e.second < 0 || e.second >= z.count() || isMoved(z, e.second) != moved) return false;
  return true;
}

// Whether a list of positions is sorted, distinct and within the work area.
[[maybe_unused]] bool positionsHold(const DuckZone& z, const std::vector<int64_t>& positions) {
  return std::adjacent_find(positions.begin(), positions.end(), std::greater_equal<int64_t>()) == positions.end() &&
         (positions.empty() || (positions.front() >= 0 && positions.back() < z.count()));
}

}  // namespace

void checkZone(const DuckZone& z) {
#if KBVARNO_CHECKS
  z.checkInvariants();
  const uint64_t now = writeGeneration();
  if (z.keyMode == KeyMode::Rowid)
    KB_ASSERT(z.marks.size() == z.keys.size() && z.sure.size() == z.keys.size());
  else
    KB_ASSERT(z.marks.empty() && z.sure.empty());
  KB_ASSERT(z.syncGen <= now && z.page.gen <= now && z.seek.gen <= now);
  KB_ASSERT(z.typesGen <= schemaGeneration());
  KB_ASSERT(positionsHold(z, z.moved) && positionsHold(z, z.replaced));
  const RecordPage& pg = z.page;
  KB_ASSERT(pg.count >= 0 && pg.cells.size() == size_t(pg.count) * pg.width);
  if (pg.gen == now) KB_ASSERT(pg.start >= 0 && pg.start + pg.count <= z.count() && pg.width == z.columns.size());
  if (z.held && z.syncGen == now) KB_ASSERT(z.held->rows() == uint64_t(z.count()));
  if (z.keyIndexed) {
    KB_ASSERT(z.keyIndex.size() <= z.keys.size());
    for (const auto& [key, pos] : z.keyIndex)
      KB_ASSERT(pos >= 0 && pos < z.count() && rawEquals(z.keys[size_t(pos)], key));
    for (int64_t i = 0; i < z.count(); ++i) {
      if (z.keys[size_t(i)].isNil()) continue;
      auto it = z.keyIndex.find(z.keys[size_t(i)]);
      KB_ASSERT(it != z.keyIndex.end() && it->second <= i);
    }
  }
  if (seekIndexInStep(z)) {
    const SeekIndex& ix = z.seek;
    KB_ASSERT(ix.text ? ix.ints.empty() && ix.movedInts.empty() : ix.texts.empty() && ix.movedTexts.empty());
    KB_ASSERT(seekListHolds(z, ix.texts, false) && seekListHolds(z, ix.movedTexts, true));
    KB_ASSERT(seekListHolds(z, ix.ints, false) && seekListHolds(z, ix.movedInts, true));
  }
#else
  static_cast<void>(z);
#endif
}

}  // namespace varno::zones

namespace varno {

namespace {

// The work area an operation is handed, checked as the operation leaves it,
// by a return or by an error.
struct Checked {
  zones::DuckZone& z;
  explicit Checked(Zone& zone) : z(static_cast<zones::DuckZone&>(zone)) {}
  ~Checked() { zones::checkZone(z); }
  Checked(const Checked&) = delete;
  Checked& operator=(const Checked&) = delete;
};

// The work areas over DuckDB as the language sees them. Every Zone it is
// handed was made by zones::openZone, so it is a DuckZone.
class DuckZoneBackend final : public ZoneBackend {
 public:
  void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
                const std::string& filter) override {
    zones::openZone(ctx, table, alias, order, filter);
  }
  void reload(Interp& ctx, Zone& z) override { zones::reload(ctx, Checked(z).z); }
  ValueList readRecord(Interp& ctx, Zone& z) override { return zones::readRecord(ctx, Checked(z).z); }
  void appendRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) override {
    zones::appendRecord(ctx, Checked(z).z, names, values);
  }
  void replaceRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) override {
    zones::replaceRecord(ctx, Checked(z).z, names, values);
  }
  void deleteRecord(Interp& ctx, Zone& z) override { zones::deleteRecord(ctx, Checked(z).z); }
  void seekRecord(Interp& ctx, Zone& z, const Value& key) override { zones::seekRecord(ctx, Checked(z).z, key); }
  QueryResult query(Interp& ctx, const std::string& sql, const ValueList& params) override {
    return zones::query(ctx, sql, params);
  }
  void openBase(Interp& ctx, const std::string& path) override { zones::openBase(ctx, path); }
  std::string basePath(Interp& ctx) override { return zones::basePath(ctx); }
  void closeBase(Interp& ctx) override { zones::closeBase(ctx); }
};

}  // namespace

void initZones() { installZoneBackend(std::make_unique<DuckZoneBackend>()); }

}  // namespace varno
