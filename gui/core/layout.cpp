/*
 * Sizes a tree of controls from the leaves up and places it from the root down.
 * Supercontrol::preferredSize combines its children's sizes, obtained through prefSizeOf, while
 * layoutChildren divides the container's content area into slots and passes them to layoutControl,
 * which descends into nested containers. A container's rect must therefore be set before its
 * children are laid out. The two halves treat margins and spacing alike, so a change to how one
 * layout kind places children usually needs its counterpart in the size calculation.
 */
#include "gui/core/layout.h"

#include <algorithm>
#include <cmath>

namespace kbgui {

// A negative margin means the theme's; 0 is a real value and gives no margin.
double marginOf(const Supercontrol& sc, const Theme& theme) {
  return sc.margin >= 0 ? sc.margin : theme.margin;  // NaN fails the test too
}

double spacingOf(const Supercontrol& sc, const Theme& theme) { return sc.spacing >= 0 ? sc.spacing : theme.spacing; }

// Each axis is overridden on its own: a measured 80 x 24 with requestedWidth 120 and
// requestedHeight 0 becomes 120 x 24.
Size prefSizeOf(Control& c, Drawing& d, const Theme& theme) {
  Size s = c.preferredSize(d, theme);
  if (c.requestedWidth > 0) s.w = c.requestedWidth;
  if (c.requestedHeight > 0) s.h = c.requestedHeight;
  return s;
}

void layoutControl(Control& c, const Rect& r, Drawing& d, const Theme& theme) {
  // Stored first, because layoutChildren derives its content area from this rect.
  c.rect = r;
  if (auto* sc = asSupercontrol(&c)) sc->layoutChildren(d, theme);
}

// Fits a control into its slot. A stretching control takes all of it; otherwise the width
// (vertical) or the height (not vertical) is limited to the preferred one, and the other dimension
// is filled.
void placeCross(Control& c, const Rect& slot, bool vertical, Drawing& d, const Theme& theme) {
  if (c.stretch) {
    layoutControl(c, slot, d, theme);
    return;
  }
  const Size s = prefSizeOf(c, d, theme);
  if (vertical) {
    layoutControl(c, {slot.x, slot.y, std::min(slot.w, s.w), slot.h}, d, theme);
  } else {
    const double h = std::min(slot.h, s.h);
    // Centred in height: a preferred 24 in a slot of 40 starts 8 down. One taller than the slot
    // starts at its top and is cut to the slot's height.
    layoutControl(c, {slot.x, slot.y + std::max((slot.h - s.h) / 2, 0.0), slot.w, h}, d, theme);
  }
}

// ---------------------------------------------------------------------------
// The Supercontrol operations

Rect Supercontrol::contentArea(const Theme& theme) { return shrink(rect, marginOf(*this, theme)); }

// The index counts all children, hidden ones included, so active refers to a position in children
// and not among the shown ones.
bool Supercontrol::childShown(int i) { return layout != LayoutKind::LayoutStack || i == active; }

namespace {

// A shown child with its size, kept for one layoutChildren pass; the pointer does not own the
// control.
struct Placed {
  Control* child;
  Size size;  // effective size
};

// Lines the children up along one axis and divides spare room in proportion to grow. With a height
// of 200, spacing 10, heights 40 and 50 and grow 1 and 3, the total is 100 and the extra 100: the
// heights become 65 and 125, the second starts at 75, and the column ends at 200.
void layoutBox(const Rect& area, double s, bool vertical, const std::vector<Placed>& shown, Drawing& d,
               const Theme& theme) {
  const double n = static_cast<double>(shown.size());
  double total = s * std::max(n - 1, 0.0), totalGrow = 0;
  for (const Placed& p : shown) {
    total += vertical ? p.size.h : p.size.w;
    totalGrow += p.child->grow;
  }
  const double extra = (vertical ? area.h : area.w) - total;
  double pos = vertical ? area.y : area.x;
  for (const Placed& p : shown) {
    Control& c = *p.child;
    double size = vertical ? p.size.h : p.size.w;
    // Without spare room the children keep their sizes and may run past the area; nothing is
    // shrunk. Testing totalGrow avoids a division by zero.
    if (extra > 0 && totalGrow > 0) size += c.grow * extra / totalGrow;
    Rect slot;
    if (vertical) {
      // A requested width narrows the slot itself, so it also holds for a stretching child, which
      // fills whatever slot it gets.
      const double cw = c.requestedWidth > 0 ? std::min(c.requestedWidth, area.w) : area.w;
      slot = {area.x, pos, cw, size};
    } else {
      const double ch = c.requestedHeight > 0 ? std::min(c.requestedHeight, area.h) : area.h;
      slot = {pos, area.y, size, ch};
    }
    placeCross(c, slot, vertical, d, theme);
    pos += size + s;
  }
}

void layoutGrid(const Rect& area, double s, int columns, const std::vector<Placed>& shown, Drawing& d,
                const Theme& theme) {
  // At least one column: with 0 the width below would divide by zero and the row loop would never
  // advance.
  const std::size_t cols = static_cast<std::size_t>(std::max(columns, 1));
  // Equal columns after the gaps are taken out: a width of 320 with 3 columns and spacing 10 gives
  // (320 - 20) / 3 = 100, starting at offsets 0, 110 and 220.
  const double cw = (area.w - (static_cast<double>(cols) - 1) * s) / static_cast<double>(cols);
  double y = area.y;
  for (std::size_t row = 0; row < shown.size(); row += cols) {
    const std::size_t end = std::min(row + cols, shown.size());
    double rh = 0;
    for (std::size_t i = row; i < end; ++i) rh = std::max(rh, shown[i].size.h);
    for (std::size_t i = row; i < end; ++i) {
      const double x = area.x + static_cast<double>(i - row) * (cw + s);
      // Placed as vertical, so a child that does not stretch keeps its preferred width at the left
      // of the cell but gets the full row height.
      placeCross(*shown[i].child, {x, y, cw, rh}, true, d, theme);
    }
    y += rh + s;
  }
}

// Fills rows from left to right, wrapping when the next child would cross the right edge. In a
// width of 200 with spacing 10, widths 90, 90 and 50 put two children at 0 and 100; the third
// would start at 200 and wraps. Children get their effective size directly, so stretch plays no
// part.
void layoutFlow(const Rect& area, double s, const std::vector<Placed>& shown, Drawing& d, const Theme& theme) {
  double x = area.x, y = area.y, rh = 0;
  for (const Placed& p : shown) {
    const double w = p.size.w, h = p.size.h;
    // Never at the row start: a child wider than the area stays alone on
    // its row with its own width.
    if (x > area.x && x + w > area.x + area.w) {
      x = area.x;
      y += rh + s;
      // Reset so that a tall child in the finished row does not push later rows down.
      rh = 0;
    }
    layoutControl(*p.child, {x, y, w, h}, d, theme);
    x += w + s;
    rh = std::max(rh, h);
  }
}

// Cuts strips off the remaining rectangle, each with its gap. In 300 x 200 with spacing 10, a top
// child 30 high leaves 300 x 160 at y 40, and a left child 50 wide then leaves 240 x 160 at x 60.
// Top and bottom go first, so they span the full width and the side children get only the height
// between them.
void layoutDock(const Rect& area, double s, const std::vector<Placed>& shown, Drawing& d, const Theme& theme) {
  Rect rem = area;
  // One pass per side in this order, each in child order; the fill children
  // then share what is left. A dock value outside the five is never placed.
  for (DockSide side : {DockSide::DockTop, DockSide::DockBottom, DockSide::DockLeft, DockSide::DockRight}) {
    for (const Placed& p : shown) {
      if (p.child->dock != side) continue;
      const double w = p.size.w, h = p.size.h;
      Rect r;
      switch (side) {
        case DockSide::DockTop:
          r = {rem.x, rem.y, rem.w, h};
          rem.y += h + s;
          rem.h = std::max(rem.h - h - s, 0.0);
          break;
        case DockSide::DockBottom:
          // Placed from the bottom edge before rem.h is reduced; a second bottom child then lands
          // above this one.
          r = {rem.x, rem.y + rem.h - h, rem.w, h};
          rem.h = std::max(rem.h - h - s, 0.0);
          break;
        case DockSide::DockLeft:
          r = {rem.x, rem.y, w, rem.h};
          rem.x += w + s;
          rem.w = std::max(rem.w - w - s, 0.0);
          break;
        default:  // DockRight
          r = {rem.x + rem.w - w, rem.y, w, rem.h};
          rem.w = std::max(rem.w - w - s, 0.0);
          break;
      }
      layoutControl(*p.child, r, d, theme);
    }
  }
  for (const Placed& p : shown) {
    // Every fill child receives the same rectangle, so several of them lie on top of one another.
    if (p.child->dock == DockSide::DockFill) layoutControl(*p.child, rem, d, theme);
  }
}

}  // namespace

void Supercontrol::layoutChildren(Drawing& d, const Theme& theme) {
  const Rect area = contentArea(theme);
  const double s = spacingOf(*this, theme);
  // Children not shown keep their last rect. Absolute and stack children
  // need no size in advance, but every other layout does, so the effective
  // sizes are taken once here.
  const bool needsSize = layout != LayoutKind::LayoutStack;
  std::vector<Placed> shown;
  shown.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    Control* c = children[i].get();
    // childShown needs the index in children, which differs from the position in shown once a
    // child has been skipped.
    if (!c->visible || !childShown(static_cast<int>(i))) continue;
    shown.push_back({c, needsSize ? prefSizeOf(*c, d, theme) : Size{}});
  }
  switch (layout) {
    case LayoutKind::LayoutAbsolute:
      for (const Placed& p : shown) {
        // Requested positions are offsets from the content area, and the effective size is used as
        // it is, so a child may reach outside the container.
        layoutControl(*p.child, {area.x + p.child->requestedX, area.y + p.child->requestedY, p.size.w, p.size.h}, d,
                      theme);
      }
      break;
    case LayoutKind::LayoutVertical: layoutBox(area, s, true, shown, d, theme); break;
    case LayoutKind::LayoutHorizontal: layoutBox(area, s, false, shown, d, theme); break;
    case LayoutKind::LayoutGrid: layoutGrid(area, s, columns, shown, d, theme); break;
    case LayoutKind::LayoutFlow: layoutFlow(area, s, shown, d, theme); break;
    case LayoutKind::LayoutDock: layoutDock(area, s, shown, d, theme); break;
    case LayoutKind::LayoutStack:
      // At most the active child is in shown here, and it gets the whole area.
      for (const Placed& p : shown) layoutControl(*p.child, area, d, theme);
      break;
  }
}

