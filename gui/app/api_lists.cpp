/*
 * Turns a control's Target plus a 1-based position or a path into edits and lookups on the items,
 * rows and nodes that control holds. Each public function passes one lambda to changeAs or readAs,
 * which runs it under the GUI lock, so results leave by value. Positions take one of two ways:
 * slot tests the range before a vector is indexed directly, while zeroBased only subtracts and
 * leaves the range to a clamp or to the control's method. A Table keeps rows and selection flags
 * in parallel vectors, so inserting or deleting must change both.
 */
#include "gui/app/api_lists.h"

#include <algorithm>

#include "base/kb_assert.h"
#include "base/text.h"
#include "gui/app/api_typed.h"
#include "gui/controls/list_base.h"
#include "gui/controls/menu_bar.h"
#include "gui/controls/table.h"
#include "gui/controls/tree_view.h"

namespace kbgui::api {

using detail::changeAs;
using detail::readAs;
using detail::slot;
using detail::zeroBased;

namespace {

// The 1-based position of the n-th set flag, -1 when there are fewer.
std::int64_t nthSet(const std::vector<bool>& flags, std::int64_t n) {
  // Leaving early for n of 0 or less also keeps the decrement below from overflowing on the
  // smallest integer. Otherwise n drops by one at each set flag: with flags false, true, true and
  // n = 2, it reaches 0 at i = 2 and the result is 3.
  if (n <= 0) return -1;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i] && --n == 0) return static_cast<std::int64_t>(i) + 1;
  }
  return -1;
}

}  // namespace

// --- Lists ---------------------------------------------------------------------

std::int64_t listAdd(const Target& id, const std::string& text) {
  return changeAs<ListBase>(id, std::int64_t(-1), [&](ListBase& l) { return l.addItem(text); });
}

void listInsert(const Target& id, const std::string& text, std::int64_t index) {
  // No range test here: index 0 reaches insertItem as -1, and the smallest integer as -2.
  changeAs<ListBase>(id, [&](ListBase& l) { l.insertItem(zeroBased(index), text); });
}

void listDelete(const Target& id, std::int64_t index) {
  changeAs<ListBase>(id, [&](ListBase& l) {
    // With 3 items, index 3 gives slot 2, while 0 and 4 give -1 and delete nothing.
    const std::int64_t i = slot(index, l.count());
    if (i >= 0) l.deleteItem(i);
  });
}

void listDeleteAll(const Target& id) {
  changeAs<ListBase>(id, [](ListBase& l) { l.clearItems(); });
}

void listSelectPlus(const Target& id, std::int64_t index) {
  changeAs<ListBase>(id, [&](ListBase& l) { l.selectItem(zeroBased(index), true); });
}

void listSelectMinus(const Target& id, std::int64_t index) {
  changeAs<ListBase>(id, [&](ListBase& l) {
    // The bound is the size of flags, not count(), because flags is the vector written to.
    const std::int64_t i = slot(index, static_cast<std::int64_t>(l.flags.size()));
    if (i >= 0) l.flags[static_cast<std::size_t>(i)] = false;
  });
}

std::int64_t listSelect(const Target& id, std::int64_t n) {
  // A caller walks the selection with n = 1, 2, 3 until -1 comes back. Each call locks separately,
  // so the selection may change in between.
  return readAs<ListBase>(id, std::int64_t(-1), [&](ListBase& l) { return nthSet(l.flags, n); });
}

std::int64_t listCount(const Target& id) {
  return readAs<ListBase>(id, std::int64_t(0), [](ListBase& l) { return l.count(); });
}

std::string listItem(const Target& id, std::int64_t index) {
  return readAs<ListBase>(id, std::string(), [&](ListBase& l) {
    const std::int64_t i = slot(index, l.count());
    // An empty result can also be an item whose text is empty; listCount tells the two apart.
    return i >= 0 ? l.items[static_cast<std::size_t>(i)] : std::string();
  });
}

