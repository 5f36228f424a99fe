// TreeMap: the order of the entries, the halving layout, hover, selection
// and the order cache.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "gui/controls/tree_map.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/drawn_texts.h"

namespace kbgui::testctl {
namespace {

class TreeMapTest : public ControlsFixture {};

// Names the items "i0", "i1" and so on by position, so an entry's item index can be read straight
// back as a place in the values list.
std::vector<TreeMapItem> itemsOf(const std::vector<double>& values) {
  std::vector<TreeMapItem> items;
  for (std::size_t i = 0; i < values.size(); ++i) items.push_back({"i" + std::to_string(i), values[i]});
  return items;
}

// Reduces the ordered entries to their item indexes, which is enough to tell equal values apart;
// the values alone would hide how ties are placed.
std::vector<std::int64_t> orderOf(const std::vector<double>& values) {
  std::vector<std::int64_t> out;
  for (const auto& e : orderTreeMapEntries(itemsOf(values))) out.push_back(e.item);
  return out;
}

// The exchange procedure itself, to compare the fast path with.
std::vector<std::int64_t> exchangeOrder(const std::vector<double>& values) {
  std::vector<TreeMapEntry> e;
  // The test is "> 0" rather than "not <= 0" in effect for NaN too: a comparison with NaN is
  // false, so NaN is left out along with zero and negatives.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] > 0) e.push_back({static_cast<std::int64_t>(i), values[i]});
  // Swaps as soon as a larger value is met instead of looking for the maximum first, so ties are
  // not kept in input order. For 1, 1, 2 the only swap is between places 0 and 2, which sends item
  // 0 behind item 1 and gives 2, 1, 0.
  for (std::size_t i = 0; i < e.size(); ++i)
    for (std::size_t j = i + 1; j < e.size(); ++j)
      if (e[j].value > e[i].value) std::swap(e[i], e[j]);
  std::vector<std::int64_t> out;
  for (const auto& x : e) out.push_back(x.item);
  return out;
}

TEST(TreeMapOrder, Table) {
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(orderOf({1, 1, 2}), (V{2, 1, 0}));
  EXPECT_EQ(orderOf({2, 0, -1, kNaN, 5}), (V{4, 0}));
  EXPECT_EQ(orderOf({1, 3}), (V{1, 0}));
  // The fixed seed gives the same 200 lists on each run, so a round number printed by a failure
  // can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<double> values(1 + rng() % 30);
    // Gives -1 to 4. The cast comes before the subtraction because rng() is unsigned, and 0 - 1
    // would wrap to a huge number.
    for (double& v : values) v = static_cast<double>(rng() % 6) - 1;  // many ties, some <= 0
    ASSERT_EQ(orderOf(values), exchangeOrder(values)) << round;
  }
}

TEST(TreeMapLayout, SplitTable) {
  struct Case {
    const char* what;
    std::vector<double> values;
    Rect r;
    std::vector<Rect> tiles;
  };
  // In "4 3 2 1" the total is 10, so 4 takes 40 of the 100 width. The 60 x 100 left is cut along
  // its longer side, where 3 of 6 gives a height of 50, and the 60 x 50 below is cut in width as
  // 40 and 20. The last case shows that a square is cut across its width first.
  const Case cases[] = {
      {"one", {5}, {0, 0, 100, 50}, {{0, 0, 100, 50}}},
      {"6 and 4", {6, 4}, {0, 0, 100, 50}, {{0, 0, 60, 50}, {60, 0, 40, 50}}},
      {"4 3 2 1",
       {4, 3, 2, 1},
       {0, 0, 100, 100},
       {{0, 0, 40, 100}, {40, 0, 60, 50}, {40, 50, 40, 50}, {80, 50, 20, 50}}},
      {"four equal on a square",
       {1, 1, 1, 1},
       {0, 0, 100, 100},
       {{0, 0, 50, 50}, {0, 50, 50, 50}, {50, 0, 50, 50}, {50, 50, 50, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TreeMapEntry> e;
    for (std::size_t i = 0; i < c.values.size(); ++i) e.push_back({static_cast<std::int64_t>(i), c.values[i]});
    std::vector<TreeMapTile> out;
    // The entries go in as listed, without orderTreeMapEntries, so the tiles are expected in that
    // same order.
    splitLayout(e, c.r, out);
    ASSERT_EQ(out.size(), c.tiles.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i].rect.x, c.tiles[i].x, 1e-9) << i;
      EXPECT_NEAR(out[i].rect.y, c.tiles[i].y, 1e-9) << i;
      EXPECT_NEAR(out[i].rect.w, c.tiles[i].w, 1e-9) << i;
      EXPECT_NEAR(out[i].rect.h, c.tiles[i].h, 1e-9) << i;
    }
  }
}

TEST_F(TreeMapTest, TilesHoverAndSelection) {
  auto tm = put(newTreeMap(), {0, 0, 400, 200});
  GuiLock hold;
  // With Z at 0, the total is 4 and B gets 3/4 of the 400 width, hence the edge at x = 300 used by
  // the presses below.
  tm->items = {{"A", 1}, {"B", 3}, {"Z", 0}};
  // No tiles before the first draw.
  tm->onMouse({MouseAction::Down, 10, 10, MouseButton::Left, 1, 0});
  EXPECT_TRUE(takeEmitted().empty());
  const auto texts = drawnTexts(sdl, *tm, drawing(), win->theme);
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "3", "A", "1"}));
  ASSERT_EQ(tm->tiles.size(), 2u);
  // A tile's item is an index into items, not a rank in the drawing order: the first tile holds B,
  // which is item 1.
  EXPECT_EQ(tm->tiles[0].item, 1);
  EXPECT_EQ(tm->tiles[0].rect, (Rect{0, 0, 300, 200}));
  EXPECT_EQ(tm->tiles[1].rect, (Rect{300, 0, 100, 200}));
  tm->onMouse({MouseAction::Move, 350, 10, MouseButton::None, 0, 0});
  EXPECT_EQ(tm->hoverItem, 0);
  tm->onMouse({MouseAction::Down, 350, 10, MouseButton::Right, 1, 0});
  EXPECT_TRUE(takeEmitted().empty());
  // The second press lands on the tile that is already selected and still emits. The event's index
  // counts from 1 while selected counts from 0, so B is 2 in one and 1 in the other.
  for (int i = 0; i < 2; ++i) tm->onMouse({MouseAction::Down, 10, 10, MouseButton::Left, 1, 0});
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 2, "B"}, {EventKind::Selection, 2, "B"}}));
  EXPECT_EQ(tm->selected, 1);
  // The hover is dropped by a draw while the pointer is away.
  tm->hovered = false;
  drawnTexts(sdl, *tm, drawing(), win->theme);
  EXPECT_EQ(tm->hoverItem, -1);
  // All values 0: nothing at all is drawn.
  tm->items = {{"x", 0}, {"y", kNaN}};
  drawnTexts(sdl, *tm, drawing(), win->theme);
  EXPECT_TRUE(tm->tiles.empty());
  EXPECT_EQ(sdl.count("SDL_RenderFillRect"), 0u);
}

