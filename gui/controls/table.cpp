/*
 * Keeps the rows of a text grid with one selection flag each, and sorts, draws and scrolls them.
 * Sorting rearranges rows, flags and the current row together, so a selection stays with its text.
 * Mouse and key handlers change the selection first and then report the row through emitRow, while
 * setValueText changes it without an event. Drawing and hit testing share the same geometry: a
 * 2-pixel frame, a header one row high plus 2, then rows counted from topRow and columns shifted
 * left by scrollX.
 */
#include "gui/controls/table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/kb_assert.h"
#include "gui/controls/input.h"
#include "gui/controls/list_base.h"
#include "gui/core/cell_order.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/core/numeric.h"
#include "gui/core/tree.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Keys and their order

int compareCellTexts(std::string_view a, std::string_view b) {
  // Each text is parsed on every call. sortBy builds its keys once per row instead, so a long sort
  // does not parse the same cell again for each comparison.
  CellKey ka{a}, kb{b};
  ka.isNumber = readStrictFloat(a, ka.number);
  kb.isNumber = readStrictFloat(b, kb.number);
  return compareCellKeys(ka, kb);
}

// ---------------------------------------------------------------------------
// Data operations

Table::Table(bool multiSelect_) : Control(std::string()), multiSelect(multiSelect_) { focusable = true; }

std::shared_ptr<Table> newTable(bool multiSelect) { return std::make_shared<Table>(multiSelect); }

void Table::addColumn(const std::string& caption, double width, TextAlign align) {
  columns.push_back({caption, width, align});
}

// Both lists grow in the same call because every row index is also used to index flags. A new row
// starts unselected, and current, topRow and the recorded sort column stay as they were, so a row
// added after a sort simply goes last.
std::int64_t Table::addLine(const std::vector<std::string>& cells) {
  rows.push_back(cells);
  flags.push_back(false);
  KB_ASSERT(flags.size() == rows.size());
  return rowCount();
}

void Table::selectRow(std::int64_t row, bool extend) {
  // Extending counts only in a multi-select table; otherwise the old selection is cleared even if
  // the new row turns out to be invalid. That is how row -1 clears the selection.
  if (!(extend && multiSelect)) std::fill(flags.begin(), flags.end(), false);
  if (validRow(row)) flags[static_cast<std::size_t>(row)] = true;
  current = row;
}

void Table::sortBy(std::int64_t column, bool ascending) {
  KB_ASSERT(flags.size() == rows.size());  // the flags move with their rows
  static const std::string empty;
  std::vector<CellKey> keys(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& cells = rows[r];
    // Rows may be shorter than the column list, so a missing cell sorts as empty text instead of
    // being read past the end.
    const bool has = column >= 0 && static_cast<std::uint64_t>(column) < cells.size();
    CellKey& k = keys[r];
    k.text = has ? std::string_view(cells[static_cast<std::size_t>(column)]) : empty;
    k.isNumber = readStrictFloat(k.text, k.number);
  }
  std::vector<std::size_t> order;
  // One cell that is not a number sends the whole column to the merge sort, which is the one that
  // tolerates the mixed order of compareCellKeys.
  if (std::all_of(keys.begin(), keys.end(), [](const CellKey& k) { return k.isNumber; })) {
    order = numberOrder(keys, ascending);  // the usual case of a numeric column
  } else {
    // Descending swaps the operands: compareCellKeys is antisymmetric.
    order = mergeSortIndexes(keys.size(), [&](std::size_t a, std::size_t b) {
      // Swapping the operands leaves equal keys equal, so ties keep their row order in both
      // directions. Reversing an ascending result would turn the ties around.
      return ascending ? compareCellKeys(keys[a], keys[b]) : compareCellKeys(keys[b], keys[a]);
    });
  }
  std::vector<std::vector<std::string>> newRows(rows.size());
  std::vector<bool> newFlags(rows.size());
  std::int64_t newCurrent = current;
  // order[pos] is the old index of the row that now stands at pos. Ascending over b, c, a gives
  // order 2, 0, 1: if b was current at 0, it is found at pos 1 and current becomes 1.
  for (std::size_t pos = 0; pos < order.size(); ++pos) {
    newRows[pos] = std::move(rows[order[pos]]);
    newFlags[pos] = flags[order[pos]];
    if (static_cast<std::int64_t>(order[pos]) == current) newCurrent = static_cast<std::int64_t>(pos);
  }
  rows.swap(newRows);
  flags.swap(newFlags);
  // A current row outside the table names no row that could move; -1
  // stays -1.
  current = newCurrent;
  // The header marker and the next click on the same column both read these two values. Later
  // changes to the rows do not reset them.
  sortColumn = column;
  sortAscending = ascending;
}

std::string Table::valueText() {
  // Gives the lowest selected row, which need not be the current one: with rows 1 and 2 flagged
  // (0-based) the text is "2".
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) return std::to_string(i + 1);
  }
  return "0";
}

