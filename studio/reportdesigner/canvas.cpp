#include "studio/reportdesigner/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "gui/core/numeric.h"
#include "gui/core/registry.h"
#include "reports/design_props.h"
#include "studio/reportdesigner/items.h"

namespace varno {

using kbgui::Color;
using kbgui::Drawing;
using kbgui::Rect;
using kbgui::Theme;

namespace {

constexpr double kCvRulerWidth = 56;  // left of the bodies
constexpr double kCvBarHeight = 22;
constexpr double kCvBandGap = 30;  // bar + the 8 pixels below each body
constexpr double kCvTopMargin = 14;
constexpr Color kCvDotColor{225, 228, 234, 255};
constexpr Color kCvWhite{255, 255, 255, 255};

// The index range [lo, hi] of the multiples k of `step` (k >= 0, k <= kMax)
// whose feature, placed at origin + k step and reaching from `before` pixels
// before to `after` pixels after that point, may meet [vLo, vHi]. Empty
// (lo > hi) when nothing can. One index more on each side than strictly
// needed: those draw off the visible area, which costs nothing and keeps
// the pixels those of the full loop.
struct CvIndexRange {
  std::int64_t lo = 0, hi = -1;
};

CvIndexRange cvVisibleMultiples(double origin, double step, double kMax, double vLo, double vHi, double before,
                                double after) {
  CvIndexRange out;
  if (!(step > 0) || !(kMax >= 0) || !kbgui::allFinite(origin, step, vLo, vHi)) return out;
  const double lo = std::max(0.0, std::floor((vLo - after - origin) / step) - 1);
  const double hi = std::min(kMax, std::ceil((vHi + before - origin) / step) + 1);
  if (!(lo <= hi)) return out;
  out.lo = kbgui::saturatingInt64(lo);
  out.hi = kbgui::saturatingInt64(hi);
  return out;
}

// The number of 5 mm steps a length of mm holds, for the loops that run
// while the value is at most mm + 0.01; -1 when none (negative or NaN).
double cvFiveSteps(double mm) {
  const double n = std::floor((mm + 0.01) / 5);
  return n >= 0 ? n : -1;
}

void cvDrawGrid(const ReportCanvas& c, Drawing& d, const Rect& body, double heightMm) {
  const double step = 5 * c.zoom;
  // Dots closer than two pixels merge into a tint: no canvas zoom gives
  // that (the interface keeps 1.5 to 8), so only a broken zoom skips it.
  if (!(step >= 2)) return;
  const Rect vis = d.visibleArea();
  const auto xs = cvVisibleMultiples(body.x, step, cvFiveSteps(bandWidth(*c.design)), vis.x, vis.x + vis.w, 1, 1);
  const auto ys = cvVisibleMultiples(body.y, step, cvFiveSteps(heightMm), vis.y, vis.y + vis.h, 1, 1);
  for (std::int64_t j = ys.lo; j <= ys.hi; ++j) {
    const double gy = 5.0 * static_cast<double>(j);
    for (std::int64_t i = xs.lo; i <= xs.hi; ++i) {
      const double gx = 5.0 * static_cast<double>(i);
      d.fillRect({body.x + gx * c.zoom - 0.5, body.y + gy * c.zoom - 0.5, 1.2, 1.2}, kCvDotColor);
    }
  }
}

void cvDrawRuler(const ReportCanvas& c, Drawing& d, const Theme& theme, const Rect& body, double heightMm) {
  const double step = 5 * c.zoom;
  if (!(step >= 2)) return;
  const Rect vis = d.visibleArea();
  // A tick reaches 8 pixels above and below its line with its label.
  const auto vs = cvVisibleMultiples(body.y, step, cvFiveSteps(heightMm), vis.y, vis.y + vis.h, 9, 9);
  for (std::int64_t k = vs.lo; k <= vs.hi; ++k) {
    const double v = 5.0 * static_cast<double>(k);
    const double y = body.y + v * c.zoom;
    const bool ten = std::fabs(std::fmod(v, 10)) < 0.01;
    d.line(body.x - (ten ? 10 : 5), y, body.x - 1, y, theme.secondary, 1);
    if (v > 0 && ten) d.textIn({c.rect.x + 2, y - 8, 40, 16}, fmt1(v), theme.secondary, kbgui::TextAlign::Right, 0);
  }
}

// The parameter interval [t0, t1] (pixels along the segment from its start)
// of the part of the segment inside r, by Liang-Barsky; false when none.
bool cvClipSegment(const Rect& r, double x1, double y1, double dx, double dy, double len, double& t0, double& t1) {
  double u0 = 0, u1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - r.x, r.x + r.w - x1, y1 - r.y, r.y + r.h - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double u = q[i] / p[i];
    if (p[i] < 0)
      u0 = std::max(u0, u);
    else
      u1 = std::min(u1, u);
  }
  if (u0 > u1) return false;
  t0 = u0 * len;
  t1 = u1 * len;
  return true;
}

}  // namespace

