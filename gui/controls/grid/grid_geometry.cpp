/*
 * Turns the grid's rect, theme and scroll position into rectangles, and maps between window
 * pixels, visual rows and data rows. Vertical positions go through `visual`, where break headers
 * take up places of their own, so a data row's number and its place on screen differ once the grid
 * is grouped. The lookups read that list as it stands, so updateVisual has to run before them.
 * Horizontal positions come from walking the shown columns, shifted by `scrollX`. The scrolling
 * rules use the same lookups, and wait while the grid has no size.
 */
#include "gui/controls/grid/grid_geometry.h"

#include <algorithm>
#include <cmath>

#include "base/kb_assert.h"
#include "gui/controls/input.h"
#include "gui/core/numeric.h"

namespace kbgui {

namespace {

std::int64_t count(const auto& v) { return static_cast<std::int64_t>(v.size()); }

}  // namespace

bool hasFooter(const Grid& g) {
  for (std::int64_t c : shownColumns(g)) {
    if (g.columns[static_cast<std::size_t>(c)]->footer != FooterKind::FooterNone) return true;
  }
  return false;
}

// With a 300 by 200 rect, a row height of 20 and a footer, the inner height is 196, the header 24
// and the footer 22. That leaves 150 for the body, which holds 7 whole rows.
GridFrame gridFrame(const Grid& g, const Theme& theme) {
  GridFrame f;
  f.inner = shrink(g.rect, 2);
  // A theme row height of 0 or less (or not a number) would divide by zero
  // in every row lookup; one pixel keeps the arithmetic finite.
  f.rowH = theme.rowHeight >= 1 ? theme.rowHeight : 1;
  f.headerH = theme.rowHeight + 4;
  f.footerH = hasFooter(g) ? theme.rowHeight + 2 : 0;
  f.header = {f.inner.x, f.inner.y, f.inner.w, f.headerH};
  // A grid too low for its header and footer gets an empty body, not a negative height.
  f.body = {f.inner.x, f.inner.y + f.headerH, f.inner.w, std::max(0.0, f.inner.h - f.headerH - f.footerH)};
  f.footer = {f.inner.x, f.inner.y + f.inner.h - f.footerH, f.inner.w, f.footerH};
  // A partly shown last row is not counted. The minimum of 1 keeps Page Up and Page Down moving
  // even when the body is empty.
  f.visibleRows = std::max<std::int64_t>(1, saturatingInt64(std::trunc(f.body.h / f.rowH)));
  return f;
}

namespace {

// A change that alters none of these three values goes unnoticed and leaves `visual` as it was, so
// a changed cell text has to show in `dataVersion`.
VisualKey currentVisualKey(const Grid& g) { return {g.dataVersion, g.breakColumn, g.rows.size()}; }

}  // namespace

void updateVisual(Grid& g) {
  // What the rest of the grid relies on: `displayOrder` has one entry per column, and `currentCol`
  // names a column unless there are none.
  KB_ASSERT(g.displayOrder.size() == g.columns.size());
  KB_ASSERT(g.columns.empty() || (g.currentCol >= 0 && g.currentCol < count(g.columns)));
  if (g.visualKey != currentVisualKey(g)) buildVisual(g);
  KB_ASSERT(visualIsCurrent(g));
}

bool visualIsCurrent(const Grid& g) { return g.visualKey == currentVisualKey(g); }

void visualRowAppended(Grid& g, bool wasCurrent) {
  // `wasCurrent` must be taken before the append: the row count is part of the key, so afterwards
  // the old key no longer matches.
  if (!wasCurrent || g.rows.empty()) return;
  const std::int64_t row = count(g.rows) - 1;
  const std::int64_t bc = g.breakColumn;
  g.visualKey = currentVisualKey(g);
  if (bc < 0 || bc >= count(g.columns)) {
    g.visual.push_back({false, row, row});
    return;
  }
  if (row > 0 &&
      cellText(g.rows[static_cast<std::size_t>(row - 1)], bc) == cellText(g.rows[static_cast<std::size_t>(row)], bc)) {
    // The row joins the last run. The run's data entries close the list,
    // rows first..row-1 at consecutive indexes, so `first - index` is the
    // same for all of them and one more for every entry before them (each
    // header shifts the rows after it by one): the run's header sits just
    // before the first entry with that value.
    const std::int64_t tail = count(g.visual) - 1;
    // Take break texts A A B B and a new row 4 with B. The list holds header A, rows 0 and 1,
    // header B at index 3, then rows 2 and 3. The last entry gives 3 - 5 = -2, the search ends at
    // index 4 (2 - 4 = -2), and the header at 3 gets `last` = 4.
    const std::int64_t shift = g.visual.back().first - tail;
    std::int64_t lo = 0, hi = tail;
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      const VisualRow& v = g.visual[static_cast<std::size_t>(mid)];
      if (!v.isBreak && v.first - mid == shift) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    g.visual[static_cast<std::size_t>(lo - 1)].last = row;
  } else {
    g.visual.push_back({true, row, row});
  }
  g.visual.push_back({false, row, row});
}

void buildVisual(Grid& g) {
  g.visualKey = currentVisualKey(g);
  g.visual.clear();
  const std::int64_t n = count(g.rows);
  const std::int64_t bc = g.breakColumn;
  if (bc < 0 || bc >= count(g.columns)) {
    g.visual.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) g.visual.push_back({false, i, i});
    return;
  }
  // Only neighbouring rows with equal texts form a group: A A B A gives three headers, for rows 0
  // to 1, 2 and 3, and seven entries in total.
  for (std::int64_t i = 0; i < n;) {
    const std::string& key = cellText(g.rows[static_cast<std::size_t>(i)], bc);
    std::int64_t j = i;
    while (j + 1 < n && cellText(g.rows[static_cast<std::size_t>(j + 1)], bc) == key) ++j;
    g.visual.push_back({true, i, j});
    for (std::int64_t r = i; r <= j; ++r) g.visual.push_back({false, r, r});
    i = j + 1;
  }
}

