/*
 * Turns mouse and key input on the canvas into edits of the design. A press looks for a handle,
 * then a band edge, an item and a band; it updates the selection and, for a drag, records the
 * pointer and the starting geometry. Each move then computes the new geometry from that record and
 * the whole travel, converts pixels to millimetres by dividing by zoom, snaps, and writes straight
 * into the design. Change is emitted only at the release for a drag, but at once for a key edit.
 * Positions in the model are relative to the body of the item's band, so hit tests and guides go
 * through the body rectangles.
 */
#include "studio/reportdesigner/interaction.h"

#include <algorithm>
#include <cmath>

#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "reports/design_props.h"

namespace varno {

using kbgui::MouseAction;
using kbgui::MouseButton;
using kbgui::Rect;

namespace {

constexpr std::uint32_t kIaKeyBackspace = 8, kIaKeyEscape = 27, kIaKeyDelete = 127;
constexpr std::uint32_t kIaKeyRight = 1073741903, kIaKeyLeft = 1073741904;
constexpr std::uint32_t kIaKeyDown = 1073741905, kIaKeyUp = 1073741906;
constexpr std::uint16_t kIaShiftMask = 0x0003;
constexpr double kIaMoveThreshold = 4;  // pixels, Manhattan, before a press becomes a move

// Compares by identity. The selection holds a counted reference, so a band can still be alive
// there after it has left the design.
bool iaInBandList(const ReportCanvas& c, const ReportBand* band) {
  return std::any_of(c.design->bands.begin(), c.design->bands.end(),
                     [&](const ReportBandP& b) { return b.get() == band; });
}

// The lowest bottom of the band's items, 0 without items.
double iaLowestItem(const ReportBand& band) {
  double low = 0;
  for (const ReportItemP& it : band.items) low = std::max(low, it->y + it->h);
  return low;
}

void iaVerticalGuide(ReportCanvas& c, const Rect& b, double mm) {
  // Converts a position in the band to window pixels: with the body at x 40 and zoom 3, 10 mm
  // gives 40 + 30 = 70.
  const double x = b.x + mm * c.zoom;
  c.guides.push_back({x, b.y, x, b.y + b.h});
}

void iaHorizontalGuide(ReportCanvas& c, const Rect& b, double mm) {
  const double y = b.y + mm * c.zoom;
  c.guides.push_back({b.x, y, b.x + b.w, y});
}

void iaPressAt(ReportCanvas& c, const kbgui::MouseInput& m) {
  c.guides.clear();
  c.measure.clear();
  const bool left = m.button == MouseButton::Left;
  // Handles are tested before items because they lie over the selected item and its neighbours.
  const std::int64_t h = handleAt(c, m.x, m.y);
  if (h >= 0 && left) {
    // No null check is needed here: handleAt returns an index only when an item is selected and a
    // band of the design holds it.
    const ReportBandP band = bandOfItem(c, c.selItem.get());
    c.drag = dkResize;
    c.dragHandle = h;
    c.pressX = m.x;
    c.pressY = m.y;
    c.startGeom = {c.selItem->x, c.selItem->y, c.selItem->w, c.selItem->h};
    c.startHeight = band->height;
    return;
  }
  if (const ReportBandP e = bandEdgeAt(c, m.x, m.y); e && left) {
    // Selecting again what is already selected would emit a second Selection event for nothing.
    if (!(c.selKind == 1 && c.selBand == e)) selectBand(c, e);
    c.drag = dkBandEdge;
    // Only the vertical travel matters to this drag, so pressX is left alone.
    c.pressY = m.y;
    c.startHeight = e->height;
    return;
  }
  const auto [band, item] = itemAt(c, m.x, m.y);
  if (item) {
    if (!(c.selKind == 2 && c.selItem == item)) selectItem(c, item);
    // Another button selects the item but starts no drag.
    if (left) {
      c.drag = dkMove;
      c.pressX = m.x;
      c.pressY = m.y;
      c.startGeom = {item->x, item->y, item->w, item->h};
      c.moved = false;
    }
    return;
  }
  const auto [hit, onBar] = bandAt(c, m.x, m.y);
  if (hit) {
    if (!(c.selKind == 1 && c.selBand == hit)) selectBand(c, hit);
  } else if (c.selKind != 0) {
    selectNone(c);
  }
}

void iaMoveStep(ReportCanvas& c, double x, double y) {
  if (!c.moved) {
    // A travel of 2 + 1 pixels is still a click, 2 + 2 starts the move. Once started, the test is
    // skipped, so the item can be brought back to where it was pressed.
    if (std::fabs(x - c.pressX) + std::fabs(y - c.pressY) < kIaMoveThreshold) return;
    c.moved = true;
  }
  const ReportItemP item = c.selItem;
  ReportBandP band = bandOfItem(c, item.get());
  if (!item || !band) return;
  // The label bar of another band counts as well as its body. Where no band is found, the item
  // stays in its present one.
  if (const ReportBandP target = bandAt(c, x, y).first; target && target != band) {
    auto& from = band->items;
    from.erase(std::remove(from.begin(), from.end(), item), from.end());
    // Appended last, the item becomes the first one that itemAt finds in its new band.
    target->items.push_back(item);
    // The start position is restated relative to the new body, so the item stays under the
    // pointer. With bodies at 100 and 160 pixels and zoom 3, it changes by (100 - 160) / 3 = -20
    // mm.
    c.startGeom[1] += (bodyRect(c, *band).y - bodyRect(c, *target).y) / c.zoom;
    band = target;
    c.selBand = target;
  }
  double nx = (x - c.pressX) / c.zoom + c.startGeom[0];
  double ny = (y - c.pressY) / c.zoom + c.startGeom[1];
  // Snapping comes before the clamp, because a snapped position may still lie outside the band.
  snapMove(c, *band, *item, nx, ny);
  item->x = nx;
  item->y = ny;
  clampItem(c, *band, *item);
  c.measure = fmt1(item->x) + " ; " + fmt1(item->y) + " mm";
  kbgui::markDirty(&c);
}

void iaBandEdgeStep(ReportCanvas& c, double y) {
  const ReportBandP band = c.selBand;
  if (!band || !iaInBandList(c, band.get())) return;
  double nh = (y - c.pressY) / c.zoom + c.startHeight;
  // The negated test also catches NaN, which a plain "nh < 2" would let through.
  if (!(nh >= 2)) nh = 2;
  const double low = iaLowestItem(*band);
  c.guides.clear();
  double candidate = 0;
  // Within 6 pixels the edge sticks to the lowest item. At zoom 3 that is 2 mm: with the lowest
  // bottom at 20, a height of 21.5 becomes 20, while 23.3 rounds to 23.5.
  if (std::fabs(nh - low) <= 6 / c.zoom && low > 0) {
    candidate = low;
    iaHorizontalGuide(c, bodyRect(c, *band), low);
  } else {
    candidate = snapHalf(nh);
  }
  // The band never gets shorter than its lowest item: with that bottom at 20, pulling the edge up
  // to 5 still gives 20.
  band->height = std::max(candidate, low);
  c.measure = "hauteur " + fmt1(band->height) + " mm";
  kbgui::markDirty(&c);
}

void iaResizeStep(ReportCanvas& c, double x, double y) {
  const ReportItemP item = c.selItem;
  const ReportBandP band = bandOfItem(c, item.get());
  if (!item || !band) return;
  // Working from the geometry at the press, not the current one, keeps rounding and snapping from
  // adding up over successive moves.
  const auto [sx, sy, sw, sh] = c.startGeom;
  const double dx = (x - c.pressX) / c.zoom, dy = (y - c.pressY) / c.zoom;
  const SnapCandidates cand = snapCandidates(c, *band, *item);
  const double tolerance = 6 / c.zoom;
  c.guides.clear();
  const Rect b = bodyRect(c, *band);
  const std::int64_t k = c.dragHandle;
  // Handles run clockwise from the top left corner: 0, 2, 4 and 6 are corners, 1, 3, 5 and 7 the
  // middles of the sides. A corner sets one flag for each axis.
  const bool leftEdge = k == 0 || k == 6 || k == 7, rightEdge = k == 2 || k == 3 || k == 4;
  const bool topEdge = k == 0 || k == 1 || k == 2, bottomEdge = k == 4 || k == 5 || k == 6;
  // An axis without a dragged edge keeps these starting values.
  double nx = sx, nw = sw, ny = sy, nh = sh;
  GuideLine vertical{}, horizontal{};
  bool hasV = false, hasH = false;
  if (leftEdge || rightEdge) {
    const Snapped s = snapValue(cand.xs, leftEdge ? sx + dx : sx + sw + dx, tolerance);
    if (leftEdge) {
      nx = std::min(s.value, sx + sw);
      nw = (sx + sw) - nx;
    } else {
      // The right edge stops at the left one: with x 10, dragging it to 7 gives width 0, not -3.
      nw = std::max(s.value - sx, 0.0);
    }
    if (s.snapped) {
      const double gx = b.x + s.candidate * c.zoom;
      vertical = {gx, b.y, gx, b.y + b.h};
      hasV = true;
    }
  }
  if (topEdge || bottomEdge) {
    const Snapped s = snapValue(cand.ys, topEdge ? sy + dy : sy + sh + dy, tolerance);
    if (topEdge) {
      // The top stops at the band's top and at the old bottom, and the height takes up the
      // difference. An item at y 10 with height 20 whose top lands on 15 gets height 15.
      ny = std::min(std::max(s.value, 0.0), sy + sh);
      nh = (sy + sh) - ny;
    } else {
      nh = std::max(s.value - sy, 0.0);
    }
    if (s.snapped) {
      const double gy = b.y + s.candidate * c.zoom;
      horizontal = {b.x, gy, b.x + b.w, gy};
      hasH = true;
    }
  }
  if (hasV) c.guides.push_back(vertical);
  if (hasH) c.guides.push_back(horizontal);
  item->x = nx;
  item->y = ny;
  item->w = nw;
  item->h = nh;
  clampItem(c, *band, *item);
  c.measure = fmt1(item->w) + " x " + fmt1(item->h) + " mm";
  kbgui::markDirty(&c);
}

void iaReleaseAt(ReportCanvas& c) {
  const DragKind g = c.drag;
  c.drag = dkNone;
  c.guides.clear();
  c.measure.clear();
  // The steps have already written the design, so this is the one notification of the whole drag.
  // A press on an item that never passed the threshold changed nothing and emits nothing.
  if (g == dkResize || g == dkBandEdge || (g == dkMove && c.moved)) changed(c);
  kbgui::markDirty(&c);
}

}  // namespace

// --- Hit tests ---------------------------------------------------------------------

ReportBandP bandEdgeAt(const ReportCanvas& c, double x, double y) {
  for (const BandGeometry& g : bandLayout(c)) {
    const Rect& b = g.body;
    // The edge can be caught up to 4 pixels above or below it. Where two edges are in reach, the
    // earlier band wins.
    if (b.x <= x && x <= b.x + b.w && std::fabs(y - (b.y + b.h)) <= 4) return g.band;
  }
  return nullptr;
}

std::int64_t handleAt(const ReportCanvas& c, double x, double y) {
  if (c.selKind != 2 || !c.selItem) return -1;
  const ReportBandP band = bandOfItem(c, c.selItem.get());
  if (!band) return -1;
  const auto handles = handleRects(itemRect(c, *band, *c.selItem));
  // On a small item the handles overlap; counting down makes the highest number win. The negative
  // shrink enlarges each target beyond the drawn square.
  for (std::int64_t k = 7; k >= 0; --k)
    if (kbgui::containsPoint(kbgui::shrink(handles[static_cast<size_t>(k)], -3), x, y)) return k;
  return -1;
}

Rect hitRect(const Rect& r) {
  Rect out = r;
  // Makes thin lines clickable: a height of 1 at y 50 becomes a height of 8 at y 46.5.
  if (out.w < 8) {
    out.x -= (8 - out.w) / 2;
    out.w = 8;
  }
  if (out.h < 8) {
    out.y -= (8 - out.h) / 2;
    out.h = 8;
  }
  return out;
}

std::pair<ReportBandP, ReportItemP> itemAt(const ReportCanvas& c, double x, double y) {
  for (const BandGeometry& g : bandLayout(c)) {
    const Rect& b = g.body;
    // hitRect adds at most 4 pixels on a side to an item of zero or positive size, so an item
    // inside its body cannot be hit farther out than this.
    if (!(b.y - 4 <= y && y <= b.y + b.h + 4)) continue;
    // Goes from the last item to the first, so the later of two overlapping items is picked.
    for (auto it = g.band->items.rbegin(); it != g.band->items.rend(); ++it)
      if (kbgui::containsPoint(hitRect(itemRectIn(b, **it, c.zoom)), x, y)) return {g.band, *it};
  }
  return {nullptr, nullptr};
}

std::pair<ReportBandP, bool> bandAt(const ReportCanvas& c, double x, double y) {
  for (const BandGeometry& g : bandLayout(c)) {
    if (kbgui::containsPoint(g.bar, x, y)) return {g.band, true};
    const Rect& b = g.body;
    // The margin of 10 pixels on each side lets a drag slightly off the page still find its band.
    if (b.y <= y && y <= b.y + b.h + 1 && b.x - 10 <= x && x <= b.x + b.w + 10) return {g.band, false};
  }
  return {nullptr, false};
}

int canvasCursor(const ReportCanvas& c, double x, double y) {
  // The height snaps and stops at the lowest item, so the pointer can leave the edge during the
  // drag; testing the drag keeps the cursor steady.
  if (c.drag == dkBandEdge || bandEdgeAt(c, x, y)) return 8;
  if (handleAt(c, x, y) >= 0) return 9;
  return 0;
}

// --- Selection ---------------------------------------------------------------------

void selectBand(ReportCanvas& c, const ReportBandP& band) {
  c.selKind = 1;
  c.selBand = band;
  c.selItem = nullptr;
  kbgui::emit(&c, {.kind = kbgui::EventKind::Selection, .text = band ? band->name : std::string()});
}

void selectItem(ReportCanvas& c, const ReportItemP& item) {
  c.selKind = 2;
  c.selItem = item;
  // Becomes nil when no band of the design holds the item.
  c.selBand = bandOfItem(c, item.get());
  kbgui::emit(&c, {.kind = kbgui::EventKind::Selection, .text = item ? item->name : std::string()});
}

void selectNone(ReportCanvas& c) {
  c.selKind = 0;
  c.selBand = nullptr;
  c.selItem = nullptr;
  kbgui::emit(&c, {.kind = kbgui::EventKind::Selection});
}

void changed(ReportCanvas& c) { kbgui::emit(&c, {.kind = kbgui::EventKind::Change}); }

// --- Snapping --------------------------------------------------------------------------

double snapHalf(double v) { return std::round(2 * v) / 2; }

SnapCandidates snapCandidates(const ReportCanvas& c, const ReportBand& band, const ReportItem& item) {
  const double w = bandWidth(*c.design), h = band.height;
  // The band offers its two edges and its middle on each axis: a width of 190 gives 0, 95 and 190.
  SnapCandidates out{{0, w / 2, w}, {0, h / 2, h}};
  for (const ReportItemP& other : band.items) {
    // The item's own edges must be left out, or it would snap to the place it already has.
    if (other.get() == &item) continue;
    out.xs.insert(out.xs.end(), {other->x, other->x + other->w / 2, other->x + other->w});
    out.ys.insert(out.ys.end(), {other->y, other->y + other->h / 2, other->y + other->h});
  }
  return out;
}

Snapped snapValue(const std::vector<double>& candidates, double v, double tolerance) {
  Snapped out;
  double best = tolerance + 1;
  for (double q : candidates) {
    // The strict comparison keeps the earlier of two equally near candidates.
    if (std::fabs(q - v) < best) {
      best = std::fabs(q - v);
      out = {q, true, q};
    }
  }
  // With nothing in reach the value falls back to the half-millimetre grid, and no guide is due.
  if (!out.snapped) out.value = snapHalf(v);
  return out;
}

void snapMove(ReportCanvas& c, const ReportBand& band, const ReportItem& item, double& x, double& y) {
  c.guides.clear();
  const SnapCandidates cand = snapCandidates(c, band, item);
  const double t = 6 / c.zoom + 1;
  const Rect b = bodyRect(c, band);
  // The nearest candidate to any anchor wins; among equals the earlier
  // anchor, then the earlier candidate.
  auto nearest = [t](const std::vector<double>& qs, double pos, double size, double& delta) {
    double best = t, line = -1;
    // Tries the near edge, the middle and the far edge. With width 20 at x 84.2 and a candidate at
    // 95, the middle at 94.2 is nearest, so delta is 0.8 and x becomes 85.
    for (double a : {pos, pos + size / 2, pos + size})
      for (double q : qs)
        if (std::fabs(q - a) < best) {
          best = std::fabs(q - a);
          delta = q - a;
          line = q;
        }
    return line;
  };
  double delta = 0;
  const double vline = nearest(cand.xs, x, item.w, delta);
  if (vline >= 0) {
    x += delta;
    iaVerticalGuide(c, b, vline);
  } else {
    x = snapHalf(x);
  }
  const double hline = nearest(cand.ys, y, item.h, delta);
  if (hline >= 0) {
    y += delta;
    iaHorizontalGuide(c, b, hline);
  } else {
    y = snapHalf(y);
  }
}

void clampItem(const ReportCanvas& c, ReportBand& band, ReportItem& item) {
  const double w = bandWidth(*c.design);
  // Margins of "inf" leave no width to hold the item to: an infinite one
  // would make the item's own size infinite.
  if (std::isfinite(w)) {
    // The width is cut before the room is computed. In a band of 190, an item 60 wide at x 150 has
    // room 130 and moves to 130; one 250 wide becomes 190 at x 0.
    item.w = std::min(item.w, w);
    const double room = w - item.w > 0 ? w - item.w : 0;
    item.x = std::min(std::max(item.x, 0.0), room);
  } else {
    item.x = std::max(item.x, 0.0);
  }
  item.y = std::max(item.y, 0.0);
  if (band.height < item.y + item.h) band.height = snapHalf(item.y + item.h);
}

// --- Editing -------------------------------------------------------------------------------

void deleteSelected(ReportCanvas& c) {
  if (c.selKind == 1) {
    auto& bands = c.design->bands;
    const auto it = std::find(bands.begin(), bands.end(), c.selBand);
    // The selected band may already have left the design; then nothing is erased and no event is
    // sent.
    if (c.selBand && it != bands.end()) {
      bands.erase(it);
      selectNone(c);
      changed(c);
    }
  } else if (c.selKind == 2) {
    if (const ReportBandP band = bandOfItem(c, c.selItem.get())) {
      auto& items = band->items;
      items.erase(std::remove(items.begin(), items.end(), c.selItem), items.end());
      // The selection falls back to the band, so a second Delete removes the band itself.
      selectBand(c, band);
      changed(c);
    }
  }
  kbgui::markDirty(&c);
}

void canvasMouse(ReportCanvas& c, const kbgui::MouseInput& m) {
  switch (m.action) {
    case MouseAction::Down: iaPressAt(c, m); break;
    case MouseAction::Move:
      // Without a drag, a move does nothing here.
      if (c.drag == dkMove)
        iaMoveStep(c, m.x, m.y);
      else if (c.drag == dkBandEdge)
        iaBandEdgeStep(c, m.y);
      else if (c.drag == dkResize)
        iaResizeStep(c, m.x, m.y);
      break;
    case MouseAction::Up: iaReleaseAt(c); break;
  }
}

bool canvasKey(ReportCanvas& c, const kbgui::KeyInput& k) {
  switch (k.key) {
    case kIaKeyBackspace:
    case kIaKeyDelete: deleteSelected(c); return true;
    case kIaKeyEscape:
      // Escape climbs one level at a time: from the item to its band, then from the band to the
      // report.
      if (c.selKind == 1) {
        selectNone(c);
      } else if (c.selKind == 2) {
        if (const ReportBandP band = bandOfItem(c, c.selItem.get())) selectBand(c, band);
      }
      return true;
    case kIaKeyRight:
    case kIaKeyLeft:
    case kIaKeyDown:
    case kIaKeyUp: {
      if (c.selKind != 2 || !c.selItem) return false;
      // Handled with an item selected even when a program has just taken
      // the item out of its band: then nothing moves and nothing changed.
      const ReportBandP band = bandOfItem(c, c.selItem.get());
      if (!band) return true;
      // Keys move by a fixed step without snapping to other items: 0.5 mm, or 5 mm with Shift.
      const double step = (k.modifiers & kIaShiftMask) ? 5 : 0.5;
      ReportItem& item = *c.selItem;
      if (k.key == kIaKeyRight) item.x += step;
      if (k.key == kIaKeyLeft) item.x -= step;
      if (k.key == kIaKeyDown) item.y += step;
      if (k.key == kIaKeyUp) item.y -= step;
      clampItem(c, *band, item);
      changed(c);
      kbgui::markDirty(&c);
      return true;
    }
    default: return false;
  }
}

void ReportCanvas::onMouse(const kbgui::MouseInput& m) { canvasMouse(*this, m); }
bool ReportCanvas::onKey(kbgui::KeyInput k) { return canvasKey(*this, k); }
int ReportCanvas::mouseCursor(double x, double y) { return canvasCursor(*this, x, y); }

}  // namespace varno
