// Cell, Tab, Splitter and Toolbar on the recording fake (8 px a character):
// content areas, header rectangles in both theme families, page switching
// by mouse, keys and value text, and the splitter's bar, panes and drag.
#include <gtest/gtest.h>

#include "gui/app/api.h"
#include "gui/controls/cell.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab.h"
#include "gui/controls/toolbar.h"
#include "gui/core/layout.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui {
namespace {

using testctl::change;
using testctl::ControlsFixture;
using testctl::Emitted;
using testctl::moveTo;
using testctl::takeEmitted;

// Calls the layout, input and value methods of the containers directly and compares the
// rectangles, cursors, state and events that result. A splitter's panes get their rectangles from
// layoutControl, which has to run again after position changes. Tabs and splitters both react to a
// press, but a tab reports its new page at once, while a splitter reports when the drag is
// released. A tab's active page counts from 0, its events and value text from 1.
MouseInput down(double x, double y) { return {MouseAction::Down, x, y, MouseButton::Left, 1, 0}; }
MouseInput up(double x, double y) { return {MouseAction::Up, x, y, MouseButton::Left, 1, 0}; }

// Makes an empty child with a fixed requested size, so that the size expected of its parent
// follows from known numbers. It belongs to no window until a test adds it.
std::shared_ptr<Control> sized(double w, double h) {
  auto c = newContainer(LayoutKind::LayoutAbsolute, 1, 0, 0);
  c->requestedWidth = w;
  c->requestedHeight = h;
  return c;
}

class ContainersTest : public ControlsFixture {};

TEST_F(ContainersTest, CellContentAreaAndSize) {
  auto titled = put(newCell(LayoutKind::LayoutVertical, "Adresse", 2), {0, 0, 300, 200});
  auto plain = put(newCell(LayoutKind::LayoutVertical, "", 2), {0, 0, 300, 200});
  const Theme& th = win->theme;  // margin 12, row height 30
  // The title takes one row above the content: y is 12 + 30 = 42 and the height 200 - 42 - 12 =
  // 146. Without a title that row goes back to the content, 176 high.
  EXPECT_EQ(titled->contentArea(th), (Rect{12, 42, 276, 146}));
  EXPECT_EQ(plain->contentArea(th), (Rect{12, 12, 276, 176}));
  // 20 - 42 - 12 is negative, so the height stops at 0. The preferred size below does not depend
  // on this rect: it is child, margins and title row, 50 + 24 + 30 = 104.
  titled->rect = {0, 0, 300, 20};
  EXPECT_EQ(titled->contentArea(th).h, 0);
  addChild(std::static_pointer_cast<Supercontrol>(titled), sized(100, 50));
  addChild(std::static_pointer_cast<Supercontrol>(plain), sized(100, 50));
  EXPECT_EQ(titled->preferredSize(drawing(), th), (Size{124, 104}));
  EXPECT_EQ(plain->preferredSize(drawing(), th), (Size{124, 74}));
  EXPECT_TRUE(titled->bordered);
  EXPECT_EQ(titled->typeName(), "Cell");
}

class TabTest : public ControlsFixture {
 protected:
  std::shared_ptr<Tab> tab;
  // The base SetUp has to run first, since put adds the tab to the window created there. Emptying
  // the channel last leaves each test with just the events it causes itself.
  void SetUp() override {
    ControlsFixture::SetUp();
    tab = put(newTab(), {0, 0, 300, 200});
    for (const char* t : {"Un", "Deux", "Trois"}) addPage(tab, t, LayoutKind::LayoutVertical, 1);
    takeEmitted();
  }
};

// In the Linux theme the headers start at 4 with 2 px between them: 4 + 44 + 2 = 50, then 50 + 60
// + 2 = 112.
TEST_F(TabTest, HeaderRectanglesInBothFamilies) {
  // Widths: text + 28, i.e. 44, 60 and 68.
  EXPECT_EQ(tabRects(*tab, drawing(), win->theme),
            (std::vector<Rect>{{4, 4, 44, 34}, {50, 4, 60, 34}, {112, 4, 68, 34}}));
  // The three widths total 172, so the centred row starts at (300 - 172) / 2 = 64.
  const Theme mac = testctl::fakeFontTheme(true);  // centred, no gap, 28 high
  EXPECT_EQ(tabRects(*tab, drawing(), mac), (std::vector<Rect>{{64, 4, 44, 28}, {108, 4, 60, 28}, {168, 4, 68, 28}}));
  tab->children[1]->visible = false;  // hidden pages keep their header room
  EXPECT_EQ(tabRects(*tab, drawing(), mac).size(), 3u);
  // Centring 172 px in 100 would start at -36; the row starts at 0 instead and runs past the right
  // edge.
  tab->rect.w = 100;  // the centring never goes negative
  EXPECT_EQ(tabRects(*tab, drawing(), mac)[0].x, 0);
  EXPECT_EQ(tab->contentArea(win->theme), (Rect{12, 54, 76, 134}));
}

// Pages switch on the press, and a Change is emitted just when active really changes. x 60 lies in
// the second header (50 to 110), x 120 in the third (112 to 180), and 250 is past them all.
TEST_F(TabTest, ClicksAndKeys) {
  tab->onMouse(down(60, 10));
  EXPECT_EQ(tab->active, 1);
  tab->onMouse(down(60, 10));  // the active page: nothing
  tab->onMouse(moveTo(120, 10));
  EXPECT_EQ(tab->hoverTab, 2);
  tab->onMouse(moveTo(250, 10));
  EXPECT_EQ(tab->hoverTab, -1);
  tab->children[2]->grayed = true;
  tab->onMouse(down(120, 10));                      // a grayed page: nothing
  EXPECT_TRUE(tab->onKey({SDLK_RIGHT, 0, false}));  // grayed neighbour: not skipped
  EXPECT_EQ(tab->active, 1);
  tab->children[2]->grayed = false;
  EXPECT_TRUE(tab->onKey({SDLK_RIGHT, 0, false}));
  EXPECT_TRUE(tab->onKey({SDLK_RIGHT, 0, false}));  // last page: used, no event
  EXPECT_TRUE(tab->onKey({SDLK_LEFT, 0, false}));
  EXPECT_FALSE(tab->onKey({SDLK_UP, 0, false}));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(2, "Deux"), change(3, "Trois"), change(2, "Deux")}));
}

