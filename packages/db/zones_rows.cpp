#include "packages/db/zones_rows.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "packages/db/zones.h"
#include "packages/db/zones_text.h"

namespace varno::zones {

// A record keeps its rowid when the row there still matches; else it
// takes an unclaimed row holding the same content (it moved); else, when
// its rowid holds a row that no record claims, it shows that row (most
// likely the record changed in place, but possibly another row renumbered
// into its rowid) and is no longer sure, so it cannot be edited until the
// next reload; else the record is gone (nil key: it reads as nil).
void remapRows(Interp& ctx, DuckZone& z) {
  QueryResult r = queryRead(ctx, "select rowid, " + fingerprintSql(z) + " from " + z.tableSql + " order by rowid", {});
  std::unordered_map<int64_t, int64_t> fpOfRow;
  // Rows by fingerprint, with the position of the first one not yet tried.
  std::unordered_map<int64_t, std::pair<std::vector<int64_t>, size_t>> rowsOfFp;
  fpOfRow.reserve(r.rows.size());
  for (const auto& row : r.rows) {
    int64_t id = intOf(row[0]), fp = intOf(row[1]);
    fpOfRow[id] = fp;
    rowsOfFp[fp].first.push_back(id);
  }
  std::unordered_set<int64_t> claimed;
  std::vector<bool> done(z.keys.size(), false);
  for (size_t i = 0; i < z.keys.size(); ++i) {
    if (z.keys[i].kind != vkInt) continue;
    auto it = fpOfRow.find(z.keys[i].i);
    if (it != fpOfRow.end() && it->second == z.marks[i] && claimed.insert(it->first).second) done[i] = true;
  }
  for (size_t i = 0; i < z.keys.size(); ++i) {
    if (done[i]) continue;
    auto it = rowsOfFp.find(z.marks[i]);
    if (it == rowsOfFp.end()) continue;
    auto& [ids, next] = it->second;
    while (next < ids.size() && !claimed.insert(ids[next]).second) ++next;
    if (next < ids.size()) {
      z.keys[i] = intV(ids[next++]);
      done[i] = true;
    }
  }
  for (size_t i = 0; i < z.keys.size(); ++i) {
    if (done[i]) continue;
    auto it = z.keys[i].kind == vkInt ? fpOfRow.find(z.keys[i].i) : fpOfRow.end();
    if (it != fpOfRow.end() && claimed.insert(it->first).second) {
      z.marks[i] = it->second;
      z.sure[i] = false;
    } else {
      z.keys[i] = Value();
    }
  }
  dropKeyIndex(z);
  z.page.gen = 0;
}

namespace {

[[noreturn]] void changedSinceRead(const char* command) {
  zerr(std::string("« ") + command +
       " » impossible : l'enregistrement courant a été modifié ou supprimé dans la table depuis sa lecture ; "
       "rien n'a été écrit (« rafraichir » relit la table)");
}

// Runs an update or delete of the current record. `sql` names the row with
// "rowid = ? and <fingerprint> = ?", whose two parameters follow `params`.
// When no row matched, the records are found again and, when the current
// one only moved, the statement runs once more on its new rowid; when it
// still reaches nothing the command fails.
QueryResult editByRowid(Interp& ctx, DuckZone& z, const char* command, const std::string& sql, ValueList params) {
  size_t at = size_t(z.pos);
  for (int attempt = 0;; ++attempt) {
    Value key = z.keys[at];
    int64_t mark = z.marks[at];
    if (key.isNil() || !z.sure[at]) changedSinceRead(command);
    params.push_back(key);
    params.push_back(intV(mark));
    QueryResult r = queryEdit(ctx, sql, params);
    if (!r.rows.empty()) return r;
    params.resize(params.size() - 2);
    if (attempt > 0) changedSinceRead(command);
    remapRows(ctx, z);
    if (z.keys[at].isNil() || !z.sure[at] || z.marks[at] != mark || rawEquals(z.keys[at], key))
      changedSinceRead(command);
  }
}

}  // namespace

void insertByRowid(Interp& ctx, DuckZone& z, const std::string& insert, const ValueList& values, Value& key,
                   int64_t& mark) {
  QueryResult r = queryEdit(ctx, insert + " returning " + fingerprintSql(z), values);
  mark = r.rows.empty() ? 0 : intOf(r.rows[0][0]);
  key = firstValue(queryRead(ctx, "select max(rowid) from " + z.tableSql, {}));
}

QueryResult replaceByRowid(Interp& ctx, DuckZone& z, const std::string& update, const ValueList& values) {
  const size_t at = size_t(z.pos);
  const std::string fp = fingerprintSql(z);
  const Value oldKey = z.keys[at];
  QueryResult r = editByRowid(
      ctx, z, "remplacer",
      update + " where rowid = ? and " + fp + " = ? returning " + fp + ", " + joined(quotedColumns(z), ", "), values);
  // An update of an indexed column gives the row a new rowid: find it.
  const int64_t mark = intOf(r.rows[0][0]);
  Value key = z.keys[at];
  if (firstValue(
          queryRead(ctx, "select rowid from " + z.tableSql + " where rowid = ? and " + fp + " = ?", {key, intV(mark)}))
          .isNil())
    key = firstValue(queryRead(ctx, "select max(rowid) from " + z.tableSql + " where " + fp + " = ?", {intV(mark)}));
  z.keys[at] = key;
  z.marks[at] = mark;
  if (!rawEquals(key, oldKey)) dropKeyIndex(z);
  return r;
}

void deleteByRowid(Interp& ctx, DuckZone& z, const std::string& del) {
  editByRowid(ctx, z, "effacer", del + "rowid = ? and " + fingerprintSql(z) + " = ? returning 1", {});
}

}  // namespace varno::zones
