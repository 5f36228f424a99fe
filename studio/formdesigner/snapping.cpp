/*
 * Works out where a control being moved, resized or dropped ends up, from rectangles measured on
 * the canvas. snapMove and snapSize adjust the caller's rectangle in place and refill the canvas's
 * guide lines, taking the nearest candidate among the parent's content area and the siblings.
 * computeDrop asks containerNodeAt for the target, then lets the target's layout decide between a
 * free position, a border zone and an index among the children.
 */
#include "studio/formdesigner/snapping.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/tab.h"
#include "studio/formdesigner/form_catalogue.h"

namespace varno::designer {

namespace {

// A candidate wins when strictly closer than the best so far, starting
// from kSnapStart; it applies when the best is at most kSnapApply.
constexpr double kSnapStart = 7;
// At distance 6.5 a candidate is recorded as the best yet nothing moves; at 6 it is applied.
constexpr double kSnapApply = 6;

struct SnapLine {
  double at, from, to;  // position and extent across
};

struct SnapFraction {
  double f;
  const char* label;
};
constexpr SnapFraction kFractions[] = {{0.25, "1/4"},    {1.0 / 3, "1/3"}, {0.5, "1/2"},
                                       {2.0 / 3, "2/3"}, {0.75, "3/4"},    {1.0, "tout"}};

// One axis of snapMove: anchors of the moving span against the lines.
// Gives the shift and the guide line's position, or false.
bool snapAxis(const double anchors[3], const std::vector<SnapLine>& lines, double& shift, const SnapLine*& hit) {
  // Ties keep the first pair found, since the test is strict: near edge, then centre, then far
  // edge, and for one anchor the line added earliest. Anchors 103, 128 and 153 with a line at 100
  // give a shift of -3.
  double best = kSnapStart;
  hit = nullptr;
  for (int a = 0; a < 3; ++a)
    for (const SnapLine& l : lines)
      if (std::fabs(l.at - anchors[a]) < best) {
        best = std::fabs(l.at - anchors[a]);
        shift = l.at - anchors[a];
        hit = &l;
      }
  return hit && best <= kSnapApply;
}

FormNodeP snapParent(const FormNode& n) { return n.parent.lock(); }

}  // namespace

std::vector<NodeRect> siblingsRects(const FormCanvas& c, const FormNode& node) {
  std::vector<NodeRect> out;
  FormNodeP p = snapParent(node);
  if (!p) return out;
  for (const FormNodeP& k : p->children)
    if (k.get() != &node) out.push_back({k, rectOf(c, k.get())});
  return out;
}

void snapMove(FormCanvas& c, const FormNode& node, Rect& r) {
  c.guides.clear();
  FormNodeP parent = snapParent(node);
  const Rect P = contentOf(c, parent.get());
  const std::vector<NodeRect> sibs = siblingsRects(c, node);
  // The parent's lines go in first, so at an equal distance from the same anchor they win over a
  // sibling's.
  std::vector<SnapLine> vert{{P.x, P.y, P.y + P.h}, {P.x + P.w / 2, P.y, P.y + P.h}, {P.x + P.w, P.y, P.y + P.h}};
  std::vector<SnapLine> horiz{{P.y, P.x, P.x + P.w}, {P.y + P.h / 2, P.x, P.x + P.w}, {P.y + P.h, P.x, P.x + P.w}};
  for (const NodeRect& s : sibs) {
    const Rect& S = s.rect;
    for (double x : {S.x, S.x + S.w / 2, S.x + S.w}) vert.push_back({x, S.y, S.y + S.h});
    for (double y : {S.y, S.y + S.h / 2, S.y + S.h}) horiz.push_back({y, S.x, S.x + S.w});
  }
  double shift = 0;
  // Points into vert or horiz, so neither list may grow once snapAxis has run on it.
  const SnapLine* hit = nullptr;
  const double ax[3] = {r.x, r.x + r.w / 2, r.x + r.w};
  if (snapAxis(ax, vert, shift, hit)) {
    r.x += shift;
    // The guide spans both the moved rectangle and the line it met, so it visibly joins the two.
    c.guides.push_back({hit->at, std::min(r.y, hit->from), hit->at, std::max(r.y + r.h, hit->to)});
  }
  const double ay[3] = {r.y, r.y + r.h / 2, r.y + r.h};
  if (snapAxis(ay, horiz, shift, hit)) {
    r.y += shift;
    c.guides.push_back({std::min(r.x, hit->from), hit->at, std::max(r.x + r.w, hit->to), hit->at});
  }
}

void snapSize(FormCanvas& c, const FormNode& node, Rect& r, bool snapW, bool snapH, bool fromLeft, bool fromTop) {
  c.guides.clear();
  c.sizeLabel.clear();
  std::string extra;
  FormNodeP parent = snapParent(node);
  const Rect P = contentOf(c, parent.get());
  const std::vector<NodeRect> sibs = siblingsRects(c, node);
  // One dimension: width (horizontal) or height.
  auto snapDim = [&](bool horizontal) {
    const double cur = horizontal ? r.w : r.h;
    const double whole = horizontal ? P.w : P.h;
    // With no candidate closer than 7, best keeps its start value and the kSnapApply test below
    // leaves r unchanged.
    double best = kSnapStart, value = cur;
    std::string label;
    const NodeRect* sib = nullptr;
    for (const NodeRect& s : sibs) {
      const double v = horizontal ? s.rect.w : s.rect.h;
      if (std::fabs(v - cur) < best) {
        best = std::fabs(v - cur);
        value = v;
        label = "= " + s.node->name;
        sib = &s;
      }
    }
    // Fractions come after the siblings and must be strictly closer. For a width of 148 in a
    // parent of 300, a sibling of 146 and the half (150) are both 2 away, so the sibling wins.
    for (const SnapFraction& f : kFractions) {
      if (std::fabs(f.f * whole - cur) < best) {
        best = std::fabs(f.f * whole - cur);
        value = f.f * whole;
        label = std::string(horizontal ? "largeur " : "hauteur ") + f.label;
        // The size now comes from the parent, so no second guide is drawn under a sibling.
        sib = nullptr;
      }
    }
    if (!(best <= kSnapApply)) return;
    if (horizontal) {
      // Dragging the left edge must hold the right one still, so x is moved while r.w is still the
      // old width: x 50 and width 98 snapped to 100 give x 48, and the right edge stays at 148.
      if (fromLeft) r.x += r.w - value;
      r.w = value;
      c.guides.push_back({r.x, r.y + r.h + 6, r.x + r.w, r.y + r.h + 6});
      if (sib && sib->rect.w > 0) {
        const Rect& S = sib->rect;
        c.guides.push_back({S.x, S.y + S.h + 6, S.x + S.w, S.y + S.h + 6});
      }
    } else {
      if (fromTop) r.y += r.h - value;
      r.h = value;
      c.guides.push_back({r.x + r.w + 6, r.y, r.x + r.w + 6, r.y + r.h});
      if (sib && sib->rect.h > 0) {
        const Rect& S = sib->rect;
        c.guides.push_back({S.x + S.w + 6, S.y, S.x + S.w + 6, S.y + S.h});
      }
    }
    extra += " " + label;
  };
  if (snapW) snapDim(true);
  if (snapH) snapDim(false);
  c.sizeLabel = fmtNum(r.w) + " x " + fmtNum(r.h) + extra;
}

FormNodeP containerNodeAt(const FormCanvas& c, const FormNode* dragged, bool page, double x, double y) {
  FormNodeP n = nodeAt(c, x, y);
  while (n) {
    FormNodeP up = n->parent.lock();
    // Passes over what lies under the dragged node, so that a control cannot be dropped into its
    // own subtree.
    if (dragged && isAncestor(dragged, n.get())) {
      n = up;
      continue;
    }
    const bool tabs = !childKindOf(n->kind).empty();
    // A page fits only in a container that declares a child kind; anything else is climbed past.
    if (page) {
      if (tabs) return n;
      n = up;
      continue;
    }
    if (n->kind == "fenetre" || isContainerKind(n->kind)) {
      if (!tabs) return n;
      if (auto* tab = dynamic_cast<kbgui::Tab*>(ctlOf(c, n.get()))) {
        // An ordinary control goes into the page now showing, not into the tab container itself.
        // With no valid active page the climb goes on to the parent.
        const int i = tab->active;
        if (i >= 0 && i < int(n->children.size())) return n->children[std::size_t(i)];
      }
    }
    n = up;
  }
  return nullptr;
}

void computeDrop(FormCanvas& c, const std::string& kind, const FormNode* dragged, double x, double y) {
  // On a refusal only this field changes; the other drop fields keep values from an earlier call,
  // so read them only when it is true.
  c.dropOk = false;
  const bool page = madeByParent(kind);
  FormNodeP t = containerNodeAt(c, dragged, page, x, y);
  if (!t) return;
  // containerNodeAt returns an active page without checking its kind; one that takes only its own
  // kind of child is refused here.
  if (!page && !childKindOf(t->kind).empty()) return;
  const Rect P = contentOf(c, t.get());
  // Leaves out the dragged node, so dropIndex counts positions as if it had already been taken out
  // of this container.
  std::vector<FormNodeP> L;
  for (const FormNodeP& k : t->children)
    if (k.get() != dragged) L.push_back(k);
  const std::string N = nodeLayout(*t);
  // A splitter holds two children; moving one of its own two is still accepted, as L then has one.
  if (N == "splitter" && L.size() > 1) return;
  c.dropTarget = t;
  c.dropOk = true;
  c.dropZone.clear();
  c.dropIndex = std::int64_t(L.size());
  if (N == "absolue") {
    c.dropX = x - P.x;
    c.dropY = y - P.y;
    c.dropMark = Rect{};
    return;
  }
  if (N == "bordure") {
    // Keeps the divisions below away from zero, negative and NaN sizes.
    const double ph = (P.h <= 1 || std::isnan(P.h)) ? 1 : P.h;
    const double pw = (P.w <= 1 || std::isnan(P.w)) ? 1 : P.w;
    const double fy = (y - P.y) / ph;
    // Height is tested before width, so corners belong to the top and bottom zones: in a 200 x 100
    // area, the point (10, 10) gives "haut" although it is also in the left quarter.
    if (fy < 0.25) {
      c.dropZone = "haut";
      c.dropMark = {P.x, P.y, P.w, P.h / 4};
    } else if (fy > 0.75) {
      c.dropZone = "bas";
      c.dropMark = {P.x, P.y + 3 * P.h / 4, P.w, P.h / 4};
    } else {
      const double fx = (x - P.x) / pw;
      if (fx < 0.25) {
        c.dropZone = "gauche";
        c.dropMark = {P.x, P.y, P.w / 4, P.h};
      } else if (fx > 0.75) {
        c.dropZone = "droite";
        c.dropMark = {P.x + 3 * P.w / 4, P.y, P.w / 4, P.h};
      } else {
        c.dropZone = "centre";
        c.dropMark = {P.x + P.w / 4, P.y + P.h / 4, P.w / 2, P.h / 2};
      }
    }
    return;
  }
  if (N == "tab" || N == "pile") {
    c.dropMark = P;
    return;
  }
  const bool horizontal = N == "horizontal" || N == "flux" || (N == "splitter" && pb(*t, "vertical"));
  const bool grid = N == "grille";
  // Stays at the end, meaning append, when the point is before no child.
  std::int64_t index = std::int64_t(L.size());
  for (std::size_t i = 0; i < L.size(); ++i) {
    const Rect r = rectOf(c, L[i].get());
    // The first child whose middle lies past the point takes the drop before it. A grid reads row
    // by row: with cells of 50 x 20, two per row, the point (80, 10) is past both centres of the
    // first row, so the drop goes before the third child, whose row starts lower.
    bool before;
    if (horizontal)
      before = x < r.x + r.w / 2;
    else if (grid)
      before = r.y > y || (r.y <= y && y < r.y + r.h && x < r.x + r.w / 2);
    else
      before = y < r.y + r.h / 2;
    if (before) {
      index = std::int64_t(i);
      break;
    }
  }
  c.dropIndex = index;
  if (L.empty()) {
    c.dropMark = {P.x, P.y, P.w, 3};
  } else if (index < std::int64_t(L.size())) {
    // The bar straddles the leading edge of the child that will be pushed along; after the last
    // child it sits on the trailing edge instead.
    const Rect r = rectOf(c, L[std::size_t(index)].get());
    c.dropMark = horizontal ? Rect{r.x - 2, r.y, 3, r.h} : Rect{r.x, r.y - 2, r.w, 3};
  } else {
    const Rect r = rectOf(c, L.back().get());
    c.dropMark = horizontal ? Rect{r.x + r.w - 1, r.y, 3, r.h} : Rect{r.x, r.y + r.h - 1, r.w, 3};
  }
}

}  // namespace varno::designer