void listModify(const Target& id, const std::string& text, std::int64_t index) {
  changeAs<ListBase>(id, [&](ListBase& l) {
    const std::int64_t i = slot(index, l.count());
    if (i >= 0) l.items[static_cast<std::size_t>(i)] = text;
  });
}

std::int64_t listSeek(const Target& id, const std::string& text, bool exact) {
  return readAs<ListBase>(id, std::int64_t(-1), [&](ListBase& l) {
    for (std::size_t i = 0; i < l.items.size(); ++i) {
      // Exact compares the whole text, case included; otherwise "ap" finds "Apple". The first hit
      // wins, so later duplicates are not reported.
      const bool hit = exact ? l.items[i] == text : varno::startsWithIgnoringAsciiCase(l.items[i], text);
      if (hit) return static_cast<std::int64_t>(i) + 1;
    }
    return std::int64_t(-1);
  });
}

// --- Tables ----------------------------------------------------------------------

void tableAddColumn(const Target& id, const std::string& caption, double width, std::uint8_t align) {
  changeAs<Table>(id, [&](Table& t) { t.addColumn(caption, width, static_cast<TextAlign>(align)); });
}

std::int64_t tableAddLine(const Target& id, const std::vector<std::string>& cells) {
  return changeAs<Table>(id, std::int64_t(-1), [&](Table& t) { return t.addLine(cells); });
}

void tableInsertLine(const Target& id, std::int64_t index, const std::vector<std::string>& cells) {
  changeAs<Table>(id, [&](Table& t) {
    // The clamp makes each index usable: with 3 rows, 1 inserts at the front, 4 appends, 99
    // appends too, and 0 or below goes to the front.
    const std::int64_t p = std::clamp<std::int64_t>(zeroBased(index), 0, t.rowCount());
    t.rows.insert(t.rows.begin() + p, cells);
    // The new row starts unselected, and the flags after it shift along with their rows.
    t.flags.insert(t.flags.begin() + p, false);
    KB_ASSERT(t.flags.size() == t.rows.size());
  });
}

void tableDelete(const Target& id, std::int64_t row) {
  changeAs<Table>(id, [&](Table& t) {
    const std::int64_t r = slot(row, t.rowCount());
    if (r < 0) return;
    t.rows.erase(t.rows.begin() + r);
    t.flags.erase(t.flags.begin() + r);
    KB_ASSERT(t.flags.size() == t.rows.size());
    // Keeps current within the shorter table: with 3 rows and current 2, a deletion gives 1.
    // Deleting the last remaining row gives -1, the value tableDeleteAll sets.
    t.current = std::min(t.current, t.rowCount() - 1);
  });
}

void tableDeleteAll(const Target& id) {
  changeAs<Table>(id, [](Table& t) {
    t.rows.clear();
    t.flags.clear();
    t.current = -1;
    t.topRow = 0;
  });
}

void tableSelectPlus(const Target& id, std::int64_t row) {
  changeAs<Table>(id, [&](Table& t) { t.selectRow(zeroBased(row), true); });
}

std::int64_t tableSelect(const Target& id, std::int64_t n) {
  return readAs<Table>(id, std::int64_t(-1), [&](Table& t) { return nthSet(t.flags, n); });
}

std::int64_t tableCount(const Target& id) {
  return readAs<Table>(id, std::int64_t(0), [](Table& t) { return t.rowCount(); });
}

std::string tableCell(const Target& id, std::int64_t row, std::int64_t column) {
  return readAs<Table>(id, std::string(), [&](Table& t) {
    const std::int64_t r = slot(row, t.rowCount());
    if (r < 0) return std::string();
    const auto& cells = t.rows[static_cast<std::size_t>(r)];
    // Checked against this row's own length, as rows may differ: column 5 of a row with 2 cells
    // reads as empty.
    const std::int64_t c = slot(column, static_cast<std::int64_t>(cells.size()));
    return c >= 0 ? cells[static_cast<std::size_t>(c)] : std::string();
  });
}

