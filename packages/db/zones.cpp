#include "packages/db/zones.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/unicase.h"

namespace varno::zones {

namespace {

// The most records one page read fetches. DuckDB reads a range of the key
// a row group (122,880 rows) at a time, so a page of a walk spans most of
// one. A walk in another order than the key's reads its pages by a range of
// the ordering column, which DuckDB answers by scanning that whole column:
// its pages grow larger (as large as a whole read), for fewer scans.
constexpr int64_t kMaxPage = 65536;
constexpr int64_t kMaxOrderedPage = 262144;
// Seeks answered from memory after which a work area of at most
// kMaxWholeRead records (and kMaxWholeCells values) reads them all at once.
constexpr int64_t kSeeksForWholeRead = 16;
constexpr int64_t kMaxWholeRead = 262144;
constexpr int64_t kMaxWholeCells = 2000000;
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

std::string joined(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

std::string marks(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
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

std::vector<std::string> quotedColumns(const DuckZone& z) {
  std::vector<std::string> out;
  out.reserve(z.columns.size());
  for (const std::string& c : z.columns) out.push_back(quoteIdent(c));
  return out;
}

// A 63-bit hash of all the row's columns, computed by DuckDB.
std::string fingerprintSql(const DuckZone& z) {
  return "(hash(row(" + joined(quotedColumns(z), ", ") + ")) >> 1)::BIGINT";
}

// The default ordering: the key itself, by its own type.
std::string keyOrderSql(const DuckZone& z) { return z.keyMode == kmRowid ? "rowid" : quoteIdent(z.keyColumn); }

// The records' order: the work area's ordering, whose ties go by key (the
// order the page reads and the seeks rely on), else the key's.
std::string orderSql(const DuckZone& z) { return z.order.empty() ? keyOrderSql(z) : z.order + ", " + keySql(z); }

int64_t intOf(const DbCell& c) { return c.kind == ckInt ? c.i : 0; }

void dropIndex(DuckZone& z) {
  z.keyIndexed = false;
  z.keyIndex.clear();
}

void buildIndex(DuckZone& z) {
  if (z.keyIndexed) return;
  z.keyIndex.clear();
  z.keyIndex.reserve(z.keys.size());
  for (int64_t i = 0; i < z.count(); ++i)
    if (!z.keys[size_t(i)].isNil()) z.keyIndex.emplace(z.keys[size_t(i)], i);
  z.keyIndexed = true;
}

// ---------------------------------------------------------------------------
// Row identity of rowid work areas

// Finds every record of the work area again by its expected fingerprint,
// after the rows it names were seen to hold something else. A record
// keeps its rowid when the row there still matches; else it takes an
// unclaimed row holding the same content (it moved); else, when its rowid
// holds a row that no record claims, it shows that row (most likely the
// record changed in place, but possibly another row renumbered into its
// rowid) and is no longer sure, so it cannot be edited until the next
// reload; else the record is gone (nil key: it reads as nil).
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
  dropIndex(z);
  z.page.gen = 0;
}

// ---------------------------------------------------------------------------
// Pages

// Whether the keys are integers spanning few more values than their count;
// their smallest and greatest then go to lo and hi.
bool denseIntegers(const ValueList& keys, int64_t& lo, int64_t& hi) {
  if (keys.empty() || keys[0].kind != vkInt) return false;
  lo = hi = keys[0].i;
  for (const Value& k : keys) {
    if (k.kind != vkInt) return false;
    lo = std::min(lo, k.i);
    hi = std::max(hi, k.i);
  }
  return uint64_t(hi) - uint64_t(lo) < 2 * uint64_t(keys.size()) + 16;
}

// The select list of a page read: the key, a rowid work area's
// fingerprint, then the record's own columns.
std::string pageSelectSql(const DuckZone& z) {
  std::string sql = "select " + keySql(z) + ", ";
  if (z.keyMode == kmRowid) sql += fingerprintSql(z) + ", ";
  return sql + joined(quotedColumns(z), ", ") + " from " + z.tableSql + " where ";
}

// The rows of the given keys (at least one).
QueryResult readKeys(Interp& ctx, const DuckZone& z, ValueList params) {
  std::string sql = pageSelectSql(z) + keySql(z);
  // One key (a record reached by a seek or a jump) is named on its own,
  // which lets DuckDB look it up in the primary key's index rather than
  // scan the table. Integer keys close together (a walk in key or rowid
  // order) are read as one range, which costs DuckDB far less than a
  // list; rows of the range that are not in the page are ignored by the
  // caller. Other integer keys go as one list parameter, others one by one.
  int64_t lo = 0, hi = 0;
  if (params.size() == 1) {
    sql += " in (?)";
  } else if (denseIntegers(params, lo, hi)) {
    sql += " between ? and ?";
    params = {intV(lo), intV(hi)};
  } else if (std::all_of(params.begin(), params.end(), [](const Value& k) { return k.kind == vkInt; })) {
    std::string list = "[";
    for (const Value& k : params) list += (list.size() > 1 ? "," : "") + std::to_string(k.i);
    sql += " = any(?::BIGINT[])";
    params = {strV(list + "]")};
  } else {
    sql += " in (" + marks(params.size()) + ")";
  }
  return queryRead(ctx, sql, params);
}

std::string seekExpression(const DuckZone& z);
bool validUtf8Text(std::string_view s);
std::string bareColumn(const DuckZone& z, const std::string& expr);

// The table function that lists a table's columns, the name quoted as a
// text literal.
std::string tableInfoSql(const std::string& table) {
  std::string quoted;
  for (char ch : table) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
  return "pragma_table_info('" + quoted + "')";
}

// The work area's table name without its schema.
std::string bareTableName(const DuckZone& z) {
  const size_t dot = z.table.rfind('.');
  return dot == std::string::npos ? z.table : z.table.substr(dot + 1);
}

// The table's DDL in lower case; none when DuckDB lists no such table, or
// lists the name more than once (a view, or the name in several schemas).
std::optional<std::string> tableDdlLower(Interp& ctx, const DuckZone& z) {
  QueryResult ddl = queryRead(ctx, "select sql from duckdb_tables() where table_name = ?", {strV(bareTableName(z))});
  if (ddl.rows.size() != 1 || ddl.rows[0][0].kind != ckText) return std::nullopt;
  return asciiLower(ddl.rows[0][0].s);
}

// The type DuckDB gives a column of the work area's table ("" when unknown).
std::string columnType(Interp& ctx, const DuckZone& z, const std::string& column) {
  Value type =
      firstValue(queryRead(ctx, "select type from " + tableInfoSql(z.table) + " where name = ?", {strV(column)}));
  return type.kind == vkStr ? std::string(type.str()) : "";
}

// Column types whose values read back as numbers, booleans or texts that
// bind again as the same value: a range of such a column compares as its
// order does, and binding it never fails.
bool rangeType(const std::string& type) {
  static const char* const kTypes[] = {"BOOLEAN",   "TINYINT",  "SMALLINT", "INTEGER", "BIGINT", "UTINYINT",
                                       "USMALLINT", "UINTEGER", "FLOAT",    "DOUBLE",  "VARCHAR"};
  for (const char* t : kTypes)
    if (type == t) return true;
  return false;
}

// The rows between two records of a work area ordered by a bare column, by
// that column's values (and the key's, which break its ties) at the two
// records: a range DuckDB filters in one pass over the column, where a
// list of keys scattered over the table costs it a lookup per row. The
// range holds every record between them as the last reload ordered them,
// as long as the table has not changed since; what it misses (rows
// changed since) the caller reads by key, and what it has beyond the page
// is ignored. False when the order has another form or a bound record
// (or its column) is missing: the keys' own read answers then.
bool readOrderRange(Interp& ctx, const DuckZone& z, const Value& firstKey, const Value& lastKey, bool sorted,
                    QueryResult& out) {
  if (z.order.empty() || rawEquals(firstKey, lastKey)) return false;
  std::string column = bareColumn(z, seekExpression(z));
  if (column.empty() || !rangeType(columnType(ctx, z, column))) return false;
  const std::string col = quoteIdent(column), key = keySql(z);
  QueryResult b = queryRead(ctx, "select " + key + ", " + col + " from " + z.tableSql + " where " + key + " in (?, ?)",
                            {firstKey, lastKey});
  Value firstVal, lastVal;
  bool haveFirst = false, haveLast = false;
  for (const auto& row : b.rows) {
    Value k = fromCell(row[0]);
    if (rawEquals(k, firstKey) && !haveFirst) {
      firstVal = fromCell(row[1]);
      haveFirst = true;
    } else if (rawEquals(k, lastKey) && !haveLast) {
      lastVal = fromCell(row[1]);
      haveLast = true;
    }
  }
  if (!haveFirst || !haveLast || firstVal.isNil() || lastVal.isNil()) return false;
  std::string term = asciiLower(z.order.substr(0, z.order.find(',')));
  size_t tail = term.find_last_not_of(" \t\r\n\f\v");
  bool desc = tail != std::string::npos && tail >= 4 && term.compare(tail - 4, 5, " desc") == 0;
  std::string sql = pageSelectSql(z);
  ValueList params;
  // The bounds alone go into DuckDB's scan of the column; the key then
  // parts the ties of the two ends when the column and the key are the
  // whole order (later terms order them otherwise: all are taken).
  sql += col + " >= ? and " + col + " <= ?";
  params = desc ? ValueList{lastVal, firstVal} : ValueList{firstVal, lastVal};
  if (z.order.find(',') == std::string::npos) {
    sql += " and (" + col + " <> ? or " + key + " >= ?) and (" + col + " <> ? or " + key + " <= ?)";
    params.insert(params.end(), {firstVal, firstKey, lastVal, lastKey});
  }
  // The filter keeps out the rows of the range that are not the area's.
  if (!z.filter.empty()) sql += " and (" + z.filter + ")";
  // Sorted as the reload sorted them, the rows come as the page has them;
  // integer keys are placed by a map of the page's keys instead, which
  // costs less than DuckDB's sort of the range.
  if (sorted) sql += " order by " + orderSql(z);
  out = queryRead(ctx, sql, params);
  return true;
}

// The rows of a filtered work area in key order between the smallest and
// the greatest key of a page: the filter keeps out the rows between the
// area's records, which would otherwise make a range of the key too wide
// (or, as a list, cost DuckDB a join over the whole table). Integer keys
// alone; what the range misses the caller reads by key, as above.
bool readKeyRange(Interp& ctx, const DuckZone& z, const ValueList& keys, QueryResult& out) {
  if (!z.order.empty() || z.filter.empty()) return false;
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (const Value& k : keys) {
    if (k.kind != vkInt) return false;
    lo = std::min(lo, k.i);
    hi = std::max(hi, k.i);
  }
  // No sort: DuckDB hands the rows of a scan back in the table's order,
  // most often the keys' own, and rows out of turn are placed by the
  // page's map of its keys (fetchPage), which costs far less than DuckDB's
  // sort of the range.
  const std::string sql = pageSelectSql(z) + keySql(z) + " between ? and ? and (" + z.filter + ")";
  out = queryRead(ctx, sql, {intV(lo), intV(hi)});
  return true;
}

// The positions of a page's integer keys, in an open-addressed table.
class IntPositions {
 public:
  // False when a key repeats.
  bool build(const ValueList& keys, int64_t start) {
    size_t cap = 16;
    while (cap < 2 * keys.size()) cap *= 2;
    mask_ = cap - 1;
    slots_.assign(cap, Slot{});
    for (size_t p = 0; p < keys.size(); ++p) {
      if (keys[p].isNil()) continue;
      size_t h = slotOf(keys[p].i);
      while (slots_[h].pos >= 0) {
        if (slots_[h].key == keys[p].i) return false;
        h = (h + 1) & mask_;
      }
      slots_[h] = {keys[p].i, int64_t(p) - start};
    }
    return true;
  }
  int64_t find(int64_t key) const {
    for (size_t h = slotOf(key);; h = (h + 1) & mask_) {
      if (slots_[h].pos < 0) return -1;
      if (slots_[h].key == key) return slots_[h].pos;
    }
  }

 private:
  struct Slot {
    int64_t key = 0;
    int64_t pos = -1;
  };
  size_t slotOf(int64_t key) const { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ULL) >> 20) & mask_; }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// Places the rows of an unsorted range by the page's integer keys (all the
// result's keys being integers): false, with nothing placed, when a key of
// the page repeats or a result's key is no integer.
bool placeByIntKeys(const DuckZone& z, int64_t start, int64_t n, const QueryResult& r, std::vector<int64_t>& rowAt) {
  for (const auto& row : r.rows)
    if (row[0].kind != ckInt) return false;
  IntPositions where;
  ValueList page(z.keys.begin() + start, z.keys.begin() + start + n);
  if (!where.build(page, 0)) return false;
  for (size_t i = 0; i < r.rows.size(); ++i) {
    int64_t p = where.find(r.rows[i][0].i);
    if (p >= 0 && rowAt[size_t(p)] < 0) rowAt[size_t(p)] = int64_t(i);
  }
  return true;
}

// Whether a result's key cell holds the record's key.
bool cellIsKey(const DbCell& c, const Value& key) {
  if (c.kind == ckInt && key.kind == vkInt) return c.i == key.i;
  if (c.kind == ckText && key.kind == vkStr) return std::string_view(c.s) == key.str();
  return rawEquals(fromCell(c), key);
}

// Reads the records at positions [start, start + n) into the page. For a
// rowid work area, false when a row did not hold its expected fingerprint
// (the page is then filled anyway, with what the rowids hold).
bool fetchPage(Interp& ctx, DuckZone& z, int64_t start, int64_t n) {
  RecordPage& pg = z.page;
  uint64_t gen = writeGeneration();  // before the read: a later write invalidates it
  if (z.held && gen == z.loadGen && z.held->rows() == uint64_t(z.count())) {
    // Nothing was written since the reload sorted these very records.
    pg.reset(start, n, z.columns.size());
    z.held->readValues(uint64_t(start), uint64_t(n), 1, z.columns.size(), pg.cells.data());
    pg.gen = gen;
    return true;
  }
  z.held.reset();
  ValueList params;
  params.reserve(size_t(n));
  for (int64_t p = start; p < start + n; ++p)
    if (!z.keys[size_t(p)].isNil()) params.push_back(z.keys[size_t(p)]);
  QueryResult r;
  size_t first = z.keyMode == kmRowid ? 2 : 1;  // columns before the record's own
  int64_t lo = 0, hi = 0;
  const bool intKeys = std::all_of(params.begin(), params.end(), [](const Value& k) { return k.kind == vkInt; });
  bool ranged = params.size() > 1 && !denseIntegers(params, lo, hi) &&
                (readOrderRange(ctx, z, params.front(), params.back(), !intKeys, r) || readKeyRange(ctx, z, params, r));
  if (!ranged && !params.empty()) r = readKeys(ctx, z, params);
  // Which row of the result each position of the page shows (-1: none).
  // The rows mostly come in the page's order (a range of the key read in
  // table order, a range of the ordering sorted as the reload sorted it)
  // and are matched in turn; a row out of turn, or a record without a
  // row, sends the page through a map of the result's keys instead.
  std::vector<int64_t> rowAt(size_t(n), -1);
  size_t next = 0;
  bool inTurn = true;
  for (int64_t p = start; p < start + n && inTurn; ++p) {
    const Value& key = z.keys[size_t(p)];
    if (key.isNil()) continue;
    if (next < r.rows.size() && cellIsKey(r.rows[next][0], key))
      rowAt[size_t(p - start)] = int64_t(next++);
    else
      inTurn = false;
  }
  if (!inTurn && ranged && intKeys) {
    std::fill(rowAt.begin(), rowAt.end(), -1);
    if (placeByIntKeys(z, start, n, r, rowAt)) {
      inTurn = true;
      // Records whose column changed since the reload may lie outside the
      // range (or the filter): they are read by key.
      ValueList missing;
      for (int64_t p = start; p < start + n; ++p)
        if (!z.keys[size_t(p)].isNil() && rowAt[size_t(p - start)] < 0) missing.push_back(z.keys[size_t(p)]);
      if (!missing.empty()) {
        QueryResult more = readKeys(ctx, z, std::move(missing));
        std::vector<int64_t> extra(size_t(n), -1);
        if (placeByIntKeys(z, start, n, more, extra)) {
          const int64_t before = int64_t(r.rows.size());
          for (auto& row : more.rows) r.rows.push_back(std::move(row));
          for (size_t p = 0; p < extra.size(); ++p)
            if (rowAt[p] < 0 && extra[p] >= 0) rowAt[p] = before + extra[p];
        } else {
          inTurn = false;  // the general road below reads them again
        }
      }
    }
    if (!inTurn) std::fill(rowAt.begin(), rowAt.end(), -1);
  }
  if (!inTurn) {
    KeyIndex rowOf;
    rowOf.reserve(r.rows.size());
    for (size_t i = 0; i < r.rows.size(); ++i) rowOf.emplace(fromCell(r.rows[i][0]), int64_t(i));
    if (ranged) {
      // Records whose column changed since the reload may lie outside the
      // range (or the filter): they are read by key.
      ValueList missing;
      for (const Value& k : params)
        if (rowOf.find(k) == rowOf.end()) missing.push_back(k);
      if (!missing.empty()) {
        QueryResult more = readKeys(ctx, z, std::move(missing));
        for (auto& row : more.rows) {
          if (rowOf.emplace(fromCell(row[0]), int64_t(r.rows.size())).second) r.rows.push_back(std::move(row));
        }
      }
    }
    for (int64_t p = start; p < start + n; ++p) {
      const Value& key = z.keys[size_t(p)];
      auto it = key.isNil() ? rowOf.end() : rowOf.find(key);
      rowAt[size_t(p - start)] = it == rowOf.end() ? -1 : it->second;
    }
  }

  bool consistent = true;
  const size_t width = z.columns.size();
  pg.reset(start, n, width);
  // The result's rows are visited in the order they came and written to
  // their records' places: a range read in table order lands all over a
  // page in another order, and reading its rows in the page's order would
  // miss the cache at every row.
  std::vector<int64_t> posOf(r.rows.size(), -1);
  for (int64_t p = 0; p < n; ++p) {
    const int64_t at = rowAt[size_t(p)];
    if (at >= 0) {
      posOf[size_t(at)] = p;
    } else if (z.keyMode == kmRowid && !z.keys[size_t(start + p)].isNil()) {
      consistent = false;
    }
  }
  for (size_t i = 0; i < r.rows.size(); ++i) {
    const int64_t p = posOf[i];
    if (p < 0) continue;
    const auto& row = r.rows[i];
    if (z.keyMode == kmRowid && intOf(row[1]) != z.marks[size_t(start + p)]) consistent = false;
    Value* out = pg.record(p);
    for (size_t c = first; c < row.size() && c - first < width; ++c) out[c - first] = fromCell(row[c]);
  }
  pg.gen = gen;
  return consistent;
}

// Reads the record at `pos` alone with the work areas' one-record query,
// into a page of that record only: no row (a record deleted behind the
// work area's back, or a nil key) gives nil values.
void fetchOneRecord(Interp& ctx, DuckZone& z) {
  RecordPage& pg = z.page;
  uint64_t gen = writeGeneration();
  const std::string sql =
      "select " + joined(quotedColumns(z), ", ") + " from " + z.tableSql + " where " + keySql(z) + " = ?";
  QueryResult r = queryRead(ctx, sql, {z.keys[size_t(z.pos)]});
  pg.reset(z.pos, 1, z.columns.size());
  if (!r.rows.empty()) {
    Value* out = pg.record(0);
    for (size_t c = 0; c < r.rows[0].size() && c < pg.width; ++c) out[c] = fromCell(r.rows[0][c]);
  }
  pg.nextSize = 8;
  pg.gen = gen;
}

// The values of the record at `pos`, read with its page when the page held
// does not have it.
ValueList currentRow(Interp& ctx, DuckZone& z) {
  RecordPage& pg = z.page;
  auto held = [&pg](int64_t pos) {
    const Value* from = pg.record(pos - pg.start);
    return ValueList(from, from + pg.width);
  };
  int64_t end = pg.start + pg.count;
  if (pg.gen != 0 && pg.gen == writeGeneration() && z.pos >= pg.start && z.pos < end) return held(z.pos);
  // Walking forward reads growing pages; a small work area that the
  // program keeps seeking in is read whole, the table being as the seeks
  // saw it; anything else reads one record.
  int64_t start = z.pos;
  int64_t size = 1;
  const SeekIndex& ix = z.seek;
  if (pg.gen != 0 && z.pos == end) {
    size = pg.nextSize;
    // A page read by a range of the ordering costs a scan of its column
    // whatever its size: those pages grow faster.
    pg.nextSize = z.order.empty() ? std::min(pg.nextSize * 4, kMaxPage) : std::min(pg.nextSize * 16, kMaxOrderedPage);
  } else if (ix.answered >= kSeeksForWholeRead && ix.usable && ix.integerKeys && z.syncGen != 0 &&
             ix.gen == z.syncGen && writeGeneration() == z.syncGen && z.count() <= kMaxWholeRead &&
             z.count() * int64_t(z.columns.size()) <= kMaxWholeCells) {
    start = 0;
    size = z.count();
  } else {
    pg.nextSize = 8;
  }
  int64_t n = std::min(size, z.count() - start);
  try {
    if (!fetchPage(ctx, z, start, n)) {
      remapRows(ctx, z);
      fetchPage(ctx, z, start, n);
    }
  } catch (const ZoneError&) {
    // The page's statement is ours; a failing read (the table dropped, a
    // column gone) must say what the record's own query says, word for
    // word, so the record is read again alone and its error stands.
    pg.gen = 0;
    fetchOneRecord(ctx, z);
  }
  return held(z.pos);
}

// After an edit of the record at `pos` by this work area: whether the
// page read before it may be kept (no other statement ran since it was
// read but the edit itself, which moved the count from genBefore on).
bool pageSurvivesEdit(const DuckZone& z, uint64_t genBefore) {
  return z.page.gen == genBefore && writeGeneration() == genBefore + 1;
}

[[noreturn]] void changedSinceRead(const char* command) {
  zerr(std::string("« ") + command +
       " » impossible : l'enregistrement courant a été modifié ou supprimé dans la table depuis sa lecture ; "
       "rien n'a été écrit (« rafraichir » relit la table)");
}

[[noreturn]] void goneFromTable(const char* command) {
  zerr(std::string("« ") + command +
       " » impossible : l'enregistrement courant n'existe plus dans la table ; rien n'a été écrit");
}

// Runs an update or delete of the current record of a rowid work area.
// `sql` names the row with "rowid = ? and <fingerprint> = ?", whose two
// parameters follow `params`. When no row matched, the records are found
// again and, when the current one only moved, the statement runs once more
// on its new rowid; when it still reaches nothing the command fails.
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

// ===========================================================================
// Opening and reading

size_t ZoneKeyHash::operator()(const Value& v) const { return size_t(hash(normKey(v))); }

std::string keySql(const DuckZone& z) {
  switch (z.keyMode) {
    case kmRowid: return "rowid";
    case kmText: return "CAST(" + quoteIdent(z.keyColumn) + " AS VARCHAR)";
    case kmColumn: break;
  }
  return quoteIdent(z.keyColumn);
}

namespace {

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

}  // namespace

void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
              const std::string& filter) {
  std::string tableSql = validIdent(table) ? tableNameSql(table) : "";
  if (tableSql.empty()) zerr("nom de table invalide : " + table);
  refuseSeveralStatements(ctx, tableSql, order, filter);
  const std::string tableInfo = tableInfoSql(table);
  // This statement is the one a missing table's error shows: it names only
  // what the work area needs of every column.
  QueryResult info = queryRead(ctx, "select name, pk from " + tableInfo, {});
  if (info.rows.empty()) zerr("table inconnue : " + table);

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
    z->keyMode = exactKeyType(typeText) ? kmColumn : kmText;
    for (const char* t : {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "UTINYINT", "USMALLINT", "UINTEGER"})
      if (typeText == t) z->integerKey = true;
  } else {
    // A column called rowid would hide DuckDB's row identifier, and the
    // records could then not be told apart.
    if (hasRowidColumn)
      zerr("table " + table +
           " : une colonne « rowid » sans clef primaire d'une seule colonne empêche de désigner ses enregistrements");
    z->keyColumn = "rowid";
    z->keyMode = kmRowid;
  }
  reload(ctx, *z);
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
  dropIndex(z);
  z.loadGen = gen;
  z.syncGen = gen;
  z.moved.clear();
  z.seek = SeekIndex();
  if (z.pos > z.count()) z.pos = z.count();
}

