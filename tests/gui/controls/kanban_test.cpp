// Kanban: geometry, moveCard, presses, drags and drops with their events,
// and indexes left stale by the program.
#include <gtest/gtest.h>

#include "gui/controls/kanban.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/drawn_texts.h"

namespace kbgui::testctl {
namespace {

// Builds one known board for each test and turns list and card numbers into points on it, so the
// cases can name places instead of pixels. The constants repeat the control's own arithmetic for
// that one rectangle: another size in board() needs them all redone.
class KanbanTest : public ControlsFixture {
 protected:
  // Three lists on 600 x 400 at (0, 0): columns 189.3 wide every 197.3 from x 8;
  // cards 62 high every 68 pixels from y 8 + 38 = 46.
  std::shared_ptr<Kanban> board() {
    auto b = put(newKanban(), {0, 0, 600, 400});
    // Held only until the return; each test takes its own GuiLock after calling board().
    GuiLock hold;
    b->lists = {{"A faire", {"a1", "a2", "a3"}}, {"En cours", {"b1"}}, {"Fini", {}}};
    return b;
  }
  // The middle of card j: card 1 spans 114 to 176 with its middle at 145, so 20 pixels more or
  // less stays on the card but changes the half, which the drop cases rely on.
  static double cardY(int j) { return 46 + j * 68 + 31; }
  // A point 90 pixels inside column i, well within its cards: x is 98, 295.3 and 492.7.
  static double colX(int i) { return 8 + i * (568.0 / 3 + 8) + 90; }
  // The middle of the space between the first two columns: column 0 ends at 197.3 and column 1
  // starts at 205.3, so 201.3 is on neither.
  static constexpr double kGapX = 8 + 568.0 / 3 + 4;
  static MouseInput at(MouseAction a, double x, double y, MouseButton b = MouseButton::Left) {
    return {a, x, y, b, 1, 0};
  }
  // Gives a copy; i is not checked and must be a list of the board.
  std::vector<std::string> cards(const Kanban& b, int i) { return b.lists[i].cards; }
};

TEST_F(KanbanTest, Geometry) {
  auto b = board();
  GuiLock hold;
  const KanbanGeometry g = kanbanGeometry(*b, win->theme);
  // Four spaces of 8, two outside and two between, leave 568 pixels for the three columns.
  EXPECT_DOUBLE_EQ(g.columnWidth, (600.0 - 32) / 3);
  EXPECT_DOUBLE_EQ(g.cardHeight, 62);
  EXPECT_DOUBLE_EQ(g.headerHeight, 38);
  const Rect c1 = columnRect(*b, win->theme, 1);
  EXPECT_DOUBLE_EQ(c1.x, 8 + g.columnWidth + 8);
  EXPECT_EQ(cardRect(*b, win->theme, 0, 0).y - columnRect(*b, win->theme, 0).y, 38);
  using P = std::pair<std::int64_t, std::int64_t>;
  // A hit gives (list, card) counted from zero, a miss (-1, -1).
  EXPECT_EQ(cardAt(*b, win->theme, colX(0), cardY(2)), (P{0, 2}));
  EXPECT_EQ(cardAt(*b, win->theme, colX(1), cardY(0)), (P{1, 0}));
  EXPECT_EQ(cardAt(*b, win->theme, colX(1), cardY(1)), (P{-1, -1}));     // below the last card
  // y 110 lies under card 0, which ends at 108, and above card 1, which starts at 114.
  EXPECT_EQ(cardAt(*b, win->theme, colX(0), 46 + 62 + 2), (P{-1, -1}));  // between cards
  EXPECT_EQ(cardAt(*b, win->theme, 8 + 3, cardY(0)), (P{-1, -1}));       // column margin
  EXPECT_EQ(columnAt(*b, win->theme, kGapX, 100), -1);                   // gap
  EXPECT_EQ(columnAt(*b, win->theme, colX(2), 100), 2);
  Drawing& d = drawing();
  // 180 pixels for each of the three lists; a board without lists still asks for the width of one.
  EXPECT_EQ(b->preferredSize(d, win->theme), (Size{540, 300}));
  EXPECT_EQ(newKanban()->preferredSize(d, win->theme), (Size{180, 300}));
}

// a and b are the source list and card, t and p the target list and place. A done move selects the
// card where it landed; a refused one leaves the lists and the selection (-1, -1 on a new board)
// as they were.
TEST_F(KanbanTest, MoveCard) {
  struct Case {
    const char* what;
    std::int64_t a, b, t, p;
    bool moved;
    std::vector<std::string> list0, list1;
    std::int64_t selList, selCard;
  };
  // The card is taken out before place p is counted: a1 moved to 2 in its own list goes after a2
  // and a3, where counting it still in would put it before a3. A place of -1 or past the end means
  // the end.
  const Case cases[] = {
      {"to the end of another list", 0, 0, 1, -1, true, {"a2", "a3"}, {"b1", "a1"}, 1, 1},
      {"past the end", 0, 2, 1, 99, true, {"a1", "a2"}, {"b1", "a3"}, 1, 1},
      {"to the top", 0, 1, 1, 0, true, {"a1", "a3"}, {"a2", "b1"}, 1, 0},
      {"within its list", 0, 0, 0, 2, true, {"a2", "a3", "a1"}, {"b1"}, 0, 2},
      {"bad source list", 5, 0, 1, 0, false, {"a1", "a2", "a3"}, {"b1"}, -1, -1},
      {"bad card", 1, 1, 0, 0, false, {"a1", "a2", "a3"}, {"b1"}, -1, -1},
      {"bad target", 0, 0, -1, 0, false, {"a1", "a2", "a3"}, {"b1"}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = board();
    GuiLock hold;
    EXPECT_EQ(moveCard(*b, c.a, c.b, c.t, c.p), c.moved);
    EXPECT_EQ(cards(*b, 0), c.list0);
    EXPECT_EQ(cards(*b, 1), c.list1);
    EXPECT_EQ(b->selectedList, c.selList);
    EXPECT_EQ(b->selectedCard, c.selCard);
  }
}

// Selection carries the card counted from one, Change the target list counted from one: a1 dropped
// on the third list gives 3. A Change comes even when the card lands back on its own place, but
// not when no column is under the pointer.
TEST_F(KanbanTest, PressDragAndDrop) {
  using E = std::vector<Emitted>;
  struct Case {
    const char* what;
    int fromCard;
    MouseButton button;
    bool move;
    double dropX, dropY;
    std::vector<std::string> list0, list2;
    E events;
  };
  // For the lower half of a2, y 165 is below its middle at 145, which gives place 2; a1 leaves
  // from above it, so the final place is 1.
  const Case cases[] = {
      {"press and release without moving",
       0,
       MouseButton::Left,
       false,
       colX(2),
       100,
       {"a1", "a2", "a3"},
       {},
       E{{EventKind::Selection, 1, "a1"}}},
      {"drag onto the empty list",
       0,
       MouseButton::Left,
       true,
       colX(2),
       300,
       {"a2", "a3"},
       {"a1"},
       E{{EventKind::Selection, 1, "a1"}, {EventKind::Change, 3, "a1"}}},
      {"upper half of its own place",
       1,
       MouseButton::Left,
       true,
       colX(0),
       cardY(1) - 20,
       {"a1", "a2", "a3"},
       {},
       E{{EventKind::Selection, 2, "a2"}, {EventKind::Change, 1, "a2"}}},
      // Lower in its own list the place is corrected for the card taken
      // out: dropped on the lower half of a2 it goes after a2.
      {"lower half of the card below",
       0,
       MouseButton::Left,
       true,
       colX(0),
       cardY(1) + 20,
       {"a2", "a1", "a3"},
       {},
       E{{EventKind::Selection, 1, "a1"}, {EventKind::Change, 1, "a1"}}},
      {"onto the header of its list",
       2,
       MouseButton::Left,
       true,
       colX(0),
       20,
       {"a3", "a1", "a2"},
       {},
       E{{EventKind::Selection, 3, "a3"}, {EventKind::Change, 1, "a3"}}},
      {"over the gap",
       0,
       MouseButton::Left,
       true,
       kGapX,
       100,
       {"a1", "a2", "a3"},
       {},
       E{{EventKind::Selection, 1, "a1"}}},
      {"outside the board",
       0,
       MouseButton::Left,
       true,
       700,
       100,
       {"a1", "a2", "a3"},
       {},
       E{{EventKind::Selection, 1, "a1"}}},
      {"right button selects, drags nothing",
       0,
       MouseButton::Right,
       true,
       colX(2),
       100,
       {"a1", "a2", "a3"},
       {},
       E{{EventKind::Selection, 1, "a1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = board();
    GuiLock hold;
    b->onMouse(at(MouseAction::Down, colX(0), cardY(c.fromCard), c.button));
    EXPECT_EQ(b->pressed, c.button == MouseButton::Left);
    // The drag begins with this move, not with the press: without it the release over the third
    // list moves nothing.
    if (c.move) b->onMouse(at(MouseAction::Move, c.dropX, c.dropY, MouseButton::None));
    b->onMouse(at(MouseAction::Up, c.dropX, c.dropY, c.button));
    // Both flags must fall however the drag ends, a refused drop included.
    EXPECT_FALSE(b->pressed);
    EXPECT_FALSE(b->dragging);
    EXPECT_EQ(cards(*b, 0), c.list0);
    EXPECT_EQ(cards(*b, 2), c.list2);
    EXPECT_EQ(takeEmitted(), c.events);
  }
}

TEST_F(KanbanTest, DrawShowsTwoLinesAndTheGhostTheFirst) {
  auto b = board();
  GuiLock hold;
  b->lists[1].cards = {"un\ndeux\ntrois"};
  auto texts = drawnTexts(sdl, *b, drawing(), win->theme);
  EXPECT_TRUE(contains(texts, "A faire  (3)"));
  EXPECT_TRUE(contains(texts, "un"));
  EXPECT_TRUE(contains(texts, "deux"));
  EXPECT_FALSE(contains(texts, "trois"));
  b->onMouse(at(MouseAction::Down, colX(1), cardY(0)));
  b->onMouse(at(MouseAction::Move, 300, 300, MouseButton::None));
  // The events go straight to the board here, so the window's last pointer position is set by hand
  // to the same point.
  win->lastX = 300;
  win->lastY = 300;
  texts = drawnTexts(sdl, *b, drawing(), win->theme);
  EXPECT_TRUE(contains(texts, "un"));     // the ghost
  EXPECT_FALSE(contains(texts, "deux"));  // the card itself is not drawn
  takeEmitted();
}

TEST_F(KanbanTest, StaleIndexesAreChecked) {
  auto b = board();
  GuiLock hold;
  b->selectedList = 7;
  b->selectedCard = 99;
  // Set by hand, as a real press would pick a card that exists. List 0 exists but card 42 does
  // not, and the release is over a valid column, so the stale card alone has to stop the move.
  b->pressed = b->dragging = true;
  b->dragList = 0;
  b->dragCard = 42;
  drawnTexts(sdl, *b, drawing(), win->theme);
  b->onMouse(at(MouseAction::Up, colX(1), 100));
  EXPECT_EQ(cards(*b, 0), (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_TRUE(takeEmitted().empty());
  b->lists.clear();
  b->dragList = b->dragCard = 0;
  // Set again because the release above ended the drag. Indexes of 0 are now stale too, as no list
  // is left.
  b->pressed = b->dragging = true;
  drawnTexts(sdl, *b, drawing(), win->theme);
  b->onMouse(at(MouseAction::Up, 50, 100));
  EXPECT_TRUE(takeEmitted().empty());
}

}  // namespace
}  // namespace kbgui::testctl
