// Menu bar: paths to menus and items, title rectangles, opening, hover and
// the Selection text "title<TAB>item".
#include <gtest/gtest.h>

#include "gui/controls/menu_bar.h"
#include "gui/controls/popup_list.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui::testctl {
namespace {

class MenuBarTest : public ControlsFixture {};

TEST_F(MenuBarTest, PathsMakeMenusAndOneItemPerPath) {
  auto m = newMenuBar();
  m->addMenuPath("File\tRecent\tnotes.txt");
  m->addMenuPath("File\tOpen");
  m->addMenuPath("File\tOpen");
  m->addMenuPath("File");
  m->addMenuPath("file");
  m->addMenuPath("");
  m->addMenuPath("Edit\t\tx");
  ASSERT_EQ(m->menus.size(), 4u);
  EXPECT_EQ(m->menus[0].items, (std::vector<std::string>{"Recent notes.txt", "Open", "Open"}));
  EXPECT_EQ(m->menus[1].title, "file");
  EXPECT_EQ(m->menus[2].title, "");
  EXPECT_EQ(m->menus[3].items, (std::vector<std::string>{" x"}));
  EXPECT_EQ(m->dock, DockSide::DockTop);
  EXPECT_FALSE(m->focusable);
}

TEST_F(MenuBarTest, OpenChooseAndHover) {
  auto m = put(newMenuBar(), {0, 0, 400, 36});
  GuiLock hold;
  m->addMenuPath("");                 // 20 px wide
  m->addMenuPath("Fichier\tOuvrir");  // 7 * 8 + 20 = 76
  m->addMenuPath("Edition\tCopier");
  m->addMenuPath("Edition\t-");
  m->addMenuPath("Edition\tColler");
  const auto rects = m->menuRects(drawing());
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], (Rect{4, 2, 20, 32}));
  EXPECT_EQ(rects[1], (Rect{24, 2, 76, 32}));
  EXPECT_EQ(rects[2].x, 100);

  m->onMouse(press(110, 10, 0, MouseButton::Right));
  EXPECT_EQ(win->popup, nullptr);
  m->onMouse(moveTo(110, 10));
  EXPECT_EQ(m->hoverIndex, 2);
  m->onMouse(moveTo(390, 10));
  EXPECT_EQ(m->hoverIndex, -1);
  m->onMouse(press(110, 10));
  PopupList* p = openPopupOf(*m);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->rect, (Rect{100, 36, 180, 98}));
  EXPECT_TRUE(p->onKey(key(SDLK_UP)));  // from none: count - 2, a separator, so 0
  EXPECT_EQ(p->highlighted, 0);
  EXPECT_TRUE(p->onKey(key(SDLK_DOWN)));  // over the separator
  EXPECT_TRUE(p->onKey(key(SDLK_RETURN)));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 3, "Edition\tColler"}}));
  EXPECT_EQ(m->openIndex, 2);  // kept after closing

  // A menu without items opens nothing; a choice with a stale index is dropped.
  m->onMouse(press(10, 10));
  EXPECT_EQ(win->popup, nullptr);
  EXPECT_EQ(m->openIndex, 0);
  m->openIndex = 9;
  m->onPopupChoice(0, "x");
  EXPECT_TRUE(takeEmitted().empty());
}

}  // namespace
}  // namespace kbgui::testctl
