#include "packages/db/zones_pages.h"

#include <algorithm>

#include "base/text.h"
#include "packages/db/zones.h"
#include "packages/db/zones_rows.h"
#include "packages/db/zones_seek.h"
#include "packages/db/zones_text.h"

namespace varno::zones {

namespace {

// The most records one page read fetches. DuckDB reads a range of the key
// a row group (122,880 rows) at a time, so a page of a walk spans most of
// one. A walk in another order than the key's reads its pages by a range of
// the ordering column, which DuckDB answers by scanning that whole column:
// its pages grow larger (as large as a whole read), for fewer scans.
constexpr int64_t kMaxPage = 65536;
constexpr int64_t kMaxOrderedPage = 262144;
// A work area of at most kMaxWholeRead records (and kMaxWholeCells values)
// that the program keeps seeking in is read whole (currentRow).
constexpr int64_t kMaxWholeRead = 262144;
constexpr int64_t kMaxWholeCells = 2000000;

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
  if (z.keyMode == KeyMode::Rowid) sql += fingerprintSql(z) + ", ";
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
    sql += " in (" + placeholders(params.size()) + ")";
  }
  return queryRead(ctx, sql, params);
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

// Whether the work area replaced a record of [start, start + n) since
// its reload.
bool replacedWithin(const DuckZone& z, int64_t start, int64_t n) {
  auto it = std::lower_bound(z.replaced.begin(), z.replaced.end(), start);
  return it != z.replaced.end() && *it < start + n;
}

// Reads the records at positions [start, start + n) into the page. For a
// rowid work area, false when a row did not hold its expected fingerprint
// (the page is then filled anyway, with what the rowids hold).
bool fetchPage(Interp& ctx, DuckZone& z, int64_t start, int64_t n) {
  RecordPage& pg = z.page;
  uint64_t gen = writeGeneration();  // before the read: a later write invalidates it
  const bool heldStands = z.held && z.syncGen != 0 && gen == z.syncGen && z.held->rows() == uint64_t(z.count());
  if (heldStands && !replacedWithin(z, start, n)) {
    // Nothing but this area's own replaces of other records was written
    // since the reload sorted these very records.
    pg.reset(start, n, z.columns.size());
    z.held->readValues(uint64_t(start), uint64_t(n), 1, z.columns.size(), pg.cells.data());
    pg.gen = gen;
    return true;
  }
  if (!heldStands) z.held.reset();
  ValueList params;
  params.reserve(size_t(n));
  for (int64_t p = start; p < start + n; ++p)
    if (!z.keys[size_t(p)].isNil()) params.push_back(z.keys[size_t(p)]);
  QueryResult r;
  size_t first = z.keyMode == KeyMode::Rowid ? 2 : 1;  // columns before the record's own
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
    } else if (z.keyMode == KeyMode::Rowid && !z.keys[size_t(start + p)].isNil()) {
      consistent = false;
    }
  }
  for (size_t i = 0; i < r.rows.size(); ++i) {
    const int64_t p = posOf[i];
    if (p < 0) continue;
    const auto& row = r.rows[i];
    if (z.keyMode == KeyMode::Rowid && intOf(row[1]) != z.marks[size_t(start + p)]) consistent = false;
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

}  // namespace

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
  if (pg.gen != 0 && z.pos == end) {
    size = pg.nextSize;
    // A page read by a range of the ordering costs a scan of its column
    // whatever its size: those pages grow faster.
    pg.nextSize = z.order.empty() ? std::min(pg.nextSize * 4, kMaxPage) : std::min(pg.nextSize * 16, kMaxOrderedPage);
  } else if (keptSeekingInStep(z) && z.count() <= kMaxWholeRead &&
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

bool pageSurvivesEdit(const DuckZone& z, uint64_t genBefore) {
  return z.page.gen == genBefore && writeGeneration() == genBefore + 1;
}

}  // namespace varno::zones
