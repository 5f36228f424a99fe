// The layout engine. Before every frame the window lays out its root over
// its client area; each container then places the children it shows inside
// its content area by its LayoutKind, and each child container does the
// same in turn. Sizes come from the children's preferredSize, asked afresh
// at every layout; a requested width or height above 0 overrides it axis by
// axis. Layout works in float64 and never rounds: shapes round when drawn.
//
// The Supercontrol forms of contentArea, childShown, layoutChildren and
// preferredSize are implemented in layout.cpp.
#pragma once

#include "gui/core/control.h"

namespace kbgui {

// `margin` when 0 or more, else the theme's (NaN also takes the theme's).
double marginOf(const Supercontrol& sc, const Theme& theme);
double spacingOf(const Supercontrol& sc, const Theme& theme);

// The control's preferredSize with requestedWidth/Height (when above 0)
// in place of w/h: its effective size.
Size prefSizeOf(Control& c, Drawing& d, const Theme& theme);

// Sets the control's rect; a container then lays out its children.
void layoutControl(Control& c, const Rect& r, Drawing& d, const Theme& theme);

// Places one box or grid child in its slot: stretched children fill it;
// others keep their size, capped at the slot, left-aligned in a vertical
// box or grid, vertically centred in a horizontal box.
void placeCross(Control& c, const Rect& slot, bool vertical, Drawing& d, const Theme& theme);

}  // namespace kbgui
