#include "packages/db/zones_seek.h"

#include <algorithm>

#include "packages/db/zones.h"
#include "packages/db/zones_edits.h"
#include "packages/db/zones_rows.h"
#include "packages/db/zones_text.h"

namespace varno::zones {

namespace {

// Seeks answered from memory after which a small work area reads all its
// records in one page (see keptSeekingInStep).
constexpr int64_t kSeeksForWholeRead = 16;

template <class T>
void dropPosition(std::vector<std::pair<T, int64_t>>& entries, int64_t pos) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->second == pos) {
      entries.erase(it);
      return;
    }
}

template <class T>
void addEntry(std::vector<std::pair<T, int64_t>>& entries, T value, int64_t pos) {
  std::pair<T, int64_t> e(std::move(value), pos);
  auto at = std::lower_bound(entries.begin(), entries.end(), e);
  entries.insert(at, std::move(e));
}

// The positions after a deleted one move down by one.
template <class T>
void closeUp(std::vector<std::pair<T, int64_t>>& entries, int64_t pos) {
  for (auto& e : entries)
    if (e.second > pos) --e.second;
}

// Whether the record of this key passes the work area's filter now.
bool passesFilter(Interp& ctx, const DuckZone& z, const Value& key) {
  if (z.filter.empty()) return true;
  return !queryRead(ctx, "select 1 from " + z.tableSql + " where " + keySql(z) + " = ? and (" + z.filter + ")", {key})
              .rows.empty();
}

// Whether texts of the table compare byte for byte: no default collation
// for the database, none declared in the table (a view, or a name DuckDB
// lists more than once, counts as unknown).
bool binaryTexts(Interp& ctx, const DuckZone& z) {
  Value dflt = firstValue(queryRead(ctx, "select current_setting('default_collation')", {}));
  if (dflt.kind != vkStr || !dflt.str().empty()) return false;
  const std::optional<std::string> ddl = tableDdlLower(ctx, z);
  return ddl && ddl->find("collate") == std::string::npos;
}

// Reads the first ordering column of a column-keyed work area into its
// SeekIndex, when that column is a bare column of texts (compared byte for
// byte) or of integers; otherwise marks the index unusable until the next
// reload.
void buildSeekIndex(Interp& ctx, DuckZone& z) {
  SeekIndex& ix = z.seek;
  ix.gen = z.syncGen;
  ix.usable = false;
  ix.texts.clear();
  ix.ints.clear();
  ix.movedTexts.clear();
  ix.movedInts.clear();
  std::string column = bareColumn(z, seekExpression(z));
  if (column.empty()) return;
  ix.column = column;
  const std::string typeText = columnType(ctx, z, column);
  if (typeText == "VARCHAR") {
    if (!binaryTexts(ctx, z)) return;
    ix.text = true;
  } else if (typeText == "BIGINT" || typeText == "INTEGER" || typeText == "SMALLINT" || typeText == "TINYINT") {
    ix.text = false;
  } else {
    return;
  }
  std::string sql = "select " + keySql(z) + ", " + quoteIdent(column) + " from " + z.tableSql;
  if (!z.filter.empty()) sql += " where " + z.filter;
  QueryResult r = queryRead(ctx, sql, {});
  // Every row the filter passes is a record of the work area (those it
  // added and the filter now refuses have no entry).
  if (int64_t(r.rows.size()) > z.count()) return;
  buildKeyIndex(z);
  for (const auto& row : r.rows) {
    auto it = z.keyIndex.find(fromCell(row[0]));
    if (it == z.keyIndex.end()) return;
    const DbCell& v = row[1];
    if (v.kind == ckNull) continue;
    const bool moved = isMoved(z, it->second);
    if (ix.text && v.kind == ckText)
      (moved ? ix.movedTexts : ix.texts).emplace_back(v.s, it->second);
    else if (!ix.text && v.kind == ckInt)
      (moved ? ix.movedInts : ix.ints).emplace_back(v.i, it->second);
    else
      return;
  }
  for (auto* v : {&ix.texts, &ix.movedTexts}) std::sort(v->begin(), v->end());
  for (auto* v : {&ix.ints, &ix.movedInts}) std::sort(v->begin(), v->end());
  ix.integerKeys = std::all_of(z.keys.begin(), z.keys.end(), [](const Value& k) { return k.kind == vkInt; });
  ix.usable = true;
}

// The first position whose value equals `want`, or -1.
template <class T, class V>
int64_t firstEqual(const std::vector<std::pair<T, int64_t>>& sorted, const V& want) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), want,
                             [](const std::pair<T, int64_t>& e, const V& w) { return e.first < w; });
  return it != sorted.end() && it->first == want ? it->second : -1;
}

// The positions of every entry whose value equals `want`.
template <class T, class V>
void allEqual(const std::vector<std::pair<T, int64_t>>& sorted, const V& want, std::vector<int64_t>& out) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), want,
                             [](const std::pair<T, int64_t>& e, const V& w) { return e.first < w; });
  for (; it != sorted.end() && it->first == want; ++it) out.push_back(it->second);
}