// --- The control ---------------------------------------------------------------------

ReportCanvas::ReportCanvas(ReportDesignP d, std::string dir) : design(std::move(d)), programDir(std::move(dir)) {
  if (!design) design = newDesign("");  // every operation reads the design: never none
  kbgui::initControl(*this, "");
  focusable = true;
}

ReportCanvas::~ReportCanvas() {
  // Textures belong to the UI thread's renderer. A canvas whose window was
  // destroyed (it keeps its id but has lost its window) lost them with that
  // renderer: they are forgotten, never given back to a renderer that is
  // gone. Off the UI thread, this runs for a canvas never shown, whose
  // caches are empty unless a test drew it, or for one whose window is gone.
  if (id != 0 && (!window || window->destroyed)) {
    textCache.clear();
    imageCache.clear();
  }
  const bool onUiThread = !kbgui::uiRunning.load() || std::this_thread::get_id() == kbgui::uiThreadId.load();
  if (onUiThread) releaseCaches(*this);
}

ReportCanvasP newReportCanvas(ReportDesignP design, std::string programDir) {
  return std::make_shared<ReportCanvas>(std::move(design), std::move(programDir));
}

void releaseCaches(ReportCanvas& c) {
  // The slots are empty when SDL was never loaded (or a test's fake has
  // ended): then there is nothing a texture could be given back to.
  for (auto* cache : {&c.textCache, &c.imageCache}) {
    for (auto& [key, entry] : *cache)
      if (entry.texture && kbgui::SDL_DestroyTexture) kbgui::SDL_DestroyTexture(entry.texture);
    cache->clear();
  }
  c.textCacheBytes = 0;
  for (auto& [key, font] : c.fontCache)
    if (font && kbgui::TTF_CloseFont) kbgui::TTF_CloseFont(font);
  c.fontCache.clear();
}

// --- Geometry ------------------------------------------------------------------------

double bodyW(const ReportCanvas& c) { return bandWidth(*c.design) * c.zoom; }

double bandTop(const ReportCanvas& c, const ReportBand& band) {
  double y = c.rect.y + kCvTopMargin;
  for (const ReportBandP& b : c.design->bands) {
    if (b.get() == &band) break;
    y += b->height * c.zoom + kCvBandGap;
  }
  return y;
}

Rect barRect(const ReportCanvas& c, const ReportBand& band) {
  return {c.rect.x + kCvRulerWidth, bandTop(c, band), bodyW(c), kCvBarHeight};
}

Rect bodyRect(const ReportCanvas& c, const ReportBand& band) {
  return {c.rect.x + kCvRulerWidth, bandTop(c, band) + kCvBarHeight, bodyW(c), band.height * c.zoom};
}

Rect itemRect(const ReportCanvas& c, const ReportBand& band, const ReportItem& item) {
  return itemRectIn(bodyRect(c, band), item, c.zoom);
}

Rect itemRectIn(const Rect& b, const ReportItem& item, double zoom) {
  return {b.x + item.x * zoom, b.y + item.y * zoom, item.w * zoom, item.h * zoom};
}

std::vector<BandGeometry> bandLayout(const ReportCanvas& c) {
  std::vector<BandGeometry> out;
  out.reserve(c.design->bands.size());
  const double x = c.rect.x + kCvRulerWidth, w = bodyW(c);
  double y = c.rect.y + kCvTopMargin;
  for (const ReportBandP& b : c.design->bands) {
    const double h = b->height * c.zoom;
    out.push_back({b, {x, y, w, kCvBarHeight}, {x, y + kCvBarHeight, w, h}});
    y += h + kCvBandGap;
  }
  return out;
}

ReportBandP bandOfItem(const ReportCanvas& c, const ReportItem* item) {
  if (!item || !c.design) return nullptr;
  for (const ReportBandP& b : c.design->bands)
    for (const ReportItemP& it : b->items)
      if (it.get() == item) return b;
  return nullptr;
}

