#include "gui/controls/grid/grid_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/kb_assert.h"
#include "base/text.h"
#include "gui/controls/grid/grid_choice.h"
#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/input.h"
#include "gui/controls/popup_list.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"

namespace kbgui {

namespace {

// Event fields are int: a row number past that range is reported saturated
// rather than wrapped into another row's number.
int eventNumber(std::int64_t n) {
  return static_cast<int>(
      std::clamp<std::int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Carries the open edit or choice list to where its record went:
// newIndexOf(old row index) gives the record's new index, or -1 when the
// record is gone, which ends the edit and closes the list. This is the one
// place that keeps editRow pointing at the record the user is editing.
template <typename F>
void followEdit(Grid& g, std::int64_t oldRowCount, F newIndexOf) {
  if (!g.editing && !g.choiceOpen) return;
  const bool wasValid = g.editRow >= 0 && g.editRow < oldRowCount;
  const std::int64_t moved = wasValid ? newIndexOf(g.editRow) : -1;
  if (moved < 0) {
    endEdit(g);
  } else {
    g.editRow = moved;
  }
  // An edit still open names a record that is there.
  KB_ASSERT((!g.editing && !g.choiceOpen) || g.validRow(g.editRow));
}

}  // namespace

// ---------------------------------------------------------------------------
// Controls

GridColumn::GridColumn() : Control(std::string()) {}

std::string GridColumn::typeName() { return "Grid Column"; }

Grid::Grid(bool multiSelect_, bool editable_, std::uint8_t fillMode_)
    : Control(std::string()), multiSelect(multiSelect_), editable(editable_), fillMode(fillMode_) {
  focusable = true;
  editor = newEdit(std::string(), InputKind::ikText, false, std::string());
}

std::string Grid::typeName() { return "Grid"; }

void Grid::onAttach(Window* w) {
  std::shared_ptr<Window> win = w ? std::static_pointer_cast<Window>(w->shared_from_this()) : std::shared_ptr<Window>();
  for (const auto& c : columns) attach(c, win);
}

std::shared_ptr<Grid> newGrid(bool multiSelect, bool editable, std::uint8_t fillMode) {
  return std::make_shared<Grid>(multiSelect, editable, fillMode);
}

std::shared_ptr<GridColumn> addColumn(Grid& g, const std::string& name, const std::string& caption, std::uint8_t kind,
                                      double width, const std::vector<std::string>& choices, std::int64_t decimals) {
  auto c = std::make_shared<GridColumn>();
  c->grid = std::static_pointer_cast<Grid>(g.shared_from_this());
  c->kind = kind;
  c->decimals = std::min(decimals, kMaxDecimals);
  c->choices = choices;
  initControl(*c, caption.empty() ? name : caption);
  c->name = name;
  c->requestedWidth = width;
  switch (kind) {
    case ColumnNumber: c->align = 2; break;
    case ColumnImage:
    case ColumnButton:
    case ColumnCheck: c->align = 1; break;
    default: c->align = 0; break;
  }
  g.displayOrder.push_back(g.columnCount());
  g.columns.push_back(c);
  KB_ASSERT(g.displayOrder.size() == g.columns.size());
  // No row is padded: a row reads "" in a column it has no cell for, and
  // one that holds more cells than there were columns shows its first extra
  // cell here, as it would after an appended "". Padding every row cost an
  // import that makes a column per row rows × columns texts.
  dataChanged(g);
  attach(c, g.window);
  return c;
}

GridRow newRow(const Grid& g, std::vector<std::string> cells) {
  GridRow r;
  r.cells = std::move(cells);
  ensureCells(g, r.cells);
  return r;
}

void ensureCells(const Grid& g, std::vector<std::string>& cells) {
  if (cells.size() < g.columns.size()) cells.resize(g.columns.size());
}

std::vector<std::int64_t> shownColumns(const Grid& g) {
  std::vector<std::int64_t> out;
  out.reserve(g.displayOrder.size());
  for (std::int64_t c : g.displayOrder) {
    if (g.validColumn(c) && g.columns[static_cast<std::size_t>(c)]->visible) out.push_back(c);
  }
  return out;
}

double colWidth(const Grid& g, std::int64_t column) {
  if (!g.validColumn(column)) return 24;
  const double w = g.columns[static_cast<std::size_t>(column)]->requestedWidth;
  return std::isnan(w) ? 24 : std::max(24.0, w);
}

double totalWidth(const Grid& g) {
  double sum = 0;
  for (std::int64_t c : shownColumns(g)) sum += colWidth(g, c);
  return sum;
}

namespace {

// How far past the end of a row's cells a cell is still stored among them:
// a few empty texts cost less than an entry of `far`.
constexpr std::int64_t kNearCells = 8;

const std::string kNoCell;

}  // namespace

const std::string& cellText(const GridRow& r, std::int64_t column) {
  KB_ASSERT(r.far.empty() || r.far.front().first >= static_cast<std::int64_t>(r.cells.size()));
  if (column < 0) return kNoCell;
  if (static_cast<std::size_t>(column) < r.cells.size()) return r.cells[static_cast<std::size_t>(column)];
  if (r.far.empty()) return kNoCell;
  auto it = std::lower_bound(r.far.begin(), r.far.end(), column,
                             [](const auto& cell, std::int64_t c) { return cell.first < c; });
  return it != r.far.end() && it->first == column ? it->second : kNoCell;
}

std::string& cellSlot(GridRow& r, std::int64_t column) {
  const auto at = static_cast<std::size_t>(column);
  if (at < r.cells.size()) return r.cells[at];
  auto it = std::lower_bound(r.far.begin(), r.far.end(), column,
                             [](const auto& cell, std::int64_t c) { return cell.first < c; });
  if (it != r.far.end() && it->first == column) return it->second;
  if (column >= static_cast<std::int64_t>(r.cells.size()) + kNearCells) return r.far.insert(it, {column, {}})->second;
  // Near the end: the cells grow to it, taking in the far cells they reach.
  r.cells.resize(at + 1);
  auto reached = r.far.begin();
  for (; reached != r.far.end() && reached->first <= column; ++reached)
    r.cells[static_cast<std::size_t>(reached->first)] = std::move(reached->second);
  r.far.erase(r.far.begin(), reached);
  KB_ASSERT(r.far.empty() || r.far.front().first >= static_cast<std::int64_t>(r.cells.size()));
  return r.cells[at];
}

std::vector<std::string> rowCells(const Grid& g, const GridRow& r) {
  std::vector<std::string> out = r.cells;
  if (!r.far.empty()) out.resize(static_cast<std::size_t>(r.far.back().first) + 1);
  for (const auto& [c, text] : r.far) out[static_cast<std::size_t>(c)] = text;
  ensureCells(g, out);
  return out;
}

ColumnLookup::ColumnLookup(const Grid& g) {
  for (std::size_t i = 0; i < g.columns.size(); ++i) index(g, i);
}

void ColumnLookup::index(const Grid& g, std::size_t column) {
  const GridColumn& c = *g.columns[column];
  const auto at = static_cast<std::int64_t>(column);
  names_.try_emplace(varno::asciiLower(c.name), at);
  captions_.try_emplace(varno::asciiLower(c.text), at);
}

void ColumnLookup::added(const Grid& g) { index(g, g.columns.size() - 1); }

std::int64_t ColumnLookup::find(std::string_view text) const {
  const std::string key = varno::asciiLower(text);
  if (auto it = names_.find(key); it != names_.end()) return it->second;
  if (auto it = captions_.find(key); it != captions_.end()) return it->second;
  return -1;
}

std::int64_t columnIndex(const Grid& g, std::string_view text) {
  for (std::size_t i = 0; i < g.columns.size(); ++i) {
    if (varno::equalsIgnoringAsciiCase(g.columns[i]->name, text)) return static_cast<std::int64_t>(i);
  }
  for (std::size_t i = 0; i < g.columns.size(); ++i) {
    if (varno::equalsIgnoringAsciiCase(g.columns[i]->text, text)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Row operations

std::int64_t addLine(Grid& g, std::vector<std::string> cells) {
  // A grid on screen has its visual rows built at every frame: the new row
  // extends them, so that a script filling a shown grid does not make each
  // frame rebuild them all.
  const bool visualCurrent = visualIsCurrent(g);
  g.rows.push_back(newRow(g, std::move(cells)));
  dataChanged(g);
  visualRowAppended(g, visualCurrent);
  return g.rowCount();
}

void insertRow(Grid& g, std::int64_t at, std::vector<std::string> cells) {
  const std::int64_t n = g.rowCount();
  at = std::clamp<std::int64_t>(at, 0, n);
  g.rows.insert(g.rows.begin() + at, newRow(g, std::move(cells)));
  dataChanged(g);
  if (g.currentRow >= at) ++g.currentRow;
  followEdit(g, n, [at](std::int64_t r) { return r >= at ? r + 1 : r; });
}

void deleteRow(Grid& g, std::int64_t row) {
  if (!g.validRow(row)) return;
  const std::int64_t n = g.rowCount();
  g.rows.erase(g.rows.begin() + row);
  dataChanged(g);
  if (g.currentRow >= g.rowCount()) g.currentRow = g.rowCount() - 1;
  followEdit(g, n, [row](std::int64_t r) { return r == row ? -1 : (r > row ? r - 1 : r); });
}

std::int64_t deleteSelectedRows(Grid& g) {
  // Checked before any row is moved out: with nothing to delete, the rows
  // must stay as they are, not be left emptied by the moves below.
  if (std::none_of(g.rows.begin(), g.rows.end(), [](const GridRow& r) { return r.selected; })) {
    return 0;
  }
  const std::int64_t n = g.rowCount();
  std::vector<std::int64_t> newIndex(static_cast<std::size_t>(n), -1);
  std::vector<GridRow> kept;
  kept.reserve(g.rows.size());
  for (std::int64_t r = 0; r < n; ++r) {
    GridRow& row = g.rows[static_cast<std::size_t>(r)];
    if (row.selected) continue;
    newIndex[static_cast<std::size_t>(r)] = static_cast<std::int64_t>(kept.size());
    kept.push_back(std::move(row));
  }
  const std::int64_t removed = n - static_cast<std::int64_t>(kept.size());
  g.rows = std::move(kept);
  dataChanged(g);
  followEdit(g, n, [&](std::int64_t r) { return newIndex[static_cast<std::size_t>(r)]; });
  g.currentRow = std::min(g.currentRow, g.rowCount() - 1);
  if (g.currentRow >= 0) g.rows[static_cast<std::size_t>(g.currentRow)].selected = true;
  return removed;
}

void clearRows(Grid& g) {
  g.rows.clear();
  dataChanged(g);
  g.currentRow = -1;
  g.scrollRow = 0;
  // The header's arrow says the rows are in that column's order: rows the
  // program puts in their place were never sorted, so it goes with them
  // (and the next click on the header sorts ascending).
  g.sortColumn = -1;
  g.sortAscending = true;
  endEdit(g);
}

void reorderRows(Grid& g, const std::vector<std::int64_t>& order) {
  const std::int64_t n = g.rowCount();
  if (static_cast<std::int64_t>(order.size()) != n) return;
  std::vector<std::int64_t> newIndex(order.size(), -1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::int64_t old = order[i];
    if (old < 0 || old >= n || newIndex[static_cast<std::size_t>(old)] >= 0) return;
    newIndex[static_cast<std::size_t>(old)] = static_cast<std::int64_t>(i);
  }
  std::vector<GridRow> sorted;
  sorted.reserve(g.rows.size());
  for (std::int64_t old : order) sorted.push_back(std::move(g.rows[static_cast<std::size_t>(old)]));
  g.rows = std::move(sorted);
  dataChanged(g);
  g.currentRow = g.validRow(g.currentRow) ? newIndex[static_cast<std::size_t>(g.currentRow)] : -1;
  followEdit(g, n, [&](std::int64_t r) { return newIndex[static_cast<std::size_t>(r)]; });
}

void setBreak(Grid& g, std::int64_t column) {
  dataChanged(g);
  if (!g.validColumn(column)) {
    g.breakColumn = -1;
    return;
  }
  g.breakColumn = column;
  sortBy(g, g.sortColumn, g.sortAscending);
}

// ---------------------------------------------------------------------------
// Edit state and record changes

void cancelEdit(Grid& g) {
  g.editing = false;
  if (g.editor) g.editor->focused = false;
}

void closeChoice(Grid& g) {
  if (!g.choiceOpen) return;
  g.choiceOpen = false;
  if (choiceListOpen(g)) closePopup(g.window);
}

void endEdit(Grid& g) {
  cancelEdit(g);
  closeChoice(g);
}

void changeCell(Grid& g, std::int64_t row, std::int64_t column, const std::string& text) {
  if (!g.validRow(row) || !g.validColumn(column)) return;
  GridRow& r = g.rows[static_cast<std::size_t>(row)];
  if (cellText(r, column) == text) return;
  cellSlot(r, column) = text;
  dataChanged(g);
  r.modified = true;
  emit(&g, {.kind = EventKind::Change, .index = eventNumber(row + 1), .text = text, .column = eventNumber(column + 1)});
}

void validateRow(Grid& g, std::int64_t row) {
  if (!g.validRow(row)) return;
  GridRow& r = g.rows[static_cast<std::size_t>(row)];
  if (!r.modified) return;
  r.modified = false;
  emit(&g, {.kind = EventKind::Validate, .index = eventNumber(row + 1), .text = rowText(g, row)});
}

void selectRow(Grid& g, std::int64_t row, bool extend) {
  if (!(extend && g.multiSelect)) {
    for (GridRow& r : g.rows) r.selected = false;
  }
  if (g.validRow(row)) g.rows[static_cast<std::size_t>(row)].selected = true;
  g.currentRow = row;
}

void moveColumn(Grid& g, std::int64_t column, std::int64_t position) {
  auto it = std::find(g.displayOrder.begin(), g.displayOrder.end(), column);
  if (it == g.displayOrder.end()) return;
  g.displayOrder.erase(it);
  position = std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(g.displayOrder.size()));
  g.displayOrder.insert(g.displayOrder.begin() + position, column);
  KB_ASSERT(g.displayOrder.size() == g.columns.size());  // still a permutation of the columns
}

std::string rowText(const Grid& g, std::int64_t row) {
  std::string out;
  if (!g.validRow(row)) return out;
  const std::vector<std::string> cells = rowCells(g, g.rows[static_cast<std::size_t>(row)]);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += '\t';
    out += cells[i];
  }
  return out;
}

}  // namespace kbgui
