// The Grid's row sort: break column first, always ascending, then the
// sorted column in the asked direction.
//
// The cell comparison is not a strict weak order: in a number column
// mixing numbers and words, "10" < "5x" < "9" < "10" (numbers between
// themselves, text otherwise), and "nan" equals every number. std::sort
// and std::stable_sort are undefined for such a comparison (they may read
// past the range), so the rows are ordered by the bottom-up merge sort of
// the lists (mergeSortBy), which only ever compares pairs inside the range
// and yields a permutation whatever the comparison says. Each cell is read
// as a number once per sort, not once per comparison.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/controls/grid/grid_model.h"
#include "gui/controls/grid/grid_number.h"
#include "gui/controls/table.h"  // mergeSortBy

namespace kbgui {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int compareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = foldAscii(a[i]), y = foldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareNumbers(double x, double y) { return x < y ? -1 : (y < x ? 1 : 0); }

bool comparesNumbers(const GridColumn& c) { return c.kind == ColumnNumber || c.kind == ColumnCheck; }

// One cell of the sort, read once.
struct CellKey {
  std::string_view text;
  bool isNumber = false;
  double number = 0;
};

int compareKeys(const CellKey& a, const CellKey& b) {
  if (a.isNumber && b.isNumber) return compareNumbers(a.number, b.number);
  return compareFolded(a.text, b.text);
}

// The keys of one column, one per row; numbers only for the kinds that
// compare numbers.
std::vector<CellKey> keysOf(const Grid& g, std::int64_t column) {
  const GridColumn& c = *g.columns[static_cast<std::size_t>(column)];
  const bool numeric = comparesNumbers(c);
  std::vector<CellKey> keys(g.rows.size());
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    CellKey& k = keys[r];
    k.text = g.rows[r].cells[static_cast<std::size_t>(column)];
    if (numeric) k.isNumber = parseNum(k.text, k.number);
  }
  return keys;
}

// The usual case, a column of numbers without a break: small keys read in
// sequence.
std::vector<std::int64_t> sortNumbers(const std::vector<CellKey>& keys, bool ascending) {
  struct NumberKey {
    double value;
    std::int64_t row;
  };
  std::vector<NumberKey> numbers(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    numbers[i] = {keys[i].number, static_cast<std::int64_t>(i)};
  }
  if (ascending) {
    mergeSortBy(numbers, [](const NumberKey& a, const NumberKey& b) {
      return compareNumbers(a.value, b.value);
    });
  } else {
    mergeSortBy(numbers, [](const NumberKey& a, const NumberKey& b) {
      return compareNumbers(b.value, a.value);
    });
  }
  std::vector<std::int64_t> order(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) order[i] = numbers[i].row;
  return order;
}

}  // namespace

int compareCells(const GridColumn& c, std::string_view a, std::string_view b) {
  CellKey ka{a}, kb{b};
  if (comparesNumbers(c)) {
    ka.isNumber = parseNum(a, ka.number);
    kb.isNumber = parseNum(b, kb.number);
  }
  return compareKeys(ka, kb);
}

void sortBy(Grid& g, std::int64_t column, bool ascending) {
  const bool byBreak = g.validColumn(g.breakColumn);
  const bool byColumn = g.validColumn(column);
  if (column >= 0) {
    g.sortColumn = column;
    g.sortAscending = ascending;
  }
  if (!byBreak && !byColumn) return;  // every row compares equal: the order stays

  const std::vector<CellKey> breakKeys = byBreak ? keysOf(g, g.breakColumn) : std::vector<CellKey>();
  const std::vector<CellKey> keys = byColumn ? keysOf(g, column) : std::vector<CellKey>();
  std::vector<std::int64_t> order;
  if (!byBreak && std::all_of(keys.begin(), keys.end(), [](const CellKey& k) { return k.isNumber; })) {
    order = sortNumbers(keys, ascending);
  } else {
    std::vector<std::int64_t> idx(g.rows.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::int64_t>(i);
    mergeSortBy(idx, [&](std::int64_t a, std::int64_t b) {
      const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
      if (byBreak) {
        const int d = compareKeys(breakKeys[ia], breakKeys[ib]);
        if (d != 0) return d;
      }
      if (!byColumn) return 0;
      const int d = compareKeys(keys[ia], keys[ib]);
      return ascending ? d : -d;
    });
    order = std::move(idx);
  }
  reorderRows(g, order);
}

}  // namespace kbgui
