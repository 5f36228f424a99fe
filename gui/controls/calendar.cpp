#include "gui/controls/calendar.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "gui/core/events.h"
#include "gui/sdl3.h"

namespace kbgui {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The remainder taken straight, not as a - floorDiv(a, b) * b, whose
// product leaves int64 for a near its lowest value.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayNames[7] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

std::mutex todayMutex;
std::function<CalDate()> todayOverride;

// The decimal integer a part of the date text holds: an optional sign and
// at least one digit, nothing else. Parts are at most four characters, so
// the value always fits.
bool readPart(const std::string& s, std::size_t from, std::size_t len, std::int64_t& out) {
  std::size_t i = from;
  const std::size_t end = from + len;
  bool negative = false;
  if (i < end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == end) return false;
  std::int64_t v = 0;
  for (; i < end; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

std::string padded(std::int64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
  return buf;
}

std::string dateText(const CalDate& d) { return padded(d.year, 4) + padded(d.month, 2) + padded(d.day, 2); }

// The month actually drawn and laid out: the stored one brought into 1..12.
std::int64_t usableMonth(std::int64_t m) { return std::clamp<std::int64_t>(m, 1, 12); }

}  // namespace

// --- Calendar arithmetic ------------------------------------------------------

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return isLeapYear(year) ? 29 : 28;
    default: return 0;
  }
}

CalDate utcDate(std::int64_t year, std::int64_t month, std::int64_t day) { return {year, month, day}; }

// Days from 1970-01-01, counting years from March so that the leap day
// ends its year: era = 400-year cycle, yoe = year of era, doy = day of year.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2), m, d};
}

// The Gregorian calendar repeats every 400 years (146097 days, a whole
// number of weeks), so any year is worked on as its place in a cycle near
// the epoch, and only the final year change touches the real year.
int weekdayOf(const CalDate& date) {
  const std::int64_t local = floorMod(date.year, 400) + 2000;
  // 1970-01-01 was a Thursday (3, counting from Monday).
  return static_cast<int>(floorMod(daysFromCivil(local, date.month, date.day) + 3, 7));
}

bool addDays(CalDate& date, std::int64_t n) {
  if (n > 1'000'000'000'000 || n < -1'000'000'000'000) return false;
  const std::int64_t local = floorMod(date.year, 400) + 2000;
  const CalDate moved = civilFromDays(daysFromCivil(local, date.month, date.day) + n);
  std::int64_t year = 0;
  if (__builtin_add_overflow(date.year, moved.year - local, &year)) return false;
  date = {year, moved.month, moved.day};
  return true;
}