// The rows share one tab, so each starts from the page the row before it left. "x" and "2.5" are
// not integers and keep index 2 from "99"; cutting "2.5" to 2 would give 1 instead.
TEST_F(TabTest, ValueTextClampsWithoutEvent) {
  struct Case {
    const char* text;
    int active;
  } cases[] = {{"2", 1},
               {"0", 0},
               {"-4", 0},
               {"99", 2},
               {"x", 2},
               {"2.5", 2},
               {" 1 ", 0},
               {"99999999999999999999999", 2},
               {"-99999999999999999999999", 0}};
  for (const Case& c : cases) {
    tab->setValueText(c.text);
    EXPECT_EQ(tab->active, c.active) << c.text;
  }
  EXPECT_EQ(tab->valueText(), "1");
  EXPECT_TRUE(takeEmitted().empty());
  auto empty = put(newTab(), {0, 0, 300, 200});
  EXPECT_EQ(empty->valueText(), "1");
  EXPECT_TRUE(empty->onKey({SDLK_RIGHT, 0, false}));
  EXPECT_TRUE(empty->onKey({SDLK_LEFT, 0, false}));
  empty->setValueText("3");
  EXPECT_EQ(empty->active, 0);
}

// Deleting a page does not adjust active: it stays 2 while only pages 0 and 1 remain. Code that
// uses active as an index therefore has to check it against the page count first.
TEST_F(TabTest, ActivePastTheLastPageAfterADelete) {
  tab->setValueText("3");
  api::deleteControl(tab->children[2]->id);
  ASSERT_EQ(tab->pageCount(), 2);
  EXPECT_EQ(tab->active, 2);
  // Layout, drawing, hit testing and keys all cope with the missing page.
  {
    GuiLock hold;
    layoutControl(*win->root, {0, 0, 400, 300}, drawing(), win->theme);
    tab->draw(drawing(), win->theme);
    tab->focused = true;
    tab->draw(drawing(), win->theme);
  }
  EXPECT_TRUE(tab->onKey({SDLK_LEFT, 0, false}));
  EXPECT_EQ(tab->active, 1);
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(2, "Deux")}));
}

