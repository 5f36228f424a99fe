/*
 * Scrolls a container's children by laying them out on a rectangle of the full content size,
 * shifted by the scroll offsets. Each layout measures the content, decides which bars show,
 * derives the viewport and the largest offsets, clamps and then places the children. Wheel, bar
 * and focus handling change the offsets and clamp them against the maxima of that layout; the
 * children follow at the next one. Scroll activity also records a time, from which the opacity of
 * overlay bars is computed when they are drawn.
 */
#include "gui/controls/panel.h"

#include <algorithm>

#include "gui/controls/spin.h"
#include "gui/core/layout.h"
#include "gui/core/numeric.h"

namespace kbgui {

Panel::Panel(LayoutKind layout_, PanelBarMode barMode_, int columns_, double margin_, double spacing_)
    : Supercontrol(layout_, columns_, margin_, spacing_), barMode(barMode_) {}

std::shared_ptr<Panel> newPanel(LayoutKind layout, PanelBarMode barMode, int columns, double margin, double spacing) {
  return std::make_shared<Panel>(layout, barMode, columns, margin, spacing);
}

std::string Panel::typeName() { return "Panel"; }

Size Panel::preferredSize(Drawing& d, const Theme& theme) {
  const Size s = Supercontrol::preferredSize(d, theme);
  // The cap makes large content scroll instead of growing the panel. layoutChildren asks the base
  // class directly and so gets the uncapped size.
  return {std::min(s.w, 400.0), std::min(s.h, 300.0)};
}

// ---------------------------------------------------------------------------
// Geometry

void Panel::computeBars() {
  const Rect& r = rect;
  const double t = classic() ? 15 : 0;  // room a shown bar takes
  const bool needV = r.h + 0.5 < contentHeight;
  // Each classic bar takes room that can make the other one necessary. In a 300 x 200 panel,
  // content of 290 x 250 needs the vertical bar; that leaves 285 px of width, so the horizontal
  // bar shows too. The viewport becomes 285 x 185 and the maxima 5 and 65.
  const bool needH = contentWidth > r.w - (needV ? t : 0) + 0.5;
  double side = 0;
  if (!needH) {
    showVBar = needV && !hidden();
    showHBar = false;
    side = needV ? t : 0;
  } else if (needV || contentHeight > r.h - t + 0.5) {
    // The horizontal bar's room makes the vertical one needed.
    showVBar = showHBar = !hidden();
    side = t;
  } else {
    showVBar = false;
    showHBar = !hidden();
    side = 0;
  }
  viewport = {r.x, r.y, std::max(r.w - side, 0.0), std::max(r.h - (showHBar ? t : 0), 0.0)};
  maxScrollX = std::max(contentWidth - viewport.w, 0.0);
  maxScrollY = std::max(contentHeight - viewport.h, 0.0);
}

void Panel::clampScroll() {
  scrollX = clampLowFirst(scrollX, 0, maxScrollX);
  scrollY = clampLowFirst(scrollY, 0, maxScrollY);
  // A NaN offset (from a script) would pass the clamp and poison layout.
  if (std::isnan(scrollX)) scrollX = 0;
  if (std::isnan(scrollY)) scrollY = 0;
}

Rect Panel::vTrack() const {
  const double T = thickness();
  // Stops short of the horizontal track so that the two never overlap in the corner; hTrack does
  // the same.
  return {rect.x + rect.w - T, rect.y, T, std::max(rect.h - (showHBar ? T : 0), 0.0)};
}

Rect Panel::hTrack() const {
  const double T = thickness();
  return {rect.x, rect.y + rect.h - T, std::max(rect.w - (showVBar ? T : 0), 0.0), T};
}

namespace {

// The thumb's length and offset along an inner track of length `inner`.
void thumbAlong(double inner, double view, double content, double scroll, double maxScroll, double& length,
                double& offset) {
  const double ct = content > 1 ? content : 1;
  // clamp(view x inner / ct, 18, inner), the lower bound tested first, so
  // that it wins on a track shorter than 18 px; NaN takes it too.
  const double v = view * inner / ct;
  length = !(v >= 18) ? 18 : (v > inner ? inner : v);
  // With an inner track of 96, a view of 100 and content of 400 the length is 24; at scroll 150 of
  // 300 the offset is (96 - 24) * 150 / 300 = 36.
  offset = maxScroll > 0 ? (inner - length) * scroll / maxScroll : 0;
}

}  // namespace

Rect Panel::thumbV() const {
  const Rect t = vTrack();
  // The thumb stays 2 px clear of both track ends; scrollFromThumb must subtract the same 4 px.
  const Rect inner{t.x, t.y + 2, t.w, std::max(t.h - 4, 0.0)};
  double len = 0, off = 0;
  thumbAlong(inner.h, viewport.h, contentHeight, scrollY, maxScrollY, len, off);
  return {inner.x, inner.y + off, inner.w, len};
}

Rect Panel::thumbH() const {
  const Rect t = hTrack();
  const Rect inner{t.x + 2, t.y, std::max(t.w - 4, 0.0), t.h};
  double len = 0, off = 0;
  thumbAlong(inner.w, viewport.w, contentWidth, scrollX, maxScrollX, len, off);
  return {inner.x + off, inner.y, len, inner.h};
}

void Panel::scrollFromThumb(bool vertical, double p) {
  if (vertical) {
    const Rect t = vTrack();
    const Rect th = thumbV();
    const double room = (t.h - 4) - th.h;
    // Undoes thumbAlong: with 72 px of room, a p 36 px past the inner start gives half of
    // maxScrollY. Without room the offset stays as it is.
    if (room > 0) scrollY = clampLowFirst((p - (t.y + 2)) / room, 0, 1) * maxScrollY;
  } else {
    const Rect t = hTrack();
    const Rect th = thumbH();
    const double room = (t.w - 4) - th.w;
    if (room > 0) scrollX = clampLowFirst((p - (t.x + 2)) / room, 0, 1) * maxScrollX;
  }
}

void Panel::touch() { lastActivity = SDL_GetTicks(); }

double Panel::overlayAlpha() const {
  // A hovered or dragged bar stays opaque however long ago the last activity was.
  if (dragAxis != 0 || hoverVBar || hoverHBar) return 1;
  if (lastActivity == 0) return 0;
  const std::uint64_t e = SDL_GetTicks() - lastActivity;  // unsigned: a clock behind wraps high
  if (e > 1250) return 0;
  if (e < 901) return 1;
  // Halfway through the fade, at 1075 ms, this is 1 - 175 / 350 = 0.5.
  return 1 - (static_cast<double>(e) - 900) / 350;
}

// ---------------------------------------------------------------------------
// Layout and scrolling

void Panel::layoutChildren(Drawing& d, const Theme& theme) {
  const Size content = Supercontrol::preferredSize(d, theme);
  contentWidth = content.w;
  contentHeight = content.h;
  // The maxima must be known before clamping, and the offsets clamped before the children are
  // placed, or shrunken content could be shown past its end.
  computeBars();
  clampScroll();
  // The children are placed on the whole content, shifted by the offsets;
  // the panel's own rectangle is put back afterwards.
  const Rect saved = rect;
  // With the viewport at y = 0 and scrollY = 50 the content starts at -50, so a child 60 px into
  // it lands at 10.
  rect = {viewport.x - scrollX, viewport.y - scrollY, contentWidth, contentHeight};
  Supercontrol::layoutChildren(d, theme);
  rect = saved;
}

void Panel::ensureVisible(const Control& child, double margin) {
  const Rect& v = viewport;
  const Rect& q = child.rect;
  // Child rects are window coordinates with the scroll already in them. A child at y = -30 with a
  // viewport top of 0 and a margin of 8 moves the offset by -38 and ends 8 px below the top. A
  // child beyond both edges takes this branch, so its top is what gets shown.
  if (v.y > q.y) {
    scrollY -= v.y - q.y + margin;
  } else if (q.y + q.h > v.y + v.h) {
    // A child taller than the viewport stops with its top at the top.
    scrollY += std::min(q.y - v.y, q.y + q.h - v.y - v.h + margin);
  }
  if (v.x > q.x) {
    scrollX -= v.x - q.x + margin;
  } else if (q.x + q.w > v.x + v.w) {
    scrollX += std::min(q.x - v.x, q.x + q.w - v.x - v.w + margin);
  }
  clampScroll();
  touch();
}

void Panel::onDescendantFocus(Control& child) { ensureVisible(child, 8); }

bool Panel::onWheel(double dx, double dy) {
  double h = dx, v = dy;
  // Only a purely vertical wheel is turned; a device that reports dx keeps both axes as they come.
  if (dx == 0 && (SDL_GetModState() & SDL_KMOD_SHIFT)) {
    h = dy;  // Shift turns a vertical wheel sideways
    v = 0;
  }
  // An axis counts when it has any range at all, so the wheel is still taken at the end of the
  // content and does not pass on there.
  const bool scrollV = v != 0 && maxScrollY > 0;
  const bool scrollH = h != 0 && maxScrollX > 0;
  if (!scrollV && !scrollH) return false;  // left to the controls around
  if (scrollV) scrollY -= v * wheelStep;
  if (scrollH) scrollX -= h * wheelStep;
  clampScroll();
  touch();
  return true;
}

// ---------------------------------------------------------------------------
// Mouse on the bars

bool Panel::hitChildren(double x, double y) {
  // A shown track takes the mouse even while its overlay bar is faded out.
  if (showVBar && containsPoint(vTrack(), x, y)) return false;
  if (showHBar && containsPoint(hTrack(), x, y)) return false;
  return true;
}

void Panel::pressOnBar(bool vertical, const MouseInput& m) {
  const Rect thumb = vertical ? thumbV() : thumbH();
  const double p = vertical ? m.y : m.x;
  const double start = vertical ? thumb.y : thumb.x;
  const double length = vertical ? thumb.h : thumb.w;
  // The three cases differ in what follows: a press on the thumb starts a drag that keeps the
  // pointer's place on it, Alt starts one from the thumb's middle, and a plain press beside it
  // moves one page without a drag.
  if (containsPoint(thumb, m.x, m.y)) {
    dragAxis = vertical ? 1 : 2;
    grabOffset = p - start;
  } else if (m.modifiers & SDL_KMOD_ALT) {
    // Alt: the thumb jumps under the pointer and the drag goes on.
    dragAxis = vertical ? 1 : 2;
    grabOffset = length / 2;
    scrollFromThumb(vertical, p - grabOffset);
  } else {
    // A tenth of the view stays visible: 180 px for a viewport of 200. The result may lie out of
    // range, and onMouse clamps it afterwards.
    const double page = 0.9 * (vertical ? viewport.h : viewport.w);
    (vertical ? scrollY : scrollX) += p < start ? -page : page;
  }
}

void Panel::onMouse(const MouseInput& m) {
  switch (m.action) {
    case MouseAction::Down:
      if (m.button != MouseButton::Left) return;
      if (showVBar && containsPoint(vTrack(), m.x, m.y)) {
        pressOnBar(true, m);
      } else if (showHBar && containsPoint(hTrack(), m.x, m.y)) {
        pressOnBar(false, m);
      } else {
        return;  // the content area: nothing, not even activity
      }
      clampScroll();
      touch();
      return;
    case MouseAction::Up:
      if (dragAxis != 0) {
        dragAxis = 0;
        // Restarts the fade time at the release, so the bar does not vanish at once after a long
        // drag.
        touch();
      }
      return;
    case MouseAction::Move:
      hoverVBar = showVBar && containsPoint(vTrack(), m.x, m.y);
      hoverHBar = showHBar && containsPoint(hTrack(), m.x, m.y);
      if (dragAxis != 0) {
        // No hit test here, so the drag goes on when the pointer strays from the track.
        scrollFromThumb(dragAxis == 1, (dragAxis == 1 ? m.y : m.x) - grabOffset);
      }
      if (hoverVBar || hoverHBar || dragAxis != 0) touch();
      return;
  }
}

// ---------------------------------------------------------------------------
// Drawing

TrackColors trackColors(const Theme& theme, double a) {
  const Color track = theme.dark ? hex("#2B2B2B") : hex("#FAFAFA");
  const Color edge = theme.dark ? hex("#3D3D3D") : hex("#E3E3E3");
  return {withAlpha(track, saturatingInt(235 * a)), withAlpha(edge, saturatingInt(255 * a))};
}

Color thumbColor(const Theme& theme, bool active, double a) {
  const Color base = theme.dark ? Color{255, 255, 255, 255} : Color{0, 0, 0, 255};
  return withAlpha(base, saturatingInt((active ? 132.6 : 91.8) * a));
}

void Panel::draw(Drawing& d, const Theme& theme) {
  const Rect& r = rect;
  if (bordered) {
    const double rad = radiusOf(*this, theme);
    // The border is a full fill with the background laid 1 px inside it; the inner radius is 1
    // less so that the corners stay concentric.
    d.fillRoundRect(r, borderColor ? *borderColor : theme.border, rad);
    d.fillRoundRect(shrink(r, 1), backgroundColor ? *backgroundColor : theme.field, std::max(rad - 1, 0.0));
  } else if (backgroundColor) {
    d.fillRect(r, *backgroundColor);
  }
}

void Panel::drawBar(Drawing& d, const Theme& theme, const Rect& track, const Rect& thumb, bool vertical, double alpha,
                    bool active) {
  // Phrased as a negation so that a NaN opacity draws nothing either.
  if (!(alpha > 0.01)) return;
  const double k = classic() ? (active ? 8 : 7) : (active ? 9 : 6);
  const double inset = classic() ? 0.5 : 1;
  // An idle overlay bar is just a thin thumb; its track appears once it is hovered or dragged.
  if (classic() || active) {
    const TrackColors c = trackColors(theme, alpha);
    d.fillRect(track, c.track);
    d.fillRect(vertical ? Rect{track.x, track.y, 1, track.h} : Rect{track.x, track.y, track.w, 1}, c.edge);
  }
  // Centres the thumb across the track and then shifts it by the inset: an idle overlay thumb of 6
  // in a track of 14 starts at (14 - 6) * 0.5 + 1 = 5.
  const Rect t = vertical ? Rect{track.x + (track.w - k) * 0.5 + inset, thumb.y + 1, k, std::max(thumb.h - 2, 0.0)}
                          : Rect{thumb.x + 1, track.y + (track.h - k) * 0.5 + inset, std::max(thumb.w - 2, 0.0), k};
  d.fillRoundRect(t, thumbColor(theme, active, alpha), k / 2);
}

void Panel::drawOverlay(Drawing& d, const Theme& theme) {
  // The flags change only on mouse moves over the panel. They must be cleared before overlayAlpha
  // runs, which would otherwise keep returning 1, and the bars would neither fade nor stop asking
  // for frames.
  if (!hovered) hoverVBar = hoverHBar = false;
  if (!showVBar && !showHBar) return;
  double alpha = 1;
  if (!classic()) {
    alpha = overlayAlpha();
    // Another frame while the bars show or fade; none once they are gone.
    if (alpha > 0 && window) window->redrawAgain = true;
  }
  if (showVBar) drawBar(d, theme, vTrack(), thumbV(), true, alpha, hoverVBar || dragAxis == 1);
  if (showHBar) drawBar(d, theme, hTrack(), thumbH(), false, alpha, hoverHBar || dragAxis == 2);
  if (classic() && showVBar && showHBar) {
    // Fills the square that both classic tracks leave free where they meet.
    d.fillRect({rect.x + rect.w - 15, rect.y + rect.h - 15, 15, 15}, trackColors(theme, 1).track);
  }
}

}  // namespace kbgui
