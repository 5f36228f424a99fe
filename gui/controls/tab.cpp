/*
 * Shows one child page at a time under a row of headers. `active` is the shared state: childShown
 * lets only that page through, draw() highlights its header, and the mouse and arrow keys change
 * it through switchTo, which emits Change. tabRects measures the headers for both painting and hit
 * testing, so a click lands on the header that was drawn. `hoverTab` is set by mouse events and
 * read, or reset, by draw().
 */
#include "gui/controls/tab.h"

#include <algorithm>

#include "gui/core/events.h"
#include "gui/core/layout.h"
#include "gui/core/number_text.h"
#include "gui/core/registry.h"

namespace kbgui {

Tab::Tab() : Supercontrol(LayoutKind::LayoutStack, 2, -1, -1) { focusable = true; }

std::shared_ptr<Tab> newTab() { return std::make_shared<Tab>(); }

std::shared_ptr<Supercontrol> addPage(const std::shared_ptr<Tab>& tab, const std::string& title, LayoutKind layout,
                                      int columns) {
  auto page = newContainer(layout, columns, 0, -1);
  // The page's own text serves as its title: tabRects measures it and draw() paints it in the
  // header.
  page->text = title;
  return addChild(std::static_pointer_cast<Supercontrol>(tab), page);
}

// Headers start 4 px below the top and are controlHeight high, so 4 px remain between them and the
// page body.
double tabHeaderHeight(const Theme& theme) { return theme.controlHeight + 8; }

Control* Tab::page(int i) const {
  // The null result is relied on by onKey, whose target may name no page.
  return i >= 0 && i < pageCount() ? children[static_cast<std::size_t>(i)].get() : nullptr;
}

std::string Tab::typeName() { return "Tab"; }

Rect Tab::contentArea(const Theme& theme) {
  const double h = tabHeaderHeight(theme);
  // Takes the header row off the top, then the margin off all sides. A tab shorter than its
  // headers gets a height of 0 before the margin, not a negative one.
  return shrink({rect.x, rect.y + h, rect.w, std::max(rect.h - h, 0.0)}, marginOf(*this, theme));
}

bool Tab::childShown(int i) { return i == active; }

Size Tab::preferredSize(Drawing& d, const Theme& theme) {
  Size s = Supercontrol::preferredSize(d, theme);
  s.h += tabHeaderHeight(theme);
  return s;
}

std::string Tab::valueText() { return std::to_string(static_cast<long long>(active) + 1); }

void Tab::setValueText(const std::string& s) {
  std::int64_t n = 0;
  if (!readInteger(stripUnicodeSpace(s), n)) return;
  // n saturates at the int64 bounds, so n - 1 cannot overflow below.
  const std::int64_t last = std::max(pageCount() - 1, 0);
  // With three pages "2" selects index 1, "0" index 0 and "9" index 2. Limiting the number before
  // the cast keeps large input from being cut down to a wrong int. No Change is emitted, and a
  // grayed page can be selected this way.
  const std::int64_t target = n - 1 < 0 ? 0 : (n - 1 > last ? last : n - 1);
  active = static_cast<int>(target);
}

std::vector<Rect> tabRects(const Tab& tab, Drawing& d, const Theme& theme) {
  const Rect& r = tab.rect;
  std::vector<double> widths;
  widths.reserve(tab.children.size());
  double total = 0;
  for (const auto& page : tab.children) {
    widths.push_back(d.textWidth(page->text) + 28);
    total += widths.back();
  }
  const bool mac = theme.platform == Platform::MacOS;
  // On macOS the row is centred: headers of 80 and 100 in a width of 400 start at 110, and a row
  // too wide starts at the left edge. Elsewhere it starts 4 px in with gaps of 2, so the second
  // header is at 86.
  double x = mac ? r.x + std::max((r.w - total) * 0.5, 0.0) : r.x + 4;
  std::vector<Rect> rects;
  rects.reserve(widths.size());
  for (double w : widths) {
    rects.push_back({x, r.y + 4, w, theme.controlHeight});
    x += w + (mac ? 0 : 2);
  }
  return rects;
}

// `i` must be the index of an existing page, since `children` is read unchecked. Both callers make
// sure of that first.
void Tab::switchTo(int i) {
  active = i;
  emit(this, {.kind = EventKind::Change, .index = i + 1, .text = children[static_cast<std::size_t>(i)]->text});
}

void Tab::onMouse(const MouseInput& m) {
  // Header widths depend on measured text, so without a window and its drawing nothing can be hit.
  if (children.empty() || !window || !window->drawing) {
    hoverTab = -1;
    return;
  }
  const std::vector<Rect> rects = tabRects(*this, *window->drawing, window->theme);
  int hit = -1;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (containsPoint(rects[i], m.x, m.y)) {
      hit = static_cast<int>(i);
      break;
    }
  }
  if (hit < 0) {
    hoverTab = -1;
    return;
  }
  if (m.action == MouseAction::Move) {
    hoverTab = hit;
  } else if (m.action == MouseAction::Down && m.button == MouseButton::Left && hit != active && !page(hit)->grayed) {
    switchTo(hit);
  }
}

