/*
 * Decides who may edit a cell, runs the edit and moves the current row. startEdit asks
 * cellEditable, commits an edit still open, brings the cell into view and then branches on the
 * column kind: a check cell changes at once, a combo cell opens its list, and the text kinds fill
 * the shared `editor` and set `editing`. That edit lasts until commitEdit turns the typed text
 * into a stored value through changeCell. Between the two, `editRow` and `editCol` name the target
 * cell, which need not be the current one by the time of the commit.
 */
#include "gui/controls/grid/grid_edit.h"

#include <algorithm>

#include "gui/controls/grid/grid_choice.h"
#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/grid/grid_number.h"
#include "gui/controls/input.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"

namespace kbgui {

namespace {

// The index is not checked here: callers test validColumn first.
const GridColumn& column(const Grid& g, std::int64_t c) { return *g.columns[static_cast<std::size_t>(c)]; }

// An edit mode at the cell or row level: allows, refuses, or leaves the
// decision to the next level (inherit). A mode beyond the known ones
// refuses at its level.
enum class Verdict { Allow, Refuse, Pass };
Verdict verdictOf(std::uint8_t m) {
  if (m == EditMode::EditInherit) return Verdict::Pass;
  return m == EditMode::EditEditable ? Verdict::Allow : Verdict::Refuse;
}

// Event numbers are ints; rows beyond their range saturate.
int eventInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

bool columnEditable(const Grid& g, std::int64_t col) {
  if (!g.validColumn(col)) return false;
  const GridColumn& c = column(g, col);
  // These tests come before the mode, so a column mode of EditEditable does not open a grayed,
  // image or button column. An inheriting column takes the grid's own `editable`.
  if (c.grayed || c.kind == GridColumnKind::ColumnImage || c.kind == GridColumnKind::ColumnButton) {
    return false;
  }
  switch (verdictOf(c.editMode)) {
    case Verdict::Allow: return true;
    case Verdict::Refuse: return false;
    default: return g.editable;
  }
}

// Asks the cell, then the row, then the column with the grid behind it; the first level that does
// not inherit decides. With an inheriting cell mode and a row mode of EditEditable, the answer is
// true even when `g.editable` is false.
bool cellEditable(const Grid& g, std::int64_t row, std::int64_t col) {
  if (!g.validRow(row) || !g.validColumn(col) || isGrayed(g)) return false;
  const GridColumn& c = column(g, col);
  if (c.kind == GridColumnKind::ColumnImage || c.kind == GridColumnKind::ColumnButton) return false;
  const GridRow& r = g.rows[static_cast<std::size_t>(row)];
  const auto ci = static_cast<std::size_t>(col);
  // `cellModes` may be shorter than the column list; a cell without an entry counts as inheriting.
  if (ci < r.cellModes.size()) {
    const Verdict v = verdictOf(r.cellModes[ci]);
    if (v != Verdict::Pass) return v == Verdict::Allow;
  }
  const Verdict v = verdictOf(r.editMode);
  if (v != Verdict::Pass) return v == Verdict::Allow;
  return columnEditable(g, col);
}

bool opensEditorByTyping(const Grid& g, std::int64_t col) {
  if (!g.validColumn(col)) return false;
  const std::uint8_t k = column(g, col).kind;
  return k == GridColumnKind::ColumnText || k == GridColumnKind::ColumnNumber || k == GridColumnKind::ColumnDate;
}

void startEdit(Grid& g, std::int64_t row, std::int64_t col, const std::string& text, bool useText) {
  if (!cellEditable(g, row, col) || !g.window) return;
  // The open edit must be stored before `editRow` and `editCol` are overwritten below, or its text
  // would go to the new cell.
  commitEdit(g);
  // A choice list still open belongs to the cell it was opened for: it
  // must not outlive the move of the edit to another cell.
  closeChoice(g);
  if (!g.validColumn(col)) return;
  g.currentRow = row;
  g.currentCol = col;
  // Both calls read the current row and column set just above, and they may scroll. They must run
  // before cellRect, whose result depends on `scrollRow` and `scrollX`.
  revealCurrentRow(g);
  revealCurrentColumn(g);
  const GridColumn& c = column(g, col);
  const std::string& cell = cellText(g.rows[static_cast<std::size_t>(row)], col);
  switch (c.kind) {
    case GridColumnKind::ColumnImage:
    case GridColumnKind::ColumnButton: return;
    case GridColumnKind::ColumnCombo: {
      // A combo cell has no text editor: `editing` stays false, and `editRow` and `editCol` keep
      // the cell that the choice is meant for.
      g.choiceOpen = true;
      g.editRow = row;
      g.editCol = col;
      // A cell text that is not among the choices opens the list with nothing selected (-1); of
      // equal choices the first is taken.
      const auto it = std::find(c.choices.begin(), c.choices.end(), cell);
      const int selected = it == c.choices.end() ? -1 : static_cast<int>(it - c.choices.begin());
      openChoiceList(g, c.choices, selected, cellRect(g, g.window->theme, row, col));
      return;
    }
    case GridColumnKind::ColumnCheck: changeCell(g, row, col, toggledCheck(cell)); return;
    default: break;
  }
  g.editing = true;
  g.editRow = row;
  g.editCol = col;
  Input& e = *g.editor;
  e.window = g.window;
  e.kind = c.kind == GridColumnKind::ColumnNumber ? InputKind::ikDecimal : InputKind::ikText;
  e.multiLine = false;
  e.content = useText ? text : displayValue(c, cell);
  e.caret = static_cast<std::int64_t>(e.content.size());
  // Opening on "125" puts the caret at 3 and the anchor at 0, so the whole text is selected and
  // the next key replaces it. Opened by typing "7", both are 1: nothing is selected and the next
  // key appends.
  e.anchor = useText ? e.caret : 0;
  e.scrollX = 0;
  e.scrollToCaret = true;
  e.focused = true;
  // Drawing places the editor on its cell at each frame; placing it now
  // too lets input that comes before the next frame find it there.
  e.rect = cellRect(g, g.window->theme, row, col);
}

void commitEdit(Grid& g) {
  if (!g.editing) return;
  // Cleared before the value is stored, so a further commitEdit call made meanwhile returns at
  // once.
  g.editing = false;
  g.editor->focused = false;
  // The target row or column may be gone by now; the typed text is then dropped.
  if (!g.validRow(g.editRow) || !g.validColumn(g.editCol)) return;
  const std::string& typed = g.editor->content;
  switch (column(g, g.editCol).kind) {
    case GridColumnKind::ColumnNumber: {
      std::string s(stripAsciiBlanks(typed));
      // A decimal comma is stored as a point: " 12,5 " becomes "12.5".
      std::replace(s.begin(), s.end(), ',', '.');
      changeCell(g, g.editRow, g.editCol, s);
      return;
    }
    case GridColumnKind::ColumnDate: {
      std::string digits;
      for (char ch : typed) {
        if (ch >= '0' && ch <= '9') digits += ch;
      }
      // Separators are dropped, so "2024-03-15" is stored as "20240315". Blank input clears the
      // cell.
      if (digits.size() == 8) {
        changeCell(g, g.editRow, g.editCol, digits);
      } else if (stripAsciiBlanks(typed).empty()) {
        changeCell(g, g.editRow, g.editCol, "");
      }
      return;  // anything else is not a date: the cell keeps its text
    }
    default: changeCell(g, g.editRow, g.editCol, typed);
  }
}

void moveTo(Grid& g, std::int64_t row, bool extend) {
  const std::int64_t n = g.rowCount();
  if (n == 0) return;
  // Callers may pass a row past either end: with 10 rows, 12 becomes 9 and -4 becomes 0.
  const std::int64_t index = std::clamp<std::int64_t>(row, 0, n - 1);
  if (index != g.currentRow) validateRow(g, g.currentRow);
  if (extend && g.multiSelect && g.currentRow >= 0) {
    // The anchor stays put while the range follows the new row, and rows outside it are
    // deselected. With the anchor at 3, a move to 6 selects 3 to 6, and a further move to 5 leaves
    // 3 to 5.
    const std::int64_t lo = std::min(g.anchorRow, index), hi = std::max(g.anchorRow, index);
    for (std::int64_t i = 0; i < n; ++i) {
      g.rows[static_cast<std::size_t>(i)].selected = i >= lo && i <= hi;
    }
    g.currentRow = index;
  } else {
    selectRow(g, index, false);
    g.anchorRow = index;
  }
  if (g.window) ensureRowVisible(g, g.window->theme, index);
  // Rows and columns are 0-based inside the grid and 1-based in events.
  emit(&g, {.kind = EventKind::Selection,
            .index = eventInt(index + 1),
            .text = rowText(g, index),
            .column = eventInt(g.currentCol + 1)});
}

}  // namespace kbgui
