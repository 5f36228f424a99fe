// Calendar: date arithmetic against python3's calendar module, value texts
// in and out, keys, wheel and clicks with their Change events, and stored
// values no draw or key may crash on.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "gui/controls/calendar.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/drawn_texts.h"

namespace kbgui::testctl {
namespace {

// Checks the calendar control from its date functions up to its value text, input handlers and
// drawing. The fixture pins today to 15 March 2026, so results that fall back on the current date
// are repeatable. Tests of the control call its handlers directly under the GUI lock, then compare
// the selected value, the month on display and the emitted events. Selection and displayed month
// are separate state: page keys, wheel and title presses move only the display, while picking a
// day moves both.
class CalendarTest : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    setCalendarToday([] { return CalDate{2026, 3, 15}; });
  }
  void TearDown() override {
    // The date source is set by a free function, not on one calendar, so it has to be reset here
    // or the pinned date would outlive the test.
    setCalendarToday(nullptr);
    ControlsFixture::TearDown();
  }
  // 280 x 280 at (0, 0): grid at y 6 + 34 + 26 = 66, cells 38 x 36.
  std::shared_ptr<Calendar> make(const std::string& date = "") { return put(newCalendar(date), {0, 0, 278, 288}); }
  static MouseInput press(double x, double y, MouseButton b = MouseButton::Left) {
    return {MouseAction::Down, x, y, b, 1, 0};
  }
};

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Calendar(0) starts weeks on Monday, so [0][0] is the Monday on or before the 1st, which cell 0
// must show. For March 2026 that is 23 February.
TEST(CalendarMath, FirstCellOfEveryMonthMatchesPython) {
  FILE* p = popen(
      "python3 -c 'import calendar\n"
      "c = calendar.Calendar(0)\n"
      "for y in range(1900, 2101):\n"
      "  for m in range(1, 13):\n"
      "    d = c.monthdatescalendar(y, m)[0][0]\n"
      "    print(y, m, d.year, d.month, d.day)'",
      "r");
  if (!p) GTEST_SKIP() << "python3 absent";
  int y, m, fy, fm, fd, rows = 0;
  Calendar cal;
  while (std::fscanf(p, "%d %d %d %d %d", &y, &m, &fy, &fm, &fd) == 5) {
    cal.shownYear = y;
    cal.shownMonth = m;
    CalDate first;
    ASSERT_TRUE(cal.cellDate(0, first));
    ASSERT_EQ(first, (CalDate{fy, fm, fd})) << y << "-" << m;
    ++rows;
  }
  pclose(p);
  // Without this count, a Python run that printed nothing would pass, since the loop would compare
  // no rows.
  EXPECT_EQ(rows, 201 * 12);
}

TEST(CalendarMath, DayNumbersAndLimits) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  // 30 years of 365 days plus 7 leap days give 10957 for 1 January 2000; January and a 29-day
  // February add 60.
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(civilFromDays(-1), (CalDate{1969, 12, 31}));
  EXPECT_EQ(weekdayOf({2024, 4, 1}), 0);  // a Monday
  // The Gregorian calendar repeats after 400 years, which is 146097 days or exactly 20871 weeks,
  // so a negative year must share its weekday with the year 400 later.
  EXPECT_EQ(weekdayOf({-4, 1, 1}), weekdayOf({396, 1, 1}));
  // The day numbers of the extreme years that fit round-trip.
  for (std::int64_t y : {kDayNumberYears, -kDayNumberYears})
    EXPECT_EQ(civilFromDays(daysFromCivil(y, 2, 29)), (CalDate{y, 2, 29})) << y;
  struct Case {
    CalDate from;
    std::int64_t n;
    bool ok;
    CalDate to;
  };
  // The extreme years cannot pass through a 64-bit day number, as 365 times kMax overflows. Steps
  // that stay within range must still work: 3 January less 7 days is 27 December of kMin. A step
  // past either end returns false and leaves the date as it was.
  const Case cases[] = {
      {{2024, 2, 28}, 1, true, {2024, 2, 29}},      {{2023, 12, 31}, 1, true, {2024, 1, 1}},
      {{0, 1, 1}, -1, true, {-1, 12, 31}},          {{kMax, 12, 31}, 1, false, {kMax, 12, 31}},
      {{kMax, 12, 25}, 6, true, {kMax, 12, 31}},    {{kMin, 1, 1}, -1, false, {kMin, 1, 1}},
      {{kMin + 1, 1, 3}, -7, true, {kMin, 12, 27}},
  };
  for (const Case& c : cases) {
    CalDate d = c.from;
    EXPECT_EQ(addDays(d, c.n), c.ok) << c.from.year;
    EXPECT_EQ(d, c.to) << c.from.year;
  }
  EXPECT_EQ(daysInMonth(2100, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(2024, 13), 0);
}

