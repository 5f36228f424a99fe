#include "gui/controls/grid/grid_edit.h"

#include <algorithm>

#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/grid/grid_values.h"
#include "gui/controls/input.h"
#include "gui/controls/popup_list.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/core/tree.h"

namespace kbgui {

namespace {

std::int64_t rowCount(const Grid& g) { return static_cast<std::int64_t>(g.rows.size()); }
std::int64_t colCount(const Grid& g) { return static_cast<std::int64_t>(g.columns.size()); }
bool validRow(const Grid& g, std::int64_t r) { return r >= 0 && r < rowCount(g); }
bool validCol(const Grid& g, std::int64_t c) { return c >= 0 && c < colCount(g); }

const GridColumn& column(const Grid& g, std::int64_t c) {
  return *g.columns[static_cast<std::size_t>(c)];
}

// An edit mode at the cell or row level: allows, refuses, or leaves the
// decision to the next level (inherit). A mode beyond the known ones
// refuses at its level.
enum class Verdict { Allow, Refuse, Pass };
Verdict verdictOf(EditMode m) {
  if (m == EditMode::EditInherit) return Verdict::Pass;
  return m == EditMode::EditEditable ? Verdict::Allow : Verdict::Refuse;
}

int toEventInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Closes the choice list the grid opened, when it is still shown.
void closeChoiceList(Grid& g) {
  if (choiceListOpen(g)) closePopup(g.window);
  g.choiceOpen = false;
}

}  // namespace

bool columnEditable(const Grid& g, std::int64_t col) {
  if (!validCol(g, col)) return false;
  const GridColumn& c = column(g, col);
  if (c.grayed || c.kind == GridColumnKind::ColumnImage || c.kind == GridColumnKind::ColumnButton) {
    return false;
  }
  switch (verdictOf(c.editMode)) {
    case Verdict::Allow: return true;
    case Verdict::Refuse: return false;
    default: return g.editable;
  }
}

bool cellEditable(const Grid& g, std::int64_t row, std::int64_t col) {
  if (!validRow(g, row) || !validCol(g, col) || isGrayed(g)) return false;
  const GridColumn& c = column(g, col);
  if (c.kind == GridColumnKind::ColumnImage || c.kind == GridColumnKind::ColumnButton) return false;
  const GridRow& r = g.rows[static_cast<std::size_t>(row)];
  const auto ci = static_cast<std::size_t>(col);
  if (ci < r.cellModes.size()) {
    const Verdict v = verdictOf(r.cellModes[ci]);
    if (v != Verdict::Pass) return v == Verdict::Allow;
  }
  const Verdict v = verdictOf(r.editMode);
  if (v != Verdict::Pass) return v == Verdict::Allow;
  return columnEditable(g, col);
}

bool opensEditorByTyping(const Grid& g, std::int64_t col) {
  if (!validCol(g, col)) return false;
  const GridColumnKind k = column(g, col).kind;
  return k == GridColumnKind::ColumnText || k == GridColumnKind::ColumnNumber ||
         k == GridColumnKind::ColumnDate;
}

std::string rowText(const Grid& g, std::int64_t row) {
  std::string out;
  if (!validRow(g, row)) return out;
  const auto& cells = g.rows[static_cast<std::size_t>(row)].cells;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += '\t';
    out += cells[i];
  }
  return out;
}

void changeCell(Grid& g, std::int64_t row, std::int64_t col, const std::string& text) {
  if (!validRow(g, row) || !validCol(g, col)) return;
  GridRow& r = g.rows[static_cast<std::size_t>(row)];
  std::string& cell = r.cells[static_cast<std::size_t>(col)];
  if (cell == text) return;
  cell = text;
  r.modified = true;
  emit(&g, EventKind::Change, toEventInt(row + 1), text, toEventInt(col + 1));
}