TEST_F(ContainersTest, SplitterBarAndPanes) {
  auto sp = put(newSplitter(1, 0.5), {0, 0, 206, 100});
  auto a = addChild(std::static_pointer_cast<Supercontrol>(sp), sized(10, 10));
  auto hidden = addChild(std::static_pointer_cast<Supercontrol>(sp), sized(10, 10));
  hidden->visible = false;
  auto b = addChild(std::static_pointer_cast<Supercontrol>(sp), sized(10, 10));
  auto c = addChild(std::static_pointer_cast<Supercontrol>(sp), sized(10, 10));
  GuiLock hold;
  layoutControl(*sp, sp->rect, drawing(), win->theme);
  // The bar takes 6 of the 206 px, which leaves 200 to share: position 0.5 puts the bar at 100 and
  // the second pane at 106. A hidden child does not use up a pane, and a third visible one gets an
  // empty rectangle.
  EXPECT_EQ(sp->bar(), (Rect{100, 0, 6, 100}));
  EXPECT_EQ(a->rect, (Rect{0, 0, 100, 100}));
  EXPECT_EQ(b->rect, (Rect{106, 0, 100, 100}));  // the first two visible ones
  EXPECT_EQ(c->rect, Rect{});
  // Stored unclamped: the bar lies past the edge, the far pane gets nothing.
  sp->position = 2;
  layoutControl(*sp, sp->rect, drawing(), win->theme);
  EXPECT_EQ(b->rect.w, 0);
  EXPECT_GE(a->rect.w, 0);
  sp->position = -1;
  layoutControl(*sp, sp->rect, drawing(), win->theme);
  EXPECT_EQ(a->rect.w, 0);
  sp->draw(drawing(), win->theme);
  // Unlike a direct write to position, setValueNum limits the value, here from 2 to 1. Text that
  // is no number leaves the position as it was.
  sp->setValueNum(2);
  EXPECT_EQ(sp->valueText(), "1");
  sp->setValueText(" 0.25 ");
  EXPECT_EQ(sp->valueNum(), 0.25);
  sp->setValueText("moitié");
  EXPECT_EQ(sp->valueNum(), 0.25);

  auto stacked = put(newSplitter(0, 0.5), {0, 0, 100, 106});
  EXPECT_EQ(stacked->bar(), (Rect{0, 50, 100, 6}));
  addChild(std::static_pointer_cast<Supercontrol>(stacked), sized(100, 50));
  addChild(std::static_pointer_cast<Supercontrol>(stacked), sized(100, 50));
  EXPECT_EQ(stacked->preferredSize(drawing(), win->theme), (Size{200, 50}));
  EXPECT_EQ(stacked->mouseCursor(50, 52), SDL_SYSTEM_CURSOR_NS_RESIZE);
  EXPECT_EQ(sp->mouseCursor(0, 0), SDL_SYSTEM_CURSOR_DEFAULT);
}

TEST_F(ContainersTest, SplitterDragReportsOnceWhenItEnds) {
  auto sp = put(newSplitter(1, 0.5), {0, 0, 206, 100});
  sp->onMouse(down(50, 50));  // off the bar: no drag
  sp->onMouse(moveTo(150, 50));
  EXPECT_EQ(sp->position, 0.5);
  // The pointer is divided by 206 - 6 = 200, and where the bar was grabbed does not count: pressed
  // at 103 and moved to 150, it gives 150 / 200 = 0.75. A drag stays within 0.05 and 0.95,
  // although setValueNum lets 1 through.
  sp->onMouse(down(103, 50));
  // During a drag the resize cursor stays even when the pointer is off the bar.
  EXPECT_EQ(sp->mouseCursor(0, 0), SDL_SYSTEM_CURSOR_EW_RESIZE);
  sp->onMouse(moveTo(150, 50));
  EXPECT_DOUBLE_EQ(sp->position, 0.75);
  sp->onMouse(moveTo(-500, 50));
  EXPECT_DOUBLE_EQ(sp->position, 0.05);
  sp->onMouse(moveTo(5000, 50));
  EXPECT_DOUBLE_EQ(sp->position, 0.95);
  EXPECT_TRUE(takeEmitted().empty());
  // The first release ends the drag and reports the final position; the second finds no drag and
  // adds nothing.
  sp->onMouse(up(5000, 50));
  sp->onMouse(up(5000, 50));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(0, "0.95")}));
  // 5 px wide, not above its bar: the pointer offset is divided by 1.
  auto thin = put(newSplitter(1, 0.5), {0, 0, 5, 100});
  // Dividing by 5 - 6 = -1 would turn the 0.5 below into -0.5, which the drag limit would raise to
  // 0.05.
  thin->dragging = true;
  thin->onMouse(moveTo(0.5, 50));
  EXPECT_DOUBLE_EQ(thin->position, 0.5);
}

// The sizes fit a margin of 4 on each side and 4 between children: 4 + 100 + 4 + 100 + 4 = 212
// wide and 4 + 34 + 4 = 42 high.
TEST_F(ContainersTest, ToolbarMarginAndSpacing) {
  auto tb = put(newToolbar(), {0, 0, 300, 42});
  addChild(std::static_pointer_cast<Supercontrol>(tb), sized(100, 34));
  addChild(std::static_pointer_cast<Supercontrol>(tb), sized(100, 34));
  EXPECT_EQ(tb->preferredSize(drawing(), win->theme), (Size{212, 42}));
  EXPECT_EQ(tb->typeName(), "Toolbar");
}

}  // namespace
}  // namespace kbgui