void tableSetCell(const Target& id, std::int64_t row, std::int64_t column, const std::string& text) {
  changeAs<Table>(id, [&](Table& t) {
    const std::int64_t r = slot(row, t.rowCount());
    if (r < 0 || column < 1 || column > kMaxCells) return;
    auto& cells = t.rows[static_cast<std::size_t>(r)];
    // Grows only this row and never shortens it: setting column 5 in a row of 2 cells leaves cells
    // 3 and 4 empty.
    if (static_cast<std::int64_t>(cells.size()) < column) cells.resize(static_cast<std::size_t>(column));
    cells[static_cast<std::size_t>(column - 1)] = text;
  });
}

std::vector<std::string> tableLine(const Target& id, std::int64_t row) {
  return readAs<Table>(id, std::vector<std::string>(), [&](Table& t) {
    const std::int64_t r = slot(row, t.rowCount());
    return r >= 0 ? t.rows[static_cast<std::size_t>(r)] : std::vector<std::string>();
  });
}

void tableSort(const Target& id, std::int64_t column, bool ascending) {
  // Column 0 or below names no cell: every key is empty and the order stays.
  changeAs<Table>(id, [&](Table& t) { t.sortBy(zeroBased(column), ascending); });
}

// --- Trees -------------------------------------------------------------------------

namespace {

void expandAncestors(const TreeNodeRef& node) {
  // Climbs from the parent until a node has none; the node itself keeps its state. The node must
  // not be null.
  for (TreeNodeRef p = node->parent.lock(); p; p = p->parent.lock()) p->expanded = true;
}

}  // namespace

void treeAdd(const Target& id, const std::string& path, bool expanded) {
  changeAs<TreeView>(id, [&](TreeView& t) {
    const TreeNodeRef n = t.addPath(path);
    // False does not collapse a node that was already expanded.
    if (expanded) n->expanded = true;
  });
}

void treeDelete(const Target& id, const std::string& path) {
  changeAs<TreeView>(id, [&](TreeView& t) { t.deleteNode(t.findPath(path)); });
}

void treeDeleteAll(const Target& id) {
  changeAs<TreeView>(id, [](TreeView& t) {
    t.roots.clear();
    // Selected shares ownership of its node, so without this a removed node would stay alive and
    // selected.
    t.selected = nullptr;
    t.topRow = 0;
  });
}

void treeExpand(const Target& id, const std::string& path) {
  changeAs<TreeView>(id, [&](TreeView& t) {
    if (const TreeNodeRef n = t.findPath(path)) {
      n->expanded = true;
      expandAncestors(n);
    }
  });
}

void treeCollapse(const Target& id, const std::string& path) {
  changeAs<TreeView>(id, [&](TreeView& t) {
    // Nodes below keep their own expanded flags.
    if (const TreeNodeRef n = t.findPath(path)) n->expanded = false;
  });
}

bool treeIsExpanded(const Target& id, const std::string& path) {
  return readAs<TreeView>(id, false, [&](TreeView& t) {
    const TreeNodeRef n = t.findPath(path);
    return n && n->expanded;
  });
}

void treeSelectPlus(const Target& id, const std::string& path) {
  changeAs<TreeView>(id, [&](TreeView& t) {
    if (const TreeNodeRef n = t.findPath(path)) {
      // Replaces the earlier selection, since the tree holds one selected node. Its ancestors are
      // opened, but the node itself is not.
      t.selected = n;
      expandAncestors(n);
    }
  });
}

std::int64_t treeCount(const Target& id) {
  // Builds the list of visible nodes just to take its size, so expanding or collapsing can change
  // the result.
  return readAs<TreeView>(id, std::int64_t(0),
                          [](TreeView& t) { return static_cast<std::int64_t>(t.visibleNodes().size()); });
}

// --- Menus -------------------------------------------------------------------------

void menuAdd(const Target& id, const std::string& path) {
  changeAs<Menu>(id, [&](Menu& m) { m.addMenuPath(path); });
}

}  // namespace kbgui::api
