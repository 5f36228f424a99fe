// Calendar: a month view for picking one date. A title with the month and
// year between two arrows, the weekday names from Monday, and six weeks of
// day numbers where days of the neighbouring months are greyed, today is
// ringed and the selected day filled. Every pick (mouse or arrow keys) is
// reported as Change with the date as eight digits, year, month, day; the
// value text is that same form.
//
// Dates are proleptic Gregorian and computed on int64 day numbers of our own
// (floor division throughout), never through the C library's time_t, so any
// stored year, up to the int64 limits, draws and moves without overflow.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/core/control.h"

namespace kbgui {

// A calendar date. Not checked: a month of 13 or a day of 40 can be held.
struct CalDate {
  std::int64_t year = 0, month = 1, day = 1;
  friend bool operator==(const CalDate&, const CalDate&) = default;
};

// --- Calendar arithmetic ------------------------------------------------------
bool isLeapYear(std::int64_t year);
// Days of month 1..12 of that year; 0 for a month outside 1..12.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month);
// The date as given (the calendar's date type has no time of day).
CalDate utcDate(std::int64_t year, std::int64_t month, std::int64_t day);
// Day number from 1970-01-01 for |year| up to kDayNumberYears, month 1..12
// (the day count of a larger year would not fit in int64); civilFromDays
// takes the day numbers of those years.
inline constexpr std::int64_t kDayNumberYears = 10'000'000'000'000'000;
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
CalDate civilFromDays(std::int64_t days);
// Monday 0 .. Sunday 6 of a valid date, any int64 year.
int weekdayOf(const CalDate& date);
// date + n days for a valid date and |n| up to 10^12; false (date unchanged)
// when the resulting year would leave int64.
bool addDays(CalDate& date, std::int64_t n);

// Today in the local time zone. Tests replace the clock with setCalendarToday.
CalDate calendarToday();
// A nil function restores the system clock.
void setCalendarToday(std::function<CalDate()> today);

// The three bands of the layout.
struct CalGeometry {
  Rect title, weekdays, grid;
  double cellWidth() const { return grid.w / 7; }
  double cellHeight() const { return grid.h / 6; }
};

// Invariant: none between the fields: `setValueText` stores what it reads,
// and the control API writes `shownYear` unchecked. Every use checks: a
// shown month outside 1..12 is drawn as the nearest month, a selection with
// a month outside 1..12 or a day below 1 fills no cell and takes no key.
class Calendar : public Control {
 public:
  Calendar();

  std::int64_t shownYear = 0;
  std::int64_t shownMonth = 1;
  std::int64_t selectedYear = 0;
  std::int64_t selectedMonth = 1;
  std::int64_t selectedDay = 0;  // 0: nothing selected
  std::int64_t hoverCell = 0;    // 0..41, -1 none

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;

  // The date of grid cell i (0..41) of the month on display; false when it
  // cannot be represented (years at the int64 limits).
  bool cellDate(int i, CalDate& out) const;
  // A selection the keys and cells can use: month 1..12, day at least 1.
  bool hasUsableSelection() const;
};

std::shared_ptr<Calendar> newCalendar(const std::string& date);

CalGeometry calGeometry(const Calendar& cal, const Theme& theme);
// Weekday (Monday 0) of the first day of the month on display.
int firstWeekday(const Calendar& cal);
// Moves the month on display by n months; the selection stays.
void shiftMonth(Calendar& cal, std::int64_t n);
// Selects the date, shows its month and reports Change.
void selectDate(Calendar& cal, const CalDate& date);

}  // namespace kbgui