// The reload of a work area in another order than its key's, by a select of
// its records whole: the one sort DuckDB makes for the keys' order then
// also gives the walk its pages, where reading them by a range of the
// ordering column costs a scan of that column per page. Only for tables
// small enough to keep (kMaxHeldCells), of columns read from vectors;
// false, with nothing changed, otherwise or when a statement fails (the
// keys' own reload then answers, with its own errors).
bool reloadHeld(Interp& ctx, DuckZone& z, uint64_t gen) {
  if (z.order.empty() || z.keyMode == kmRowid) return false;
  const std::string where = z.filter.empty() ? "" : " where " + z.filter;
  try {
    Value count = firstValue(queryRead(ctx, "select count(*) from " + z.tableSql + where, {}));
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
  if (z.order.empty() && z.keyMode == kmColumn && z.integerKey) {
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
  if (z.keyMode == kmRowid) sql += ", " + fingerprintSql(z);
  sql += " from " + z.tableSql;
  if (!z.filter.empty()) sql += " where " + z.filter;
  sql += " order by " + orderSql(z);
  QueryResult r = queryRead(ctx, sql, {});
  keys.reserve(r.rows.size());
  for (const auto& row : r.rows) {
    keys.push_back(fromCell(row[0]));
    if (z.keyMode == kmRowid) fps.push_back(intOf(row[1]));
  }
  finishReload(z, gen, std::move(keys), std::move(fps));
}

// ===========================================================================
// Records

// Called only when the work area has no cached record (lang/zones.cpp
// keeps it): what it returns becomes the cached record.
ValueList readRecord(Interp& ctx, DuckZone& z) { return currentRow(ctx, z); }

// ===========================================================================
// Edits and seek

namespace {

// After an edit statement of the work area's own, run from writeGeneration()
// `genBefore`: whether the work area was in step with the table before it
// and nothing but that statement ran since; it then stays in step (and so
// does its seek index, when it was), and the caller brings its moved
// records and index up to date. Otherwise it is out of step until the next
// reload.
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

void markMoved(DuckZone& z, int64_t pos) {
  auto it = std::lower_bound(z.moved.begin(), z.moved.end(), pos);
  if (it == z.moved.end() || *it != pos) z.moved.insert(it, pos);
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

// Takes the record at `pos` out of every list of the seek index; with
// `closeUp`, the records after it move up one place (the record is gone,
// not only re-sorted).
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

// Whether the record of this key passes the work area's filter now.
bool passesFilter(Interp& ctx, const DuckZone& z, const Value& key) {
  if (z.filter.empty()) return true;
  return !queryRead(ctx, "select 1 from " + z.tableSql + " where " + keySql(z) + " = ? and (" + z.filter + ")", {key})
              .rows.empty();
}

// Whether the seek index is exact now and is to be kept so.
bool indexInStep(const DuckZone& z) {
  return z.keyMode == kmColumn && z.syncGen != 0 && z.seek.usable && z.seek.gen == z.syncGen;
}

// The index entry of the record at `pos` after an edit of its own, from
// `row`, the record as the edit's statement returned it (the key, then
// the columns in table order).
void reindex(Interp& ctx, DuckZone& z, int64_t pos, const std::vector<DbCell>& row) {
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

}  // namespace

void appendRecord(Interp& ctx, DuckZone& z, const std::vector<std::string>& names, const ValueList& values) {
  std::vector<std::string> cols;
  for (const std::string& n : names) cols.push_back(quoteIdent(realColumn(z, n)));
  std::string sql = "insert into " + z.tableSql;
  if (cols.empty())
    sql += " default values";
  else
    sql += " (" + joined(cols, ", ") + ") values (" + marks(cols.size()) + ")";
  Value key;
  int64_t mark = 0;
  const uint64_t genBefore = writeGeneration();
  QueryResult r;
  if (z.keyMode == kmRowid) {
    r = queryEdit(ctx, sql + " returning " + fingerprintSql(z), values);
    if (!r.rows.empty()) mark = intOf(r.rows[0][0]);
    key = firstValue(queryRead(ctx, "select max(rowid) from " + z.tableSql, {}));
    r.rows.clear();
  } else {
    // The record comes back whole: its page and its seek entry need it.
    r = queryEdit(ctx, sql + " returning " + keySql(z) + ", " + joined(quotedColumns(z), ", "), values);
    key = firstValue(r);
  }
  const int64_t pos = z.count();
  z.keys.push_back(key);
  if (z.keyMode == kmRowid) {
    z.marks.push_back(mark);
    z.sure.push_back(true);
  }
  if (z.keyIndexed && !key.isNil()) z.keyIndex.emplace(key, pos);
  // The record goes last, whatever the ordering: it is moved. The page
  // that ends at the last record takes it on.
  RecordPage& pg = z.page;
  const bool pageKept = pageSurvivesEdit(z, genBefore) && !r.rows.empty() && pg.start + pg.count == pos &&
                        pg.width == z.columns.size() && r.rows[0].size() == pg.width + 1;
  if (keepInStep(z, genBefore)) {
    markMoved(z, pos);
    if (indexInStep(z)) {
      if (r.rows.empty())
        z.seek.usable = false;
      else
        reindex(ctx, z, pos, r.rows[0]);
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

void replaceRecord(Interp& ctx, DuckZone& z, const std::vector<std::string>& names, const ValueList& values) {
  if (eof(z)) zerr("« remplacer » en fin de fichier (aucun enregistrement courant)");
  std::vector<std::string> sets, assigned;
  for (const std::string& n : names) {
    assigned.push_back(realColumn(z, n));
    sets.push_back(quoteIdent(assigned.back()) + " = ?");
  }
  if (sets.empty()) return;
  std::string cols = joined(quotedColumns(z), ", ");
  std::string update = "update " + z.tableSql + " set " + joined(sets, ", ");
  uint64_t genBefore = writeGeneration();
  size_t at = size_t(z.pos);
  RecordPage& pg = z.page;
  const int64_t slot = z.pos - pg.start;
  const bool pageHolds = pg.gen == genBefore && slot >= 0 && slot < pg.count && pg.width == z.columns.size();
  QueryResult r;
  // The record as the statement left it, in `columns` order: from the
  // statement's own RETURNING, or from the values written (`written`).
  bool returned = true;
  std::vector<std::pair<size_t, Value>> written;
  // Whether the record's place in the ordering may change, and whether its
  // seek entry must follow it (its ordering, filter or seek column written).
  const bool moves = touchesOrder(z, assigned);
  bool indexFollows = false;
  if (z.keyMode == kmRowid) {
    std::string fp = fingerprintSql(z);
    Value oldKey = z.keys[at];
    r = editByRowid(ctx, z, "remplacer", update + " where rowid = ? and " + fp + " = ? returning " + fp + ", " + cols,
                    values);
    // An update of an indexed column gives the row a new rowid: find it.
    int64_t mark = intOf(r.rows[0][0]);
    Value key = z.keys[at];
    if (firstValue(queryRead(ctx, "select rowid from " + z.tableSql + " where rowid = ? and " + fp + " = ?",
                             {key, intV(mark)}))
            .isNil())
      key = firstValue(queryRead(ctx, "select max(rowid) from " + z.tableSql + " where " + fp + " = ?", {intV(mark)}));
    z.keys[at] = key;
    z.marks[at] = mark;
    if (!rawEquals(key, oldKey)) dropIndex(z);
  } else {
    ValueList params = values;
    params.push_back(z.keys[at]);
    // RETURNING makes DuckDB build and hand back a result of the row, which
    // costs an update by key as much again as the update itself. The row is
    // needed only when the key may change, when the seek index must follow
    // the record's ordering, filter or seek column, or when the page holds
    // the record and the values written are not exactly what the columns
    // now hold (a cast DuckDB decides, a column computed from others).
    indexFollows = indexInStep(z) && (moves || touchesFilter(z, assigned) ||
                                      std::find(assigned.begin(), assigned.end(), z.seek.column) != assigned.end());
    returned = std::find(assigned.begin(), assigned.end(), z.keyColumn) != assigned.end() || indexFollows ||
               (pageHolds && !writtenAsStored(ctx, z, assigned, values, written));
    if (returned) {
      r = queryEdit(ctx, update + " where " + keySql(z) + " = ? returning " + keySql(z) + ", " + cols, params);
      if (r.rows.empty()) goneFromTable("remplacer");
      Value key = fromCell(r.rows[0][0]);
      if (!key.isNil() && !rawEquals(key, z.keys[at])) {
        z.keys[at] = key;
        dropIndex(z);
      }
    } else {
      r = queryEdit(ctx, update + " where " + keySql(z) + " = ?", params);
      if (r.changed == 0) goneFromTable("remplacer");
    }
  }
  // The record's place in the ordering may change with it; its seek entry
  // follows it, unless a new key dropped the index meanwhile.
  const bool pageKept = pageSurvivesEdit(z, genBefore);
  if (keepInStep(z, genBefore)) {
    if (moves) markMoved(z, z.pos);
    if (returned && indexFollows && indexInStep(z)) reindex(ctx, z, z.pos, r.rows[0]);
  }
  // The record as it now is: keep the page when nothing else ran meanwhile.
  if (pageKept && pageHolds) {
    Value* row = pg.record(slot);
    if (returned) {
      for (size_t c = 1; c < r.rows[0].size() && c - 1 < pg.width; ++c) row[c - 1] = fromCell(r.rows[0][c]);
    } else {
      for (auto& [c, v] : written)
        if (c < pg.width) row[c] = std::move(v);
    }
    pg.gen = writeGeneration();
  } else {
    pg.gen = 0;
  }
}

void deleteRecord(Interp& ctx, DuckZone& z) {
  if (eof(z)) zerr("« effacer » en fin de fichier (aucun enregistrement courant)");
  uint64_t genBefore = writeGeneration();
  std::string del = "delete from " + z.tableSql + " where ";
  if (z.keyMode == kmRowid) {
    editByRowid(ctx, z, "effacer", del + "rowid = ? and " + fingerprintSql(z) + " = ? returning 1", {});
  } else {
    if (queryEdit(ctx, del + keySql(z) + " = ? returning 1", {z.keys[size_t(z.pos)]}).rows.empty())
      goneFromTable("effacer");
  }
  size_t at = size_t(z.pos);
  z.keys.erase(z.keys.begin() + int64_t(at));
  if (z.keyMode == kmRowid) {
    z.marks.erase(z.marks.begin() + int64_t(at));
    z.sure.erase(z.sure.begin() + int64_t(at));
  }
  dropIndex(z);
  // The page loses the record too, and the later ones move down with the
  // keys.
  RecordPage& pg = z.page;
  bool keep = pageSurvivesEdit(z, genBefore);
  if (keepInStep(z, genBefore)) {
    const int64_t pos = z.pos;
    auto m = std::lower_bound(z.moved.begin(), z.moved.end(), pos);
    if (m != z.moved.end() && *m == pos) m = z.moved.erase(m);
    for (; m != z.moved.end(); ++m) --*m;
    if (indexInStep(z)) dropSeekEntries(z.seek, pos, true);
  }
  int64_t slot = z.pos - pg.start;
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

namespace {

// The search expression of a seek: the ordering up to its first ",",
// without " asc" or " desc".
std::string seekExpression(const DuckZone& z) {
  auto trim = [](std::string s) {
    const char* ws = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
  };
  std::string expr = trim(z.order.substr(0, z.order.find(',')));
  std::string lower = asciiLower(expr);
  auto endsWith = [&](const char* tail) {
    size_t n = std::char_traits<char>::length(tail);
    return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
  };
  if (endsWith(" desc"))
    expr = trim(expr.substr(0, expr.size() - 5));
  else if (endsWith(" asc"))
    expr = trim(expr.substr(0, expr.size() - 4));
  return expr;
}

// The column a search expression names when it is a bare identifier that
// matches exactly one column (DuckDB matches them ignoring ASCII case);
// "" otherwise.
std::string bareColumn(const DuckZone& z, const std::string& expr) {
  if (expr.empty() || std::isdigit(static_cast<unsigned char>(expr[0]))) return "";
  for (char c : expr)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return "";
  std::string found;
  int matches = 0;
  for (const std::string& c : z.columns)
    if (asciiLower(c) == asciiLower(expr)) {
      found = c;
      ++matches;
    }
  return matches == 1 ? found : "";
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
  buildIndex(z);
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

bool validUtf8Text(std::string_view s) {
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < s.size()) {
    if (!utf8Decode(s, pos, cp)) return false;
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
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
  if (z.keyMode != kmColumn || z.syncGen == 0 || writeGeneration() != z.syncGen) return false;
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

void seekRecordSql(Interp& ctx, DuckZone& z, const Value& key) {
  std::string expr = seekExpression(z);
  std::string sql = "select " + keySql(z);
  if (z.keyMode == kmRowid) sql += ", " + fingerprintSql(z);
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
      buildIndex(z);
      auto it = z.keyIndex.find(k);
      if (it == z.keyIndex.end()) break;
      if (z.keyMode != kmRowid || z.marks[size_t(it->second)] == intOf(r.rows[0][1])) {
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

namespace varno {

namespace {

// The work areas over DuckDB as the language sees them. Every Zone it is
// handed was made by zones::openZone, so it is a DuckZone.
class DuckZoneBackend final : public ZoneBackend {
 public:
  void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
                const std::string& filter) override {
    zones::openZone(ctx, table, alias, order, filter);
  }
  void reload(Interp& ctx, Zone& z) override { zones::reload(ctx, own(z)); }
  ValueList readRecord(Interp& ctx, Zone& z) override { return zones::readRecord(ctx, own(z)); }
  void appendRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) override {
    zones::appendRecord(ctx, own(z), names, values);
  }
  void replaceRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) override {
    zones::replaceRecord(ctx, own(z), names, values);
  }
  void deleteRecord(Interp& ctx, Zone& z) override { zones::deleteRecord(ctx, own(z)); }
  void seekRecord(Interp& ctx, Zone& z, const Value& key) override { zones::seekRecord(ctx, own(z), key); }
  QueryResult query(Interp& ctx, const std::string& sql, const ValueList& params) override {
    return zones::query(ctx, sql, params);
  }
  void openBase(Interp& ctx, const std::string& path) override { zones::openBase(ctx, path); }
  std::string basePath(Interp& ctx) override { return zones::basePath(ctx); }
  void closeBase(Interp& ctx) override { zones::closeBase(ctx); }

 private:
  static zones::DuckZone& own(Zone& z) { return static_cast<zones::DuckZone&>(z); }
};

}  // namespace

void initZones() { installZoneBackend(std::make_unique<DuckZoneBackend>()); }

}  // namespace varno