std::array<Rect, 8> handleRects(const Rect& r) {
  const double xs[3] = {r.x, r.x + r.w * 0.5, r.x + r.w};
  const double ys[3] = {r.y, r.y + r.h * 0.5, r.y + r.h};
  static constexpr int kPlace[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  std::array<Rect, 8> out;
  for (int k = 0; k < 8; ++k) out[k] = {xs[kPlace[k][0]] - 3.5, ys[kPlace[k][1]] - 3.5, 7, 7};
  return out;
}

kbgui::Size ReportCanvas::preferredSize(Drawing&, const Theme&) {
  double h = 54;
  for (const ReportBandP& b : design->bands) h += b->height * zoom + kCvBandGap;
  return {bodyW(*this) + 116, h};
}

// --- Helpers -----------------------------------------------------------------------

Color bandColor(const std::string& name) {
  if (name == "entete") return {59, 130, 246, 255};
  if (name == "pied") return {22, 163, 74, 255};
  return {120, 113, 108, 255};
}

std::string fmt1(double x) {
  char buf[400];
  const double r = std::round(x);
  if (std::fabs(x - r) <= 0.001)
    std::snprintf(buf, sizeof buf, "%.0f", r + 0.0);  // + 0.0: no "-0"
  else
    std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

Color toColor(const std::string& text, Color fallback) {
  const auto rgb = rgbOf(text);
  if (!rgb) return fallback;
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::round(255 * v), 0.0, 255.0)); };
  return {byte(rgb->r), byte(rgb->g), byte(rgb->b), 255};
}

void dashedLine(Drawing& d, Color col, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double len = std::hypot(dx, dy);
  if (!(len >= 1) || !std::isfinite(len)) return;
  // Only the dashes over the visible area (grown by a pixel) are drawn: a
  // guide along a band of 1e308 mm costs what a screenful costs.
  double t0 = 0, t1 = 0;
  const Rect vis = kbgui::shrink(d.visibleArea(), -1);
  if (!cvClipSegment(vis, x1, y1, dx, dy, len, t0, t1)) return;
  // Dashes are counted from the first one that reaches the visible part,
  // at t0 + offset: the loop runs over the visible span only (a few
  // hundred thousand pixels at most), and positions are taken from that
  // point, so a guide starting 1e300 pixels away still advances.
  double offset = std::floor(t0 / 7) * 7 - t0;
  if (!(offset > -7.5 && offset <= 0)) offset = 0;  // t0 beyond a double's pixel resolution
  const double ux = dx / len, uy = dy / len;
  const double sx = x1 + dx * (t0 / len), sy = y1 + dy * (t0 / len);
  // Far from the origin t1 - t0 is only known to a large ulp: no visible
  // span is longer than the visible area's diagonal.
  const double span = std::min(std::min(t1, len) - t0, std::hypot(vis.w, vis.h));
  const std::int64_t count = kbgui::saturatingInt64(std::floor((span - offset) / 7)) + 1;
  for (std::int64_t k = 0; k < count; ++k) {
    const double a = offset + 7.0 * static_cast<double>(k);
    if (!(t0 + a < len)) break;
    const double b = std::min(a + 4, len - t0);
    d.line(sx + ux * a, sy + uy * a, sx + ux * b, sy + uy * b, col, 1);
  }
}

void dashedRect(Drawing& d, const Rect& r, Color col) {
  dashedLine(d, col, r.x, r.y, r.x + r.w, r.y);
  dashedLine(d, col, r.x + r.w, r.y, r.x + r.w, r.y + r.h);
  dashedLine(d, col, r.x + r.w, r.y + r.h, r.x, r.y + r.h);
  dashedLine(d, col, r.x, r.y + r.h, r.x, r.y);
}

std::string bandLabel(const ReportBand& band) {
  std::string label = "\xE2\x96\xBE " + band.name + "   " + fmt1(band.height) + " mm";
  if (isTrueProp(getProp(band, rprop::kGrows))) label += "   \xC2\xB7 extensible";
  if (isTrueProp(getProp(band, rprop::kBreakBefore))) label += "   \xC2\xB7 nouvelle page avant";
  if (band.name == "entete")
    label += "   (haut de chaque page)";
  else if (band.name == "pied")
    label += "   (bas de chaque page)";
  return label;
}

// --- Drawing -------------------------------------------------------------------------

