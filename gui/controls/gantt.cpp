#include "gui/controls/gantt.h"

#include <algorithm>
#include <cmath>

#include "gui/core/events.h"
#include "gui/sdl3.h"

namespace kbgui {

Gantt::Gantt() : Control("") { focusable = true; }

std::shared_ptr<Gantt> newGantt() { return std::make_shared<Gantt>(); }

std::string Gantt::typeName() { return "Gantt Chart"; }

Size Gantt::preferredSize(Drawing&, const Theme&) { return {480, 220}; }

std::pair<double, double> bounds(const Gantt& chart) {
  if (chart.tasks.empty()) return {0, 10};
  double first = chart.tasks.front().start;
  double last = first + chart.tasks.front().duration;
  for (const GanttTask& t : chart.tasks) {
    first = std::min(first, t.start);
    last = std::max(last, t.start + t.duration);
  }
  const double lo = std::floor(first);
  return {lo, std::max(std::ceil(last), lo + 1)};
}

double ganttTickStep(double scale) {
  const double step = scale > 1e-6 ? std::ceil(40 / scale) : 4e7;
  return std::max(step, 1.0);
}

namespace {

// Number of rows the drawing fits, of the theme's row height.
std::int64_t rowsThatFit(double space, double h) {
  const double n = h > 0 ? space / h : 1;
  if (!(n >= 1)) return 1;
  return static_cast<std::int64_t>(std::min(n, 1e15));
}

}  // namespace

void Gantt::draw(Drawing& d, const Theme& theme) {
  const Rect r = rect;
  const double h = theme.rowHeight, f = theme.fieldRadius, L = labelWidth;
  const Color accent = accentColor.value_or(theme.accent);

  d.fillRoundRect(r, theme.border, f);
  d.fillRoundRect(shrink(r, 1), backgroundColor.value_or(theme.field), f - 1);

  const Rect T{r.x + 1 + L, r.y + 1, r.w - L - 2, r.h - 2};
  const auto [lo, hi] = bounds(*this);

  d.fillRect({r.x + 1, r.y + 1, r.w - 2, h}, theme.header);
  d.fillRect({T.x, r.y + 1, 1, r.h - 2}, theme.border);

  const double scale = T.w / (hi - lo);
  const double step = ganttTickStep(scale);

  // Ticks at lo + k * step, never by repeated addition: a sum stops
  // growing once step is below the spacing of doubles near lo, and a range
  // of 1e300 takes 10^292 additions. Bounds that are not finite give no
  // ticks; the loop ends once a tick passes the right edge, and when ticks
  // come closer than a pixel they are thinned (below).
  d.pushClip(T);
  if (std::isfinite(lo) && std::isfinite(hi) && std::isfinite(scale) && scale > 0) {
    const double pixelsPerTick = step * scale;
    // Ticks closer than a pixel (a range of more than about 4e10 units)
    // show nothing readable: they are thinned to one every 40 pixels, the
    // spacing the step aims at.
    const double stride = pixelsPerTick >= 1 ? 1 : std::ceil(40 / pixelsPerTick);
    const Color tickColor = withAlpha(theme.border, 120);
    const double right = T.x + T.w;
    for (double k = 0;; k += stride) {
      const double v = lo + k * step;
      if (!(v <= hi)) break;
      const double x = (v - lo) * scale + T.x;
      if (!(x <= right)) break;
      d.fillRect({x, T.y + h, 1, T.h - h}, tickColor);
      d.text(formatNumber(v), x + 3, T.y + (h - d.textHeight()) * 0.5, theme.secondary);
      if (k + stride == k) break;
    }
  }
  d.popClip();

  const double top = r.y + 1 + h;
  d.pushClip({r.x, top, r.w, r.h - h - 2});
  const std::int64_t count = static_cast<std::int64_t>(tasks.size());
  const std::int64_t visible = rowsThatFit(r.h - h - 2, h);
  const std::int64_t first = std::clamp<std::int64_t>(scrollRow, 0, count);
  const std::int64_t end = first + std::min(count - first, visible + 1);
  const Color barColor = mix(accent, theme.field, 0.55);
  for (std::int64_t i = first; i < end; ++i) {
    const GanttTask& task = tasks[static_cast<std::size_t>(i)];
    const double y = static_cast<double>(i - first) * h + top;
    Color labelColor = textColor(*this, theme);
    if (i == selected) {
      d.fillRect({r.x + 1, y, r.w - 2, h}, theme.selection);
      labelColor = theme.selectionText;
    }
    d.textIn({r.x + 1, y, L, h}, task.label, labelColor, TextAlign::Left, 8);
    const double x = (task.start - lo) * scale + T.x;
    const double product = task.duration * scale;
    const double w = product > 4 ? product : 4;  // 4 also for NaN
    d.fillRoundRect({x, y + 5, w, h - 10}, barColor, 4);
    if (task.progress > 0) d.fillRoundRect({x, y + 5, std::clamp(task.progress, 0.0, 1.0) * w, h - 10}, accent, 4);
  }
  d.popClip();

  if (focused) d.drawFocus(theme, r, f);
}

void Gantt::onMouse(const MouseInput& m) {
  if (m.action != MouseAction::Down) return;
  const double h = window ? window->theme.rowHeight : themeNative(false).rowHeight;
  const double row = std::floor((m.y - rect.y - 1 - h) / h);
  if (!(row >= 0) || row > 1e15) return;
  const double d = row + static_cast<double>(scrollRow);
  if (!(d >= 0) || d >= static_cast<double>(tasks.size())) return;
  const auto index = static_cast<std::int64_t>(d);
  if (index == selected) return;
  selected = index;
  emit(this, {.kind = EventKind::Selection,
              .index = static_cast<int>(index + 1),
              .text = tasks[static_cast<std::size_t>(index)].label});
}

bool Gantt::onKey(KeyInput k) {
  if (tasks.empty()) return false;
  const std::int64_t count = static_cast<std::int64_t>(tasks.size());
  // A selection written out of range counts from the nearest end.
  const std::int64_t current = std::clamp<std::int64_t>(selected, -1, count - 1);
  std::int64_t d = 0;
  if (k.key == SDLK_DOWN)
    d = std::min(current + 1, count - 1);
  else if (k.key == SDLK_UP)
    d = std::max<std::int64_t>(current - 1, 0);
  else
    return false;
  if (d != selected) {
    selected = d;
    emit(this, {.kind = EventKind::Selection,
                .index = static_cast<int>(d + 1),
                .text = tasks[static_cast<std::size_t>(d)].label});
  }
  return true;
}

bool Gantt::onWheel(double, double dy) {
  const double h = window ? window->theme.rowHeight : themeNative(false).rowHeight;
  const std::int64_t visible = rowsThatFit(rect.h - h, h);
  const std::int64_t count = static_cast<std::int64_t>(tasks.size());
  const double move = std::trunc(std::clamp(dy * 3, -1e15, 1e15));
  const double target = static_cast<double>(scrollRow) - (std::isnan(move) ? 0 : move);
  const double maxRow = static_cast<double>(std::max<std::int64_t>(0, count - visible));
  scrollRow = static_cast<std::int64_t>(std::clamp(target, 0.0, maxRow));
  return true;
}

}  // namespace kbgui
