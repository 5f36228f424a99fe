/*
 * Draws a value between two bounds as a partly filled track and, on request, as a percentage. Bar
 * and text both derive from a single `fraction` result in draw, so they show the same share. Text
 * input passes through setValueNum and is clamped there, while text that is not a number changes
 * nothing.
 */
#include "gui/controls/progress_bar.h"

#include <algorithm>

#include "gui/controls/range_track.h"
#include "gui/controls/spin.h"
#include "gui/core/number_text.h"
#include "gui/core/numeric.h"

namespace kbgui {

ProgressBar::ProgressBar(double value_, double min_, double max_, bool showPercent_)
    : Control(std::string()), MinMaxBounds(min_, max_), value(value_), showPercent(showPercent_) {}

std::shared_ptr<ProgressBar> newProgressBar(double value, double min, double max, bool showPercent) {
  return std::make_shared<ProgressBar>(value, min, max, showPercent);
}

// For example 0.125 gives 12.5, rounded to "13 %".
std::string percentText(double f) { return std::to_string(saturatingInt64(roundHalfAway(f * 100))) + " %"; }

Size ProgressBar::preferredSize(Drawing&, const Theme& theme) { return {200, theme.rowHeight}; }
std::string ProgressBar::valueText() { return formatNumber(value); }

void ProgressBar::setValueText(const std::string& s) {
  double v = 0;
  if (readDecimal(stripUnicodeSpace(s), v)) setValueNum(v);
}

double ProgressBar::valueNum() { return value; }
void ProgressBar::setValueNum(double v) { value = clampLowFirst(v, min, max); }
std::string ProgressBar::typeName() { return "Progress Bar"; }

void ProgressBar::draw(Drawing& d, const Theme& theme) {
  const Rect& r = rect;
  const double p = showPercent ? 56 : 0;
  const double k = theme.platform == Platform::Windows ? 4 : 6;
  // Leaves the percentage column free; a control narrower than that column gets a track of width
  // 0, not a negative one.
  const Rect track{r.x, r.y + (r.h - k) * 0.5, std::max(r.w - p, 0.0), k};
  d.fillRoundRect(track, backgroundColor ? *backgroundColor : theme.outline, k / 2);
  const double f = fraction(value, min, max);
  // Also false for NaN, which then leaves the track empty.
  if (f > 0) {
    // Inside the track's edge, which thus outlines the bar whatever the
    // accent and the surface; never shorter than the bar is thick, so that
    // a small value shows.
    const Rect inner = shrink(track, 1);
    // On a track of 200 by 6 the inner area is 198 by 4, so f = 0.01 would be 1.98 px wide and is
    // drawn as 4.
    d.fillRoundRect({inner.x, inner.y, std::max(inner.w * f, inner.h), inner.h}, rangeFillColor(*this, theme),
                    inner.h / 2);
  }
  if (showPercent) {
    d.textIn({r.x + r.w - 56, r.y, 56, r.h}, percentText(f), textColor(*this, theme), TextAlign::Right, 0);
  }
}

}  // namespace kbgui
