// The popup list: placement, keys, mouse and wheel, and the choice reaching
// the opener after the popup has closed.
#include <gtest/gtest.h>

#include "gui/controls/popup_list.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui::testctl {
namespace {

// An opener that records its choices and whether its window still showed
// the popup when it heard of them.
class Opener : public Control {
 public:
  Opener() : Control("") {}
  std::vector<std::pair<int, std::string>> choices;
  bool popupOpenAtChoice = false;
  void onPopupChoice(int index, const std::string& text) override {
    // Sampled inside the callback, since by the time the test looks the popup is gone either way.
    // Only a reading taken here tells close-then-notify from notify-then-close. The window test
    // covers an opener that belongs to none.
    popupOpenAtChoice = window && window->popup != nullptr;
    choices.push_back({index, text});
  }
};

class PopupListTest : public ControlsFixture {
 protected:
  std::shared_ptr<Opener> owner;
  void SetUp() override {
    ControlsFixture::SetUp();
    owner = put(std::make_shared<Opener>(), {10, 10, 100, 34});
  }
  // Null when no popup is open or it is of another type. The pointer owns nothing, so it must not
  // be used once the popup has closed.
  PopupList* popup() { return dynamic_cast<PopupList*>(win->popup.get()); }
};

std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("item " + std::to_string(i));
  return v;
}

// Heights are 30 a row plus 8, so two rows give 68 and the 12-row limit gives 368. Widths are the
// larger of minWidth and text + 36: 30 bytes x 8 + 36 = 276.
TEST_F(PopupListTest, Placement) {
  // Window 400 x 300; Linux theme: row 30, control height 34. The fake font
  // measures 8 px a byte.
  struct Case {
    const char* what;
    std::vector<std::string> items;
    int selected;
    double x, y, minWidth;
    Rect expected;
    int top;
  };
  // Three rows at y 250 would end at 348, past 300, so the list moves to 250 - 98 - 34 - 4 = 114,
  // clear of the opener and a 4 px gap. Eight rows at 200 would land at -86 and are held at 0.
  // With entry 15 selected, the top row is 15 - 12 + 1 = 4.
  const Case cases[] = {
      {"below, min width wins", {"a", "b"}, -1, 10, 46, 180, {10, 46, 180, 68}, 0},
      {"text + 36 wider than min", {std::string(30, 'w')}, -1, 10, 46, 100, {10, 46, 276, 38}, 0},
      {"at most 12 rows shown", numbered(20), -1, 0, 0, 100, {0, 0, 100, 368}, 0},
      {"does not fit: above the opener", numbered(3), -1, 10, 250, 100, {10, 250 - 98 - 34 - 4, 100, 98}, 0},
      {"above, never below 0", numbered(8), -1, 10, 200, 100, {10, 0, 100, 248}, 0},
      {"right edge: moved left", {"a"}, -1, 350, 10, 100, {300, 10, 100, 38}, 0},
      {"selected past the shown rows is the bottom row", numbered(20), 15, 0, 0, 100, {0, 0, 100, 368}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiLock hold;
    // The popup of the previous case is still open here, so each call must also replace it.
    openPopupList(owner, c.items, c.selected, c.x, c.y, c.minWidth);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->rect, c.expected);
    EXPECT_EQ(popup()->top, c.top);
    EXPECT_EQ(popup()->highlighted, c.selected);
  }
}

TEST_F(PopupListTest, NothingOpensWithoutItemsOrWindow) {
  GuiLock hold;
  openPopupList(owner, {}, -1, 0, 0, 100);
  EXPECT_EQ(win->popup, nullptr);
  // Never put into the window, unlike owner, so there is nowhere to show its list.
  auto loose = std::make_shared<Opener>();
  openPopupList(loose, {"a"}, -1, 0, 0, 100);
  EXPECT_EQ(win->popup, nullptr);
}

TEST_F(PopupListTest, WithoutDrawingEntriesMeasure16PxPerByte) {
  GuiLock hold;
  win->drawing.reset();
  openPopupList(owner, {"abcdefghij"}, -1, 0, 0, 100);
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(popup()->rect.w, 160 + 36);
}

