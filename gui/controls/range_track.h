// What the ranged controls share: the fraction of a value between two
// bounds (Progress Bar, Slider, Range Slider), and the horizontal or
// vertical track with its round thumbs and the pointer-to-value mapping of
// the Slider and the Range Slider.
#pragma once

#include "gui/core/control.h"

namespace kbgui {

// (v - min) / (max - min) clamped to 0..1 when max > min, else 0. A NaN
// value passes the clamp unchanged (drawing then draws nothing with it).
double fraction(double v, double min, double max);

// The 4 px track inside r, 11 px in from each end (room for the thumb).
Rect trackOf(const Rect& r, bool vertical);

// The thumb centre for fraction f on track t; vertical tracks put 1 at the top.
Point pointFor(const Rect& t, bool vertical, double f);

// The value under the pointer (x, y) on track t, snapped to `step` from
// `min` when step > 0, and kept between the smaller and the larger bound.
double valueFrom(const Rect& t, bool vertical, double min, double max, double step, double x, double y);

// One round thumb centred at (cx, cy), in the style of the theme's platform.
void drawThumb(Drawing& d, const Theme& theme, bool active, double cx, double cy);

// The colour of a filled range: disabled when grayed, else the control's
// accent option, else the theme's accent.
Color rangeFillColor(const Control& c, const Theme& theme);
// The track past the value: the control's background colour, else the
// theme's outline, which stands out from any surface (a grayed control's
// track stays quiet, as its other parts are dimmed).
Color rangeTrackColor(const Control& c, const Theme& theme);

}  // namespace kbgui
