// TreeView: paths, deletion and the selection, the key table, presses in
// and out of the triangle zone, the wheel, and trees deep enough to break
// any recursion.
#include <gtest/gtest.h>

#include "gui/controls/tree_view.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui::testctl {
namespace {

class TreeViewTest : public ControlsFixture {
 protected:
  // Docs > (Notes > Draft), Images; Zeta.
  std::shared_ptr<TreeView> sample(Rect r = {0, 0, 220, 244}) {
    auto t = put(newTreeView(), r);
    GuiLock hold;
    t->addPath("Docs\tNotes\tDraft");
    t->addPath("Docs\tImages");
    t->addPath("Zeta");
    return t;
  }
  std::vector<std::string> rows(const TreeView& t) {
    std::vector<std::string> out;
    for (const VisibleNode& v : t.visibleNodes()) out.push_back(std::to_string(v.depth) + v.node->text);
    return out;
  }
};

TEST_F(TreeViewTest, PathsAddFindAndSplit) {
  auto t = newTreeView();
  TreeNodeRef y = t->addPath("x\ty");
  EXPECT_EQ(t->addPath("x\ty"), y);
  t->addPath("x\tz");
  ASSERT_EQ(t->roots.size(), 1u);
  EXPECT_EQ(t->roots[0]->children.size(), 2u);
  EXPECT_EQ(t->roots[0]->children[1]->text, "z");
  EXPECT_FALSE(t->roots[0]->expanded);
  EXPECT_EQ(t->findPath("X\ty"), nullptr);  // case counts
  EXPECT_EQ(t->findPath("x\tq"), nullptr);
  TreeNodeRef empty = t->addPath("");
  EXPECT_EQ(t->findPath(""), empty);
  TreeNodeRef mid = t->addPath("a\t\tb");
  EXPECT_EQ(pathOf(*mid), "a\t\tb");
  EXPECT_EQ(mid->parent.lock()->text, "");
  EXPECT_EQ(splitTabs("\t"), (std::vector<std::string>{"", ""}));
}

TEST_F(TreeViewTest, DeleteRepairsTheSelection) {
  struct Case {
    const char* del;
    const char* selected;
    const char* after;
  };
  const Case cases[] = {
      {"Docs\tNotes", "Docs\tNotes\tDraft", "Docs"},
      {"Docs\tNotes", "Docs\tNotes", "Docs"},
      {"Docs", "Docs\tNotes\tDraft", ""},
      {"Docs\tImages", "Docs\tNotes", "Docs\tNotes"},
      {"nothing", "Zeta", "Zeta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.del);
    auto t = sample();
    GuiLock hold;
    t->setValueText(c.selected);
    t->deleteNode(t->findPath(c.del));
    EXPECT_EQ(t->valueText(), c.after);
  }
}

TEST_F(TreeViewTest, KeyTable) {
  // Rows when Docs is expanded: Docs, Notes, Images, Zeta.
  struct Case {
    const char* what;
    const char* selected;
    bool docsOpen;
    SDL_Keycode k;
    const char* after;
    std::vector<Emitted> events;
    bool taken;
  };
  const Case cases[] = {
      {"Down from none: second row",
       "",
       true,
       SDLK_DOWN,
       "Docs\tNotes",
       {{EventKind::Selection, 2, "Docs\tNotes"}},
       true},
      {"Up from none: first row", "", true, SDLK_UP, "Docs", {{EventKind::Selection, 1, "Docs"}}, true},
      {"Left from none on a collapsed root selects it",
       "",
       false,
       SDLK_LEFT,
       "Docs",
       {{EventKind::Selection, 1, "Docs"}},
       true},
      {"Left from none on an expanded root collapses it",
       "",
       true,
       SDLK_LEFT,
       "",
       {{EventKind::Collapse, 0, "Docs"}},
       true},
      {"Return toggles the first row", "", false, SDLK_RETURN, "", {{EventKind::Expand, 0, "Docs"}}, true},
      {"Right on a collapsed node expands", "Docs", false, SDLK_RIGHT, "Docs", {{EventKind::Expand, 0, "Docs"}}, true},
      {"Right on an expanded node moves down",
       "Docs",
       true,
       SDLK_RIGHT,
       "Docs\tNotes",
       {{EventKind::Selection, 2, "Docs\tNotes"}},
       true},
      {"Right on a leaf moves down",
       "Docs\tImages",
       true,
       SDLK_RIGHT,
       "Zeta",
       {{EventKind::Selection, 4, "Zeta"}},
       true},
      {"Left on a child goes to its parent",
       "Docs\tImages",
       true,
       SDLK_LEFT,
       "Docs",
       {{EventKind::Selection, 1, "Docs"}},
       true},
      {"Left on a root stays, no event", "Zeta", true, SDLK_LEFT, "Zeta", {}, true},
      {"Down on the last stays", "Zeta", true, SDLK_DOWN, "Zeta", {}, true},
      {"Space on a leaf: nothing, taken", "Zeta", true, SDLK_SPACE, "Zeta", {}, true},
      {"hidden selection starts from row 1",
       "Docs\tNotes\tDraft",
       true,
       SDLK_DOWN,
       "Docs\tNotes",
       {{EventKind::Selection, 2, "Docs\tNotes"}},
       true},
      {"Home is not bound", "Zeta", true, SDLK_HOME, "Zeta", {}, false},
      {"keypad Enter is not bound", "Zeta", true, SDLK_KP_ENTER, "Zeta", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = sample();
    GuiLock hold;
    t->findPath("Docs")->expanded = c.docsOpen;
    t->setValueText(c.selected);
    takeEmitted();
    EXPECT_EQ(t->onKey(key(c.k, kShift)), c.taken);  // modifiers are ignored
    if (std::string(c.after).empty() && std::string(c.selected).empty()) {
      EXPECT_EQ(t->selected, nullptr);
    } else {
      EXPECT_EQ(t->valueText(), c.after);
    }
    EXPECT_EQ(takeEmitted(), c.events);
  }
  auto empty = put(newTreeView(), {0, 0, 200, 200});
  GuiLock hold;
  EXPECT_FALSE(empty->onKey(key(SDLK_DOWN)));
  EXPECT_TRUE(empty->onWheel(0, -1));
  EXPECT_EQ(empty->topRow, 0);
}

TEST_F(TreeViewTest, PressesTriangleZoneAndDoubleClick) {
  auto t = sample();  // rows of 30 from y = 2; x0 = 8 + 18 * depth
  GuiLock hold;
  t->findPath("Docs")->expanded = true;
  t->setValueText("Docs\tNotes\tDraft");
  t->findPath("Docs\tNotes")->expanded = true;  // Docs, Notes, Draft, Images, Zeta
  takeEmitted();
  // In Notes's triangle zone (x0 = 26: 22..40): collapses, selection moves up
  // without a Selection event.
  t->onMouse(press(40, 2 + 30 + 5));
  EXPECT_EQ(t->valueText(), "Docs\tNotes");
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Collapse, 0, "Docs\tNotes"}}));
  // Just right of the zone: selects (already selected: nothing).
  t->onMouse(press(41, 2 + 30 + 5));
  EXPECT_TRUE(takeEmitted().empty());
  // A leaf in its zone is selected.
  t->onMouse(press(30, 2 + 60 + 5));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 3, "Docs\tImages"}}));
  // A double click on a row with children toggles it.
  t->onMouse(press(150, 2 + 5, 0, MouseButton::Right, 2));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Collapse, 0, "Docs"}}));
  // Below the rows, releases and motion: nothing.
  t->onMouse(press(150, 2 + 30 * 5));
  t->onMouse(releaseAt(150, 7));
  EXPECT_TRUE(takeEmitted().empty());
}