TEST_F(CalendarTest, ValueTextForms) {
  struct Case {
    const char* what;
    std::string in;
    std::string value;
    std::int64_t shownYear, shownMonth;
  };
  // The text is read as four characters of year, two of month and two of day. "2024ab01" changes
  // the year but not the displayed month, while "-001" reads as year -1 and is written back at the
  // same width.
  const Case cases[] = {
      {"a date", "20240229", "20240229", 2024, 2},
      {"31 April stays as given", "20240431", "20240431", 2024, 4},
      {"month not a number: only the year", "2024ab01", "20240315", 2026, 3},
      {"year not a number: nothing", "abcd0101", "20260315", 2026, 3},
      {"empty clears", "", "", 2026, 3},
      {"nine characters clear", "202401011", "", 2026, 3},
      {"month 13 kept, month on display alone", "20241301", "20241301", 2026, 3},
      {"day 0 clears through the value", "20240100", "", 2026, 3},
      {"signed parts read as numbers", "-0010101", "-0010101", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cal = make();
    // Taken after make() and released at the end of each turn, so the next make() runs without the
    // lock held.
    GuiLock hold;
    cal->setValueText(c.in);
    EXPECT_EQ(cal->valueText(), c.value);
    EXPECT_EQ(cal->shownYear, c.shownYear);
    EXPECT_EQ(cal->shownMonth, c.shownMonth);
    // Setting the value from code is silent; Change is for the user's own input.
    EXPECT_TRUE(takeEmitted().empty());
  }
  // "2024ab01" keeps 2024 as the year: the day and month stay today's.
  auto cal = make("2024ab01");
  GuiLock hold;
  EXPECT_EQ(cal->selectedYear, 2024);
  EXPECT_EQ(cal->valueText(), "20240315");
  // The year is written in full, not cut to four digits, so this value has nine characters.
  cal->selectedYear = 12345;
  EXPECT_EQ(cal->valueText(), "123450315");
}

TEST_F(CalendarTest, Keys) {
  struct Case {
    const char* what;
    std::string start;
    std::vector<SDL_Keycode> keys;
    std::string value;
    std::int64_t shownYear, shownMonth;
    std::vector<Emitted> events;
    bool taken;
  };
  using E = std::vector<Emitted>;
  // Right from 31 April gives 1 May because the day is first brought back to 30 April. Up then
  // Left from 5 January goes back 7 days and then 1, with one Change for each key. Without a valid
  // selection even Page Up is refused and the display stays put.
  const Case cases[] = {
      {"Right after 29 Feb",
       "20240229",
       {SDLK_RIGHT},
       "20240301",
       2024,
       3,
       E{{EventKind::Change, 0, "20240301"}},
       true},
      {"Right from 31 April",
       "20240431",
       {SDLK_RIGHT},
       "20240501",
       2024,
       5,
       E{{EventKind::Change, 0, "20240501"}},
       true},
      {"Up and Left",
       "20240105",
       {SDLK_UP, SDLK_LEFT},
       "20231228",
       2023,
       12,
       E{{EventKind::Change, 0, "20231229"}, {EventKind::Change, 0, "20231228"}},
       true},
      {"Page Down in December", "20241210", {SDLK_PAGEDOWN}, "20241210", 2025, 1, E{}, true},
      {"Page Up", "20240110", {SDLK_PAGEUP}, "20240110", 2023, 12, E{}, true},
      {"other key", "20240110", {SDLK_A}, "20240110", 2024, 1, E{}, false},
      {"no selection", "", {SDLK_RIGHT}, "", 2026, 3, E{}, false},
      {"month 13 is no selection", "20241301", {SDLK_RIGHT, SDLK_PAGEUP}, "20241301", 2026, 3, E{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cal = make();
    GuiLock hold;
    cal->setValueText(c.start);
    bool taken = true;
    // onKey stands on the left of && so that every key is sent even after one was refused.
    for (SDL_Keycode k : c.keys) taken = cal->onKey({k, 0, false}) && taken;
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(cal->valueText(), c.value);
    EXPECT_EQ(cal->shownYear, c.shownYear);
    EXPECT_EQ(cal->shownMonth, c.shownMonth);
    EXPECT_EQ(takeEmitted(), c.events);
  }
}

TEST_F(CalendarTest, UpStartsFromTheSelectedMonthNotTheShownOne) {
  auto cal = make("20240131");
  GuiLock hold;
  // Written straight to the field, so the selection stays on 31 January. Up must count from there,
  // giving 24 January, and bring the display back to January.
  cal->shownMonth = 4;  // as the control API shows a month
  EXPECT_TRUE(cal->onKey({SDLK_UP, 0, false}));
  EXPECT_EQ(cal->valueText(), "20240124");
  EXPECT_EQ(cal->shownMonth, 1);
}

TEST_F(CalendarTest, MouseAndWheel) {
  // March 2026 starts on a Sunday: cells 0-5 are 23-28 February, cell 6 is
  // 1 March; cell 41 is 5 April. Grid at (6, 66), cells 38 x 36.
  auto cal = make("20260315");
  GuiLock hold;
  const CalGeometry g = calGeometry(*cal, win->theme);
  // Seven columns of 38 make 266 and six rows of 36 make 216, which gives cells 0 to 41.
  EXPECT_EQ(g.grid, (Rect{6, 66, 266, 216}));
  CalDate d;
  ASSERT_TRUE(cal->cellDate(41, d));
  EXPECT_EQ(d, (CalDate{2026, 4, 5}));
  // A press on the greyed 5 April: one Change, April shown.
  cal->onMouse(press(6 + 6 * 38 + 10, 66 + 5 * 36 + 10));
  // The press falls in column 6 of row 5, and 5 * 7 + 6 is cell 41.
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Change, 0, "20260405"}}));
  EXPECT_EQ(cal->shownMonth, 4);
  // The title's left 30 pixels, its middle, its right 30 pixels.
  cal->onMouse(press(20, 20));
  EXPECT_EQ(cal->shownMonth, 3);
  cal->onMouse(press(140, 20));
  EXPECT_EQ(cal->shownMonth, 3);
  cal->onMouse(press(260, 20));
  EXPECT_EQ(cal->shownMonth, 4);
  // Right button and releases do nothing.
  cal->onMouse(press(6 + 10, 66 + 10, MouseButton::Right));
  cal->onMouse({MouseAction::Up, 16, 76, MouseButton::Left, 1, 0});
  // Events were last taken after the press on 5 April, so this also shows that the title presses
  // emit nothing.
  EXPECT_TRUE(takeEmitted().empty());
  // Motion keeps the hovered cell.
  cal->onMouse({MouseAction::Move, 6 + 38 + 1, 66 + 36 + 1, MouseButton::None, 0, 0});
  // One pixel inside column 1 of row 1: 1 * 7 + 1 = 8.
  EXPECT_EQ(cal->hoverCell, 8);
  cal->onMouse({MouseAction::Move, 1, 1, MouseButton::None, 0, 0});
  EXPECT_EQ(cal->hoverCell, -1);
  // Wheel away from the user: previous month; no vertical amount: next.
  EXPECT_TRUE(cal->onWheel(0, 1));
  EXPECT_EQ(cal->shownMonth, 3);
  EXPECT_TRUE(cal->onWheel(0, 0));
  EXPECT_EQ(cal->shownMonth, 4);
}

