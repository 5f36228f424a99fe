/*
 * Walks a window's tree of controls to move focus, to find the control at a point and to paint,
 * and holds the popup and scroll thumb helpers. The walks skip what is not visible or what its
 * container says is not shown. Painting goes from the first child to the last and hit testing from
 * the last to the first, so the control painted on top is the one hit. Changes of focus or popup
 * mark the window dirty.
 */
#include "gui/core/tree.h"

#include <algorithm>
#include <cmath>

#include "gui/core/events.h"
#include "gui/core/numeric.h"
#include "gui/core/registry.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Focus

void setFocusInternal(const std::shared_ptr<Window>& w, const std::shared_ptr<Control>& target) {
  if (!w || w->focusedControl == target) return;
  // The local pointer keeps the old control alive through its notifications. They run before
  // focusedControl changes, so during them the window still names the old control.
  if (const std::shared_ptr<Control> old = w->focusedControl) {
    old->focused = false;
    old->onFocus(false);
    emit(old.get(), {.kind = EventKind::FocusLost});
  }
  w->focusedControl = target;
  if (target) {
    target->focused = true;
    target->onFocus(true);
    emit(target.get(), {.kind = EventKind::FocusGained});
    // Containers are told from the nearest parent outwards, after the target itself has been told.
    for (Supercontrol* p = target->parent.get(); p; p = p->parent.get()) {
      p->onDescendantFocus(*target);
    }
  }
  w->dirty = true;
}

void collectFocusables(const std::shared_ptr<Control>& start, std::vector<std::shared_ptr<Control>>& list) {
  if (!start->visible) return;
  // A control that cannot take focus is left out, yet its children are still visited. The list is
  // in tree order, a parent before its children, and that is the order focusNext steps through.
  if (start->focusable && isActive(*start)) list.push_back(start);
  if (auto* sc = asSupercontrol(start.get())) {
    for (std::size_t i = 0; i < sc->children.size(); ++i) {
      if (sc->childShown(static_cast<int>(i))) collectFocusables(sc->children[i], list);
    }
  }
}

void focusNext(const std::shared_ptr<Window>& w, int delta) {
  if (!w || !w->root) return;
  std::vector<std::shared_ptr<Control>> list;
  collectFocusables(w->root, list);
  if (list.empty()) return;
  // Signed on purpose: with an unsigned size, a negative delta would turn into a huge positive
  // number before the modulo.
  const auto n = static_cast<long long>(list.size());
  const auto at = std::find(list.begin(), list.end(), w->focusedControl);
  std::shared_ptr<Control> target;
  if (at == list.end()) {
    // The focused control may be absent from the list, for instance when none is set or it has
    // been hidden. Stepping forward then starts at the first entry, stepping back at the last.
    target = delta <= 0 ? list.back() : list.front();
  } else {
    // Modulo of a sum that may be negative for |delta| > n: bring it into
    // range whatever delta is.
    long long i = ((at - list.begin()) + delta % n + n) % n;
    // With 5 entries, position 1 and delta -7, the remainder is -2 and the index (1 - 2 + 5) % 5 =
    // 4.
    target = list[static_cast<std::size_t>(i)];
  }
  setFocusInternal(w, target);
}

// ---------------------------------------------------------------------------
// Hit testing and drawing

std::shared_ptr<Control> controlAt(const std::shared_ptr<Control>& start, double x, double y) {
  // A point outside a container finds nothing inside it, even where a child reaches past its edge;
  // drawTree clips children to the same rectangle.
  if (!start || !start->visible || !containsPoint(start->rect, x, y)) return nullptr;
  if (auto* sc = asSupercontrol(start.get()); sc && sc->hitChildren(x, y)) {
    for (std::size_t i = sc->children.size(); i-- > 0;) {
      if (!sc->childShown(static_cast<int>(i))) continue;
      if (auto hit = controlAt(sc->children[i], x, y)) return hit;
    }
  }
  return start;
}

void drawTree(Control& start, Drawing& d, const Theme& theme) {
  const Rect& r = start.rect;
  // Written as !(w > 0) so that a width or height that is not a number is refused too.
  if (!start.visible || !(r.w > 0) || !(r.h > 0) || !allFinite(r.x, r.y, r.w, r.h)) return;
  start.draw(d, theme);
  auto* sc = asSupercontrol(&start);
  if (!sc) return;
  d.pushClip(sc->rect);
  for (std::size_t i = 0; i < sc->children.size(); ++i) {
    Control& child = *sc->children[i];
    if (!sc->childShown(static_cast<int>(i)) || d.isClippedOut(child.rect)) continue;
    drawTree(child, d, theme);
  }
  // The overlay is painted after the children and so over them, still within the container's clip,
  // which must be popped on the way out.
  sc->drawOverlay(d, theme);
  d.popClip();
}

// ---------------------------------------------------------------------------
// Popups

void openPopup(const std::shared_ptr<Window>& w, const std::shared_ptr<Control>& popup, const Rect& r) {
  if (!w || !popup) return;
  popup->window = w;
  popup->rect = r;
  // A window has one popup at a time, so opening another replaces it.
  w->popup = popup;
  w->dirty = true;
}

void closePopup(const std::shared_ptr<Window>& w) {
  if (!w) return;
  w->popup = nullptr;
  w->dirty = true;
}

// ---------------------------------------------------------------------------
// Scroll indicator

namespace {

// The thumb's length on a track: proportional, at least 18 (also when the
// division is not a number).
double thumbLength(double track, double content, double view) {
  // A track of 200 showing 250 of 1000 gives 50; showing 250 of 10000 gives 5, raised to 18.
  const double t = track * view / content;
  return t >= 18 ? t : 18;
}

// A value that is not a number fails both comparisons, so it needs its own test to become 0.
double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : (std::isnan(v) ? 0 : v)); }

}  // namespace

void drawScrollIndicator(Drawing& d, const Theme& theme, const Rect& r, double content, double view, double offset) {
  if (view >= content || r.h <= 0) return;
  const double len = thumbLength(r.h, content, view);
  // The divisor is positive because of the return above. For content 1000, view 250 and offset 375
  // the fraction is 0.5, which puts a thumb of 50 on a track of 200 at 75.
  const double fraction = clamp01(offset / (content - view));
  d.fillRoundRect({r.x + r.w - 6, r.y + (r.h - len) * fraction, 4, len}, withAlpha(theme.secondary, 140), 2);
}

double scrollFromBar(const Rect& track, double content, double view, double y) {
  if (content <= view) return 0;
  const double len = thumbLength(track.h, content, view);
  double free = track.h - len;
  // Keeps the division below meaningful when the thumb fills the track or is longer than it.
  if (!(free > 1)) free = 1;
  // Takes y as the middle of the thumb, the reverse of drawScrollIndicator: 100 on that track of
  // 200 gives (100 - 25) / 150 = 0.5, an offset of 375.
  const double fraction = clamp01((y - track.y - len / 2) / free);
  return (content - view) * fraction;
}

std::int64_t clampedTop(std::int64_t top, std::int64_t count, std::int64_t visible) {
  // The inner max keeps the upper bound from going below 0 when there are fewer rows than fit, as
  // std::clamp requires. With 100 rows and 10 visible, a top of 95 becomes 90.
  return std::clamp<std::int64_t>(top, 0, std::max<std::int64_t>(0, count - visible));
}

}  // namespace kbgui
