// The control API by id for option groups, charts, calendars, boards and
// plans: wrong ids and types, the dirty mark also when an index is out of
// range, growth of the chart's lists with its bound, clamps.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "gui/app/api_options.h"
#include "gui/controls/calendar.h"
#include "gui/controls/chart.h"
#include "gui/controls/check_box.h"
#include "gui/controls/gantt.h"
#include "gui/controls/kanban.h"
#include "gui/controls/label.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/tree_map.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui {
namespace {

using api::Id;
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A window with one control for each family of members and a Label as the wrong kind. The check
// box starts with one unchecked box, the radio button with one option and none selected.
class ApiOptionsTest : public ::testing::Test {
 protected:
  fake::FakeSdl sdl;
  std::shared_ptr<Window> win;
  std::shared_ptr<CheckBox> check;
  std::shared_ptr<RadioButton> radio;
  std::shared_ptr<Chart> chart;
  std::shared_ptr<Calendar> calendar;
  std::shared_ptr<Kanban> kanban;
  std::shared_ptr<TreeMap> treeMap;
  std::shared_ptr<Gantt> gantt;
  std::shared_ptr<Label> label;

  void SetUp() override {
    win = newWindow("T", 400, 300, nullptr, themeLinux(false), LayoutKind::LayoutAbsolute);
    check = addChild(win, newCheckBox("un", false, false));
    radio = addChild(win, newRadioButton({"a"}, -1, false));
    chart = addChild(win, newChart(ChartKind::ChartColumns, ""));
    calendar = addChild(win, newCalendar("2024-05-01"));
    kanban = addChild(win, newKanban());
    treeMap = addChild(win, newTreeMap());
    gantt = addChild(win, newGantt());
    label = addChild(win, newLabel("x"));
    wakeEvent = 0x8000;
    uiRunning = true;
    // Called for its effect: it drops the mark and the pushes left by building the window, so the
    // first look in a test sees only that test's calls.
    marked();
  }
  void TearDown() override {
    uiRunning = false;
    wakeEvent = 0;
    GuiLock hold;
    win->destroyed = true;
  }
  // Marked and woken since the last look.
  bool marked() {
    // Reading resets, so a look answers for the calls since the previous one and a second look in
    // a row gives false. Tests also call it without using the result, to start from a clean state.
    GuiLock hold;
    const bool d = win->dirty && sdl.count("SDL_PushEvent") >= 1;
    win->dirty = false;
    sdl.clearLog();
    wakeTaken();  // as the UI loop does when it takes the wake-up event
    return d;
  }
};

TEST_F(ApiOptionsTest, WrongIdsAndTypes) {
  struct Member {
    const char* name;
    std::function<std::string(Id)> call;
    std::string failure;
  };
  // Turns a member without a result into one returning "", so that it fits the table. The inner
  // function captures f by copy because it is called long after none has returned.
  auto none = [](std::function<void(Id)> f) {
    return [f](Id i) {
      f(i);
      return std::string();
    };
  };
  const Member members[] = {
      {"checkBoxValue", [](Id i) { return std::string(api::checkBoxValue(i, 1) ? "1" : "0"); }, "0"},
      {"checkBoxSet", none([](Id i) { api::checkBoxSet(i, 1, true); }), ""},
      {"checkBoxAdd", none([](Id i) { api::checkBoxAdd(i, "x", true); }), ""},
      {"radioAdd", none([](Id i) { api::radioAdd(i, "x"); }), ""},
      {"grAddData", none([](Id i) { api::grAddData(i, 1, 1, 2); }), ""},
      {"grCategoryLabel", none([](Id i) { api::grCategoryLabel(i, 1, "x"); }), ""},
      {"grSeriesLabel", none([](Id i) { api::grSeriesLabel(i, 1, "x"); }), ""},
      {"grType", none([](Id i) { api::grType(i, 3); }), ""},
      {"calendarShow", none([](Id i) { api::calendarShow(i, 2000, 1); }), ""},
      {"kanbanAddList", [](Id i) { return std::to_string(api::kanbanAddList(i, "x")); }, "-1"},
      {"kanbanAdd", [](Id i) { return std::to_string(api::kanbanAdd(i, 1, "x")); }, "-1"},
      {"treeMapAdd", none([](Id i) { api::treeMapAdd(i, "x", 1); }), ""},
      {"ganttAddTask", [](Id i) { return std::to_string(api::ganttAddTask(i, "x", 0, 1, 0)); }, "-1"},
      {"ganttSetProgress", none([](Id i) { api::ganttSetProgress(i, 1, 0.5); }), ""},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    for (Id id : {Id(0), Id(-1), Id(1) << 40, label->id}) {
      EXPECT_EQ(m.call(id), m.failure);
      EXPECT_FALSE(marked());
    }
  }
  // A radio button has options too, but it is not read as a check box.
  EXPECT_FALSE(api::checkBoxValue(radio->id, 1));
}

TEST_F(ApiOptionsTest, CheckBoxAndRadio) {
  // The new box is number 2, counted from 1, and takes the checked state it is given.
  api::checkBoxAdd(check->id, "deux", true);
  EXPECT_TRUE(marked());
  EXPECT_TRUE(api::checkBoxValue(check->id, 2));
  EXPECT_FALSE(marked());  // readers never mark
  // With two boxes, 0 and 3 lie just outside the range on either side. Such an index reads as
  // false, and setting it marks the window without adding a box, as the list of two values below
  // confirms.
  for (std::int64_t i : {std::int64_t(0), std::int64_t(3), kInt64Min, kInt64Max}) {
    EXPECT_FALSE(api::checkBoxValue(check->id, i));
    api::checkBoxSet(check->id, i, true);
    EXPECT_TRUE(marked());
  }
  EXPECT_EQ(check->checked, (std::vector<bool>{false, true}));
  api::checkBoxSet(check->id, 1, true);
  EXPECT_TRUE(api::checkBoxValue(check->id, 1));
  api::radioAdd(radio->id, "b");
  EXPECT_EQ(radio->options.size(), 2u);
  // A new option is not selected by being added; -1 still means no choice.
  EXPECT_EQ(radio->selected, -1);
}

TEST_F(ApiOptionsTest, ChartGrowth) {
  // Series count from 1, so series 0 is refused: the window is marked and no series appears.
  api::grAddData(chart->id, 0, 1, 5);
  EXPECT_TRUE(marked());
  EXPECT_TRUE(chart->series.empty());
  // The missing series 1 and 2 are created empty with default labels. Series 3 is filled with
  // zeros up to the fourth value, giving 0, 0, 0, 7.5. The category labels do not grow with the
  // data.
  api::grAddData(chart->id, 3, 4, 7.5);
  ASSERT_EQ(chart->series.size(), 3u);
  EXPECT_EQ(chart->seriesLabels, (std::vector<std::string>{"Series 1", "Series 2", "Series 3"}));
  EXPECT_TRUE(chart->series[0].empty());
  EXPECT_EQ(chart->series[2], (std::vector<double>{0, 0, 0, 7.5}));
  EXPECT_TRUE(chart->categoryLabels.empty());

  auto fresh = addChild(win, newChart(ChartKind::ChartColumns, ""));
  // Labelling a series creates it and those before it. The labelled one receives a single value of
  // 0, while series 1 stays empty and gets its default label.
  api::grSeriesLabel(fresh->id, 2, "Ventes");
  EXPECT_EQ(fresh->seriesLabels, (std::vector<std::string>{"Series 1", "Ventes"}));
  EXPECT_EQ(fresh->series, (std::vector<std::vector<double>>{{}, {0.0}}));
  // Categories 1 and 2 are filled in with empty labels, so that "mars" lands in third place.
  api::grCategoryLabel(fresh->id, 3, "mars");
  EXPECT_EQ(fresh->categoryLabels, (std::vector<std::string>{"", "", "mars"}));

  // Runaway numbers are out of range: nothing grows, the window is marked.
  for (auto [s, i] : {std::pair<std::int64_t, std::int64_t>{1000000000, 1},
                      {1, kInt64Max},
                      {api::kMaxChartEntries + 1, 1},
                      {kInt64Min, 1}}) {
    api::grAddData(fresh->id, s, i, 1);
    EXPECT_TRUE(marked());
  }
  // Both kinds of label obey a bound as the data does: the chart keeps its two series and three
  // category labels.
  api::grCategoryLabel(fresh->id, kInt64Max, "x");
  api::grSeriesLabel(fresh->id, api::kMaxChartEntries + 1, "x");
  EXPECT_EQ(fresh->series.size(), 2u);
  EXPECT_EQ(fresh->categoryLabels.size(), 3u);
  // The number goes into kind unchanged, without a shift from counting at 1 to counting at 0.
  api::grType(fresh->id, 9);
  EXPECT_EQ(static_cast<int>(fresh->kind), 9);
}

TEST_F(ApiOptionsTest, CalendarKanbanTreeMapGantt) {
  struct Month {
    std::int64_t given, shown;
  };
  // The month is clamped to 1..12 and never carried into the year: 13 gives December of the same
  // year, not January of the next. The year is taken as given, even when negative.
  for (Month m : {Month{13, 12}, Month{0, 1}, Month{kInt64Min, 1}, Month{7, 7}}) {
    api::calendarShow(calendar->id, -40, m.given);
    EXPECT_EQ(calendar->shownMonth, m.shown);
    EXPECT_EQ(calendar->shownYear, -40);
  }
  EXPECT_EQ(api::kanbanAddList(kanban->id, "A faire"), 1);
  EXPECT_EQ(api::kanbanAddList(kanban->id, "Fait"), 2);
  // The result is the place of the card in its own list, not in the whole board: the first card of
  // list 2 gives 1.
  EXPECT_EQ(api::kanbanAdd(kanban->id, 2, "carte"), 1);
  // Clears the marks of the successful calls, so that the next look answers for the refused card
  // alone. List 3 does not exist, which gives -1 but still marks the window.
  marked();
  EXPECT_EQ(api::kanbanAdd(kanban->id, 3, "carte"), -1);
  EXPECT_TRUE(marked());
  EXPECT_EQ(api::kanbanAdd(kanban->id, kInt64Min, "carte"), -1);
  // A negative value is stored as it is, so code that reads the items has to expect one.
  api::treeMapAdd(treeMap->id, "x", -3);
  EXPECT_EQ(treeMap->items.back().value, -3);
  // Progress is kept as given when a task is added, so 1.5 stays. Only ganttSetProgress clamps to
  // 0..1, as the loop shows with 1.5 giving 1 and -2 giving 0.
  EXPECT_EQ(api::ganttAddTask(gantt->id, "t", 0, 2, 1.5), 1);
  EXPECT_EQ(gantt->tasks[0].progress, 1.5);
  for (auto [given, stored] : {std::pair<double, double>{1.5, 1.0}, {-2, 0.0}, {0.25, 0.25}}) {
    api::ganttSetProgress(gantt->id, 1, given);
    EXPECT_EQ(gantt->tasks[0].progress, stored);
  }
  marked();
  // Task 2 does not exist: the window is marked, but no task is created to hold the value.
  api::ganttSetProgress(gantt->id, 2, 0.5);
  EXPECT_TRUE(marked());
  EXPECT_EQ(gantt->tasks.size(), 1u);
}

}  // namespace
}  // namespace kbgui