Size Supercontrol::preferredSize(Drawing& d, const Theme& theme) {
  const double m = marginOf(*this, theme), s = spacingOf(*this, theme);
  // Counted: the visible children (childShown is not asked); a stack counts
  // every child, shown or not, so that it keeps its size as pages turn.
  std::vector<Size> sizes;
  std::vector<DockSide> docks;
  std::vector<const Control*> counted;
  for (const auto& c : children) {
    if (layout != LayoutKind::LayoutStack && !c->visible) continue;
    sizes.push_back(prefSizeOf(*c, d, theme));
    counted.push_back(c.get());
  }
  const double n = static_cast<double>(sizes.size());
  // Clamped so that a container without counted children does not get a negative gap.
  const double gaps = s * std::max(n - 1, 0.0);
  double W = 0, H = 0;
  switch (layout) {
    case LayoutKind::LayoutAbsolute:
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The extent runs from the content origin to the farthest edge: a child at 30 that is 50
        // wide needs 80. Starting from 0 keeps negative positions from making it negative.
        W = std::max(W, counted[i]->requestedX + sizes[i].w);
        H = std::max(H, counted[i]->requestedY + sizes[i].h);
      }
      break;
    case LayoutKind::LayoutVertical:
      for (const Size& z : sizes) {
        W = std::max(W, z.w);
        H += z.h;
      }
      H += gaps;
      break;
    case LayoutKind::LayoutHorizontal:
    // A flow asks for the width of a single row; wrapping happens only in layoutFlow, once the
    // real width is known.
    case LayoutKind::LayoutFlow:
      for (const Size& z : sizes) {
        W += z.w;
        H = std::max(H, z.h);
      }
      W += gaps;
      break;
    case LayoutKind::LayoutGrid: {
      const std::size_t cols = static_cast<std::size_t>(std::max(columns, 1));
      double widest = 0;
      for (const Size& z : sizes) widest = std::max(widest, z.w);
      // Columns are equal, so each must hold the widest child: widths 40, 70 and 50 in 2 columns
      // with spacing 10 need 2 * 70 + 10 = 150.
      W = static_cast<double>(cols) * widest + (static_cast<double>(cols) - 1) * s;
      std::size_t rows = 0;
      for (std::size_t row = 0; row < sizes.size(); row += cols, ++rows) {
        double rh = 0;
        for (std::size_t i = row; i < std::min(row + cols, sizes.size()); ++i) {
          rh = std::max(rh, sizes[i].h);
        }
        H += rh;
      }
      // rows is unsigned, so without the test an empty grid would wrap around to a huge height.
      if (rows > 0) H += s * static_cast<double>(rows - 1);
      break;
    }
    // Edge strips add up along their own axis, each with one gap towards the rest. With spacing
    // 10, a top child of 100 x 30, a left child of 50 x 80 and a fill child of 200 x 60 give sumW
    // 260 and maxW 100, sumH 40 and maxH 80, hence 260 x 120.
    case LayoutKind::LayoutDock: {
      double sumW = 0, sumH = 0, maxW = 0, maxH = 0;
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Size& z = sizes[i];
        switch (counted[i]->dock) {
          case DockSide::DockTop:
          case DockSide::DockBottom:
            sumH += z.h + s;
            maxW = std::max(maxW, z.w);
            break;
          case DockSide::DockLeft:
          case DockSide::DockRight:
            sumW += z.w + s;
            maxH = std::max(maxH, z.h);
            break;
          default:  // DockFill and any other value
            sumW += z.w;
            maxH = std::max(maxH, z.h);
            break;
        }
      }
      W = std::max(sumW, maxW);
      H = sumH + maxH;
      break;
    }
    case LayoutKind::LayoutStack:
      for (const Size& z : sizes) {
        W = std::max(W, z.w);
        H = std::max(H, z.h);
      }
      break;
  }
  // Adds back the margin that contentArea takes off each side.
  return {W + 2 * m, H + 2 * m};
}

}  // namespace kbgui