void startEdit(Grid& g, std::int64_t row, std::int64_t col, const std::string& text,
               bool useText) {
  if (!cellEditable(g, row, col) || !g.window) return;
  commitEdit(g);
  // A choice list still open belongs to the cell it was opened for: it
  // must not outlive the move of the edit to another cell.
  closeChoiceList(g);
  if (!validCol(g, col)) return;
  ensureRowVisible(g, g.window->theme, row);
  ensureColVisible(g, col);
  g.currentRow = row;
  g.currentCol = col;
  const GridColumn& c = column(g, col);
  const std::string& cell = g.rows[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(col)];
  switch (c.kind) {
    case GridColumnKind::ColumnImage:
    case GridColumnKind::ColumnButton:
      return;
    case GridColumnKind::ColumnCombo: {
      g.choiceOpen = true;
      g.editRow = row;
      g.editCol = col;
      const auto it = std::find(c.choices.begin(), c.choices.end(), cell);
      const int selected = it == c.choices.end() ? -1 : static_cast<int>(it - c.choices.begin());
      const Rect r = cellRect(g, g.window->theme, row, col);
      auto owner = std::make_shared<GridChoiceOwner>(std::static_pointer_cast<Grid>(g.shared_from_this()));
      openPopupList(owner, c.choices, selected, r.x, r.y + r.h, r.w);
      return;
    }
    case GridColumnKind::ColumnCheck:
      changeCell(g, row, col, cell == "1" ? "0" : "1");
      return;
    default:
      break;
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
  g.editing = false;
  g.editor->focused = false;
  if (!validRow(g, g.editRow) || !validCol(g, g.editCol)) return;
  const std::string& typed = g.editor->content;
  switch (column(g, g.editCol).kind) {
    case GridColumnKind::ColumnNumber: {
      std::string s(stripAsciiBlanks(typed));
      std::replace(s.begin(), s.end(), ',', '.');
      changeCell(g, g.editRow, g.editCol, s);
      return;
    }
    case GridColumnKind::ColumnDate: {
      std::string digits;
      for (char ch : typed) {
        if (ch >= '0' && ch <= '9') digits += ch;
      }
      if (digits.size() == 8) {
        changeCell(g, g.editRow, g.editCol, digits);
      } else if (stripAsciiBlanks(typed).empty()) {
        changeCell(g, g.editRow, g.editCol, "");
      }
      return;  // anything else is not a date: the cell keeps its text
    }
    default:
      changeCell(g, g.editRow, g.editCol, typed);
  }
}

void cancelEdit(Grid& g) {
  g.editing = false;
  g.editor->focused = false;
}

void validateRow(Grid& g, std::int64_t row) {
  if (!validRow(g, row)) return;
  GridRow& r = g.rows[static_cast<std::size_t>(row)];
  if (!r.modified) return;
  r.modified = false;
  emit(&g, EventKind::Validate, toEventInt(row + 1), rowText(g, row));
}

void selectRow(Grid& g, std::int64_t row, bool extend) {
  if (!(extend && g.multiSelect)) {
    for (GridRow& r : g.rows) r.selected = false;
  }
  if (validRow(g, row)) g.rows[static_cast<std::size_t>(row)].selected = true;
  g.currentRow = row;
}

void moveTo(Grid& g, std::int64_t row, bool extend) {
  const std::int64_t n = rowCount(g);
  if (n == 0) return;
  const std::int64_t index = std::clamp<std::int64_t>(row, 0, n - 1);
  if (index != g.currentRow) validateRow(g, g.currentRow);
  if (extend && g.multiSelect && g.currentRow >= 0) {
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
  emit(&g, EventKind::Selection, toEventInt(index + 1), rowText(g, index),
       toEventInt(g.currentCol + 1));
}

void moveColumn(Grid& g, std::int64_t col, std::int64_t position) {
  auto& order = g.displayOrder;
  const auto it = std::find(order.begin(), order.end(), col);
  if (it == order.end()) return;
  order.erase(it);
  const std::int64_t at =
      std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(order.size()));
  order.insert(order.begin() + at, col);
}

bool choiceListOpen(const Grid& g) {
  if (!g.window || !g.window->popup) return false;
  const auto* p = dynamic_cast<const PopupList*>(g.window->popup.get());
  if (!p) return false;
  const auto* o = dynamic_cast<const GridChoiceOwner*>(p->owner.get());
  return o && o->grid.lock().get() == &g;
}

GridChoiceOwner::GridChoiceOwner(const std::shared_ptr<Grid>& g) : Control(std::string()), grid(g) {
  window = g->window;
}

std::string GridChoiceOwner::typeName() { return "Grid Choice"; }

void GridChoiceOwner::onPopupChoice(int, const std::string& text) {
  const std::shared_ptr<Grid> g = grid.lock();
  // choiceOpen goes when the record is deleted or the edit moves to
  // another cell; editRow follows its record through every reorder.
  if (!g || !g->choiceOpen) return;
  g->choiceOpen = false;
  changeCell(*g, g->editRow, g->editCol, text);
}

}  // namespace kbgui