void Table::setValueText(const std::string& s) {
  std::int64_t n = 0;
  // Text that is no integer changes nothing. "3" selects row 2, and "0" becomes -1 and clears the
  // selection. INT64_MIN is handled apart because subtracting 1 would overflow; -2 is just another
  // row outside the table.
  if (readInteger(stripAsciiBlanks(s), n)) selectRow(n == INT64_MIN ? -2 : n - 1, false);
}

std::string Table::rowText(std::int64_t r) const {
  std::string out;
  // Needs a valid row, since the index is not checked here.
  const auto& cells = rows[static_cast<std::size_t>(r)];
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += '\t';
    out += cells[i];
  }
  return out;
}

void Table::emitRow(std::int64_t r) {
  emit(this, {.kind = EventKind::Selection, .index = static_cast<int>(r + 1), .text = rowText(r)});
}

// ---------------------------------------------------------------------------
// Geometry

std::string Table::typeName() { return "Table"; }

double Table::rowHeight() const {
  // Without a window, or with a height that is not positive, the result is 1, so the divisions by
  // it in this class never divide by zero.
  const double r = window ? window->theme.rowHeight : 0;
  return r > 0 ? r : 1;
}

double Table::headerHeight() const { return rowHeight() + 2; }

double Table::totalWidth() const {
  double w = 0;
  for (const TableColumn& c : columns) w += c.width;
  return w;
}

std::int64_t Table::tableVisibleCount() const {
  // The 4 is the frame at top and bottom. The minimum of 1 keeps paging and scrolling meaningful
  // in a control too low for a single row.
  return std::max<std::int64_t>(1, saturatingInt64((rect.h - headerHeight() - 4) / rowHeight()));
}

// With columns of 500 in a control 300 wide the limit is 204, which puts the last column's right
// edge exactly on the inner edge of the frame. Columns that fit give 0.
double Table::maxScrollX() const { return std::max(0.0, totalWidth() - rect.w + 4); }

std::int64_t Table::columnEdgeAt(double x) const {
  double edge = rect.x + 2 - scrollX;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    edge += columns[j].width;
    // The grab zone reaches 4 pixels to either side of a column's right edge. With widths 100 and
    // 80 and no scroll the edges lie 102 and 182 from the control's left, so 105 still grabs
    // column 0. Where zones overlap, the leftmost column wins.
    if (std::abs(x - edge) <= 4) return static_cast<std::int64_t>(j);
  }
  return -1;
}

std::int64_t Table::columnAt(double x) const {
  double start = rect.x + 2 - scrollX;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // The range excludes its right end, so a point on a shared border belongs to the column on the
    // right.
    if (x >= start && x < start + columns[j].width) return static_cast<std::int64_t>(j);
    start += columns[j].width;
  }
  return -1;
}

Rect Table::rowRect(std::int64_t r) const {
  const Rect inner = shrink(rect, 2);
  return {inner.x, inner.y + headerHeight() + static_cast<double>(r - topRow) * rowHeight(), inner.w, rowHeight()};
}

void Table::ensureVisible() {
  const std::int64_t v = tableVisibleCount();
  // current can be -1, which must not become the top row.
  if (current < topRow) topRow = std::max<std::int64_t>(current, 0);
  // Scrolls just far enough to make current the last full row: with 8 visible rows and current 10,
  // topRow becomes 3.
  if (current >= topRow + v) topRow = current - v + 1;
}

Size Table::preferredSize(Drawing&, const Theme& theme) {
  // Asks for the header, eight rows and the frame, the same terms tableVisibleCount subtracts.
  const double hh = theme.rowHeight + 2;
  return {std::max(240.0, totalWidth() + 4), hh + 8 * theme.rowHeight + 4};
}

// ---------------------------------------------------------------------------
// Drawing