double colLeft(const Grid& g, std::int64_t col) {
  // The walk starts `scrollX` pixels to the left, so a column scrolled out of view gets an x
  // outside the grid's rect.
  double x = shrink(g.rect, 2).x - g.scrollX;
  for (std::int64_t c : shownColumns(g)) {
    if (c == col) return x;
    x += colWidth(g, c);
  }
  return x;
}

std::int64_t columnAtX(const Grid& g, double x) {
  double left = shrink(g.rect, 2).x - g.scrollX;
  for (std::int64_t c : shownColumns(g)) {
    const double w = colWidth(g, c);
    // The left edge belongs to the column and the right edge to the next one, so a shared border
    // never matches two.
    if (left <= x && x < left + w) return c;
    left += w;
  }
  return -1;
}

std::int64_t columnEdgeAtX(const Grid& g, double x) {
  double left = shrink(g.rect, 2).x - g.scrollX;
  for (std::int64_t c : shownColumns(g)) {
    left += colWidth(g, c);
    // A column from 2 to 102 is found for x from 98 to 106, on both sides of its border.
    if (std::abs(left - x) <= 4) return c;
  }
  return -1;
}

std::int64_t visualIndexOf(const Grid& g, std::int64_t row) {
  // `visual` runs through the rows in order, each break entry just before
  // the data entry of its first row: ordered by (first, data after break).
  auto before = [](const VisualRow& v, std::int64_t r) { return v.first < r || (v.first == r && v.isBreak); };
  auto it = std::lower_bound(g.visual.begin(), g.visual.end(), row, before);
  if (it == g.visual.end() || it->isBreak || it->first != row) return -1;
  return it - g.visual.begin();
}

std::int64_t visualAtY(const Grid& g, const Theme& theme, double y) {
  const GridFrame f = gridFrame(g, theme);
  // Written as a negation so that a y that is not a number is turned away too.
  if (!(y >= f.body.y && y < f.body.y + f.body.h)) return -1;
  const std::int64_t v = g.scrollRow + saturatingInt64(std::trunc((y - f.body.y) / f.rowH));
  return v >= 0 && v < count(g.visual) ? v : -1;
}

// The rectangle is not clipped: for a row scrolled out of view it lies above or below the body.
// `visual` must be up to date.
Rect cellRect(const Grid& g, const Theme& theme, std::int64_t row, std::int64_t col) {
  const GridFrame f = gridFrame(g, theme);
  const double v = static_cast<double>(visualIndexOf(g, row) - g.scrollRow);
  return {colLeft(g, col), f.body.y + v * f.rowH, colWidth(g, col), f.rowH};
}

