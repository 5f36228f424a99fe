// The order of the data controls' cells: the one comparison behind the
// Table's and the Grid's sorts, and the merge sort both run it in.
//
// Two cells compare numerically when both read as numbers (each control
// has its own reading: the Table takes the strict float reading, the Grid
// its cell reading), otherwise byte by byte with A-Z read as a-z, a prefix
// first. Over a mixed column that is no strict weak order ("10" < "1a" <
// "9" < "10"), which is why the sort is our own merge sort: it only ever
// compares pairs inside the range, so any comparison gives a permutation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kbgui {

// One cell as a sort reads it: the text, and its number when the column's
// reading took it (read once per sort, not once per comparison).
struct CellKey {
  std::string_view text;
  bool isNumber = false;
  double number = 0;
};

// -1, 0 or 1.
int compareNumbers(double x, double y);
int compareFolded(std::string_view a, std::string_view b);
int compareCellKeys(const CellKey& a, const CellKey& b);

// Sorts items by cmp(a, b) < 0 with a bottom-up merge sort that only ever
// compares pairs inside the range, so any comparison, even one that is no
// order at all, gives a permutation in n log n steps. Stable.
template <typename T, typename Cmp>
void mergeSortBy(std::vector<T>& items, Cmp cmp) {
  const std::size_t n = items.size();
  std::vector<T> b(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) b[k++] = cmp(items[j], items[i]) < 0 ? items[j++] : items[i++];
      while (i < mid) b[k++] = items[i++];
      while (j < hi) b[k++] = items[j++];
    }
    items.swap(b);
  }
}

// The same over the indexes 0..n-1, compared by cmp(i, j).
template <typename Cmp>
std::vector<std::size_t> mergeSortIndexes(std::size_t n, Cmp cmp) {
  std::vector<std::size_t> a(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = i;
  mergeSortBy(a, cmp);
  return a;
}

// The usual case, a column where every key is a number: the order of the
// keys' indexes, sorted on small records read in sequence. Stable in both
// directions (equal numbers keep their order when descending too).
std::vector<std::size_t> numberOrder(const std::vector<CellKey>& keys, bool ascending);

}  // namespace kbgui
