#include "packages/db/zones_edits.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "packages/db/zones.h"
#include "packages/db/zones_rows.h"
#include "packages/db/zones_text.h"

namespace varno::zones {

bool keepInStep(DuckZone& z, uint64_t genBefore) {
  if (z.syncGen != 0 && z.syncGen == genBefore && writeGeneration() == genBefore + 1) {
    const bool indexed = z.seek.gen == genBefore;
    z.syncGen = genBefore + 1;
    if (indexed) z.seek.gen = z.syncGen;
    return true;
  }
  z.syncGen = 0;
  return false;
}

bool isMoved(const DuckZone& z, int64_t pos) { return std::binary_search(z.moved.begin(), z.moved.end(), pos); }

namespace {

// Adds a position to a sorted list of distinct positions.
void addPosition(std::vector<int64_t>& positions, int64_t pos) {
  auto it = std::lower_bound(positions.begin(), positions.end(), pos);
  if (it == positions.end() || *it != pos) positions.insert(it, pos);
}

// Whether assigning these columns may change where the ordering places the
// record: the key (which parts the ordering's ties), or a column whose name
// the ordering's text holds (a search blind to ASCII case, which may find a
// name where the ordering does not use it: the record is then taken as
// moved for nothing, which costs only seeks of its value).
bool touchesOrder(const DuckZone& z, const std::vector<std::string>& columns) {
  const std::string order = asciiLower(z.order);
  for (const std::string& c : columns)
    if (c == z.keyColumn || order.find(asciiLower(c)) != std::string::npos) return true;
  return false;
}

// Whether assigning these columns may change whether the record passes
// the work area's filter: a filter whose text names one of them (as
// touchesOrder looks for them), or that may read the whole row (the
// table's name, "*", a COLUMNS expression).
bool touchesFilter(const DuckZone& z, const std::vector<std::string>& columns) {
  if (z.filter.empty()) return false;
  const std::string filter = asciiLower(z.filter);
  const std::string table = asciiLower(bareTableName(z));
  if (filter.find('*') != std::string::npos || filter.find("columns") != std::string::npos ||
      filter.find(table) != std::string::npos)
    return true;
  for (const std::string& c : columns)
    if (filter.find(asciiLower(c)) != std::string::npos) return true;
  return false;
}

// Reads the columns' types, and whether the table may compute a column
// from others: a generated column shows its expression as its default,
// and its table's DDL says "generated" (a table of defaults alone, or of
// no default at all, computes nothing).
void readColumnTypes(Interp& ctx, DuckZone& z) {
  const uint64_t gen = schemaGeneration();
  if (z.typesGen == gen && z.columnTypes.size() == z.columns.size()) return;
  z.columnTypes.assign(z.columns.size(), "");
  z.mayCompute = true;
  QueryResult info = queryRead(ctx, "select name, type, dflt_value from " + tableInfoSql(z.table), {});
  bool defaults = false;
  for (const auto& row : info.rows) {
    if (row.size() < 3 || row[0].kind != ckText) continue;
    auto col = std::find(z.columns.begin(), z.columns.end(), row[0].s);
    if (col != z.columns.end() && row[1].kind == ckText) z.columnTypes[size_t(col - z.columns.begin())] = row[1].s;
    if (row[2].kind != ckNull) defaults = true;
  }
  if (!defaults) {
    z.mayCompute = false;
  } else {
    const std::optional<std::string> ddl = tableDdlLower(ctx, z);
    z.mayCompute = !ddl || ddl->find("generated") != std::string::npos;
  }
  z.typesGen = gen;
}

// The value a column of this type holds once `v` is written into it, when
// that is `v` itself (or, for an integer into a DOUBLE column, its double,
// DuckDB's cast being the same rounding); false when DuckDB's cast decides
// (a float into an integer column rounds, a number into a text column
// takes DuckDB's text form ...).
bool storedAs(const std::string& type, const Value& v, Value& out) {
  auto oneOf = [&type](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (type == n) return true;
    return false;
  };
  switch (v.kind) {
    case vkNil: out = Value(); return true;
    case vkBool: out = v; return type == "BOOLEAN";
    case vkInt:
      // Out of the column's range, the update fails and nothing is kept.
      if (oneOf({"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "UTINYINT", "USMALLINT", "UINTEGER"})) {
        out = v;
        return true;
      }
      out = numV(double(v.i));
      return type == "DOUBLE";
    case vkNum: out = v; return type == "DOUBLE";
    case vkStr: out = v; return type == "VARCHAR" && validUtf8Text(v.str());
    default: return false;
  }
}

// The assigned columns of the record with what they hold after the update
// (column position, value), when every value is written as it is and the
// table computes no column from them: the page then takes them as they
// are, as a read of the record would give them.
bool writtenAsStored(Interp& ctx, DuckZone& z, const std::vector<std::string>& assigned, const ValueList& values,
                     std::vector<std::pair<size_t, Value>>& written) {
  readColumnTypes(ctx, z);
  if (z.mayCompute || assigned.size() != values.size()) return false;
  written.clear();
  for (size_t k = 0; k < assigned.size(); ++k) {
    auto col = std::find(z.columns.begin(), z.columns.end(), assigned[k]);
    if (col == z.columns.end()) return false;
    const size_t c = size_t(col - z.columns.begin());
    Value v;
    if (!storedAs(z.columnTypes[c], values[k], v)) return false;
    written.emplace_back(c, std::move(v));
  }
  return true;
}

// The record at `pos` is gone: the moved positions after it move down.
void dropMoved(DuckZone& z, int64_t pos) {
  auto m = std::lower_bound(z.moved.begin(), z.moved.end(), pos);
  if (m != z.moved.end() && *m == pos) m = z.moved.erase(m);
  for (; m != z.moved.end(); ++m) --*m;
}

[[noreturn]] void goneFromTable(const char* command) {
  zerr(std::string("« ") + command +
       " » impossible : l'enregistrement courant n'existe plus dans la table ; rien n'a été écrit");
}

}  // namespace

void appendRecord(Interp& ctx, DuckZone& z, const std::vector<std::string>& names, const ValueList& values) {
  std::vector<std::string> cols;
  for (const std::string& n : names) cols.push_back(quoteIdent(realColumn(z, n)));
  std::string sql = "insert into " + z.tableSql;
  if (cols.empty())
    sql += " default values";
  else
    sql += " (" + joined(cols, ", ") + ") values (" + placeholders(cols.size()) + ")";
  Value key;
  int64_t mark = 0;
  const uint64_t genBefore = writeGeneration();
  // The record as the insert left it (the key, then the columns), for its
  // page and its seek entry; a rowid work area has none.
  QueryResult r;
  if (z.keyMode == KeyMode::Rowid) {
    insertByRowid(ctx, z, sql, values, key, mark);
  } else {
    r = queryEdit(ctx, sql + " returning " + keySql(z) + ", " + joined(quotedColumns(z), ", "), values);
    key = firstValue(r);
  }
  const int64_t pos = z.count();
  z.keys.push_back(key);
  if (z.keyMode == KeyMode::Rowid) {
    z.marks.push_back(mark);
    z.sure.push_back(true);
  }
  indexAddedKey(z, key, pos);
  // The reload's result holds the records as they were, and no more.
  z.held.reset();
  z.replaced.clear();
  // The record goes last, whatever the ordering: it is moved. The page
  // that ends at the last record takes it on.
  RecordPage& pg = z.page;
  const bool pageKept = pageSurvivesEdit(z, genBefore) && !r.rows.empty() && pg.start + pg.count == pos &&
                        pg.width == z.columns.size() && r.rows[0].size() == pg.width + 1;
  if (keepInStep(z, genBefore)) {
    addPosition(z.moved, pos);
    if (seekIndexInStep(z)) {
      if (r.rows.empty())
        z.seek.usable = false;
      else
        reindexSeek(ctx, z, pos, r.rows[0]);
    }
  }
  if (pageKept) {
    pg.cells.resize(pg.cells.size() + pg.width);
    Value* out = pg.record(pg.count);
    for (size_t c = 0; c < pg.width; ++c) out[c] = fromCell(r.rows[0][c + 1]);
    pg.count += 1;
    pg.gen = writeGeneration();
  } else {
    pg.gen = 0;
  }
  moveTo(z, pos);
}

namespace {

// What a replace does besides its update, decided before the update runs
// from writeGeneration() `genBefore`.
struct ReplacePlan {
  // The record's place in the ordering may change (a column of the
  // ordering, or the key, is written).
  bool moves = false;
  // Its seek entry is made again from the row the update hands back (the
  // seek index is in step, and the ordering, the filter or the seek
  // column is written).
  bool seekFollows = false;
  // The page read at genBefore holds the record.
  bool pageHolds = false;
  // The update hands the row back (RETURNING); otherwise `written` holds
  // what the assigned columns now hold, for the page.
  bool returning = true;
  std::vector<std::pair<size_t, Value>> written;
};

// RETURNING makes DuckDB build and hand back a result of the row, which
// costs an update by key as much again as the update itself. The row is
// needed only when the key may change, when the seek index must follow the
// record, or when the page holds the record and the values written are not
// exactly what the columns now hold (a cast DuckDB decides, a column
// computed from others). A rowid work area's update always hands it back:
// the row's new fingerprint is in it.
ReplacePlan planReplace(Interp& ctx, DuckZone& z, const std::vector<std::string>& assigned, const ValueList& values,
                        uint64_t genBefore) {
  ReplacePlan plan;
  const RecordPage& pg = z.page;
  const int64_t slot = z.pos - pg.start;
  plan.pageHolds = pg.gen == genBefore && slot >= 0 && slot < pg.count && pg.width == z.columns.size();
  plan.moves = touchesOrder(z, assigned);
  if (z.keyMode == KeyMode::Rowid) return plan;
  auto writes = [&assigned](const std::string& column) {
    return std::find(assigned.begin(), assigned.end(), column) != assigned.end();
  };
  plan.seekFollows = seekIndexInStep(z) && (plan.moves || touchesFilter(z, assigned) || writes(z.seek.column));
  plan.returning = writes(z.keyColumn) || plan.seekFollows ||
                   (plan.pageHolds && !writtenAsStored(ctx, z, assigned, values, plan.written));
  return plan;
}

// The update of the current record by its key (`update` is the statement
// up to its WHERE); with `returning`, the row as it left it (the key, then
// the columns), whose key the record takes.
QueryResult updateByKey(Interp& ctx, DuckZone& z, const std::string& update, const ValueList& values, bool returning) {
  const size_t at = size_t(z.pos);
  ValueList params = values;
  params.push_back(z.keys[at]);
  QueryResult r;
  if (returning) {
    r = queryEdit(
        ctx, update + " where " + keySql(z) + " = ? returning " + keySql(z) + ", " + joined(quotedColumns(z), ", "),
        params);
    if (r.rows.empty()) goneFromTable("remplacer");
    Value key = fromCell(r.rows[0][0]);
    if (!key.isNil() && !rawEquals(key, z.keys[at])) {
      z.keys[at] = key;
      dropKeyIndex(z);
    }
  } else {
    r = queryEdit(ctx, update + " where " + keySql(z) + " = ?", params);
    if (r.changed == 0) goneFromTable("remplacer");
  }
  return r;
}

}  // namespace

void replaceRecord(Interp& ctx, DuckZone& z, const std::vector<std::string>& names, const ValueList& values) {
  if (eof(z)) zerr("« remplacer » en fin de fichier (aucun enregistrement courant)");
  std::vector<std::string> sets, assigned;
  for (const std::string& n : names) {
    assigned.push_back(realColumn(z, n));
    sets.push_back(quoteIdent(assigned.back()) + " = ?");
  }
  if (sets.empty()) return;
  const std::string update = "update " + z.tableSql + " set " + joined(sets, ", ");
  const uint64_t genBefore = writeGeneration();
  ReplacePlan plan = planReplace(ctx, z, assigned, values, genBefore);
  const QueryResult r = z.keyMode == KeyMode::Rowid ? replaceByRowid(ctx, z, update, values)
                                                    : updateByKey(ctx, z, update, values, plan.returning);
  // The record's place in the ordering may change with it, and its seek
  // entry follows it. The entries name positions, not keys: a new key,
  // which dropped the key index, leaves them standing.
  const bool pageKept = pageSurvivesEdit(z, genBefore);
  if (keepInStep(z, genBefore)) {
    if (plan.moves) addPosition(z.moved, z.pos);
    if (plan.seekFollows && seekIndexInStep(z)) reindexSeek(ctx, z, z.pos, r.rows[0]);
    // The reload's result goes on standing for the other records.
    if (z.held) addPosition(z.replaced, z.pos);
  } else {
    z.held.reset();
  }
  // The record as it now is: keep the page when nothing else ran meanwhile.
  RecordPage& pg = z.page;
  if (pageKept && plan.pageHolds) {
    Value* row = pg.record(z.pos - pg.start);
    if (plan.returning) {
      for (size_t c = 1; c < r.rows[0].size() && c - 1 < pg.width; ++c) row[c - 1] = fromCell(r.rows[0][c]);
    } else {
      for (auto& [c, v] : plan.written)
        if (c < pg.width) row[c] = std::move(v);
    }
    pg.gen = writeGeneration();
  } else {
    pg.gen = 0;
  }
}

void deleteRecord(Interp& ctx, DuckZone& z) {
  if (eof(z)) zerr("« effacer » en fin de fichier (aucun enregistrement courant)");
  const uint64_t genBefore = writeGeneration();
  const std::string del = "delete from " + z.tableSql + " where ";
  if (z.keyMode == KeyMode::Rowid) {
    deleteByRowid(ctx, z, del);
  } else {
    if (queryEdit(ctx, del + keySql(z) + " = ? returning 1", {z.keys[size_t(z.pos)]}).rows.empty())
      goneFromTable("effacer");
  }
  const size_t at = size_t(z.pos);
  z.keys.erase(z.keys.begin() + int64_t(at));
  if (z.keyMode == KeyMode::Rowid) {
    z.marks.erase(z.marks.begin() + int64_t(at));
    z.sure.erase(z.sure.begin() + int64_t(at));
  }
  dropKeyIndex(z);
  // The positions the reload's result has moved with the keys.
  z.held.reset();
  z.replaced.clear();
  // The page loses the record too, and the later ones move down with the
  // keys.
  RecordPage& pg = z.page;
  const bool keep = pageSurvivesEdit(z, genBefore);
  if (keepInStep(z, genBefore)) {
    dropMoved(z, z.pos);
    if (seekIndexInStep(z)) dropSeekEntries(z.seek, z.pos, true);
  }
  const int64_t slot = z.pos - pg.start;
  if (keep && slot >= 0 && slot < pg.count) {
    auto from = pg.cells.begin() + int64_t(size_t(slot) * pg.width);
    pg.cells.erase(from, from + int64_t(pg.width));
    pg.count -= 1;
  } else if (keep && slot < 0) {
    pg.start -= 1;
  }
  pg.gen = keep ? writeGeneration() : 0;
  z.deleted = true;
}

}  // namespace varno::zones