TEST_F(PopupListTest, ArrowKeysSkipSeparatorsAndWrap) {
  struct Case {
    const char* what;
    std::vector<std::string> items;
    int start;
    std::vector<SDL_Keycode> keys;
    int highlighted;
  };
  // Up from none fits a step from -1 to -2, wrapped by the count: 1 of three entries, 0 of one.
  // The stale 42 tells a reset from plain wrapping, as 43 modulo 3 would give 1 instead of 0.
  const Case cases[] = {
      {"Down from none: first", {"a", "b", "c"}, -1, {SDLK_DOWN}, 0},
      {"Up from none: count - 2", {"a", "b", "c"}, -1, {SDLK_UP}, 1},
      {"Up from none, one entry", {"a"}, -1, {SDLK_UP}, 0},
      {"Down wraps", {"a", "b", "c"}, 2, {SDLK_DOWN}, 0},
      {"Up wraps", {"a", "b", "c"}, 0, {SDLK_UP}, 2},
      {"separator skipped", {"a", "-", "c"}, 0, {SDLK_DOWN}, 2},
      {"only separators: last tried stays", {"-", "-"}, -1, {SDLK_DOWN}, 1},
      {"stale highlight counts as none", {"a", "b", "c"}, 42, {SDLK_DOWN}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiLock hold;
    openPopupList(owner, c.items, c.start, 0, 0, 100);
    for (SDL_Keycode k : c.keys) EXPECT_TRUE(popup()->onKey(key(k)));
    EXPECT_EQ(popup()->highlighted, c.highlighted);
  }
}

TEST_F(PopupListTest, KeysScrollTheHighlightIntoView) {
  GuiLock hold;
  openPopupList(owner, numbered(20), -1, 0, 0, 100);
  PopupList* p = popup();
  // Entry 18 becomes the bottom of the 12 shown rows, 7 to 18, so the list scrolls no further than
  // it must.
  EXPECT_TRUE(p->onKey(key(SDLK_UP)));  // from none: entry 18
  EXPECT_EQ(p->highlighted, 18);
  EXPECT_EQ(p->top, 18 - 12 + 1);
  for (int i = 0; i < 2; ++i) p->onKey(key(SDLK_DOWN));  // 19, then wraps to 0
  EXPECT_EQ(p->highlighted, 0);
  EXPECT_EQ(p->top, 0);
}

TEST_F(PopupListTest, ChoosingClosesFirstThenTellsTheOwner) {
  GuiLock hold;
  openPopupList(owner, {"a", "-", "c"}, 2, 0, 0, 100);
  // A weak pointer, because a shared one would itself keep the popup alive and defeat the expiry
  // check below.
  std::weak_ptr<Control> weak = win->popup;
  EXPECT_TRUE(popup()->onKey(key(SDLK_RETURN)));
  EXPECT_EQ(win->popup, nullptr);
  EXPECT_FALSE(owner->popupOpenAtChoice);
  ASSERT_EQ(owner->choices.size(), 1u);
  EXPECT_EQ(owner->choices[0], std::make_pair(2, std::string("c")));
  EXPECT_TRUE(weak.expired());  // nobody holds it once the choice is made

  // Return with no highlight, or on a separator, is taken and chooses nothing.
  for (int start : {-1, 1}) {
    openPopupList(owner, {"a", "-", "c"}, start, 0, 0, 100);
    EXPECT_TRUE(popup()->onKey(key(SDLK_SPACE)));
    EXPECT_NE(win->popup, nullptr);
  }
  // A key the list has no use for is reported as not taken, unlike a choosing key that finds
  // nothing to choose.
  EXPECT_FALSE(popup()->onKey(key(SDLK_LEFT)));
  EXPECT_EQ(owner->choices.size(), 1u);
}

TEST_F(PopupListTest, MouseAndWheel) {
  GuiLock hold;
  openPopupList(owner, numbered(20), -1, 0, 0, 100);  // rect (0, 0, 100, 368)
  PopupList* p = popup();
  // Rows start 4 px down: (65 - 4) / 30 = 2.03, so row 2. At y 3 the quotient is -0.03, which
  // truncation would turn into row 0.
  p->onMouse(moveTo(50, 4 + 30 * 2 + 1));
  EXPECT_EQ(p->highlighted, 2);
  p->onMouse(moveTo(50, 3));  // above the first row: floor gives -1
  EXPECT_EQ(p->highlighted, -1);
  EXPECT_EQ(p->indexAt(4 + 30 * 11.99), 11);
  EXPECT_TRUE(p->onWheel(0, -1));  // 3 rows down
  EXPECT_EQ(p->top, 3);
  // Ten notches ask for 30 rows, 3 + 30 = 33, and the last full page stops them at 8.
  EXPECT_TRUE(p->onWheel(0, -10));
  EXPECT_EQ(p->top, 8);             // 20 - 12
  EXPECT_TRUE(p->onWheel(0, 0.2));  // trunc(0.6) = 0
  EXPECT_EQ(p->top, 8);
  p->onMouse(press(50, 4 + 1));
  EXPECT_NE(win->popup, nullptr);                        // a press chooses nothing
  // The pointer is on the first shown row, so the choice is top + 0 = 8, not 0. Choosing closes
  // the popup, so p must not be used after this.
  p->onMouse(releaseAt(50, 4 + 1, MouseButton::Right));  // any button
  ASSERT_EQ(owner->choices.size(), 1u);
  EXPECT_EQ(owner->choices[0].first, 8);
}

}  // namespace
}  // namespace kbgui::testctl
