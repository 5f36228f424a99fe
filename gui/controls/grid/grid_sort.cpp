// The Grid's row sort: break column first, always ascending, then the
// sorted column in the asked direction.
//
// The cell comparison is not a strict weak order: in a number column
// mixing numbers and words, "10" < "5x" < "9" < "10" (numbers between
// themselves, text otherwise), and "nan" equals every number. std::sort
// and std::stable_sort are undefined for such a comparison (they may read
// past the range), so the rows are ordered by the bottom-up merge sort of
// the data controls (mergeSortBy, gui/core/cell_order.h), which only ever
// compares pairs inside the range and yields a permutation whatever the
// comparison says. Each cell is read as a number, and folded to lower
// case, once per sort, not once per comparison: comparing the folded bytes
// gives the order of compareFolded.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/controls/grid/grid_model.h"
#include "gui/controls/grid/grid_number.h"
#include "base/text.h"
#include "gui/core/cell_order.h"

namespace kbgui {

namespace {

bool comparesNumbers(const GridColumn& c) { return c.kind == ColumnNumber || c.kind == ColumnCheck; }

// The keys of one column, one per row (numbers only for the kinds that
// compare numbers), with each text folded to lower case.
struct ColumnKeys {
  std::vector<CellKey> keys;
  std::vector<std::string> folded;
};

ColumnKeys keysOf(const Grid& g, std::int64_t column) {
  const GridColumn& c = *g.columns[static_cast<std::size_t>(column)];
  const bool numeric = comparesNumbers(c);
  ColumnKeys out;
  out.keys.resize(g.rows.size());
  out.folded.resize(g.rows.size());
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    CellKey& k = out.keys[r];
    k.text = cellText(g.rows[r], column);
    if (numeric) k.isNumber = parseNum(k.text, k.number);
    if (!k.isNumber) out.folded[r] = varno::asciiLower(k.text);
  }
  return out;
}

// compareCellKeys of rows a and b, from the folded texts.
int compareRows(const ColumnKeys& c, std::size_t a, std::size_t b) {
  const CellKey &ka = c.keys[a], &kb = c.keys[b];
  if (ka.isNumber && kb.isNumber) return compareNumbers(ka.number, kb.number);
  // A number meeting a text (a number column holding words) has no folded
  // copy: the two texts are compared as they stand.
  if (ka.isNumber || kb.isNumber) return compareFolded(ka.text, kb.text);
  const int d = std::string_view(c.folded[a]).compare(c.folded[b]);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// The usual case, a column of numbers without a break.
std::vector<std::int64_t> sortNumbers(const std::vector<CellKey>& keys, bool ascending) {
  const std::vector<std::size_t> rows = numberOrder(keys, ascending);
  return std::vector<std::int64_t>(rows.begin(), rows.end());
}

}  // namespace

int compareCells(const GridColumn& c, std::string_view a, std::string_view b) {
  CellKey ka{a}, kb{b};
  if (comparesNumbers(c)) {
    ka.isNumber = parseNum(a, ka.number);
    kb.isNumber = parseNum(b, kb.number);
  }
  return compareCellKeys(ka, kb);
}

void sortBy(Grid& g, std::int64_t column, bool ascending) {
  const bool byBreak = g.validColumn(g.breakColumn);
  const bool byColumn = g.validColumn(column);
  if (column >= 0) {
    g.sortColumn = column;
    g.sortAscending = ascending;
  }
  if (!byBreak && !byColumn) return;  // every row compares equal: the order stays

  const ColumnKeys breakKeys = byBreak ? keysOf(g, g.breakColumn) : ColumnKeys();
  const ColumnKeys keys = byColumn ? keysOf(g, column) : ColumnKeys();
  std::vector<std::int64_t> order;
  if (!byBreak && std::all_of(keys.keys.begin(), keys.keys.end(), [](const CellKey& k) { return k.isNumber; })) {
    order = sortNumbers(keys.keys, ascending);
  } else {
    std::vector<std::int64_t> idx(g.rows.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::int64_t>(i);
    mergeSortBy(idx, [&](std::int64_t a, std::int64_t b) {
      const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
      if (byBreak) {
        const int d = compareRows(breakKeys, ia, ib);
        if (d != 0) return d;
      }
      if (!byColumn) return 0;
      const int d = compareRows(keys, ia, ib);
      return ascending ? d : -d;
    });
    order = std::move(idx);
  }
  reorderRows(g, order);
}

}  // namespace kbgui
