#include "gui/controls/range_track.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/spin.h"  // clampLowFirst

namespace kbgui {

double fraction(double v, double min, double max) {
  if (!(max > min)) return 0;
  return clampLowFirst((v - min) / (max - min), 0, 1);
}

Rect trackOf(const Rect& r, bool vertical) {
  if (vertical) return {r.x + r.w * 0.5 - 2, r.y + 11, 4, std::max(r.h - 22, 0.0)};
  return {r.x + 11, r.y + r.h * 0.5 - 2, std::max(r.w - 22, 0.0), 4};
}

Point pointFor(const Rect& t, bool vertical, double f) {
  if (vertical) return {t.x + 2, t.y + (1 - f) * t.h};
  return {t.x + f * t.w, t.y + 2};
}

double valueFrom(const Rect& t, bool vertical, double min, double max, double step, double x, double y) {
  double len = vertical ? t.h : t.w;
  if (!(len > 1)) len = 1;  // also NaN
  double f = vertical ? 1 - (y - t.y) / len : (x - t.x) / len;
  f = clampLowFirst(f, 0, 1);
  double v = min + (max - min) * f;
  if (step > 0) v = min + std::round((v - min) / step) * step;  // halves away from zero
  // The snapped top end may pass the bound when the range is not a
  // multiple of the step: keep it inside, whichever way the bounds lie.
  return clampLowFirst(v, std::min(min, max), std::max(min, max));
}

void drawThumb(Drawing& d, const Theme& theme, bool active, double cx, double cy) {
  // Ringed with the outline: a white or field-coloured thumb on a light
  // page would otherwise melt into it.
  const Color white{255, 255, 255, 255};
  switch (theme.platform) {
    case Platform::Windows:
      d.fillCircle(cx, cy, 10, theme.outline);
      d.fillCircle(cx, cy, 9, theme.field);
      d.fillCircle(cx, cy, active ? 6.5 : 5, theme.accent);
      break;
    case Platform::MacOS:
      d.fillCircle(cx, cy + 1, 10, theme.shadow);
      d.fillCircle(cx, cy, 10, theme.outline);
      d.fillCircle(cx, cy, 9, theme.dark ? hex("#CFCFCF") : white);
      break;
    default:
      d.fillCircle(cx, cy, 10, theme.outline);
      d.fillCircle(cx, cy, 9, active ? mix(white, theme.accent, 0.1) : white);
      break;
  }
}

Color rangeTrackColor(const Control& c, const Theme& theme) {
  if (c.backgroundColor) return *c.backgroundColor;
  return isGrayed(c) ? mix(theme.border, theme.secondary, 0.35) : theme.outline;
}

Color rangeFillColor(const Control& c, const Theme& theme) {
  if (isGrayed(c)) return theme.disabled;
  return c.accentColor ? *c.accentColor : theme.accent;
}

}  // namespace kbgui