TEST_F(TreeViewTest, WheelAndScrolledSelectionIndex) {
  auto t = put(newTreeView(), {0, 0, 220, 94});  // 3 visible rows
  GuiLock hold;
  for (int i = 0; i < 10; ++i) t->addPath("n" + std::to_string(i));
  EXPECT_TRUE(t->onWheel(0, -1));
  EXPECT_EQ(t->topRow, 3);
  t->onWheel(0, 0.2);
  EXPECT_EQ(t->topRow, 3);
  t->onWheel(0, -9);
  EXPECT_EQ(t->topRow, 7);
  t->onMouse(press(100, 2 + 5));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 8, "n7"}}));
  t->onKey(key(SDLK_UP));
  EXPECT_EQ(t->topRow, 6);
}

// Fewer rows than the scroll needs: the next frame shows them from the top.
TEST_F(TreeViewTest, FewerRowsKeepNoRowsScrolledPastTheEnd) {
  auto t = put(newTreeView(), {0, 0, 220, 94});  // 3 visible rows
  GuiLock hold;
  for (int i = 0; i < 10; ++i) t->addPath("n" + std::to_string(i));
  t->onWheel(0, -9);
  EXPECT_EQ(t->topRow, 7);
  while (t->roots.size() > 2) t->deleteNode(t->roots.back());
  t->draw(drawing(), win->theme);
  EXPECT_EQ(t->topRow, 0);
}

TEST_F(TreeViewTest, HundredThousandLevels) {
  // Far deeper than any call stack allows for a recursive walk or teardown.
  std::string path;
  for (int i = 0; i < 100000; ++i) path += "n\t";
  path += "leaf";
  auto t = newTreeView();
  TreeNodeRef leaf = t->addPath(path);
  EXPECT_EQ(pathOf(*leaf), path);
  EXPECT_EQ(t->findPath(path), leaf);
  EXPECT_EQ(t->visibleNodes().size(), 1u);
  for (TreeNodeRef n = leaf->parent.lock(); n; n = n->parent.lock()) n->expanded = true;
  {
    const auto all = t->visibleNodes();
    EXPECT_EQ(all.size(), 100001u);
    EXPECT_EQ(all.back().depth, 100000);
  }
  t->setValueText(path);
  leaf.reset();
  // The removed branch dies with the statement: 99,999 levels torn down.
  t->deleteNode(t->findPath("n\tn"));
  EXPECT_EQ(t->valueText(), "n");
  t->addPath(path);
  t->roots.clear();
}

}  // namespace
}  // namespace kbgui::testctl