void ReportCanvas::draw(Drawing& d, const Theme& theme) {
  d.fillRect(rect, kbgui::mix(theme.window, theme.text, 0.06));
  // A band paints from its bar's top to 8 pixels below its body (the ruler
  // labels); one wholly above or below the visible area is left out.
  const Rect vis = d.visibleArea();
  for (const BandGeometry& g : bandLayout(*this)) {
    const ReportBand& band = *g.band;
    const Rect &bar = g.bar, &body = g.body;
    if (g.bar.y > vis.y + vis.h || body.y + body.h + 8 < vis.y) continue;
    const Color colour = bandColor(band.name);
    const bool selected = selKind == 1 && selBand.get() == &band;
    d.fillRoundRect({bar.x, bar.y, bar.w, bar.h + 4}, selected ? colour : kbgui::withAlpha(colour, 150), 5);
    d.textIn(bar, bandLabel(band), kCvWhite, kbgui::TextAlign::Left, 8);
    d.fillRect(body, toColor(getProp(band, rprop::kBackground), kCvWhite));
    cvDrawGrid(*this, d, body, band.height);
    cvDrawRuler(*this, d, theme, body, band.height);
    d.pushClip(body);
    for (const ReportItemP& item : band.items) drawItem(*this, d, theme, band, *item);
    d.popClip();
    d.strokeRect(body, selected ? colour : theme.border, 1);
  }
  drawSelection(*this, d, theme);
}

void drawSelection(ReportCanvas& c, Drawing& d, const Theme& theme) {
  const double rowH = theme.rowHeight;
  ReportBandP itemBand = c.selKind == 2 ? bandOfItem(c, c.selItem.get()) : nullptr;
  Rect tag{};  // the selected item's tag, when one is drawn
  if (itemBand) {
    const Rect r = itemRect(c, *itemBand, *c.selItem);
    d.strokeRect(kbgui::shrink(r, -1), kSelectionColor, 2);
    const std::string text = c.selItem->kind + "  " + c.selItem->name;
    tag = {r.x - 1, r.y - rowH - 2, d.textWidth(text) + 14, rowH};
    // Above an item near the top of its band the tag lies on the band's
    // bar: there it moves right of the band's title instead of hiding it.
    const Rect bar = barRect(c, *itemBand);
    if (tag.y < bar.y + bar.h && tag.y + tag.h > bar.y) {
      const double titleEnd = bar.x + 8 + d.textWidth(bandLabel(*itemBand)) + 8;
      tag.x = std::max(tag.x, titleEnd);
    }
    d.fillRoundRect(tag, kSelectionColor, 4);
    d.textIn(tag, text, kCvWhite, kbgui::TextAlign::Center, 0);
    for (const Rect& h : handleRects(r)) {
      d.fillRect(h, kCvWhite);
      d.strokeRect(h, kSelectionColor, 1);
    }
  }
  if (c.selKind == 1 && c.selBand) {
    const Rect b = bodyRect(c, *c.selBand);
    d.fillRoundRect({b.x + b.w / 2 - 14, b.y + b.h - 3, 28, 6}, bandColor(c.selBand->name), 3);
  }
  if (c.dropActive && c.dropBand) d.strokeRect(bodyRect(c, *c.dropBand), kbgui::withAlpha(kSelectionColor, 180), 2);
  if (c.drag == dkPaletteDrop && c.dropRect.w > 0) {
    d.fillRoundRect(c.dropRect, kbgui::withAlpha(kSelectionColor, 40), 4);
    d.strokeRect(c.dropRect, kbgui::withAlpha(kSelectionColor, 200), 1);
    d.textIn(c.dropRect, c.dropLabel, kSelectionColor, kbgui::TextAlign::Center, 0);
  }
  for (const GuideLine& g : c.guides) dashedLine(d, kGuideColor, g.x1, g.y1, g.x2, g.y2);
  if (!c.measure.empty()) {
    Rect base;
    if (itemBand)
      base = itemRect(c, *itemBand, *c.selItem);
    else if (c.selBand)
      base = bodyRect(c, *c.selBand);
    const double w = d.textWidth(c.measure) + 14;
    Rect pill{base.x + base.w * 0.5 - w * 0.5, base.y + base.h + 8, w, rowH};
    // Below the tag when the tag is below the item too and they would meet.
    if (tag.w > 0 && tag.y > base.y && pill.x < tag.x + tag.w && tag.x < pill.x + pill.w) pill.y = tag.y + tag.h + 4;
    d.fillRoundRect(pill, kGuideColor, 4);
    d.textIn(pill, c.measure, kCvWhite, kbgui::TextAlign::Center, 0);
  }
}

}  // namespace varno
