// List Box and Combo Box: the ListBase operations, Shift and Ctrl clicks,
// keys, the wheel, the Combo Box's popup and its value.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/controls/combo_box.h"
#include "gui/controls/list_box.h"
#include "gui/controls/popup_list.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui::testctl {
namespace {

// Sends input straight to the list controls and reads their state back. Where a test sends mouse,
// wheel or key input, put first gives the control its rectangle, then a GuiLock is held while
// onMouse, onWheel or onKey runs. Results are read from flags, current and topRow, and from
// takeEmitted, which hands over the events so far and starts afresh, so one check does not see the
// events of the last. Item indices count from 0, while events and valueText count from 1.
class ListBoxTest : public ControlsFixture {};

// One character per item, so comparing the text also checks that flags has as many entries as
// there are items.
std::string flagText(const ListBase& l) {
  std::string s;
  for (bool f : l.flags) s += f ? '1' : '0';
  return s;
}

std::vector<std::string> letters(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(std::string(1, char('a' + i)));
  return v;
}

// A number, blanks around it allowed, sets current to that number less one even when no such item
// exists: "9" gives current 8 with nothing flagged. Other text has to equal an item exactly, and
// text that matches none changes nothing.
TEST_F(ListBoxTest, ValueTextAndSetValueText) {
  struct Case {
    std::string set;
    std::string flags;
    std::int64_t current;
  };
  const Case cases[] = {
      {" 2 ", "010", 1}, {"b", "010", 1}, {" b", "100", 0},  // " b" is no item
      {"0", "000", -1},  {"9", "000", 8}, {"-3", "000", -4}, {"c", "001", 2},
  };
  auto box = newComboBox(letters(3), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // Starts each row from item 0. Without this the " b" row, which leaves the selection alone,
    // would show the result of the "b" row before it.
    box->selectItem(0, false);
    box->setValueText(c.set);
    EXPECT_EQ(flagText(*box), c.flags);
    EXPECT_EQ(box->current, c.current);
    // The value comes from the flags and not from current: for "9" current is 8, but firstSelected
    // gives -1, so the text is "0".
    EXPECT_EQ(box->valueText(), std::to_string(box->firstSelected() + 1));
  }
  EXPECT_EQ(newComboBox(letters(3), 1)->valueText(), "2");
  // A start index past the three items selects none of them.
  EXPECT_EQ(newComboBox(letters(3), 5)->valueText(), "0");
}

TEST_F(ListBoxTest, InsertAndDeleteKeepCurrentOnItsItem) {
  auto l = newListBox(letters(4), false);
  l->selectItem(2, false);
  l->insertItem(0, "x");  // before current: it follows
  EXPECT_EQ(l->current, 3);
  l->insertItem(99, "y");  // clamped: appended
  EXPECT_EQ(l->items.back(), "y");
  l->deleteItem(3);  // the current item: the next one moves in, unflagged
  EXPECT_EQ(l->current, 3);
  EXPECT_EQ(l->items[3], "d");
  EXPECT_EQ(l->firstSelected(), -1);
  // Indices outside the list are ignored, so the count stays 4 + 2 - 1 = 5.
  l->deleteItem(-1);
  l->deleteItem(99);
  EXPECT_EQ(l->count(), 5);
  auto one = newListBox({"a"}, false);
  one->selectItem(0, false);
  one->deleteItem(0);
  // No item is left to move into the place of the deleted one, so current falls back to -1.
  EXPECT_EQ(one->current, -1);
  EXPECT_EQ(one->flags.size(), 0u);
}

TEST_F(ListBoxTest, MultiSelectClicks) {
  // Rows of 30 from y = 2 + 2 inside a box at (0, 0); items from 0.
  auto l = put(newListBox(letters(8), true), {0, 0, 200, 304});
  // A point 3 px below the top edge of row i: row 0 starts at 4 and gives 7, row 2 starts at 64
  // and gives 67.
  auto rowY = [](int i) { return 2.0 + 30 * i + 5; };
  struct Step {
    int item;
    std::uint16_t mods;
    std::string flags;
  };
  const Step steps[] = {
      {2, 0, "00100000"},
      {5, kShift, "00111100"},
      {3, kCtrl, "00101100"},  // unflagged, the new anchor
      {6, kShift, "00011110"},
  };
  GuiLock hold;
  // The steps build on each other and their order matters. Shift ranges from the anchor of the
  // step before: 2 to 5 first, then 3 to 6 once the Ctrl-click has moved the anchor to 3. That
  // last range replaces the old flags, so item 2 loses its own.
  for (const Step& s : steps) {
    l->onMouse(press(50, rowY(s.item), s.mods));
    EXPECT_EQ(flagText(*l), s.flags);
    EXPECT_EQ(l->current, s.item);
    // Every click reports the clicked item, the Ctrl-click that unflags it included.
    EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, s.item + 1, l->items[s.item]}}));
  }
  // A Shift-click whose anchor was deleted away ranges from the last item.
  l->anchor = 50;
  l->onMouse(press(50, rowY(1), kShift));
  EXPECT_EQ(flagText(*l), "01111111");
  // Below the last item: nothing.
  l->onMouse(press(50, rowY(9)));
  // The one event is that of the Shift-click above; the press in the empty space, at y = 277 where
  // the rows end at 244, adds none.
  EXPECT_TRUE(takeEmitted().size() == 1u);
}

