// Gantt Chart: bounds, ticks (bounded for every stored value), rows drawn,
// scrolling, presses and keys with their Selection events.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "gui/controls/gantt.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/drawn_texts.h"

namespace kbgui::testctl {
namespace {

class GanttTest : public ControlsFixture {
 protected:
  std::shared_ptr<Gantt> chart(Rect r, int tasks) {
    auto g = put(newGantt(), r);
    GuiLock hold;
    for (int i = 0; i < tasks; ++i) g->tasks.push_back({"T" + std::to_string(i + 1), double(i), 2, 0.5});
    return g;
  }
  static MouseInput press(double x, double y) { return {MouseAction::Down, x, y, MouseButton::Left, 1, 0}; }
};

TEST(GanttMath, Bounds) {
  struct Case {
    std::vector<GanttTask> tasks;
    double lo, hi;
  };
  const Case cases[] = {
      {{}, 0, 10},
      {{{"A", 0, 3, 0}, {"B", 2.5, 4, 0}}, 0, 7},
      {{{"A", 1.5, 0, 0}}, 1, 2},
      {{{"A", -2.5, 1, 0}}, -3, -1},
      {{{"A", 5, -3, 0}}, 5, 6},
  };
  for (const Case& c : cases) {
    Gantt g;
    g.tasks = c.tasks;
    EXPECT_EQ(bounds(g), (std::pair<double, double>{c.lo, c.hi}));
  }
  EXPECT_EQ(ganttTickStep(40), 1);
  EXPECT_EQ(ganttTickStep(33.8), 2);
  EXPECT_EQ(ganttTickStep(3), 14);
  EXPECT_EQ(ganttTickStep(1e-7), 4e7);
  EXPECT_EQ(ganttTickStep(kNaN), 4e7);
  EXPECT_EQ(ganttTickStep(1e9), 1);
}

TEST_F(GanttTest, TicksOfAnEmptyChart) {
  // Time area width = w - 140 - 2: 400 px gives a tick every unit, 338 (the
  // preferred size) every second unit.
  struct Case {
    double width;
    std::vector<std::string> ticks;
  };
  const Case cases[] = {
      {542, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {480, {"0", "2", "4", "6", "8", "10"}},
  };
  for (const Case& c : cases) {
    auto g = chart({0, 0, c.width, 220}, 0);
    GuiLock hold;
    EXPECT_EQ(drawnTexts(sdl, *g, drawing(), win->theme), c.ticks);
  }
}

TEST_F(GanttTest, RowsDrawnAreThoseThatShowPlusOne) {
  // 182 high, rows of 30: (182 - 30 - 2) / 30 = 5 rows, and one more cut.
  auto g = chart({0, 0, 480, 182}, 20);
  GuiLock hold;
  g->scrollRow = 3;
  const auto texts = drawnTexts(sdl, *g, drawing(), win->theme);
  std::vector<std::string> labels;
  for (const auto& t : texts)
    if (t[0] == 'T') labels.push_back(t);
  EXPECT_EQ(labels, (std::vector<std::string>{"T4", "T5", "T6", "T7", "T8", "T9"}));
}

TEST_F(GanttTest, WheelScrolls) {
  auto g = chart({0, 0, 480, 182}, 20);
  GuiLock hold;
  EXPECT_TRUE(g->onWheel(0, -1));
  EXPECT_EQ(g->scrollRow, 3);
  for (int i = 0; i < 10; ++i) g->onWheel(0, -1);
  EXPECT_EQ(g->scrollRow, 15);
  EXPECT_TRUE(g->onWheel(0, 1));
  EXPECT_EQ(g->scrollRow, 12);
  g->onWheel(0, 1e300);
  EXPECT_EQ(g->scrollRow, 0);
  g->onWheel(0, kNaN);
  EXPECT_EQ(g->scrollRow, 0);
}

TEST_F(GanttTest, PressesAndKeys) {
  auto g = chart({0, 0, 480, 182}, 20);
  GuiLock hold;
  using E = std::vector<Emitted>;
  // Rows start at y 31.
  g->onMouse(press(10, 31 + 30 + 5));  // label column, second row
  EXPECT_EQ(takeEmitted(), (E{{EventKind::Selection, 2, "T2"}}));
  g->onMouse(press(300, 31 + 30 + 5));  // the same task: nothing
  g->onMouse({MouseAction::Up, 300, 100, MouseButton::Left, 1, 0});
  g->onMouse(press(300, 10));  // the scale strip
  EXPECT_TRUE(takeEmitted().empty());
  g->scrollRow = 15;
  g->onMouse(press(300, 10));  // the strip, scrolled
  g->onMouse(press(300, 31 + 4 * 30 + 5));
  EXPECT_EQ(takeEmitted(), (E{{EventKind::Selection, 20, "T20"}}));
  g->onMouse(press(300, 31 + 5 * 30 + 5));  // past the last task
  EXPECT_TRUE(takeEmitted().empty());
  // Keys: Down stops at the last task, Up at the first; other keys pass.
  EXPECT_TRUE(g->onKey({SDLK_DOWN, 0, false}));
  EXPECT_FALSE(g->onKey({SDLK_PAGEDOWN, 0, false}));
  EXPECT_EQ(g->scrollRow, 15);
  g->selected = -1;
  EXPECT_TRUE(g->onKey({SDLK_UP, 0, false}));
  EXPECT_TRUE(g->onKey({SDLK_UP, 0, false}));
  EXPECT_TRUE(g->onKey({SDLK_DOWN, 0, false}));
  EXPECT_EQ(takeEmitted(), (E{{EventKind::Selection, 1, "T1"}, {EventKind::Selection, 2, "T2"}}));
  auto empty = chart({0, 200, 480, 100}, 0);
  EXPECT_FALSE(empty->onKey({SDLK_DOWN, 0, false}));
}

TEST_F(GanttTest, BarsAndProgress) {
  auto g = chart({0, 0, 482, 100}, 0);  // time area 340 wide at x 141
  GuiLock hold;
  g->tasks = {{"A", 0, 0, 1.5}};  // bounds 0..1, bar 4 px wide, full progress
  drawnTexts(sdl, *g, drawing(), win->theme);
  int spans = 0;
  for (const auto& line : sdl.calls("SDL_RenderFillRect"))
    if (line.rfind("SDL_RenderFillRect 141 ", 0) == 0) ++spans;
  EXPECT_GT(spans, 0);
}

TEST_F(GanttTest, StoredValuesThatCannotHang) {
  const std::vector<std::vector<GanttTask>> cases = {
      {{"inf", 0, kInf, 0.5}},           {{"-inf", -kInf, 1, 0.5}},   {{"nan", kNaN, kNaN, kNaN}}, {{"a", 0, 1e300, 2}},
      {{"b", 9007199254740992.0, 3, 0}}, {{"c", -1e308, 1.7e308, 0}}, {{"d", 1e15, 1e9, 0}},
  };
  for (const auto& tasks : cases) {
    SCOPED_TRACE(tasks[0].label);
    auto g = chart({0, 0, 480, 220}, 0);
    GuiLock hold;
    g->tasks = tasks;
    g->selected = 5;
    g->scrollRow = -9;
    const auto t0 = std::chrono::steady_clock::now();
    const auto texts = drawnTexts(sdl, *g, drawing(), win->theme);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    // Ticks at least a pixel apart as the step puts them, closer ones
    // thinned to one every 40 pixels: 338 pixels hold at most 26.
    EXPECT_LE(texts.size(), 30u);
    g->onMouse(press(200, 50));
    g->onKey({SDLK_DOWN, 0, false});
    g->onWheel(0, -5);
  }
  takeEmitted();
}

}  // namespace
}  // namespace kbgui::testctl