bool Tab::onKey(KeyInput k) {
  const int n = pageCount();
  int target = 0;
  if (k.key == SDLK_RIGHT) {
    // Stops at the last page instead of wrapping round. With no pages this gives -1, for which
    // page() returns null.
    target = std::min(active + 1, n - 1);
  } else if (k.key == SDLK_LEFT) {
    target = std::max(active - 1, 0);
  } else {
    return false;
  }
  // A grayed neighbour is not skipped: the key is used and nothing moves.
  Control* p = page(target);
  if (target == active || !p || p->grayed) return true;
  switchTo(target);
  return true;
}

void Tab::draw(Drawing& d, const Theme& theme) {
  const Rect& r = rect;
  const double H = tabHeaderHeight(theme);
  const Rect body{r.x, r.y + H, r.w, std::max(r.h - H, 0.0)};
  const Color accent = accentColor ? *accentColor : theme.accent;
  const double rad = theme.radius;
  const bool mac = theme.platform == Platform::MacOS;
  const Color white{255, 255, 255, 255};

  if (mac) {
    // The panel starts half a header row, less 2 px, above the body, so the strip of headers
    // painted later straddles its top edge. With a row of 36 that is 16 px.
    const Rect panel{r.x, body.y - H * 0.5 + 2, r.w, body.h + H * 0.5 - 2};
    d.fillRoundRect(panel, theme.border, rad);
    d.fillRoundRect(shrink(panel, 1), backgroundColor ? *backgroundColor : mix(theme.window, theme.pressed, 0.35),
                    rad - 1);
  } else {
    d.fillRect(body, theme.border);
    // Starting 1 px lower leaves a border line along the top edge alone.
    d.fillRect({body.x, body.y + 1, body.w, std::max(body.h - 1, 0.0)},
               backgroundColor ? *backgroundColor : theme.face);
  }

  const std::vector<Rect> rects = tabRects(*this, d, theme);
  // Clears a highlight left from the last mouse event once the pointer is off the control.
  if (!hovered) hoverTab = -1;
  if (mac && !rects.empty()) {
    const Rect& a = rects.front();
    const Rect& b = rects.back();
    // Headers touch on macOS, so one rectangle from the first to the last backs them all.
    const Rect strip{a.x, a.y, b.x + b.w - a.x, a.h};
    d.fillRoundRect(strip, theme.border, rad);
    d.fillRoundRect(shrink(strip, 1), theme.pressed, rad - 1);
  }
  const bool tabGrayed = isGrayed(*this);
  for (std::size_t idx = 0; idx < rects.size(); ++idx) {
    const int i = static_cast<int>(idx);
    const Rect& t = rects[idx];
    if (d.isClippedOut(t)) continue;  // headers past the edge of a narrow tab
    const Control& pg = *children[idx];
    const bool isActivePage = i == active;
    Color title = isActivePage ? theme.text : theme.secondary;
    // Comes after the active colour so that graying, of the whole tab or of one page, wins.
    if (tabGrayed || pg.grayed) title = theme.disabled;
    if (mac) {
      if (isActivePage) {
        // The shadow sits 1 px lower than the face painted over it, so it shows as a thin lower
        // edge.
        d.fillRoundRect({t.x + 2, t.y + 3, t.w - 4, t.h - 4}, theme.shadow, rad - 1);
        d.fillRoundRect({t.x + 2, t.y + 2, t.w - 4, t.h - 4}, theme.dark ? theme.face : white, rad - 1);
      }
      if (i == hoverTab && !pg.grayed) d.fillRoundRect(shrink(t, 2), withAlpha(theme.hover, 160), rad - 1);
    } else {
      if (isActivePage) {
        d.fillRoundRect({t.x, t.y, t.w, t.h + 6}, theme.border, rad);
        // Covers the body's top line so that the active header joins its page. With controlHeight
        // 28 the body starts at 36 and this fill reaches 39, which is why the body must be painted
        // before the headers.
        d.fillRoundRect({t.x + 1, t.y + 1, t.w - 2, t.h + 6}, backgroundColor ? *backgroundColor : theme.face, rad);
        if (theme.platform == Platform::Windows) {
          d.fillRoundRect({t.x + t.w * 0.5 - 8, t.y + t.h - 4, 16, 3}, accent, 1.5);
        } else {
          d.fillRect({t.x + 6, t.y + t.h - 3, t.w - 12, 3}, accent);
        }
      }
      if (i == hoverTab && !pg.grayed) d.fillRoundRect(shrink(t, 2), theme.hover, rad);
    }
    d.textIn(t, pg.text, title, TextAlign::Center, 0);
    // The focus ring goes round the active header, the one from which the arrow keys move.
    if (isActivePage && focused) d.drawFocus(theme, shrink(t, 2), rad);
  }
}

}  // namespace kbgui
