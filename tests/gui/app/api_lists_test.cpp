// The control API by id for lists, tables, trees and menus: wrong ids and
// types, the dirty mark and the wake-up, then the members' effects as
// tables of call, result and state.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "gui/app/api_lists.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/label.h"
#include "gui/controls/list_box.h"
#include "gui/controls/menu_bar.h"
#include "gui/controls/table.h"
#include "gui/controls/tree_view.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui {
namespace {

using api::Id;
// The API counts items from 1 and the controls from 0. Turning an index into a position by
// subtracting 1 would overflow on kMin, so both ends of the type are tried below.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// One window holding a control for each family of members, with a Label that belongs to none of
// them. The ids used in the tests come from placing the controls in the window with addChild.
class ApiListsTest : public ::testing::Test {
 protected:
  fake::FakeSdl sdl;
  std::shared_ptr<Window> win;
  std::shared_ptr<ListBox> list;
  std::shared_ptr<ListBox> multi;
  std::shared_ptr<ComboBox> combo;
  std::shared_ptr<Table> table;
  std::shared_ptr<TreeView> tree;
  std::shared_ptr<Menu> menu;
  std::shared_ptr<Label> label;

  void SetUp() override {
    win = newWindow("T", 400, 300, nullptr, themeLinux(false), LayoutKind::LayoutAbsolute);
    list = addChild(win, newListBox({"a", "b", "c"}, false));
    multi = addChild(win, newListBox({"a", "b", "c", "d", "e"}, true));
    combo = addChild(win, newComboBox({"Lyon", "Paris"}, -1));
    table = addChild(win, newTable(false));
    tree = addChild(win, newTreeView());
    menu = addChild(win, newMenuBar());
    label = addChild(win, newLabel("x"));
    // With an event number set and the loop counted as running, a change pushes its wake-up to the
    // fake SDL, where the tests count it. clean() comes last, so the marks left by building the
    // window are not taken for a test's own.
    wakeEvent = 0x8000;
    uiRunning = true;
    clean();
  }
  void TearDown() override {
    // uiRunning and wakeEvent are globals that outlive the fixture, so they go back to their idle
    // values before the next test builds its window.
    uiRunning = false;
    wakeEvent = 0;
    GuiLock hold;
    win->destroyed = true;
  }
  void clean() {
    GuiLock hold;
    win->dirty = false;
    sdl.clearLog();
    wakeTaken();  // as the UI loop does when it takes the wake-up event
  }
  // Marked and woken at least once since the last look.
  bool dirtyAndWoken() {
    // Looking also resets: the mark and the log are cleared, so a second call in a row gives false
    // unless something changed in between. Several changes before one look count as one.
    GuiLock hold;
    const bool d = win->dirty && sdl.count("SDL_PushEvent") >= 1;
    win->dirty = false;
    sdl.clearLog();
    wakeTaken();  // as the UI loop does when it takes the wake-up event
    return d;
  }
  bool untouched() {
    // Looks without resetting, unlike dirtyAndWoken, so it can follow each call in a loop. It
    // demands that both signs be absent, the mark and the push.
    GuiLock hold;
    return !win->dirty && sdl.count("SDL_PushEvent") == 0;
  }
};

TEST_F(ApiListsTest, WrongIdsAndTypesGiveFailureValuesAndTouchNothing) {
  // One API member with its arguments fixed and only the id left open. Results are turned into
  // text so that members of different types fit in one table. A member without a result gives "",
  // so for it the check of untouched() is the one that counts.
  struct Member {
    const char* name;
    std::function<std::string(Id)> call;
    std::string failure;
  };
  auto s = [](auto v) { return std::to_string(v); };
  // The failure values follow the kind of result: -1 where a position is returned, 0 for a count
  // or a size, "" for a text and "0" for false.
  const Member members[] = {
      {"listAdd", [&](Id i) { return s(api::listAdd(i, "x")); }, "-1"},
      {"listInsert",
       [](Id i) {
         api::listInsert(i, "x", 1);
         return std::string();
       },
       ""},
      {"listDelete",
       [](Id i) {
         api::listDelete(i, 1);
         return std::string();
       },
       ""},
      {"listDeleteAll",
       [](Id i) {
         api::listDeleteAll(i);
         return std::string();
       },
       ""},
      {"listSelectPlus",
       [](Id i) {
         api::listSelectPlus(i, 1);
         return std::string();
       },
       ""},
      {"listSelectMinus",
       [](Id i) {
         api::listSelectMinus(i, 1);
         return std::string();
       },
       ""},
      {"listSelect", [&](Id i) { return s(api::listSelect(i, 1)); }, "-1"},
      {"listCount", [&](Id i) { return s(api::listCount(i)); }, "0"},
      {"listItem", [](Id i) { return api::listItem(i, 1); }, ""},
      {"listModify",
       [](Id i) {
         api::listModify(i, "x", 1);
         return std::string();
       },
       ""},
      {"listSeek", [&](Id i) { return s(api::listSeek(i, "", false)); }, "-1"},
      {"tableAddColumn",
       [](Id i) {
         api::tableAddColumn(i, "c", 50, 0);
         return std::string();
       },
       ""},
      {"tableAddLine", [&](Id i) { return s(api::tableAddLine(i, {"x"})); }, "-1"},
      {"tableInsertLine",
       [](Id i) {
         api::tableInsertLine(i, 1, {"x"});
         return std::string();
       },
       ""},
      {"tableDelete",
       [](Id i) {
         api::tableDelete(i, 1);
         return std::string();
       },
       ""},
      {"tableDeleteAll",
       [](Id i) {
         api::tableDeleteAll(i);
         return std::string();
       },
       ""},
      {"tableSelectPlus",
       [](Id i) {
         api::tableSelectPlus(i, 1);
         return std::string();
       },
       ""},
      {"tableSelect", [&](Id i) { return s(api::tableSelect(i, 1)); }, "-1"},
      {"tableCount", [&](Id i) { return s(api::tableCount(i)); }, "0"},
      {"tableCell", [](Id i) { return api::tableCell(i, 1, 1); }, ""},
      {"tableSetCell",
       [](Id i) {
         api::tableSetCell(i, 1, 1, "x");
         return std::string();
       },
       ""},
      {"tableLine", [&](Id i) { return s(api::tableLine(i, 1).size()); }, "0"},
      {"tableSort",
       [](Id i) {
         api::tableSort(i, 1, true);
         return std::string();
       },
       ""},
      {"treeAdd",
       [](Id i) {
         api::treeAdd(i, "a", true);
         return std::string();
       },
       ""},
      {"treeDelete",
       [](Id i) {
         api::treeDelete(i, "a");
         return std::string();
       },
       ""},
      {"treeDeleteAll",
       [](Id i) {
         api::treeDeleteAll(i);
         return std::string();
       },
       ""},
      {"treeExpand",
       [](Id i) {
         api::treeExpand(i, "a");
         return std::string();
       },
       ""},
      {"treeCollapse",
       [](Id i) {
         api::treeCollapse(i, "a");
         return std::string();
       },
       ""},
      {"treeIsExpanded", [](Id i) { return std::string(api::treeIsExpanded(i, "a") ? "1" : "0"); }, "0"},
      {"treeSelectPlus",
       [](Id i) {
         api::treeSelectPlus(i, "a");
         return std::string();
       },
       ""},
      {"treeCount", [&](Id i) { return s(api::treeCount(i)); }, "0"},
      {"menuAdd",
       [](Id i) {
         api::menuAdd(i, "a");
         return std::string();
       },
       ""},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    // No control, a negative id, an id far beyond those given out, and two live controls of the
    // wrong kind. 1 << 40 also shows that the id is not cut to 32 bits on its way to the lookup
    // without still failing.
    for (Id id : {Id(0), Id(-3), Id(1) << 40, label->id, win->id}) {
      EXPECT_EQ(m.call(id), m.failure);
      EXPECT_TRUE(untouched());
    }
  }
  // A Table is no list, a list no Table.
  EXPECT_EQ(api::listAdd(table->id, "x"), -1);
  EXPECT_EQ(api::tableAddLine(list->id, {"x"}), -1);
  EXPECT_TRUE(untouched());
}

TEST_F(ApiListsTest, ListMembers) {
  // The result is the position of the new item counted from 1: the list held three, so "d" is item
  // 4.
  EXPECT_EQ(api::listAdd(list->id, "d"), 4);
  EXPECT_TRUE(dirtyAndWoken());
  EXPECT_EQ(api::listAdd(combo->id, "Nice"), 3);  // a Combo Box is a list too
  api::listDelete(list->id, 0);
  api::listDelete(list->id, 5);
  EXPECT_TRUE(dirtyAndWoken());  // out of range: marked all the same
  EXPECT_EQ(api::listCount(list->id), 4);
  EXPECT_TRUE(untouched());  // readers never mark

  api::listSelectPlus(list->id, 3);  // current 2
  // An insertion before the current item moves current along with it. The current item "c" goes
  // from position 2 to 3 when "first" takes position 0.
  api::listInsert(list->id, "first", 0);
  EXPECT_EQ(list->current, 3);
  // An index outside the list is clamped on insertion, while reading with one gives "". 99
  // appends, making "last" item 6 of 6, and kMin puts "x" at the front.
  api::listInsert(list->id, "last", 99);
  EXPECT_EQ(api::listItem(list->id, 6), "last");
  api::listInsert(list->id, "x", kMin);
  EXPECT_EQ(api::listItem(list->id, 1), "x");
  EXPECT_EQ(api::listItem(list->id, kMax), "");
  EXPECT_EQ(api::listItem(list->id, kMin), "");

  // Single select: only the last stays; multi: both; index 0: no current.
  api::listSelectPlus(list->id, 2);
  api::listSelectPlus(list->id, 3);
  // The second argument of listSelect is a rank among the selected items, not an item number. With
  // item 3 alone selected, rank 1 gives 3 and rank 2 gives -1.
  EXPECT_EQ(api::listSelect(list->id, 1), 3);
  EXPECT_EQ(api::listSelect(list->id, 2), -1);
  api::listSelectPlus(multi->id, 2);
  api::listSelectPlus(multi->id, 4);
  // Items 2 and 4 are selected, so ranks 1 and 2 give 2 and 4. Ranks 3 and 0 name no selected item
  // and give -1.
  EXPECT_EQ(api::listSelect(multi->id, 1), 2);
  EXPECT_EQ(api::listSelect(multi->id, 2), 4);
  EXPECT_EQ(api::listSelect(multi->id, 3), -1);
  EXPECT_EQ(api::listSelect(multi->id, 0), -1);
  // Index 0 clears current but leaves the selection as it was: rank 2 still gives item 4.
  api::listSelectPlus(multi->id, 0);
  EXPECT_EQ(multi->current, -1);
  EXPECT_EQ(api::listSelect(multi->id, 2), 4);
  api::listSelectPlus(multi->id, kMin);  // no overflow, no item
  api::listSelectPlus(multi->id, 99);    // current names no item
  // The list has five items, yet current is now 98. Code that uses current as a subscript must
  // check it against the number of items first.
  EXPECT_EQ(multi->current, 98);
  // Once item 2 is taken out, item 4 moves up to rank 1. The call with kMax finds nothing to
  // deselect.
  api::listSelectMinus(multi->id, 2);
  api::listSelectMinus(multi->id, kMax);
  EXPECT_EQ(api::listSelect(multi->id, 1), 4);

  // Deleting the current last item moves current to the new last.
  api::listDeleteAll(multi->id);
  for (const char* t : {"a", "b", "c"}) api::listAdd(multi->id, t);
  api::listSelectPlus(multi->id, 3);
  // Current was 2, the position of "c". With two items left the last position is 1, so current is
  // pulled back to it.
  api::listDelete(multi->id, 3);
  EXPECT_EQ(multi->current, 1);
  api::listModify(multi->id, "B", 2);
  EXPECT_EQ(api::listItem(multi->id, 2), "B");

  // Seeking: prefix without case (ASCII only), or exact.
  EXPECT_EQ(api::listSeek(combo->id, "PAR", false), 2);
  // The exact search respects case and wants the whole text, so "par" does not find "Paris".
  EXPECT_EQ(api::listSeek(combo->id, "par", true), -1);
  // The empty text is a prefix of the first item, so the search stops there.
  EXPECT_EQ(api::listSeek(combo->id, "", false), 1);
  api::listAdd(combo->id, "\xC3\xA9t\xC3\xA9");                // "été"
  // The two letters differ in their second byte, 0x89 against 0xA9, and bytes outside ASCII are
  // compared as they are. The next search succeeds because its only difference is the ASCII letter
  // T.
  EXPECT_EQ(api::listSeek(combo->id, "\xC3\x89", false), -1);  // "É"
  EXPECT_EQ(api::listSeek(combo->id, "\xC3\xA9T", false), 4);
}

TEST_F(ApiListsTest, TableMembers) {
  // Alignment is passed as a number, and 2 means right. The rows added next may hold more cells
  // than the table has columns: there is one column, and the first row has two cells.
  api::tableAddColumn(table->id, "A", 80, 2);
  EXPECT_EQ(table->columns[0].align, TextAlign::Right);
  EXPECT_EQ(api::tableAddLine(table->id, {"10", "x"}), 1);
  EXPECT_EQ(api::tableAddLine(table->id, {"9"}), 2);
  EXPECT_EQ(api::tableAddLine(table->id, {"abc"}), 3);
  EXPECT_EQ(api::tableAddLine(table->id, {"Abd"}), 4);

  // Writing past the end of a row fills the gap with empty cells. The row of two cells grows to
  // five, with cells 3 and 4 empty.
  api::tableSetCell(table->id, 1, 5, "e");
  EXPECT_EQ(api::tableLine(table->id, 1), (std::vector<std::string>{"10", "x", "", "", "e"}));
  EXPECT_EQ(api::tableCell(table->id, 1, 4), "");
  // Reading past the end gives "" and does not lengthen the row; its size is still 5 when checked
  // below.
  EXPECT_EQ(api::tableCell(table->id, 1, 6), "");
  EXPECT_EQ(api::tableCell(table->id, 1, kMin), "");
  clean();
  // Row 0, column 0, a row past the last of four, two columns past the bound and a negative row.
  // dirtyAndWoken resets after each write, so each one has to mark and wake by itself although no
  // cell changes.
  for (auto [r, c] :
       {std::pair<std::int64_t, std::int64_t>{0, 1}, {1, 0}, {9, 1}, {1, kMax}, {1, api::kMaxCells + 1}, {kMin, 1}}) {
    api::tableSetCell(table->id, r, c, "z");
    EXPECT_TRUE(dirtyAndWoken());
  }
  EXPECT_EQ(table->rows[0].size(), 5u);
  // The bound is inclusive: column kMaxCells is still accepted, while kMaxCells + 1 was refused
  // above.
  api::tableSetCell(table->id, 2, api::kMaxCells, "far");
  EXPECT_EQ(api::tableCell(table->id, 2, api::kMaxCells), "far");
  api::tableSetCell(table->id, 2, 1, "9");
  // The far write stretched row 2 to kMaxCells cells. Cutting it back to one leaves "9", the cell
  // the sort reads, and keeps the copies of the rows taken below small.
  table->rows[1].resize(1);

  // Numbers are compared by value and come before texts: 9 precedes 10, which a comparison as text
  // would reverse. Texts ignore case, since "abc" precedes "Abd" although 'A' is the smaller byte.
  api::tableSort(table->id, 1, true);
  EXPECT_EQ(api::tableCell(table->id, 1, 1), "9");
  EXPECT_EQ(api::tableCell(table->id, 2, 1), "10");
  EXPECT_EQ(api::tableCell(table->id, 3, 1), "abc");
  // sortColumn counts from 0, so column 1 is stored as 0 and -1 stands for no sorted column.
  EXPECT_EQ(table->sortColumn, 0);
  const auto before = table->rows;
  // Column 0 takes the sort mark away and leaves the rows in their present order. The original
  // order of insertion does not come back.
  api::tableSort(table->id, 0, false);
  EXPECT_EQ(table->rows, before);
  EXPECT_EQ(table->sortColumn, -1);
  api::tableSort(table->id, kMin, true);
  EXPECT_EQ(table->rows, before);

  // Insert leaves current alone; delete before it keeps it; delete of the
  // current last row moves it up.
  api::tableSelectPlus(table->id, 1);
  api::tableInsertLine(table->id, 1, {"new"});
  EXPECT_EQ(table->current, 0);
  EXPECT_EQ(api::tableCell(table->id, 1, 1), "new");
  // The selection belongs to the row and current is a bare position. After the insertion the
  // selected "9" is row 2, while current stays 0 and now names "new". A list behaves differently:
  // there current moves with its item.
  EXPECT_EQ(api::tableSelect(table->id, 1), 2);
  api::tableInsertLine(table->id, kMax, {"end"});
  EXPECT_EQ(api::tableCell(table->id, 6, 1), "end");
  api::tableSelectPlus(table->id, 5);
  // Current is 4, on "Abd", before this call. Removing row 2 shifts the later rows up, so position
  // 4 now names "end". Removing "end" as row 5 leaves four rows and current at 3.
  api::tableDelete(table->id, 2);
  EXPECT_EQ(table->current, 4);  // the index stays, naming the next row
  api::tableDelete(table->id, 5);
  EXPECT_EQ(table->current, 3);
  EXPECT_EQ(api::tableCount(table->id), 4);
  // Set by hand so that the reset shows. Deleting the rows resets the scroll position and current,
  // but keeps the columns.
  table->topRow = 3;
  api::tableDeleteAll(table->id);
  EXPECT_EQ(api::tableCount(table->id), 0);
  EXPECT_EQ(table->current, -1);
  EXPECT_EQ(table->topRow, 0);
  EXPECT_EQ(table->columns.size(), 1u);
}

TEST_F(ApiListsTest, TreeAndMenuMembers) {
  // One call creates the missing parents along the tab-separated path. treeCount counts the
  // visible nodes only: with nothing expanded, that is "Docs" alone.
  api::treeAdd(tree->id, "Docs\tNotes\tDraft", false);
  EXPECT_EQ(api::treeCount(tree->id), 1);
  // Expanding a node opens its parents too, otherwise "Notes" would stay hidden and the count
  // would not be 3. Collapsing closes just the named node, so "Docs" stays open and two nodes
  // show.
  api::treeExpand(tree->id, "Docs\tNotes");
  EXPECT_EQ(api::treeCount(tree->id), 3);
  api::treeCollapse(tree->id, "Docs\tNotes");
  EXPECT_EQ(api::treeCount(tree->id), 2);
  EXPECT_TRUE(api::treeIsExpanded(tree->id, "Docs"));
  EXPECT_FALSE(api::treeIsExpanded(tree->id, "nothing"));
  // Selecting a node opens the nodes above it so that it can be seen, but not the node itself. The
  // value of the tree is then the full path of the selected node.
  api::treeSelectPlus(tree->id, "Docs\tNotes\tDraft");
  EXPECT_TRUE(api::treeIsExpanded(tree->id, "Docs\tNotes"));
  EXPECT_FALSE(api::treeIsExpanded(tree->id, "Docs\tNotes\tDraft"));
  EXPECT_EQ(api::value(tree->id), "Docs\tNotes\tDraft");
  api::treeAdd(tree->id, "Docs", false);  // false never collapses
  EXPECT_TRUE(api::treeIsExpanded(tree->id, "Docs"));
  clean();
  // As with an index out of range, an unknown path marks and wakes but alters no node.
  api::treeCollapse(tree->id, "nothing");
  api::treeDelete(tree->id, "nothing");
  EXPECT_TRUE(dirtyAndWoken());
  EXPECT_EQ(api::treeCount(tree->id), 3);
  // The selected "Draft" lies below "Docs" and goes with it, so the selection must be dropped as
  // well.
  api::treeDelete(tree->id, "Docs");
  EXPECT_EQ(tree->selected, nullptr);
  EXPECT_EQ(api::treeCount(tree->id), 0);
  api::treeAdd(tree->id, "x\ty", true);
  tree->topRow = 4;
  api::treeDeleteAll(tree->id);
  EXPECT_EQ(tree->roots.size(), 0u);
  EXPECT_EQ(tree->topRow, 0);

  // Adding a menu that exists already does not make a second one. A menu has one level of items,
  // so the parts of the path after the first are joined with a space into a single item.
  api::menuAdd(menu->id, "Fichier");
  api::menuAdd(menu->id, "Fichier");
  api::menuAdd(menu->id, "Fichier\tExporter\tPDF");
  ASSERT_EQ(menu->menus.size(), 1u);
  EXPECT_EQ(menu->menus[0].items, (std::vector<std::string>{"Exporter PDF"}));
}

}  // namespace
}  // namespace kbgui