TEST_F(TreeMapTest, OrderFollowsChangesOfItems) {
  auto tm = put(newTreeMap(), {0, 0, 400, 200});
  GuiLock hold;
  tm->items = itemsOf({1, 2});
  EXPECT_EQ(tm->orderedEntries().front().item, 1);
  // The number of items stays the same here, so a cache that compared only sizes would still
  // answer with item 1.
  tm->items[0].value = 5;  // changed in place
  EXPECT_EQ(tm->orderedEntries().front().item, 0);
  tm->items.push_back({"c", 9});
  EXPECT_EQ(tm->orderedEntries().front().item, 2);
  EXPECT_EQ(tm->orderedEntries().size(), 3u);
}

TEST_F(TreeMapTest, ValuesThatAreNotFiniteNeverCrash) {
  auto tm = put(newTreeMap(), {0, 0, 400, 200});
  GuiLock hold;
  const double inf = std::numeric_limits<double>::infinity();
  // The two 1e308 overflow to infinity when added, and dividing infinity by infinity gives NaN, so
  // the layout meets both; 5e-324 is the smallest positive double.
  tm->items = itemsOf({inf, inf, 1, 1e308, 1e308, 5e-324});
  drawnTexts(sdl, *tm, drawing(), win->theme);
  for (double x : {0.0, 100.0, 399.0}) tm->onMouse({MouseAction::Down, x, 100, MouseButton::Left, 1, 0});
  // Which tile a press hits is left open with such sizes, so the events are thrown away instead of
  // compared.
  takeEmitted();
}

}  // namespace
}  // namespace kbgui::testctl