CalDate calendarToday() {
  {
    std::lock_guard<std::mutex> hold(todayMutex);
    if (todayOverride) return todayOverride();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void setCalendarToday(std::function<CalDate()> today) {
  std::lock_guard<std::mutex> hold(todayMutex);
  todayOverride = std::move(today);
}

// --- The control ----------------------------------------------------------------

Calendar::Calendar() : Control("") {
  focusable = true;
  const CalDate today = calendarToday();
  shownYear = selectedYear = today.year;
  shownMonth = selectedMonth = today.month;
  selectedDay = today.day;
}

std::shared_ptr<Calendar> newCalendar(const std::string& date) {
  auto cal = std::make_shared<Calendar>();
  if (date.size() == 8) cal->setValueText(date);
  return cal;
}

std::string Calendar::typeName() { return "Calendar"; }

std::string Calendar::valueText() {
  if (selectedDay == 0) return "";
  return dateText({selectedYear, selectedMonth, selectedDay});
}

void Calendar::setValueText(const std::string& s) {
  if (s.size() != 8) {
    selectedDay = 0;
    return;
  }
  if (!readPart(s, 0, 4, selectedYear)) return;
  if (!readPart(s, 4, 2, selectedMonth)) return;
  if (!readPart(s, 6, 2, selectedDay)) return;
  // A date no cell can show (month 13, day 0 or below) stays stored and
  // reported as given, but the month on display is left alone.
  if (hasUsableSelection()) {
    shownYear = selectedYear;
    shownMonth = selectedMonth;
  }
}

bool Calendar::hasUsableSelection() const { return selectedMonth >= 1 && selectedMonth <= 12 && selectedDay >= 1; }

Size Calendar::preferredSize(Drawing& d, const Theme& theme) {
  return {std::max(260.0, 7 * d.textWidth("We") + 60),
          theme.controlHeight + theme.rowHeight + 6 * (theme.rowHeight + 2) + 12};
}

CalGeometry calGeometry(const Calendar& cal, const Theme& theme) {
  const Rect r = shrink(cal.rect, 6);
  const double H = theme.controlHeight, h = theme.rowHeight;
  CalGeometry g;
  g.title = {r.x, r.y, r.w, H};
  g.weekdays = {r.x, r.y + H, r.w, h - 4};
  g.grid = {r.x, r.y + H + h - 4, r.w, std::max(0.0, r.h - H - h + 4)};
  return g;
}

int firstWeekday(const Calendar& cal) { return weekdayOf({cal.shownYear, usableMonth(cal.shownMonth), 1}); }

bool Calendar::cellDate(int i, CalDate& out) const {
  out = {shownYear, usableMonth(shownMonth), 1};
  return addDays(out, i - firstWeekday(*this));
}

void shiftMonth(Calendar& cal, std::int64_t n) {
  // In 128 bits: shownYear may be any int64 and n any shift. A year that
  // would leave int64 is held at its limit.
  const __int128 m = static_cast<__int128>(usableMonth(cal.shownMonth)) - 1 + n;
  __int128 q = m / 12, rem = m % 12;
  if (rem < 0) {
    rem += 12;
    --q;
  }
  const __int128 year = static_cast<__int128>(cal.shownYear) + q;
  if (year > INT64_MAX || year < INT64_MIN) return;
  cal.shownYear = static_cast<std::int64_t>(year);
  cal.shownMonth = static_cast<std::int64_t>(rem) + 1;
}

void selectDate(Calendar& cal, const CalDate& date) {
  cal.selectedYear = date.year;
  cal.selectedMonth = date.month;
  cal.selectedDay = date.day;
  cal.shownYear = date.year;
  cal.shownMonth = date.month;
  emit(&cal, {.kind = EventKind::Change, .text = cal.valueText()});
}

void Calendar::draw(Drawing& d, const Theme& theme) {
  const Rect r = rect;
  const double f = theme.fieldRadius;
  const Color accent = accentColor.value_or(theme.accent);
  const Color fg = textColor(*this, theme);

  d.fillRoundRect(r, theme.border, f + 2);
  d.fillRoundRect(shrink(r, 1), backgroundColor.value_or(theme.field), f + 1);

  const CalGeometry g = calGeometry(*this, theme);
  const std::int64_t month = usableMonth(shownMonth);
  d.textIn(g.title, std::string(kMonthNames[month - 1]) + " " + std::to_string(shownYear), fg, TextAlign::Center, 0);
  const double midY = g.title.y + g.title.h * 0.5;
  d.triangle('<', theme.secondary, g.title.x + 14, midY, 9);
  d.triangle('>', theme.secondary, g.title.x + g.title.w - 14, midY, 9);

  const double cw = g.cellWidth(), ch = g.cellHeight();
  for (int k = 0; k < 7; ++k)
    d.textIn({g.weekdays.x + k * cw, g.weekdays.y, cw, g.weekdays.h}, kWeekdayNames[k], theme.secondary,
             TextAlign::Center, 0);

  if (!hovered) hoverCell = -1;
  const double disc = std::min(cw, ch) * 0.5 - 2;
  const CalDate today = calendarToday();
  const bool selectionShown = hasUsableSelection();
  const CalDate chosen{selectedYear, selectedMonth, selectedDay};

  for (int i = 0; i < 42; ++i) {
    CalDate date;
    if (!cellDate(i, date)) continue;
    const Rect cell{g.grid.x + (i % 7) * cw, g.grid.y + (i / 7) * ch, cw, ch};
    const double cx = cell.x + cw * 0.5, cy = cell.y + ch * 0.5;
    Color number = date.month == month ? fg : theme.disabled;
    const bool isSelected = selectionShown && date == chosen;
    if (isSelected) {
      d.fillCircle(cx, cy, disc, accent);
      number = theme.onAccent;
    } else if (i == hoverCell) {
      d.fillCircle(cx, cy, disc, theme.hover);
    }
    if (date == today && !isSelected) d.strokeCircle(cx, cy, disc, accent, 1.5);
    d.textIn(cell, std::to_string(date.day), number, TextAlign::Center, 0);
  }

  if (focused) d.drawFocus(theme, r, f + 2);
}

void Calendar::onMouse(const MouseInput& m) {
  const Theme& theme = window ? window->theme : themeNative(false);
  const CalGeometry g = calGeometry(*this, theme);
  int index = -1;
  if (containsPoint(g.grid, m.x, m.y)) {
    const int row = static_cast<int>((m.y - g.grid.y) / g.cellHeight());
    const int col = static_cast<int>((m.x - g.grid.x) / g.cellWidth());
    if (row >= 0 && row < 6 && col >= 0 && col < 7) index = row * 7 + col;
  }
  switch (m.action) {
    case MouseAction::Move: hoverCell = index; return;
    case MouseAction::Up: return;
    case MouseAction::Down: break;
  }
  if (m.button != MouseButton::Left) return;
  if (containsPoint(g.title, m.x, m.y)) {
    if (m.x < g.title.x + 30)
      shiftMonth(*this, -1);
    else if (m.x > g.title.x + g.title.w - 30)
      shiftMonth(*this, 1);
    return;
  }
  CalDate date;
  if (index >= 0 && cellDate(index, date)) selectDate(*this, date);
}

bool Calendar::onKey(KeyInput k) {
  if (selectedDay == 0 || !hasUsableSelection()) return false;
  std::int64_t step = 0;
  switch (k.key) {
    case SDLK_PAGEUP: shiftMonth(*this, -1); return true;
    case SDLK_PAGEDOWN: shiftMonth(*this, 1); return true;
    case SDLK_RIGHT: step = 1; break;
    case SDLK_LEFT: step = -1; break;
    case SDLK_DOWN: step = 7; break;
    case SDLK_UP: step = -7; break;
    default: return false;
  }
  CalDate current =
      utcDate(selectedYear, selectedMonth, std::min(selectedDay, daysInMonth(selectedYear, selectedMonth)));
  // At the int64 limits of the year there is no next day to go to.
  if (addDays(current, step)) selectDate(*this, current);
  return true;
}

bool Calendar::onWheel(double, double dy) {
  if (!isActive(*this)) return false;  // read only: the wheel changes no value
  shiftMonth(*this, dy > 0 ? -1 : 1);
  return true;
}

}  // namespace kbgui