TEST_F(CalendarTest, DrawShowsMonthWeekdaysAndSelection) {
  auto cal = make("20260315");
  GuiLock hold;
  // Texts come in drawing order: the title, the seven weekday names, then the cells from the
  // first.
  const auto texts = drawnTexts(sdl, *cal, drawing(), win->theme);
  ASSERT_GE(texts.size(), 8u);
  EXPECT_EQ(texts[0], "March 2026");
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.begin() + 8),
            (std::vector<std::string>{"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"}));
  EXPECT_EQ(texts[8], "23");  // the first cell: Monday 23 February
}

TEST_F(CalendarTest, StoredValuesNeverCrashADraw) {
  // Extreme years push neighbouring cells and months past the 64-bit range; the others hold months
  // and days that no calendar has.
  const CalDate cases[] = {{kMax, 12, 31}, {kMin, 1, 1}, {1'000'000'000'000, 13, 99}, {2024, -5, -3}, {2024, 0, 0}};
  for (const CalDate& c : cases) {
    auto cal = make();
    GuiLock hold;
    // Fields are set directly because setValueText would turn some of these away, such as day 0.
    cal->shownYear = cal->selectedYear = c.year;
    cal->shownMonth = cal->selectedMonth = c.month;
    cal->selectedDay = c.day;
    // Well past the last cell, 41.
    cal->hoverCell = 99;
    const auto texts = drawnTexts(sdl, *cal, drawing(), win->theme);
    ASSERT_FALSE(texts.empty());
    // Results are ignored: the point is that each handler returns whatever the stored date.
    for (SDL_Keycode k : {SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT, SDLK_UP, SDLK_PAGEDOWN, SDLK_PAGEUP})
      cal->onKey({k, 0, false});
    cal->onWheel(0, 1);
    cal->onWheel(0, -1);
    cal->onMouse(press(100, 200));
    cal->onMouse(press(5, 20));
    cal->onMouse(press(270, 20));
    // Drawn again because the input may have moved the selection or the displayed month.
    drawnTexts(sdl, *cal, drawing(), win->theme);
  }
  takeEmitted();
}

}  // namespace
}  // namespace kbgui::testctl
