/*
 * Paints a palette's rows and turns mouse and wheel input into hover, scroll and press state.
 * Drawing and hit testing share the row height, the margin and scroll, so the pointer finds a row
 * where it was painted. The rows are fetched again through listRows() at each use, so a stored row
 * index has to be checked against the current list. onMouse runs the gesture and calls the canvas
 * hooks only while bound() holds.
 */
#include "studio/palette_list.h"

#include <algorithm>
#include <cmath>

#include "gui/core/drawing.h"
#include "gui/core/registry.h"

namespace varno {

namespace {
// A press becomes a drag past this distance (|dx| + |dy|).
constexpr double kDragThreshold = 5;
// The space above the first row and below the last.
constexpr double kMargin = 4;
}  // namespace

double paletteRowHeight(const kbgui::Theme& theme) { return theme.rowHeight + 2; }

std::int64_t PaletteList::indexAt(const kbgui::Theme& theme, double y, std::size_t count) const {
  // Inverts the row position computed in drawRows. With a row height of 26, rect.y 100 and scroll
  // 0, y = 131 gives 27 / 26, floored to row 1.
  const double f = std::floor((y - rect.y - kMargin + scroll) / paletteRowHeight(theme));
  if (!(f >= 0) || f >= double(count)) return -1;  // NaN is outside too
  return std::int64_t(f);
}

void PaletteList::drawRows(kbgui::Drawing& d, const kbgui::Theme& theme, const std::vector<PaletteListRow>& rows) {
  d.fillRect(rect, theme.header);
  d.pushClip(rect);
  const double h = paletteRowHeight(theme);
  if (!hovered) hoverRow = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double y = rect.y + kMargin + double(i) * h - scroll;
    if (y + h < rect.y || y > rect.y + rect.h) continue;  // clipped away
    const kbgui::Rect row{rect.x + 6, y, rect.w - 12, h};
    if (rows[i].header) {
      d.textIn(row, rows[i].text, theme.secondary, kbgui::TextAlign::Left, 4);
      continue;
    }
    if (std::int64_t(i) == hoverRow) d.fillRoundRect(row, theme.hover, 5);
    const kbgui::Rect glyph{row.x + 4, y + (h - 20) / 2, 26, 20};
    d.fillRoundRect(glyph, kbgui::withAlpha(theme.accent, 50), 5);
    d.textIn(glyph, rows[i].glyph, theme.accent, kbgui::TextAlign::Center, 0);
    d.textIn({row.x + 36, y, row.w - 36, h}, rows[i].text, theme.text, kbgui::TextAlign::Left, 0);
  }
  d.popClip();
}

void PaletteList::scrollRows(const kbgui::Theme& theme, double dy, std::size_t count) {
  // Ten rows of 26 pixels in a height of 200 give 260 + 8 - 200 = 68: from 0, dy = -3 asks for 90
  // and stops at 68. A list shorter than the control gives 0.
  const double most = std::max(double(count) * paletteRowHeight(theme) + 2 * kMargin - rect.h, 0.0);
  const double s = scroll - 30 * dy;
  scroll = std::isnan(s) ? scroll : std::clamp(s, 0.0, most);
}

void PaletteList::startGesture(std::int64_t row, double x, double y) {
  pressRow = row;
  pressX = x;
  pressY = y;
  dragging = false;
}

const kbgui::Theme& PaletteList::paletteTheme() const {
  static const kbgui::Theme fallback = kbgui::themeNative(false);
  return window ? window->theme : fallback;
}

std::int64_t PaletteList::choosableAt(const kbgui::Theme& theme, double y) const {
  const std::vector<PaletteListRow> rows = listRows();
  const std::int64_t i = indexAt(theme, y, rows.size());
  return i < 0 || rows[std::size_t(i)].header ? -1 : i;
}

void PaletteList::draw(kbgui::Drawing& d, const kbgui::Theme& theme) { drawRows(d, theme, listRows()); }

bool PaletteList::onWheel(double, double dy) {
  scrollRows(paletteTheme(), dy, listRows().size());
  return true;
}

void PaletteList::onMouse(const kbgui::MouseInput& m) {
  const kbgui::Theme& theme = paletteTheme();
  switch (m.action) {
    case kbgui::MouseAction::Down: startGesture(choosableAt(theme, m.y), m.x, m.y); return;
    case kbgui::MouseAction::Move:
      if (pressRow < 0 || !pressed || !bound()) {
        hoverRow = choosableAt(theme, m.y);
        return;
      }
      if (dragFrom(m.x, m.y)) dragRow(pressRow, m.x, m.y);
      return;
    case kbgui::MouseAction::Up:
      // The list may have shrunk since the press, so the index is checked before a hook gets it. A
      // short move that ends on another row is neither a click nor a drop.
      if (bound() && pressRow >= 0 && pressRow < std::int64_t(listRows().size())) {
        if (dragging)
          dropRow(pressRow, m.x, m.y);
        else if (choosableAt(theme, m.y) == pressRow)
          clickRow(pressRow);
      }
      if (bound()) endGesture();
      pressRow = -1;
      dragging = false;
      return;
  }
}

bool PaletteList::dragFrom(double x, double y) {
  // Moving by 3 and 2 gives 5, still a click; 3 and 3 gives 6, a drag.
  if (!dragging && std::fabs(x - pressX) + std::fabs(y - pressY) > kDragThreshold) dragging = true;
  return dragging;
}

}  // namespace varno