// The page keys move by the 4 visible rows: PageDown from none gives -1 + 4 = 3, and PageUp from 6
// gives 2. Targets outside the list land on its nearest end.
TEST_F(ListBoxTest, KeysInATable) {
  // A box of 4 visible rows (h = 124) over 10 items.
  struct Case {
    const char* what;
    bool multi;
    std::int64_t current;
    SDL_Keycode k;
    std::uint16_t mods;
    std::int64_t target;  // -1: no event
    std::string flags;
    bool taken;
  };
  const Case cases[] = {
      {"Down", false, 2, SDLK_DOWN, 0, 3, "0001000000", true},
      {"Down from none", false, -1, SDLK_DOWN, 0, 0, "1000000000", true},
      {"Up from none", false, -1, SDLK_UP, 0, 0, "1000000000", true},
      {"PageDown from none", false, -1, SDLK_PAGEDOWN, 0, 3, "0001000000", true},
      {"PageUp", false, 6, SDLK_PAGEUP, 0, 2, "0010000000", true},
      {"End", false, 0, SDLK_END, 0, 9, "0000000001", true},
      {"Home", false, 5, SDLK_HOME, 0, 0, "1000000000", true},
      {"current past the items lands on the last", false, 99, SDLK_UP, 0, 9, "0000000001", true},
      {"current below -1 lands on the first", false, -7, SDLK_DOWN, 0, 0, "1000000000", true},
      {"Shift-Down extends a multi list", true, 2, SDLK_DOWN, kShift, 3, "0011000000", true},
      {"Shift-Down moves a single list", false, 2, SDLK_DOWN, kShift, 3, "0001000000", true},
      {"Space toggles on a multi list", true, 2, SDLK_SPACE, 0, 2, "0000000000", true},
      {"Space on a single list: taken, nothing", false, 2, SDLK_SPACE, 0, -1, "0010000000", true},
      {"Space on a stale current: nothing", true, 99, SDLK_SPACE, 0, -1, "0000000000", true},
      {"Return is not taken", false, 2, SDLK_RETURN, 0, -1, "0010000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new list per row, so no scroll position or anchor carries over. The lock ends with the
    // loop body, so the next put runs after it is released.
    auto l = put(newListBox(letters(10), c.multi), {0, 0, 200, 124});
    GuiLock hold;
    l->selectItem(c.current, false);
    // Drops anything the setup emitted, leaving only the key's own event to compare.
    takeEmitted();
    EXPECT_EQ(l->onKey(key(c.k, c.mods)), c.taken);
    EXPECT_EQ(flagText(*l), c.flags);
    std::vector<Emitted> want;
    if (c.target >= 0) {
      want.push_back({EventKind::Selection, int(c.target) + 1, l->items[c.target]});
    }
    EXPECT_EQ(takeEmitted(), want);
    if (c.target >= 0) {
      // The target has to be scrolled into view. After End, item 9 is visible in 4 rows only if
      // topRow is at least 6.
      EXPECT_GE(c.target, l->topRow);
      EXPECT_LT(c.target, l->topRow + l->listVisibleCount());
    }
  }
  auto empty = put(newListBox({}, false), {0, 0, 200, 124});
  GuiLock hold;
  // With no items even a navigation key is left for others to handle.
  EXPECT_FALSE(empty->onKey(key(SDLK_DOWN)));
}

TEST_F(ListBoxTest, WheelAndScrollTrack) {
  auto l = put(newListBox(letters(10), false), {0, 0, 200, 124});  // 4 visible
  GuiLock hold;
  // One wheel notch scrolls 3 rows. Five more would give 3 + 15 = 18, held at 10 - 4 = 6, the last
  // position that fills all 4 rows.
  EXPECT_TRUE(l->onWheel(0, -1));
  EXPECT_EQ(l->topRow, 3);
  l->onWheel(0, -5);
  EXPECT_EQ(l->topRow, 6);  // never leaves empty rows at the bottom
  l->onWheel(0, 9);
  EXPECT_EQ(l->topRow, 0);
  // A press on the track drags: the bottom of the track shows the end.
  l->onMouse(press(195, 120));
  EXPECT_TRUE(l->dragging);
  EXPECT_EQ(l->topRow, 6);
  // A press on the track only scrolls and flags no row.
  EXPECT_EQ(l->flags, std::vector<bool>(10, false));
  // The move carries no button; the dragging flag set by the press is what makes it scroll.
  l->onMouse(moveTo(195, 0));
  EXPECT_EQ(l->topRow, 0);
  l->onMouse(releaseAt(195, 0));
  EXPECT_FALSE(l->dragging);
  EXPECT_TRUE(takeEmitted().empty());
}

// Fewer items than the scroll needs: the next frame shows them from the top.
TEST_F(ListBoxTest, FewerItemsKeepNoRowsScrolledPastTheEnd) {
  auto l = put(newListBox(letters(10), false), {0, 0, 200, 124});  // 4 visible
  GuiLock hold;
  l->onWheel(0, -9);
  EXPECT_EQ(l->topRow, 6);
  l->clearItems();
  l->addItem("a");
  l->addItem("b");
  // The scroll is checked after a draw, once the items have changed: two items fit in 4 rows, so
  // topRow goes from 6 to 0.
  l->draw(drawing(), win->theme);
  EXPECT_EQ(l->topRow, 0);
}

// Arrow keys step the value without opening the popup, and an event comes only when current
// changes.
TEST_F(ListBoxTest, ComboBoxKeys) {
  struct Case {
    const char* what;
    std::int64_t current;
    SDL_Keycode k;
    std::uint16_t mods;
    std::int64_t after;
    bool event;
    bool opens;
  };
  const Case cases[] = {
      {"Down", 0, SDLK_DOWN, 0, 1, true, false},
      {"Down on the last: nothing", 2, SDLK_DOWN, 0, 2, false, false},
      {"Up on the first: nothing", 0, SDLK_UP, 0, 0, false, false},
      {"Up with Alt still steps", 1, SDLK_UP, kAlt, 0, true, false},
      {"Alt-Down opens", 1, SDLK_DOWN, kAlt, 1, false, true},
      {"Return opens", 1, SDLK_RETURN, 0, 1, false, true},
      {"Space opens", 1, SDLK_SPACE, 0, 1, false, true},
      {"stale current: Down lands on the last", 99, SDLK_DOWN, 0, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cb = put(newComboBox(letters(3), 0), {10, 10, 150, 34});
    GuiLock hold;
    // The window is shared by all rows, so a popup opened by an earlier row must not count for
    // this one.
    win->popup = nullptr;
    cb->selectItem(c.current, false);
    // Each key in the table is taken, even when it has nothing to change.
    EXPECT_TRUE(cb->onKey(key(c.k, c.mods)));
    EXPECT_EQ(cb->current, c.after);
    EXPECT_EQ(takeEmitted().size(), c.event ? 1u : 0u);
    EXPECT_EQ(openPopupOf(*cb) != nullptr, c.opens);
    if (c.opens) {
      // The popup opens with the current item highlighted.
      EXPECT_EQ(openPopupOf(*cb)->highlighted, c.after);
    }
  }
  auto cb = put(newComboBox({}, -1), {10, 10, 150, 34});
  GuiLock hold;
  // Unlike the empty List Box, an empty Combo Box still takes Down.
  EXPECT_TRUE(cb->onKey(key(SDLK_DOWN)));
  EXPECT_FALSE(cb->onKey(key(SDLK_HOME)));
}

TEST_F(ListBoxTest, ComboBoxOpensAboveItselfAtTheBottomAndTakesTheChoice) {
  auto cb = put(newComboBox(letters(3), 1), {20, 300 - 40, 150, 34});
  GuiLock hold;
  // Only the left button opens the popup.
  cb->onMouse(press(30, 270, 0, MouseButton::Right));
  EXPECT_EQ(win->popup, nullptr);
  cb->onMouse(press(30, 270));
  PopupList* p = openPopupOf(*cb);
  ASSERT_NE(p, nullptr);
  // y = bottom + 2 = 296 does not fit 98 px: 296 - 98 - 34 - 4 = 160, which
  // ends 2 px above the Combo Box.
  EXPECT_EQ(p->rect, (Rect{20, 160, 150, 98}));
  // A release alone makes the choice, with no press inside the popup. Its y is 227, 3 px into the
  // third row, hence item 3, "c".
  p->onMouse(releaseAt(40, 160 + 4 + 30 * 2 + 3));
  EXPECT_EQ(win->popup, nullptr);
  EXPECT_EQ(cb->valueText(), "3");
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 3, "c"}}));
}

