/*
 * Draws an SVG text onto a canvas in one forward scan. renderSvg settles the output size, maps the
 * document's box onto it, then walks the tags with a stack of inherited styles: groups push a
 * style, their closing tags pop it, and other elements go to SvgRenderer::drawShape. There the
 * shape becomes polygons, is charged to a shared point budget, transformed, filled and then
 * stroked. Sample and span storage is borrowed from the thread for the render and returned by
 * GridKeeper.
 */
#include "media/svg_render.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "media/svg_path.h"
#include "media/svg_text.h"

namespace varno::media {

namespace {

// The state an element inherits. It is copied from the stack's top and then changed by the
// element's own attributes. Whether to paint is kept apart from the colour, so "none" does not
// lose the inherited colour.
struct SvgStyle {
  ColorF fill = {0, 0, 0, 1};
  bool hasFill = true;
  ColorF stroke = {0, 0, 0, 0};
  bool hasStroke = false;
  double strokeWidth = 1;
  double opacity = 1;
  double fillOpacity = 1;
  double strokeOpacity = 1;
  bool evenOdd = false;
  Affine transform;
};

bool svgIsGroup(const std::string& n) { return n == "g" || n == "svg" || n == "a"; }

// Elements whose whole content is left undrawn. Names arrive in lower case, so the list must be in
// lower case too.
bool svgIsSkipped(const std::string& n) {
  static const char* const kSkip[] = {"defs",           "clippath", "mask",   "pattern", "lineargradient",
                                      "radialgradient", "symbol",   "marker", "style"};
  for (const char* s : kSkip)
    if (n == s) return true;
  return false;
}

// Works on a copy of the parent's style: an attribute that is absent leaves the inherited value as
// it is.
void svgApplyAttrs(SvgStyle& st, const SvgAttrs& attrs) {
  auto has = [&](const char* k) { return attrs.find(k) != attrs.end(); };
  // The element's own transform goes on the right, so it acts on the points before its parents'
  // transforms do.
  if (has("transform")) st.transform = mul(st.transform, parseTransform(attrs.at("transform")));
  if (has("fill")) {
    const std::string& v = attrs.at("fill");
    // References are not resolved, as the gradients and patterns they name are skipped; a mid grey
    // is painted instead.
    if (v.starts_with("url(")) {
      st.hasFill = true;
      st.fill = rgb(128, 128, 128, 1.0);
    } else {
      // The inherited fill is passed as the current colour, so "currentcolor" keeps it.
      auto [found, c] = parseColor(v, st.fill);
      st.hasFill = found;
      if (found) st.fill = c;
    }
  }
  if (has("stroke")) {
    auto [found, c] = parseColor(attrs.at("stroke"), st.stroke);
    st.hasStroke = found;
    if (found) st.stroke = c;
  }
  if (has("stroke-width")) st.strokeWidth = fnum(attrs, "stroke-width", 1);
  // Multiplied, unlike the fill and stroke opacities, which replace the inherited value: 0.5
  // inside a group at 0.5 gives 0.25.
  if (has("opacity")) st.opacity = st.opacity * fnum(attrs, "opacity", 1);
  if (has("fill-opacity")) st.fillOpacity = fnum(attrs, "fill-opacity", 1);
  if (has("stroke-opacity")) st.strokeOpacity = fnum(attrs, "stroke-opacity", 1);
  if (has("fill-rule")) st.evenOdd = trimSvgSpace(attrs.at("fill-rule")) == "evenodd";
}

Polygon svgPointList(const SvgAttrs& attrs) {
  Polygon pts;
  auto it = attrs.find("points");
  if (it == attrs.end()) return pts;
  const std::vector<double> v = numbers(it->second);
  // An odd last number has no partner and is ignored.
  for (size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back({v[i], v[i + 1]});
  return pts;
}

Polygon svgRect(const SvgAttrs& attrs) {
  const double x = fnum(attrs, "x", 0), y = fnum(attrs, "y", 0), w = fnum(attrs, "width", 0),
               h = fnum(attrs, "height", 0);
  // -1 marks an absent radius, so that the other one can stand in for it: rx 4 alone gives corners
  // of 4 by 4.
  double rx = fnum(attrs, "rx", -1), ry = fnum(attrs, "ry", -1);
  double rxp = rx >= 0 ? rx : std::max(ry, 0.0);
  double ryp = ry >= 0 ? ry : rxp;
  // A radius stops at half the side, so opposite corners cannot overlap: width 20 with rx 15 gives
  // 10.
  rxp = std::min(rxp, w / 2);
  ryp = std::min(ryp, h / 2);
  if (!(rxp > 0)) return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  constexpr double kPi = 3.141592653589793;
  // Centre and starting angle of each corner, clockwise on screen from the top right. Each quarter
  // turn takes 9 points, 36 in all, and the straight sides come from joining one corner's last
  // point to the next one's first.
  const double corners[4][3] = {{x + w - rxp, y + ryp, -kPi / 2},
                                {x + w - rxp, y + h - ryp, 0},
                                {x + rxp, y + h - ryp, kPi / 2},
                                {x + rxp, y + ryp, kPi}};
  Polygon pts;
  for (const auto& c : corners)
    for (int k = 0; k <= 8; ++k) {
      const double a = c[2] + k * kPi / 16;
      pts.push_back({c[0] + rxp * std::cos(a), c[1] + ryp * std::sin(a)});
    }
  return pts;
}

float svgAlpha(float a, double factor) { return a * float(factor); }

class SvgRenderer {
 public:
  SvgRenderer(RasterCanvas& canvas, int64_t budget) : canvas_(canvas), budget_(budget) {}

  // Builds the polygons in user units first and transforms them afterwards. Names it does not know
  // return before anything is charged or drawn.
  void drawShape(const std::string& name, const SvgAttrs& attrs, const SvgStyle& st) {
    std::vector<Polygon> polys;
    bool closed = true;
    bool pathClosedRule = false;
    if (name == "rect") {
      polys.push_back(svgRect(attrs));
    } else if (name == "circle") {
      const double r = fnum(attrs, "r", 0);
      polys.push_back(ellipsePoints(64, fnum(attrs, "cx", 0), fnum(attrs, "cy", 0), r, r));
    } else if (name == "ellipse") {
      polys.push_back(
          ellipsePoints(64, fnum(attrs, "cx", 0), fnum(attrs, "cy", 0), fnum(attrs, "rx", 0), fnum(attrs, "ry", 0)));
    } else if (name == "line") {
      polys.push_back({{fnum(attrs, "x1", 0), fnum(attrs, "y1", 0)}, {fnum(attrs, "x2", 0), fnum(attrs, "y2", 0)}});
      closed = false;
    } else if (name == "polyline") {
      polys.push_back(svgPointList(attrs));
      closed = false;
    } else if (name == "polygon") {
      polys.push_back(svgPointList(attrs));
    } else if (name == "path") {
      auto it = attrs.find("d");
      // The path may use what is left of the budget, so a huge one is not built in full just to be
      // refused below.
      if (it != attrs.end()) polys = parsePath(it->second, std::max<int64_t>(0, budget_));
      pathClosedRule = true;
    } else {
      return;
    }
    int64_t count = 0;
    for (const Polygon& p : polys) count += int64_t(p.size());
    // A refused shape costs nothing: with 100 points left, a shape of 120 is dropped and a later
    // one of 80 is still drawn.
    if (count > budget_) return;  // the document's point budget is spent
    budget_ -= count;
    for (Polygon& p : polys)
      for (PointF& pt : p) {
        auto [x, y] = apply(st.transform, pt.x, pt.y);
        pt = {x, y};
      }
    // A line has no inside. A polyline is filled when its own attributes, style declarations
    // included, name a fill; an inherited one does not count.
    const bool fillable = name != "line" && (name != "polyline" || attrs.find("fill") != attrs.end());
    if (st.hasFill && fillable) {
      ColorF c = st.fill;
      c.a = svgAlpha(c.a, st.opacity * st.fillOpacity);
      fillPolygons(canvas_, polys, st.evenOdd, c);
    }
    if (st.hasStroke && !polys.empty()) {
      ColorF c = st.stroke;
      c.a = svgAlpha(c.a, st.opacity * st.strokeOpacity);
      // The points are already in canvas units, so the width must be scaled to match. A stretch of
      // 2 by 8 multiplies it by 4.
      const double width = scaleFactor(st.transform) * st.strokeWidth;
      for (const Polygon& p : polys) {
        bool isClosed = closed;
        // Exact comparison works because Z repeats the start point and equal points stay equal
        // under the same transform.
        if (pathClosedRule) isClosed = p.size() >= 3 && p.front().x == p.back().x && p.front().y == p.back().y;
        strokePolyline(canvas_, p, isClosed, width, c);
      }
    }
  }

 private:
  RasterCanvas& canvas_;
  // Points still allowed, shared by all the shapes of one document.
  int64_t budget_;
};

// w0 × W / h0 etc. made into a size without undefined behaviour.
int64_t svgSide(double v) { return satInt(v); }

// The sample grid of this thread's last render that needed one (a
// deferred canvas makes its grid only when its spans outgrow their bound),
// kept for the next one: it needs no clearing, and a grid whose pages are
// already mapped costs no page faults. Grids above kKeptGridBytes (a 512-pixel icon's
// takes 28 MB) go back to the system rather than stay held.
// The spans' storage is kept the same way (it grows by doubling, and
// each growth of a fresh vector faults its pages in), up to kKeptSpanBytes.
constexpr size_t kKeptGridBytes = size_t{64} << 20;
constexpr size_t kKeptSpanBytes = size_t{16} << 20;
thread_local SampleGrid keptGrid;
thread_local std::vector<RasterCanvas::Span> keptSpans;

// Hands the canvas's grid and spans back however the render ends.
struct GridKeeper {
  RasterCanvas& canvas;
  ~GridKeeper() {
    // Capacity is measured rather than size, since it is what the kept vector goes on holding.
    if (canvas.samples.capacity() * sizeof(float) <= kKeptGridBytes) keptGrid = std::move(canvas.samples);
    if (canvas.spans.capacity() * sizeof(RasterCanvas::Span) <= kKeptSpanBytes) keptSpans = std::move(canvas.spans);
  }
};

}  // namespace

Ref<RasterImage> renderSvg(std::string_view svg, int64_t W, int64_t H, ColorF background, int64_t maxPoints) {
  SvgLimits limits;
  limits.points = maxPoints;
  return renderSvg(svg, W, H, background, limits);
}

Ref<RasterImage> renderSvg(std::string_view svg, int64_t W, int64_t H, ColorF background, const SvgLimits& limits) {
  auto [w0, h0] = svgSize(svg);
  // Written as negations so that NaN, like a missing or negative size, falls back to 512.
  if (!(w0 > 0)) w0 = 512;
  if (!(h0 > 0)) h0 = 512;
  int64_t w, h;
  // One given side keeps the document's proportions: 200 by 100 asked at width 400 gives height
  // 200.
  if (W < 1 && H < 1) {
    w = svgSide(w0);
    h = svgSide(h0);
  } else if (W >= 1 && H >= 1) {
    w = W;
    h = H;
  } else if (W >= 1) {
    w = W;
    h = svgSide(h0 * double(W) / w0);
  } else {
    h = H;
    w = svgSide(double(H) * w0 / h0);
  }
  // Clamped before the product below, which then stays under 17 million and cannot overflow.
  w = std::clamp<int64_t>(w, 1, 4096);
  h = std::clamp<int64_t>(h, 1, 4096);
  const int64_t scale = w * h <= 1'000'000 ? 3 : 1;
  Ref<RasterCanvas> canvas = newDeferredCanvas(w, h, scale, background, std::move(keptGrid), std::move(keptSpans));
  // Moved-from storage is reset to a known empty state until the keeper refills it.
  keptGrid = SampleGrid();
  keptSpans = {};
  // Declared after canvas, so it is destroyed first, while the canvas it refers to still exists.
  // This holds when an exception leaves the function too.
  GridKeeper keeper{*canvas};
  canvas->workLeft = canvas->workLimit = limits.work;
  canvas->poll = limits.poll;

  Affine root = identity();
  if (svg.find("<svg") != std::string_view::npos) {
    double bx = 0, by = 0, bw = w0, bh = h0;
    const size_t start = svg.find("<svg");
    const size_t close = svg.find('>', start + 4);
    const std::string_view attrText =
        close == std::string_view::npos ? std::string_view() : svg.substr(start + 4, close - start - 4);
    const SvgAttrs attrs = parseAttrs(attrText);
    auto vb = attrs.find("viewbox");
    if (vb != attrs.end()) {
      std::vector<double> v = numbers(vb->second);
      // An unusable box is ignored, which also keeps zero out of the divisions below.
      if (v.size() == 4 && v[2] > 0 && v[3] > 0) {
        bx = v[0];
        by = v[1];
        bw = v[2];
        bh = v[3];
      }
    }
    // One scale for both axes, with the drawing centred. A box of 100 by 100 on 400 by 200 gives s
    // = 2, tx = 100 and ty = 0.
    const double s = std::min(double(w) / bw, double(h) / bh);
    const double tx = (double(w) - bw * s) / 2 - s * bx;
    const double ty = (double(h) - bh * s) / 2 - s * by;
    root = Affine{s, 0, 0, s, tx, ty};
  }
  std::vector<SvgStyle> stack(1);
  stack[0].transform = root;
  int64_t skip = 0;
  SvgRenderer renderer(*canvas, limits.points);
  int64_t elements = 0;

  size_t p = 0;
  while (p < svg.size()) {
    const size_t lt = svg.find('<', p);
    if (lt == std::string_view::npos) break;
    // Tested before the general tag search, because a comment may itself contain ">" or whole
    // tags.
    if (svg.substr(lt, 4) == "<!--") {
      const size_t end = svg.find("-->", lt);
      if (end == std::string_view::npos) break;
      p = end + 3;
      continue;
    }
    const size_t gt = svg.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    std::string_view tag = svg.substr(lt + 1, gt - lt - 1);
    p = gt + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      const std::string name = asciiLower(trimSvgSpace(tag.substr(1)));
      // Groups inside skipped content were never pushed, so they must not pop. The size test keeps
      // the base style under stray closing tags.
      if (skip <= 0 && svgIsGroup(name) && stack.size() >= 2) stack.pop_back();
      if (svgIsSkipped(name)) --skip;
      continue;
    }
    // Counted before the skip test, so elements in undrawn content use up the limit as well.
    if (++elements > limits.elements)
      throw ValueError("SVG trop grand : plus de " + std::to_string(limits.elements) + " éléments");
    if (limits.poll && elements % 4096 == 0) limits.poll();
    bool selfClosing = false;
    // The slash goes before the name is read; otherwise "<rect/>" would be named "rect/".
    if (tag.back() == '/') {
      selfClosing = true;
      tag.remove_suffix(1);
    }
    size_t nameEnd = 0;
    while (nameEnd < tag.size() && !isSvgSpace(tag[nameEnd])) ++nameEnd;
    const std::string name = asciiLower(tag.substr(0, nameEnd));
    // Stands before the skip test so that nested skipped elements are counted and their closing
    // tags balance. A self-closing one has no closing tag to balance.
    if (svgIsSkipped(name)) {
      if (!selfClosing) ++skip;
      continue;
    }
    if (skip > 0) continue;
    const SvgAttrs attrs = parseAttrs(tag.substr(nameEnd));
    SvgStyle st = stack.back();
    svgApplyAttrs(st, attrs);
    if (svgIsGroup(name)) {
      // The stack also holds the base style, so size exceeds depth once that many groups are open:
      // with depth 2, the third is refused.
      if (!selfClosing && int64_t(stack.size()) > limits.depth)
        throw ValueError("SVG trop imbriqué : plus de " + std::to_string(limits.depth) + " niveaux");
      if (!selfClosing) stack.push_back(st);
    } else {
      renderer.drawShape(name, attrs, st);
    }
  }
  // The result is made before the keeper's destructor takes the storage out of the canvas.
  return finish(*canvas);
}

}  // namespace varno::media
