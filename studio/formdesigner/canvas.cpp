// The canvas record, its construction and its geometry: where the designed
// window and each node lie, and which node is under a point. Painting is in
// canvas_paint.cpp, the preview in preview.cpp.

#include "studio/formdesigner/canvas.h"

#include <cmath>

#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_names.h"
#include "studio/formdesigner/preview.h"

namespace varno::designer {

// The designed window sits this far from the canvas's top-left corner; the
// title bar takes the top 28 of the 66 pixels.
constexpr double kWindowLeft = 40;
constexpr double kWindowTop = 66;
constexpr double kTitleBar = 28;

FormCanvas::FormCanvas(FormModelP m)
    : kbgui::Supercontrol(kbgui::LayoutKind::LayoutAbsolute, 2, 0, -1), model(std::move(m)) {
  kbgui::initControl(*this, std::string());
  focusable = true;
}

FormCanvas::~FormCanvas() { releasePreview(*this); }

FormCanvasP newFormCanvas(const FormModelP& model) {
  auto c = std::make_shared<FormCanvas>(model);
  kbgui::GuiLock hold;
  rebuild(*c);
  return c;
}

// A sink replaces the toolkit's emit entirely; the event is never sent both ways.
void emitCanvas(const FormCanvas& c, kbgui::EventKind kind, const std::string& text) {
  if (c.sink) {
    c.sink(c, kind, text);
    return;
  }
  kbgui::emit(&c, {.kind = kind, .text = text});
}

// ---------------------------------------------------------------------------
// Property readers

double pf(const FormNode& node, const std::string& key) { return pnum(getProp(node, key), 0); }

// 2.5 gives 3 and -2.5 gives -3; NaN and infinities give 0. Values from 9.2e18 outward are
// clamped, because casting a double beyond the int64 range is undefined.
std::int64_t roundHalfAway(double x) {
  if (!std::isfinite(x)) return 0;
  const double r = std::round(x);  // std::round rounds halves away from zero
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

std::int64_t pi(const FormNode& node, const std::string& key) { return roundHalfAway(pf(node, key)); }

bool pb(const FormNode& node, const std::string& key) { return isTrue(getProp(node, key)); }

std::string fmtNum(double x) { return std::to_string(roundHalfAway(x)); }

// ---------------------------------------------------------------------------
// Geometry

Rect windowRect(const FormCanvas& c) {
  const FormNode& root = *c.model->root;
  return {c.rect.x + kWindowLeft, c.rect.y + kWindowTop, double(pi(root, "largeur")), double(pi(root, "hauteur"))};
}

kbgui::Control* ctlOf(const FormCanvas& c, const FormNode* node) {
  auto it = c.ctlIndex.find(node);
  return it == c.ctlIndex.end() ? nullptr : it->second;
}

// The root's rectangle comes from the model's size, not from its preview control, so it is right
// even before a layout. A null node, or one with no preview control, gives an empty rectangle.
Rect rectOf(const FormCanvas& c, const FormNode* node) {
  if (!node) return {};
  if (node == c.model->root.get()) return windowRect(c);
  kbgui::Control* ctl = ctlOf(c, node);
  return ctl ? ctl->rect : Rect{};
}

FormNodeP nodeAt(const FormCanvas& c, double x, double y) {
  if (!c.previewRoot) return nullptr;
  const Rect w = windowRect(c);
  // The title bar lies above the area the preview is laid out in, so it is tested apart and counts
  // as the form itself.
  if (kbgui::containsPoint({w.x, w.y - kTitleBar, w.w, kTitleBar}, x, y)) return c.model->root;
  // The control hit may be an inner part that stands for no node; climbing the parents finds the
  // nearest one that does, or ends at null.
  for (std::shared_ptr<kbgui::Control> hit = kbgui::controlAt(c.previewRoot, x, y); hit;) {
    auto it = c.nodeIndex.find(hit.get());
    if (it != c.nodeIndex.end()) return it->second;
    hit = hit->parent;
  }
  return nullptr;
}

// The content area depends on the theme, which is only reachable through a window; without one the
// node's whole rectangle is used.
Rect contentOf(const FormCanvas& c, const FormNode* node) {
  kbgui::Control* ctl = ctlOf(c, node);
  if (ctl && c.window) {
    if (auto* sc = kbgui::asSupercontrol(ctl)) return sc->contentArea(c.window->theme);
    return ctl->rect;
  }
  return rectOf(c, node);
}

std::vector<Rect> handleRects(const Rect& r) {
  const double xs[3] = {r.x, r.x + r.w / 2, r.x + r.w};
  const double ys[3] = {r.y, r.y + r.h / 2, r.y + r.h};
  // Clockwise from the top-left corner.
  const int at[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  std::vector<Rect> out;
  out.reserve(8);
  // Squares of 7 centred on their points. The index matters: drawOverlay keeps 3 (right), 4
  // (bottom right) and 5 (bottom) for the root. For a rectangle at 100,50 of 200 by 100, handle 4
  // is centred on 300,150 and starts at 296.5,146.5.
  for (const auto& p : at) out.push_back({xs[p[0]] - 3.5, ys[p[1]] - 3.5, 7, 7});
  return out;
}

// Tests the base first, so a user kind built on a splitter is treated as one. The splitter must
// come before the container test, since it is a container with no "disposition" to read.
std::string nodeLayout(const FormNode& node) {
  const std::string base = baseOf(node.kind);
  if (!childKindOf(base).empty()) return "tab";
  if (base == "separateur") return "splitter";
  if (node.kind == "fenetre" || isContainerKind(node.kind)) return getProp(node, "disposition");
  return std::string();
}

// ---------------------------------------------------------------------------
// Toolkit operations

kbgui::Size FormCanvas::preferredSize(kbgui::Drawing&, const kbgui::Theme&) {
  const FormNode& root = *model->root;
  // Leaves 40 + 80 across and 66 + 60 down around the window: a 640 by 480 form asks for 760 by
  // 606.
  return {double(pi(root, "largeur")) + 120, double(pi(root, "hauteur")) + 126};
}

void FormCanvas::layoutChildren(kbgui::Drawing& d, const kbgui::Theme& theme) {
  // The preview gets the designed window's rectangle, not the canvas's, so the margins and the
  // title bar stay free for the canvas's own painting.
  if (previewRoot) kbgui::layoutControl(*previewRoot, windowRect(*this), d, theme);
}

// The preview is never hit: the canvas receives every pointer event.
bool FormCanvas::hitChildren(double, double) { return false; }

}  // namespace varno::designer