Size gridPreferredSize(const Grid& g, const Theme& theme) {
  const double footer = hasFooter(g) ? theme.rowHeight + 2 : 0;
  // Room for the header, eight rows, the footer and the 2-pixel inset on both sides: a row height
  // of 20 without a footer gives 24 + 160 + 4 = 188.
  return {std::max(300.0, totalWidth(g) + 4), theme.rowHeight + 4 + 8 * theme.rowHeight + footer + 4};
}

HitInfo gridHitInfo(Grid& g, double x, double y) {
  if (!g.window) return {};
  updateVisual(g);
  const Theme& theme = g.window->theme;
  const int k = static_cast<int>(columnAtX(g, x) + 1);
  if (containsPoint(gridFrame(g, theme).header, x, y)) return {0, k};
  const std::int64_t v = visualAtY(g, theme, y);
  // The header, break rows and the space below the last row report row 0 but still name the column
  // under x.
  if (v < 0 || g.visual[static_cast<std::size_t>(v)].isBreak) return {0, k};
  return {static_cast<int>(saturatingInt(static_cast<double>(g.visual[static_cast<std::size_t>(v)].first + 1))), k};
}

int gridMouseCursor(Grid& g, double x, double y) {
  if (!g.window) return 0;
  // Tested first so that the cursor stays the same during a width drag, wherever the pointer goes.
  if (g.resizeCol >= 0) return 7;
  if (containsPoint(gridFrame(g, g.window->theme).header, x, y) && columnEdgeAtX(g, x) >= 0) {
    return 7;
  }
  if (g.editing) return containsPoint(g.editor->rect, x, y) ? 1 : 0;
  return 0;
}

void ensureRowVisible(Grid& g, const Theme& theme, std::int64_t row) {
  updateVisual(g);
  const std::int64_t v = visualIndexOf(g, row);
  if (v < 0) return;
  if (v < g.scrollRow) g.scrollRow = v;
  const std::int64_t n = gridFrame(g, theme).visibleRows;
  // Scrolls just far enough: with 7 visible rows and `scrollRow` 0, entry 9 gives 9 - 7 + 1 = 3
  // and becomes the last whole row.
  if (v >= g.scrollRow + n) g.scrollRow = v - n + 1;
  // Show the group's header above its first row when the row stays in view.
  if (g.scrollRow > 0 && g.scrollRow - 1 < count(g.visual) &&
      g.visual[static_cast<std::size_t>(g.scrollRow - 1)].isBreak && v - g.scrollRow + 1 < n) {
    --g.scrollRow;
  }
}

bool hasViewport(const Grid& g) { return g.rect.w > 0 && g.rect.h > 0; }

void revealCurrentRow(Grid& g) {
  // Assigned either way, so a request on a grid with a size also drops an older one still waiting.
  g.revealRowPending = !hasViewport(g);
  if (!g.revealRowPending && g.window) ensureRowVisible(g, g.window->theme, g.currentRow);
}

void revealCurrentColumn(Grid& g) {
  g.revealColPending = !hasViewport(g);
  if (!g.revealColPending) ensureColVisible(g, g.currentCol);
}

void revealPending(Grid& g, const Theme& theme) {
  if (!hasViewport(g)) return;
  // The row and column are read now, not when the request was made, so the latest current cell is
  // the one shown.
  if (g.revealRowPending) ensureRowVisible(g, theme, g.currentRow);
  if (g.revealColPending) ensureColVisible(g, g.currentCol);
  g.revealRowPending = g.revealColPending = false;
}

void ensureColVisible(Grid& g, std::int64_t col) {
  if (col < 0 || col >= count(g.columns)) return;
  // Adding `scrollX` back undoes colLeft's shift and gives the column's place within the
  // unscrolled columns.
  const double left = colLeft(g, col) + g.scrollX - (g.rect.x + 2);
  const double w = colWidth(g, col);
  double view = g.rect.w - 14;
  if (!(view >= 10)) view = 10;
  double s = std::min(left, g.scrollX);
  // With a view of 300 and `scrollX` 0, a column from 500 to 600 needs 600 - 300 = 300. A column
  // wider than the view ends with its right edge at the view's right end.
  if (s + view < left + w) s = left + w - view;
  g.scrollX = std::max(0.0, s);
}

}  // namespace kbgui