void Table::draw(Drawing& d, const Theme& theme) {
  const double rh = theme.rowHeight;
  const double hh = headerHeight();
  const Rect inner = shrink(rect, 2);
  drawFieldFrame(d, theme, *this, rect);
  d.pushClip(inner);
  d.fillRect({inner.x, inner.y, inner.w, hh}, backgroundColor ? *backgroundColor : theme.header);
  d.fillRect({inner.x, inner.y + hh - 1, inner.w, 1}, theme.border);
  double x = inner.x - scrollX;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const TableColumn& c = columns[j];
    // The caption gives up 14 pixels on the right, where the sort marker and the separator are
    // drawn.
    d.textIn({x, inner.y, c.width - 14, hh}, c.caption, theme.secondary, c.align, 8);
    if (static_cast<std::int64_t>(j) == sortColumn) {
      d.triangle(sortAscending ? '^' : 'v', theme.secondary, x + c.width - 10, inner.y + hh / 2, 7);
    }
    d.fillRect({x + c.width - 1, inner.y + 5, 1, hh - 10}, theme.border);
    x += c.width;
  }
  d.pushClip({inner.x, inner.y + hh, inner.w, inner.h - hh});
  // Fewer rows than before keep no rows scrolled past the last one.
  topRow = clampedTop(topRow, rowCount(), tableVisibleCount());
  // The extra row is the one partly visible at the bottom, which the clip cuts off.
  const std::int64_t end = std::min(rowCount(), topRow + tableVisibleCount() + 1);
  for (std::int64_t r = std::max<std::int64_t>(topRow, 0); r < end; ++r) {
    const Rect row = rowRect(r);
    Color col = textColor(*this, theme);
    if (flags[static_cast<std::size_t>(r)]) {
      col = drawSelectedRow(d, theme, *this, {row.x + 2, row.y + 1, row.w - 4, row.h - 2});
    } else if (r % 2 == 1) {
      // Striping follows the row index and not the screen position, so the stripes move with the
      // rows while scrolling.
      d.fillRect(row, withAlpha(theme.text, 8));
    }
    const auto& cells = rows[static_cast<std::size_t>(r)];
    double cx = inner.x - scrollX;
    // Stops at the shorter of the two, as a row may have fewer or more cells than there are
    // columns.
    for (std::size_t j = 0; j < columns.size() && j < cells.size(); ++j) {
      d.textIn({cx, row.y, columns[j].width, rh}, cells[j], col, columns[j].align, 8);
      cx += columns[j].width;
    }
  }
  d.popClip();
  d.popClip();
  drawScrollIndicator(d, theme, {rect.x + rect.w - 10, inner.y + hh, 8, inner.h - hh}, static_cast<double>(rowCount()),
                      static_cast<double>(tableVisibleCount()), static_cast<double>(topRow));
}

// ---------------------------------------------------------------------------
// Input

int Table::mouseCursor(double x, double y) {
  // During a drag the pointer may leave the edge or the header, and the cursor must not change
  // then.
  if (resizeColumn >= 0) return 7;
  if (y < rect.y + 2 + headerHeight() && columnEdgeAt(x) >= 0) return 7;
  return 0;
}

void Table::onMouse(const MouseInput& m) {
  if (m.action == MouseAction::Up) {
    resizeColumn = -1;
    return;
  }
  if (m.action == MouseAction::Move) {
    if (validColumn(resizeColumn)) {
      // The width is computed from the values saved at the press, not from the previous move.
      // Starting at 100, a drag of -90 gives 24, and returning to +20 gives 120 with no drift from
      // the limit.
      columns[static_cast<std::size_t>(resizeColumn)].width = std::max(24.0, resizeStartWidth + m.x - resizeStartX);
    }
    return;
  }
  if (m.y < rect.y + 2 + headerHeight()) {
    // Edges are tested before columns because their grab zones lie over them; otherwise starting a
    // resize would also sort.
    const std::int64_t edge = columnEdgeAt(m.x);
    if (edge >= 0) {
      resizeColumn = edge;
      resizeStartX = m.x;
      resizeStartWidth = columns[static_cast<std::size_t>(edge)].width;
      return;
    }
    const std::int64_t col = columnAt(m.x);
    if (m.button == MouseButton::Left && col >= 0) {
      sortBy(col, col == sortColumn ? !sortAscending : true);
    }
    return;
  }
  const double row = std::floor((m.y - rect.y - 2 - headerHeight()) / rowHeight());
  // Written as a negation so that NaN is rejected as well.
  if (!(row >= 0)) return;
  const std::int64_t r = saturatingInt64(row) + topRow;
  if (!validRow(r)) return;
  if (ctrlHeld(m.modifiers) && multiSelect) {
    // Ctrl flips this row alone and leaves the others. The row becomes current and is reported
    // even when the press has just deselected it.
    flags[static_cast<std::size_t>(r)] = !flags[static_cast<std::size_t>(r)];
    current = r;
  } else {
    selectRow(r, false);
  }
  emitRow(r);
}

bool Table::onKey(KeyInput k) {
  const std::int64_t n = rowCount();
  if (n == 0) return false;
  const std::int64_t v = tableVisibleCount();
  const std::int64_t cur = current;
  std::int64_t target;
  if (rowKeyTarget(k.key, cur, n, v, target)) {
    // Shift adds only the target row: a key that jumps several rows leaves those in between
    // unflagged.
    selectRow(target, shiftHeld(k.modifiers));
    // Must follow selectRow, because it scrolls to current.
    ensureVisible();
    emitRow(target);
    return true;
  }
  switch (k.key) {
    case SDLK_RIGHT: scrollX = std::min(scrollX + 40, maxScrollX()); return true;
    case SDLK_LEFT: scrollX = std::max(0.0, scrollX - 40); return true;
    default: return false;
  }
}

bool Table::onWheel(double dx, double dy) {
  if (dx != 0) scrollX = std::clamp(scrollX - 30 * dx, 0.0, maxScrollX());
  // One wheel unit moves three rows, and a positive dy moves toward the first row.
  topRow = clampedTop(topRow - saturatingInt(dy * 3), rowCount(), tableVisibleCount());
  return true;
}

}  // namespace kbgui