// Focus changes only the fill on the mac theme; the returned text colour is selectionText in all
// three calls.
TEST_F(ListBoxTest, DrawSelectedRowMutesAnUnfocusedMacList) {
  Theme mac = fakeFontTheme(true);
  Theme linux = fakeFontTheme(false);
  auto l = newListBox({"a"}, false);
  GuiLock hold;
  sdl.clearLog();
  EXPECT_EQ(drawSelectedRow(drawing(), linux, *l, {0, 0, 50, 30}), linux.selectionText);
  EXPECT_EQ(drawSelectedRow(drawing(), mac, *l, {0, 0, 50, 30}), mac.selectionText);
  l->focused = true;
  EXPECT_EQ(drawSelectedRow(drawing(), mac, *l, {0, 0, 50, 30}), mac.selectionText);
  // Spells a colour the way the fake SDL logs the call, so it can be looked up in the log.
  auto line = [](Color c) {
    return "SDL_SetRenderDrawColor " + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) +
           " " + std::to_string(c.a);
  };
  const auto colours = sdl.calls("SDL_SetRenderDrawColor");
  // Looks for each fill anywhere in the log, so other colours set in between do not matter.
  for (Color c : {linux.selection, mix(mac.selection, mac.border, 0.6), mac.selection}) {
    EXPECT_NE(std::find(colours.begin(), colours.end(), line(c)), colours.end()) << line(c);
  }
}

}  // namespace
}  // namespace kbgui::testctl
