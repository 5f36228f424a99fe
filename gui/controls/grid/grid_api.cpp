/*
 * Lets a program read and change a grid through its id. The calls run a small function on the grid
 * inside onGrid, which takes the GUI lock, answers a neutral value when the id names no Grid, and
 * asks for a redraw where the call wants one. Row and column numbers are 1-based outside and
 * 0-based inside: zeroBased converts them on the way in, and results get one added on the way out.
 * The overloads that take a column name turn it into a number first and then call their numbered
 * twin.
 */
#include "gui/controls/grid/grid_api.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/text.h"
#include "gui/app/api_typed.h"
#include "gui/controls/grid/grid_csv.h"
#include "gui/controls/grid/grid_json.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/controls/grid/grid_number.h"
#include "gui/core/registry.h"

namespace kbgui {

namespace {}  // namespace

// Compares the stored text, not the formatted one, after asciiLower on both sides. A negative
// fromRow starts at the first row and one past the end finds nothing. Without exact, "ar" matches
// "Paris", and an empty value matches the first row looked at.
std::int64_t seek(const Grid& g, std::int64_t col, const std::string& value, bool exact, std::int64_t fromRow) {
  if (!g.validColumn(col)) return -1;
  const std::string needle = varno::asciiLower(value);
  for (std::int64_t r = std::max<std::int64_t>(fromRow, 0); r < g.rowCount(); ++r) {
    const std::string cell = varno::asciiLower(cellText(g.rows[static_cast<std::size_t>(r)], col));
    if (exact ? cell == needle : cell.find(needle) != std::string::npos) return r;
  }
  return -1;
}

// Goes row by row and, within a row, through the columns in the order shownColumns gives, so the
// first hit is the topmost one. A cell matches by its stored text or by what displayValue makes of
// it, so a user can search for what is on screen. The result is 0-based, {-1, -1} for no match.
std::pair<std::int64_t, std::int64_t> findText(const Grid& g, const std::string& text, std::int64_t fromRow) {
  const std::string needle = varno::asciiLower(text);
  const std::vector<std::int64_t> shown = shownColumns(g);
  for (std::int64_t r = std::max<std::int64_t>(fromRow, 0); r < g.rowCount(); ++r) {
    const GridRow& row = g.rows[static_cast<std::size_t>(r)];
    for (std::int64_t c : shown) {
      const std::string& cell = cellText(row, c);
      if (varno::asciiLower(cell).find(needle) != std::string::npos ||
          varno::asciiLower(displayValue(*g.columns[static_cast<std::size_t>(c)], cell)).find(needle) !=
              std::string::npos) {
        return {r, c};
      }
    }
  }
  return {-1, -1};
}

}  // namespace kbgui

