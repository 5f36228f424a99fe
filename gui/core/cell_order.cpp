/*
 * Three-way comparisons for cells, and a sort for columns whose keys are numbers, which moves
 * small value-and-row records and then reads the rows back out.
 */
#include "gui/core/cell_order.h"

#include "base/text.h"

namespace kbgui {

// NaN compares equal to every number, since both tests fail.
int compareNumbers(double x, double y) { return x < y ? -1 : (y < x ? 1 : 0); }

int compareFolded(std::string_view a, std::string_view b) { return varno::compareIgnoringAsciiCase(a, b); }

int compareCellKeys(const CellKey& a, const CellKey& b) {
  if (a.isNumber && b.isNumber) return compareNumbers(a.number, b.number);
  return compareFolded(a.text, b.text);
}

std::vector<std::size_t> numberOrder(const std::vector<CellKey>& keys, bool ascending) {
  struct NumberKey {
    double value;
    std::size_t row;
  };
  std::vector<NumberKey> numbers(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) numbers[i] = {keys[i].number, i};
  if (ascending) {
    mergeSortBy(numbers, [](const NumberKey& a, const NumberKey& b) { return compareNumbers(a.value, b.value); });
  } else {
    // Swapping the operands leaves ties at 0, so equal numbers keep their order: 5, 7, 5
    // descending gives rows 1, 0, 2.
    mergeSortBy(numbers, [](const NumberKey& a, const NumberKey& b) { return compareNumbers(b.value, a.value); });
  }
  std::vector<std::size_t> order(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) order[i] = numbers[i].row;
  return order;
}

}  // namespace kbgui
