/*
 * Translates the window's mouse, key, text, wheel and focus input into edits, row moves and column
 * changes. An open text editor comes first: it gets the mouse events inside its rectangle, typed
 * text and the keys the grid does not keep for itself. A header gesture spans several events: the
 * press records `resizeCol` or `pressedCol`, moves widen the column or mark a drag, and the
 * release sorts or reorders and clears the state. The mouse, key and wheel handlers bring `visual`
 * up to date before they look up rows.
 */
#include "gui/controls/grid/grid_input.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/grid/grid_choice.h"
#include "gui/controls/grid/grid_edit.h"
#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/input.h"
#include "gui/controls/list_base.h"
#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/core/numeric.h"
#include "gui/core/tree.h"
#include "gui/sdl3.h"

namespace kbgui {

namespace {

// Keys the toolkit's key table does not name (SDL3 key codes).
constexpr SDL_Keycode kKeyF2 = 0x4000003B;
constexpr SDL_Keycode kKeyInsert = 0x40000049;

std::uint8_t kindOf(const Grid& g, std::int64_t col) { return g.columns[static_cast<std::size_t>(col)]->kind; }

void pressHeader(Grid& g, const MouseInput& m) {
  commitEdit(g);
  // Edges are tested before columns because the grab zone reaches 4 pixels into the columns on
  // both sides. A press there starts a resize and leads to no sort.
  const std::int64_t edge = columnEdgeAtX(g, m.x);
  if (edge >= 0) {
    g.resizeCol = edge;
    g.resizeStartX = m.x;
    g.resizeStartWidth = colWidth(g, edge);
    return;
  }
  // To the right of the last column this is -1, and the release then neither sorts nor moves a
  // column.
  g.pressedCol = columnAtX(g, m.x);
  g.pressStartX = m.x;
  g.draggingCol = false;
}

void pressBody(Grid& g, const MouseInput& m) {
  commitEdit(g);
  const std::int64_t v = visualAtY(g, g.window->theme, m.y);
  // A press on a break header or below the last row changes neither row nor selection, though the
  // open edit has already been committed.
  if (v < 0 || g.visual[static_cast<std::size_t>(v)].isBreak) return;
  const std::int64_t row = g.visual[static_cast<std::size_t>(v)].first;
  const std::int64_t col = columnAtX(g, m.x);
  if (col >= 0) g.currentCol = col;
  // Kept from before the move: the combo case below needs to know whether the row was already
  // current.
  const std::int64_t previous = g.currentRow;
  // Ctrl toggles this one row and leaves the others as they are. The anchor moves here too, so a
  // later Shift press extends from this row. On a single-select grid Ctrl makes no difference.
  if (ctrlHeld(m.modifiers) && g.multiSelect) {
    if (row != previous) validateRow(g, previous);
    GridRow& r = g.rows[static_cast<std::size_t>(row)];
    r.selected = !r.selected;
    g.currentRow = g.anchorRow = row;
    emit(&g, {.kind = EventKind::Selection,
              .index = static_cast<int>(row + 1),
              .text = rowText(g, row),
              .column = static_cast<int>(col + 1)});
  } else {
    moveTo(g, row, shiftHeld(m.modifiers));
  }
  if (m.button != MouseButton::Left || col < 0) return;
  switch (kindOf(g, col)) {
    case GridColumnKind::ColumnCheck:
      // The second press of a double click is left out, as it would toggle the check straight
      // back.
      if (m.clicks <= 1 && cellEditable(g, row, col)) startEdit(g, row, col, "", false);
      break;
    case GridColumnKind::ColumnCombo:
      // The first click on another row just moves there; the list opens on a click in the row that
      // was already current, or on a double click.
      if (cellEditable(g, row, col) && (row == previous || m.clicks >= 2)) {
        startEdit(g, row, col, "", false);
      }
      break;
    case GridColumnKind::ColumnText:
    case GridColumnKind::ColumnNumber:
    case GridColumnKind::ColumnDate:
      // No cellEditable test is needed here, since startEdit makes it first.
      if (m.clicks >= 2) startEdit(g, row, col, "", false);
      break;
    default: break;
  }
}

void release(Grid& g, const MouseInput& m) {
  if (g.pressedCol >= 0) {
    // A drag never sorts, even when it ends on the column it started from.
    if (g.draggingCol) {
      const std::int64_t target = columnAtX(g, m.x);
      if (target >= 0 && target != g.pressedCol) {
        const auto& order = g.displayOrder;
        // moveColumn is given a place in the display order, not a column number: with an order of
        // 2, 0, 1, dropping on column 1 passes 2.
        const auto pos = std::find(order.begin(), order.end(), target) - order.begin();
        moveColumn(g, g.pressedCol, pos);
      }
    } else if (m.button == MouseButton::Left && g.columns[static_cast<std::size_t>(g.pressedCol)]->sortable) {
      // A second click on the sorted column reverses the direction; another column starts
      // ascending.
      sortBy(g, g.pressedCol, g.pressedCol == g.sortColumn ? !g.sortAscending : true);
    }
  }
  g.pressedCol = -1;
  g.draggingCol = false;
  g.resizeCol = -1;
}

// Left and Right walk the shown columns in display order, stopping at
// either end; a current column that is not shown counts as before the
// first.
void stepColumn(Grid& g, int step) {
  const auto shown = shownColumns(g);
  if (shown.empty()) return;
  const auto it = std::find(shown.begin(), shown.end(), g.currentCol);
  const std::int64_t pos = it == shown.end() ? -1 : it - shown.begin();
  // From -1 both keys reach the first shown column: Right gives 0, and Left gives -2, which is
  // clamped to 0.
  const std::int64_t next = std::clamp<std::int64_t>(pos + step, 0, static_cast<std::int64_t>(shown.size()) - 1);
  g.currentCol = shown[static_cast<std::size_t>(next)];
  ensureColVisible(g, g.currentCol);
}

bool keyWhileEditing(Grid& g, KeyInput k) {
  switch (k.key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: commitEdit(g); return true;
    case SDLK_ESCAPE: cancelEdit(g); return true;
    case SDLK_DOWN:
    case SDLK_UP: {
      // The row to leave from is the edited one, read before the commit
      // (the commit's Change handler runs later, on another thread).
      const std::int64_t from = g.editRow;
      commitEdit(g);
      // moveTo clamps the target, so Down in the last row commits the edit and stays on that row.
      moveTo(g, k.key == SDLK_DOWN ? from + 1 : from - 1, false);
      return true;
    }
    // Left, Right, Home, End and the other keys act within the text here, not on the grid's cells.
    default: return g.editor->onKey(k);
  }
}

bool fillKeysAllowed(const Grid& g) { return g.fillMode == FillMode::FillManual && !isGrayed(g); }

}  // namespace

void gridOnMouse(Grid& g, const MouseInput& m) {
  if (!g.window) return;
  updateVisual(g);
  // Events over the editor must stop here: a press passed on would reach pressBody, which begins
  // by committing the edit.
  if (g.editing && containsPoint(g.editor->rect, m.x, m.y)) {
    g.editor->pressed = g.pressed;
    g.editor->onMouse(m);
    return;
  }
  switch (m.action) {
    case MouseAction::Move:
      if (g.resizeCol >= 0) {
        // Checked on each move, in case the column list became shorter during the drag.
        if (g.resizeCol < static_cast<std::int64_t>(g.columns.size())) {
          // Computed from the width and x at the press, so rounding or skipped events do not add
          // up. Starting at width 100 and x 200, a pointer at 150 gives 50, and one at 100 gives
          // the minimum of 24.
          g.columns[static_cast<std::size_t>(g.resizeCol)]->requestedWidth =
              std::max(24.0, g.resizeStartWidth + m.x - g.resizeStartX);
        }
      } else if (g.pressedCol >= 0 && std::abs(m.x - g.pressStartX) > 6) {
        // Up to 6 pixels of travel still count as a click, which sorts. Once set, the mark stays
        // until the release, even if the pointer comes back.
        g.draggingCol = true;
      }
      return;
    case MouseAction::Up: release(g, m); return;
    case MouseAction::Down: break;
  }
  // Must come before the press is handled, as pressBody may open a new list through startEdit and
  // set the flag again.
  g.choiceOpen = false;
  if (containsPoint(gridFrame(g, g.window->theme).header, m.x, m.y)) {
    pressHeader(g, m);
  } else {
    pressBody(g, m);
  }
}

void deleteRowsByKey(Grid& g) {
  // The model removes the rows, keeps the current row's number (clamped)
  // and closes an edit or choice whose record went.
  const std::int64_t deleted = deleteSelectedRows(g);
  // Sent just when rows were removed, with their number in the text, such as "delete 3".
  if (deleted > 0) emit(&g, {.kind = EventKind::Change, .text = "delete " + std::to_string(deleted)});
}

void insertRowByKey(Grid& g) {
  // The result is used as the new row count, so the added row is n - 1.
  const std::int64_t n = addLine(g, {});
  g.rows[static_cast<std::size_t>(n - 1)].modified = true;
  moveTo(g, n - 1, false);
  emit(&g,
       {.kind = EventKind::Change, .index = static_cast<int>(std::min<std::int64_t>(n, INT32_MAX)), .text = "insert"});
  for (std::int64_t c : shownColumns(g)) {
    // Opens the first shown cell that takes typing. Check and combo cells are passed over:
    // startEdit would toggle the one and open a list for the other.
    if (opensEditorByTyping(g, c) && cellEditable(g, n - 1, c)) {
      startEdit(g, n - 1, c, "", false);
      return;
    }
  }
}

bool gridOnKey(Grid& g, KeyInput k) {
  if (!g.window) return false;
  updateVisual(g);
  // The open choice list takes the keys it knows (Return, arrows); the
  // others must not act on the rows under it: Delete would remove the row
  // the choice is meant for.
  if (choiceListOpen(g)) return false;
  if (g.editing) return keyWhileEditing(g, k);
  // An empty grid has no row to act on, so Insert is the one key it still takes.
  if (g.rows.empty() && k.key != kKeyInsert) return false;
  const bool shift = shiftHeld(k.modifiers);
  const std::int64_t cur = g.currentRow;
  switch (k.key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case kKeyF2:
      if (cellEditable(g, cur, g.currentCol)) {
        startEdit(g, cur, g.currentCol, "", false);
        return true;
      }
      // With nothing to edit, the key checks the row instead. F2 counts as handled, while Return
      // gives false.
      validateRow(g, cur);
      return k.key == kKeyF2;
    case SDLK_SPACE:
      if (cellEditable(g, cur, g.currentCol) && kindOf(g, g.currentCol) == GridColumnKind::ColumnCheck) {
        startEdit(g, cur, g.currentCol, "", false);
        return true;
      }
      // Outside an editable check cell, Space toggles the current row's selection. It leaves the
      // other rows and the anchor alone.
      if (g.multiSelect && cur >= 0 && cur < g.rowCount()) {
        GridRow& r = g.rows[static_cast<std::size_t>(cur)];
        r.selected = !r.selected;
        return true;
      }
      return false;
    case SDLK_A:
      if (!ctrlHeld(k.modifiers) || !g.multiSelect) return false;
      // The current row and the anchor stay where they are, and no Selection event is sent.
      for (GridRow& r : g.rows) r.selected = true;
      return true;
    case SDLK_DELETE:
      if (!fillKeysAllowed(g)) return false;
      deleteRowsByKey(g);
      return true;
    case kKeyInsert:
      if (!fillKeysAllowed(g)) return false;
      insertRowByKey(g);
      return true;
    default: break;
  }
  const std::int64_t page = gridFrame(g, g.window->theme).visibleRows;
  switch (k.key) {
    case SDLK_HOME: moveTo(g, 0, shift); return true;
    case SDLK_END: moveTo(g, g.rowCount() - 1, shift); return true;
    // No bounds are needed here: with 7 visible rows, Page Up from row 3 asks for -4 and moveTo
    // makes it 0.
    case SDLK_PAGEUP: moveTo(g, cur - page, shift); return true;
    case SDLK_PAGEDOWN: moveTo(g, cur + page, shift); return true;
    case SDLK_UP: moveTo(g, cur - 1, shift); return true;
    case SDLK_DOWN: moveTo(g, cur + 1, shift); return true;
    case SDLK_LEFT: stepColumn(g, -1); return true;
    case SDLK_RIGHT: stepColumn(g, 1); return true;
    default: return false;
  }
}

void gridOnText(Grid& g, const std::string& s) {
  if (g.editing) {
    g.editor->onText(s);
    return;
  }
  // Without this, the blank that arrives as text would open an editor holding " " on an editable
  // text cell.
  if (s == " ") return;  // the Space key's own business
  if (cellEditable(g, g.currentRow, g.currentCol) && opensEditorByTyping(g, g.currentCol)) {
    // The typed text becomes the editor's content, so the character that opened the editor is not
    // lost.
    startEdit(g, g.currentRow, g.currentCol, s, true);
  }
}

bool gridOnWheel(Grid& g, double dx, double dy) {
  if (!g.window) return false;
  updateVisual(g);
  if (dx != 0) {
    // The 14 pixels match the view width in ensureColVisible: columns of 600 in a grid 314 wide
    // can scroll by 300, which brings the last right edge to the view's end.
    const double most = std::max(0.0, totalWidth(g) - g.rect.w + 14);
    g.scrollX = std::clamp(g.scrollX - 30 * dx, 0.0, most);
  }
  // One unit of `dy` is three rows, so `dy` 1 takes `scrollRow` from 10 to 7. The limit counts
  // entries of `visual`, break headers included.
  g.scrollRow = clampedTop(g.scrollRow - saturatingInt64(std::trunc(3 * dy)),
                           static_cast<std::int64_t>(g.visual.size()), gridFrame(g, g.window->theme).visibleRows);
  return true;
}

void gridOnFocus(Grid& g, bool gained) {
  if (gained) return;
  // Commits first, so that the row check sees the value just typed.
  commitEdit(g);
  validateRow(g, g.currentRow);
}

void gridOnPopupChoice(Grid& g, int index, const std::string& text) {
  // Not the choice list (its choices go to GridChoiceOwner): a list the
  // grid opened for a combo cell is gone once another popup was chosen in.
  g.choiceOpen = false;
  emit(&g, {.kind = EventKind::Selection, .index = index + 1, .text = text});
}

bool gridAcceptsText(Grid& g) { return g.editing || cellEditable(g, g.currentRow, g.currentCol); }

// The value is the 1-based current row, and "0" stands for no current row.
std::string gridValueText(const Grid& g) { return g.currentRow < 0 ? "0" : std::to_string(g.currentRow + 1); }

void gridSetValueText(Grid& g, const std::string& s) {
  std::int64_t n = 0;
  if (!readInteger(stripAsciiBlanks(s), n)) return;
  // "3" selects row 2. The smallest 64-bit number is handled apart because subtracting 1 from it
  // would overflow; -2 is negative like the result for other negative input.
  selectRow(g, n == INT64_MIN ? -2 : n - 1, false);
}

}  // namespace kbgui