// A seek answered from memory: the first record, in the work area's order,
// whose first ordering column equals the key, which is the record the
// seek's SQL finds. Only while the table is as the last reload read it,
// changed by the work area's own edits alone, for a key the column
// compares the way memory does (a valid text for a column of texts, an
// integer for a column of integers); false when the SQL must answer.
bool seekInMemory(Interp& ctx, DuckZone& z, const Value& key) {
  if (z.keyMode != KeyMode::Column || z.syncGen == 0 || writeGeneration() != z.syncGen) return false;
  SeekIndex& ix = z.seek;
  if (ix.gen != z.syncGen) {
    try {
      buildSeekIndex(ctx, z);
    } catch (const ZoneError&) {
      // A question DuckDB does not answer (a catalog of another make, a
      // setting it lacks): the seek's own SQL answers instead.
      ix.gen = z.syncGen;
      ix.usable = false;
    }
    // Another interpreter's statement may have run while it was read.
    if (writeGeneration() != z.syncGen) ix.usable = false;
  }
  if (!ix.usable) return false;
  int64_t at;
  std::vector<int64_t> moved;
  if (ix.text && key.kind == vkStr && validUtf8Text(key.str())) {
    at = firstEqual(ix.texts, key.str());
    allEqual(ix.movedTexts, key.str(), moved);
  } else if (!ix.text && key.kind == vkInt) {
    at = firstEqual(ix.ints, key.i);
    allEqual(ix.movedInts, key.i, moved);
  } else {
    return false;
  }
  if (!moved.empty()) {
    // A moved record of that value may come first. When the ordering is
    // its first term alone, its ties go by key, which memory compares for
    // integer keys; other orderings DuckDB decides.
    if (z.order.find(',') != std::string::npos || !ix.integerKeys) return false;
    for (int64_t p : moved)
      if (at < 0 || z.keys[size_t(p)].i < z.keys[size_t(at)].i) at = p;
  }
  ++ix.answered;
  z.found = at >= 0;
  moveTo(z, at >= 0 ? at : z.count());
  return true;
}

}  // namespace

void dropSeekEntries(SeekIndex& ix, int64_t pos, bool closeUpAfter) {
  dropPosition(ix.texts, pos);
  dropPosition(ix.movedTexts, pos);
  dropPosition(ix.ints, pos);
  dropPosition(ix.movedInts, pos);
  if (!closeUpAfter) return;
  closeUp(ix.texts, pos);
  closeUp(ix.movedTexts, pos);
  closeUp(ix.ints, pos);
  closeUp(ix.movedInts, pos);
}

bool seekIndexInStep(const DuckZone& z) {
  return z.keyMode == KeyMode::Column && z.syncGen != 0 && z.seek.usable && z.seek.gen == z.syncGen;
}

void reindexSeek(Interp& ctx, DuckZone& z, int64_t pos, const std::vector<DbCell>& row) {
  SeekIndex& ix = z.seek;
  dropSeekEntries(ix, pos, false);
  const Value& key = z.keys[size_t(pos)];
  if (key.kind != vkInt) ix.integerKeys = false;
  auto col = std::find(z.columns.begin(), z.columns.end(), ix.column);
  size_t at = 1 + size_t(col - z.columns.begin());
  if (col == z.columns.end() || at >= row.size()) {
    ix.usable = false;
    return;
  }
  const DbCell& cell = row[at];
  if (key.isNil() || cell.kind == ckNull || !passesFilter(ctx, z, key)) return;
  const bool moved = isMoved(z, pos);
  if (ix.text && cell.kind == ckText)
    addEntry(moved ? ix.movedTexts : ix.texts, cell.s, pos);
  else if (!ix.text && cell.kind == ckInt)
    addEntry(moved ? ix.movedInts : ix.ints, cell.i, pos);
  else
    ix.usable = false;
}

bool keptSeekingInStep(const DuckZone& z) {
  const SeekIndex& ix = z.seek;
  return ix.answered >= kSeeksForWholeRead && ix.usable && ix.integerKeys && z.syncGen != 0 && ix.gen == z.syncGen &&
         writeGeneration() == z.syncGen;
}

void seekRecordSql(Interp& ctx, DuckZone& z, const Value& key) {
  std::string expr = seekExpression(z);
  std::string sql = "select " + keySql(z);
  if (z.keyMode == KeyMode::Rowid) sql += ", " + fingerprintSql(z);
  sql += " from " + z.tableSql + " where (" + expr + ") = ?";
  if (!z.filter.empty()) sql += " and (" + z.filter + ")";
  sql += " order by " + orderSql(z) + " limit 1";
  QueryResult r = queryRead(ctx, sql, {key});
  z.found = false;
  if (!r.rows.empty()) {
    Value k = fromCell(r.rows[0][0]);
    // A rowid work area also checks that the row found is the record it
    // holds under that rowid, finding its records again once if not.
    for (int attempt = 0; attempt < 2; ++attempt) {
      buildKeyIndex(z);
      auto it = z.keyIndex.find(k);
      if (it == z.keyIndex.end()) break;
      if (z.keyMode != KeyMode::Rowid || z.marks[size_t(it->second)] == intOf(r.rows[0][1])) {
        moveTo(z, it->second);
        z.found = true;
        return;
      }
      if (attempt == 0) remapRows(ctx, z);
    }
  }
  moveTo(z, z.count());
}

void seekRecord(Interp& ctx, DuckZone& z, const Value& key) {
  if (z.order.empty()) zerr("« chercher » nécessite une table ouverte avec « ordre »");
  if (!seekInMemory(ctx, z, key)) seekRecordSql(ctx, z, key);
}

}  // namespace varno::zones