namespace kbgui::api {

using detail::zeroBased;

namespace {

// The frame of every member: f(grid) under the GUI lock; `neutral` for an
// id that names no Grid. With `redraw`, the grid's window is marked dirty
// under the lock and the UI thread woken once the lock is released. The
// control reference goes before the lock does; an exception from f leaves
// through both without waking anyone.
template <typename R, typename F>
R onGrid(const Target& id, R neutral, bool redraw, F&& f) {
  // Holds the neutral value from the start, so the early return for a wrong id needs no case of
  // its own.
  R result = std::move(neutral);
  {
    GuiLock hold;
    std::shared_ptr<Control> c = id.find();
    // An id that belongs to another kind of control is treated like an unknown one. The raw
    // pointer stays good because c keeps the control alive to the end of the block.
    Grid* g = c ? dynamic_cast<Grid*>(c.get()) : nullptr;
    if (!g) return result;
    result = f(*g);
    if (!redraw) return result;
    markDirty(g);
  }
  // Outside the block on purpose: a UI thread woken while the lock is still held would only run
  // into it and wait.
  wakeUI();
  return result;
}

// For calls without a result: onGrid needs some value to return, so a 0 is made up here and
// dropped. The redraw is requested even if f finds nothing to change.
template <typename F>
void changeGrid(const Target& id, F&& f) {
  onGrid(id, 0, true, [&](Grid& g) {
    f(g);
    return 0;
  });
}

// Null for a number outside the columns. The pointer may only be used inside the function given to
// onGrid, while the lock is held.
GridColumn* columnAt(Grid& g, std::int64_t col) {
  const std::int64_t c = zeroBased(col);
  return g.validColumn(c) ? g.columns[static_cast<std::size_t>(c)].get() : nullptr;
}

// Null for a number outside the rows. Rows are stored by value in a vector, so adding or deleting
// one can leave this pointer dangling: fetch it again after such a change.
GridRow* rowAt(Grid& g, std::int64_t row) {
  const std::int64_t r = zeroBased(row);
  return g.validRow(r) ? &g.rows[static_cast<std::size_t>(r)] : nullptr;
}

}  // namespace

// --- Columns -------------------------------------------------------------------

std::int64_t gridAddColumn(const Target& id, const std::string& name, const std::string& caption, std::uint8_t kind,
                           double width, const std::vector<std::string>& choices, std::int64_t decimals) {
  // The answer is the new column's id, not its position; gridColumnIndex gives the position.
  return onGrid(id, std::int64_t{0}, true,
                [&](Grid& g) { return addColumn(g, name, caption, kind, width, choices, decimals)->id; });
}

std::int64_t gridColumnCount(const Target& id) {
  return onGrid(id, std::int64_t{0}, false, [](Grid& g) { return g.columnCount(); });
}

std::int64_t gridColumn(const Target& id, std::int64_t col) {
  return onGrid(id, std::int64_t{0}, false, [&](Grid& g) -> std::int64_t {
    GridColumn* c = columnAt(g, col);
    return c ? c->id : 0;
  });
}

std::int64_t gridColumnIndex(const Target& id, const std::string& name) {
  // The added one also turns a -1 from columnIndex into 0, the number that stands for no column
  // here.
  return onGrid(id, std::int64_t{0}, false, [&](Grid& g) { return columnIndex(g, name) + 1; });
}

// --- Rows ------------------------------------------------------------------------

std::int64_t gridAddLine(const Target& id, const std::vector<std::string>& cells) {
  return onGrid(id, std::int64_t{-1}, true, [&](Grid& g) { return addLine(g, cells); });
}

void gridInsertLine(const Target& id, std::int64_t row, const std::vector<std::string>& cells) {
  changeGrid(id, [&](Grid& g) { insertRow(g, zeroBased(row), cells); });
}

void gridModifyLine(const Target& id, std::int64_t row, const std::vector<std::string>& cells) {
  changeGrid(id, [&](Grid& g) {
    GridRow* r = rowAt(g, row);
    if (!r) return;
    // The shorter of the two lengths counts: two cells given to a five-column grid change the
    // first two and leave the other three as they were, while surplus cells are ignored.
    const std::size_t n = std::min(cells.size(), g.columns.size());
    for (std::size_t i = 0; i < n; ++i) cellSlot(*r, static_cast<std::int64_t>(i)) = cells[i];
    // Called once after the whole line is stored, not once per cell.
    dataChanged(g);
  });
}

void gridDeleteLine(const Target& id, std::int64_t row) {
  changeGrid(id, [&](Grid& g) {
    // Checked first, so that a wrong row number does not close an editor the user has open.
    if (!rowAt(g, row)) return;
    // Comes before the deletion because editing is started by row number, and deleting shifts the
    // rows below.
    endEdit(g);
    deleteRow(g, zeroBased(row));
  });
}

void gridDeleteAll(const Target& id) {
  changeGrid(id, [](Grid& g) { clearRows(g); });
}

std::string gridCell(const Target& id, std::int64_t row, std::int64_t col) {
  return onGrid(id, std::string(), false, [&](Grid& g) -> std::string {
    GridRow* r = rowAt(g, row);
    // columnAt has accepted col, so col - 1 is a valid index. An empty answer can mean an empty
    // cell as well as a wrong row, column or id.
    return r && columnAt(g, col) ? cellText(*r, col - 1) : std::string();
  });
}

// The program's own writes are not held to the edit rights: neither editable nor an editMode is
// looked at here.
void gridSetCell(const Target& id, std::int64_t row, std::int64_t col, const std::string& text) {
  changeGrid(id, [&](Grid& g) {
    GridRow* r = rowAt(g, row);
    if (!r || !columnAt(g, col)) return;
    cellSlot(*r, col - 1) = text;
    dataChanged(g);
  });
}

std::vector<std::string> gridLine(const Target& id, std::int64_t row) {
  return onGrid(id, std::vector<std::string>(), false, [&](Grid& g) {
    GridRow* r = rowAt(g, row);
    return r ? rowCells(g, *r) : std::vector<std::string>();
  });
}

std::int64_t gridCount(const Target& id) {
  return onGrid(id, std::int64_t{0}, false, [](Grid& g) { return g.rowCount(); });
}

// --- Selection --------------------------------------------------------------------

std::int64_t gridSelect(const Target& id, std::int64_t n) {
  return onGrid(id, std::int64_t{-1}, false, [&](Grid& g) -> std::int64_t {
    if (n < 1) return -1;
    std::int64_t seen = 0;
    for (std::int64_t r = 0; r < g.rowCount(); ++r) {
      // The order of the test matters: seen grows only on selected rows.
      if (g.rows[static_cast<std::size_t>(r)].selected && ++seen == n) return r + 1;
    }
    return -1;
  });
}

std::int64_t gridSelectCount(const Target& id) {
  return onGrid(id, std::int64_t{0}, false, [](Grid& g) {
    return static_cast<std::int64_t>(
        std::count_if(g.rows.begin(), g.rows.end(), [](const GridRow& r) { return r.selected; }));
  });
}

void gridSelectPlus(const Target& id, std::int64_t row) {
  changeGrid(id, [&](Grid& g) {
    selectRow(g, zeroBased(row), true);  // the row becomes current
    // Has to follow selectRow, since it scrolls to whatever row is current.
    revealCurrentRow(g);
  });
}

void gridSelectMinus(const Target& id, std::int64_t row) {
  changeGrid(id, [&](Grid& g) {
    // Clears the mark alone; the current row and the scroll position stay where they are.
    if (GridRow* r = rowAt(g, row)) r->selected = false;
  });
}

void gridSelectAll(const Target& id) {
  changeGrid(id, [](Grid& g) {
    // A grid limited to one selected row ignores the call, which would otherwise mark them all.
    if (!g.multiSelect) return;
    for (GridRow& r : g.rows) r.selected = true;
  });
}

// --- Sorting and search -------------------------------------------------------------

void gridSort(const Target& id, std::int64_t col, bool ascending) {
  changeGrid(id, [&](Grid& g) { sortBy(g, zeroBased(col), ascending); });
}

std::int64_t gridSeek(const Target& id, std::int64_t col, const std::string& value, bool exact, std::int64_t fromRow) {
  return onGrid(id, std::int64_t{-1}, false, [&](Grid& g) {
    // fromRow is included in the search, so the next match after a hit in row 7 is found by
    // passing 8.
    const std::int64_t r = seek(g, zeroBased(col), value, exact, zeroBased(fromRow));
    return r >= 0 ? r + 1 : -1;
  });
}

std::pair<std::int64_t, std::int64_t> gridFind(const Target& id, const std::string& text, std::int64_t fromRow,
                                               bool select) {
  using Pair = std::pair<std::int64_t, std::int64_t>;
  // The redraw flag is fixed before the search runs, so a search that selects nothing also marks
  // the window dirty.
  return onGrid(id, Pair{-1, -1}, true, [&](Grid& g) -> Pair {
    const Pair found = findText(g, text, zeroBased(fromRow));
    // Returned before one is added below, which would turn a miss into {0, 0}.
    if (found.first < 0) return {-1, -1};
    if (select) {
      selectRow(g, found.first, false);
      // Set before revealCurrentColumn, which works from it.
      g.currentCol = found.second;
      revealCurrentRow(g);
      revealCurrentColumn(g);
    }
    return {found.first + 1, found.second + 1};
  });
}

// --- Footer, formats, break ------------------------------------------------------------

void gridSetFooter(const Target& id, std::int64_t col, std::uint8_t kind) {
  changeGrid(id, [&](Grid& g) {
    if (GridColumn* c = columnAt(g, col)) c->footer = kind;
  });
}

double gridFooterValue(const Target& id, std::int64_t col, std::uint8_t kind) {
  return onGrid(id, 0.0, false, [&](Grid& g) {
    GridColumn* c = columnAt(g, col);
    if (!c) return 0.0;
    // Kind 0 asks for the footer the column is set to; another kind is computed for this call and
    // leaves the column's setting alone. A result of 0.0 may also mean a wrong column or id.
    return footerValue(g, col - 1, kind == 0 ? c->footer : kind);
  });
}

void gridAddFormat(const Target& id, std::int64_t col, std::uint8_t op, const std::string& value, Color back,
                   Color fore, bool wholeRow) {
  // Formats pile up in call order until gridClearFormats empties the list; adding the same one
  // twice keeps both.
  changeGrid(id, [&](Grid& g) { g.formats.push_back(GridFormat{zeroBased(col), op, value, back, fore, wholeRow}); });
}

void gridClearFormats(const Target& id) {
  changeGrid(id, [](Grid& g) { g.formats.clear(); });
}

void gridSetBreak(const Target& id, std::int64_t col) {
  changeGrid(id, [&](Grid& g) { setBreak(g, zeroBased(col)); });
}

// --- Edit rights and edits ------------------------------------------------------------

void gridSetEditable(const Target& id, bool editable) {
  changeGrid(id, [&](Grid& g) {
    g.editable = editable;
    // A read-only grid keeps no editor and no choice list open: either
    // would still store into it.
    if (!editable) endEdit(g);
  });
}

void gridSetColumnEdit(const Target& id, std::int64_t col, std::uint8_t mode) {
  changeGrid(id, [&](Grid& g) {
    if (GridColumn* c = columnAt(g, col)) c->editMode = mode;
  });
}

void gridSetLineEdit(const Target& id, std::int64_t row, std::uint8_t mode) {
  changeGrid(id, [&](Grid& g) {
    if (GridRow* r = rowAt(g, row)) r->editMode = mode;
  });
}

void gridSetFillMode(const Target& id, std::uint8_t mode) {
  changeGrid(id, [&](Grid& g) { g.fillMode = mode; });
}

void gridSetButtonCaption(const Target& id, std::int64_t col, const std::string& caption) {
  changeGrid(id, [&](Grid& g) {
    if (GridColumn* c = columnAt(g, col)) c->buttonCaption = caption;
  });
}

void gridStartEdit(const Target& id, std::int64_t row, std::int64_t col) {
  changeGrid(id, [&](Grid& g) { startEdit(g, zeroBased(row), zeroBased(col), std::string(), false); });
}

// --- The same with the column named -------------------------------------------------------

std::string gridCell(const Target& id, std::int64_t row, const std::string& col) {
  // The lookup returns an integer, so this picks the numbered overload and does not call itself.
  // The lock is taken twice, once for the lookup and once for the access.
  return gridCell(id, row, gridColumnIndex(id, col));
}
void gridSetCell(const Target& id, std::int64_t row, const std::string& col, const std::string& text) {
  gridSetCell(id, row, gridColumnIndex(id, col), text);
}
std::int64_t gridColumn(const Target& id, const std::string& col) { return gridColumn(id, gridColumnIndex(id, col)); }
void gridSort(const Target& id, const std::string& col, bool ascending) {
  gridSort(id, gridColumnIndex(id, col), ascending);
}
std::int64_t gridSeek(const Target& id, const std::string& col, const std::string& value, bool exact,
                      std::int64_t fromRow) {
  return gridSeek(id, gridColumnIndex(id, col), value, exact, fromRow);
}
void gridSetFooter(const Target& id, const std::string& col, std::uint8_t kind) {
  gridSetFooter(id, gridColumnIndex(id, col), kind);
}
double gridFooterValue(const Target& id, const std::string& col, std::uint8_t kind) {
  return gridFooterValue(id, gridColumnIndex(id, col), kind);
}
void gridAddFormat(const Target& id, const std::string& col, std::uint8_t op, const std::string& value, Color back,
                   Color fore, bool wholeRow) {
  gridAddFormat(id, gridColumnIndex(id, col), op, value, back, fore, wholeRow);
}
void gridSetBreak(const Target& id, const std::string& col) {
  // An empty name means no break column and skips the lookup, which might otherwise match a column
  // that has no name.
  gridSetBreak(id, col.empty() ? 0 : gridColumnIndex(id, col));
}
void gridSetColumnEdit(const Target& id, const std::string& col, std::uint8_t mode) {
  gridSetColumnEdit(id, gridColumnIndex(id, col), mode);
}
void gridSetButtonCaption(const Target& id, const std::string& col, const std::string& caption) {
  gridSetButtonCaption(id, gridColumnIndex(id, col), caption);
}
void gridStartEdit(const Target& id, std::int64_t row, const std::string& col) {
  gridStartEdit(id, row, gridColumnIndex(id, col));
}

// --- CSV and JSON -------------------------------------------------------------------------
// Files are read before the lock is taken and written after it is
// released, so that no disk waits under it; a wrong id writes nothing,
// which would otherwise empty the file at the path.

std::string gridToCsv(const Target& id, char sep, bool header) {
  return onGrid(id, std::string(), false, [&](Grid& g) { return toCsv(g, sep, header); });
}

std::int64_t gridFromCsv(const Target& id, const std::string& text, char sep, bool header, bool append) {
  return onGrid(id, std::int64_t{0}, true, [&](Grid& g) { return fromCsv(g, text, sep, header, append); });
}

// Returns -1 when the file cannot be read, which sets that apart from the 0 of a wrong id. The
// file is read before the id is looked at.
std::int64_t gridLoadCsv(const Target& id, const std::string& path, char sep, bool header, bool append) {
  std::string text;
  if (!readText(path, text)) return -1;
  return gridFromCsv(id, text, sep, header, append);
}

bool gridSaveCsv(const Target& id, const std::string& path, char sep, bool header) {
  // The optional tells a missing grid from one whose text is empty: only the first must keep the
  // file from being written.
  const auto text = onGrid(id, std::optional<std::string>(), false,
                           [&](Grid& g) { return std::optional<std::string>(toCsv(g, sep, header)); });
  // writeText runs only if there is a text; false therefore covers a wrong id as well as a failed
  // write.
  return text && writeText(path, *text);
}

std::string gridToJson(const Target& id, bool pretty) {
  return onGrid(id, std::string(), false, [&](Grid& g) { return toJson(g, pretty); });
}

std::int64_t gridFromJson(const Target& id, const std::string& text, bool append) {
  return onGrid(id, std::int64_t{0}, true, [&](Grid& g) { return fromJson(g, text, append); });
}

std::int64_t gridLoadJson(const Target& id, const std::string& path, bool append) {
  std::string text;
  // As with CSV, -1 stands for an unreadable file and leaves the grid untouched, even when append
  // is false.
  if (!readText(path, text)) return -1;
  return gridFromJson(id, text, append);
}

bool gridSaveJson(const Target& id, const std::string& path, bool pretty) {
  // Wrapped in an optional for the same reason as in gridSaveCsv; the text is complete before the
  // lock goes, so the write needs nothing from the grid.
  const auto text = onGrid(id, std::optional<std::string>(), false,
                           [&](Grid& g) { return std::optional<std::string>(toJson(g, pretty)); });
  return text && writeText(path, *text);
}

}  // namespace kbgui::api
