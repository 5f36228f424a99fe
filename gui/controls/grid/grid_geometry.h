// Grid geometry: the rectangles every drawing, hit test and scroll of a
// Grid works on (inner, header, body, footer), the column positions, the
// visual rows (data rows with a break header row before each run of equal
// break texts) and their lookups, the hit tests the window asks for, the
// preferred size and the rules that bring a row or a column into view.
//
// Everything here is recomputed from the grid's fields on each call, but
// the visual rows, which are kept until the data they come from changes.
// The only state written is `visual` with its key (buildVisual,
// updateVisual), `scrollRow` and `scrollX` (the ensure...Visible rules)
// and the two reveal flags that wait for the grid's first layout. Lengths
// are pixels in window coordinates.
#pragma once

#include <cstdint>

#include "gui/controls/grid/grid_model.h"

namespace kbgui {

// The frame of one layout pass, from the grid's rect and a theme.
struct GridFrame {
  Rect inner;       // the control rect inset by 2
  double rowH = 1;  // data and break rows alike; never below 1
  double headerH = 0;
  double footerH = 0;  // 0 without a footer
  Rect header;
  Rect body;
  Rect footer;
  std::int64_t visibleRows = 1;  // whole rows in the body, at least 1
};

GridFrame gridFrame(const Grid& g, const Theme& theme);

// Some shown column has a footer aggregate.
bool hasFooter(const Grid& g);

// Rebuilds `visual` from `rows` and `breakColumn` and records its key.
void buildVisual(Grid& g);
// Rebuilds `visual` only when the data, the break column or the row count
// changed since it was built: what every reader of `visual` calls first.
void updateVisual(Grid& g);
// Called by addLine after it appended a row: when `visual` was up to date
// before the append (a grid on screen), extends it by the new row (and its
// break header when the row starts a run) instead of leaving a rebuild of
// every row to the next use. Else leaves it to that rebuild. Either way
// `visual` then reads as buildVisual would make it.
void visualRowAppended(Grid& g, bool wasCurrent);
// Whether `visual` matches the rows and break column as they are.
bool visualIsCurrent(const Grid& g);

// The left edge of a column; the right end of the last shown column for a
// column that is not shown.
double colLeft(const Grid& g, std::int64_t col);
// The shown column under x, -1 when none.
std::int64_t columnAtX(const Grid& g, double x);
// The first shown column whose right edge is within 4 px of x, -1 when none.
std::int64_t columnEdgeAtX(const Grid& g, double x);
// The data entry of a row in `visual` (brought up to date by the caller),
// -1 when none.
std::int64_t visualIndexOf(const Grid& g, std::int64_t row);
// The visual row at window y, -1 outside the body or past the last one.
std::int64_t visualAtY(const Grid& g, const Theme& theme, double y);
Rect cellRect(const Grid& g, const Theme& theme, std::int64_t row, std::int64_t col);

Size gridPreferredSize(const Grid& g, const Theme& theme);
// 1-based row and column under a point, 0 for none.
HitInfo gridHitInfo(Grid& g, double x, double y);
int gridMouseCursor(Grid& g, double x, double y);

void ensureRowVisible(Grid& g, const Theme& theme, std::int64_t row);
void ensureColVisible(Grid& g, std::int64_t col);

// The grid has been given a size by a layout: only then do its rect, its
// visible row count and its view width say what the user will see.
bool hasViewport(const Grid& g);
// Bring the current row (current column) into view for a program's or the
// editor's request. A grid that has not been laid out yet (just built, or
// not yet in a shown window) would scroll against an empty rect: one
// visible row, a 10-pixel view. The request then waits for
// `revealPending`, a later request replacing it. A laid-out grid outside
// any window has no theme to count rows with: its row stays where it is.
void revealCurrentRow(Grid& g);
void revealCurrentColumn(Grid& g);
// Carries out the waiting requests once the grid has a viewport; called
// before each drawing, right after the layout that sized the grid.
void revealPending(Grid& g, const Theme& theme);

}  // namespace kbgui
