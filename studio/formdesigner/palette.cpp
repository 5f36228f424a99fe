/*
 * Turns palette gestures into new nodes of the form. Rows are built from the catalogue in the same
 * order for drawing and for lookup, so a row number from the list leads back to its kind. A drag
 * refreshes the ghost and the drop verdict held by the canvas; a release over the canvas and a
 * click both go through dropNew, which computes the verdict afresh, inserts the node, rebuilds the
 * preview, then selects the node and emits Change. endGesture clears the drag state.
 */
#include "studio/formdesigner/palette.h"

#include <algorithm>
#include <cmath>

#include "base/unicase.h"
#include "gui/controls/tab.h"
#include "gui/core/registry.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_names.h"
#include "studio/formdesigner/interaction.h"
#include "studio/formdesigner/preview.h"
#include "studio/formdesigner/snapping.h"

namespace varno::designer {

namespace {

void paletteGhost(FormCanvas& c, const std::string& kind, double x, double y) {
  const bool box = isContainerKind(kind);
  const double w = box ? 200 : 120, h = box ? 110 : 30;
  c.mode = dmPalette;
  c.ghostLabel = kind;
  // Centres the ghost on the pointer: a 120 by 30 control at (300, 200) gets a rectangle starting
  // at (240, 185).
  c.ghostRect = {x - w / 2, y - h / 2, w, h};
  if (kbgui::containsPoint(c.rect, x, y))
    computeDrop(c, kind, nullptr, x, y);
  else
    c.dropOk = false;
  kbgui::markDirty(&c);
}

}  // namespace

PaletteView::PaletteView(FormCanvasP c) : PaletteList(std::string()), canvas(std::move(c)) { focusable = false; }

PaletteViewP newPaletteView(const FormCanvasP& canvas) { return std::make_shared<PaletteView>(canvas); }

std::vector<PaletteRow> rows() {
  const std::vector<PaletteEntry> entries = paletteEntries();
  // Categories keep the order of their first entry, and a category's entries are gathered under
  // one header even when the catalogue scatters them.
  std::vector<std::string> cats;
  for (const PaletteEntry& e : entries)
    if (std::find(cats.begin(), cats.end(), e.category) == cats.end()) cats.push_back(e.category);
  std::vector<PaletteRow> out;
  for (const std::string& cat : cats) {
    out.push_back({true, upperUtf8(cat), std::string(), std::string()});
    for (const PaletteEntry& e : entries)
      if (e.category == cat) out.push_back({false, e.kind, e.kind, e.letter});
  }
  return out;
}

std::int64_t rowAt(const PaletteView& p, const kbgui::Theme& theme, double y) { return p.choosableAt(theme, y); }

kbgui::Size PaletteView::preferredSize(kbgui::Drawing&, const kbgui::Theme&) { return {190, 400}; }

std::vector<PaletteListRow> PaletteView::listRows() const {
  std::vector<PaletteListRow> shown;
  for (const PaletteRow& r : rows()) shown.push_back({r.header, r.text, r.glyph});
  return shown;
}

namespace {

std::string kindOfRow(std::int64_t row) {
  const std::vector<PaletteRow> rs = rows();
  return row >= 0 && row < std::int64_t(rs.size()) ? rs[std::size_t(row)].kind : std::string();
}

}  // namespace

void PaletteView::dragRow(std::int64_t row, double x, double y) { paletteGhost(*canvas, kindOfRow(row), x, y); }

void PaletteView::dropRow(std::int64_t row, double x, double y) {
  if (kbgui::containsPoint(canvas->rect, x, y)) dropNew(*canvas, kindOfRow(row), x, y);
}

void PaletteView::clickRow(std::int64_t row) { clickAdd(*canvas, kindOfRow(row)); }

void PaletteView::endGesture() {
  canvas->mode = dmNone;
  canvas->ghostLabel.clear();
  canvas->dropOk = false;
  canvas->ghostRect = kbgui::Rect{};
  kbgui::markDirty(canvas.get());
}

void clickAdd(FormCanvas& c, const std::string& kind) {
  FormNodeP s = c.selected;
  if (madeByParent(kind)) {
    FormNodeP target;
    // A page needs a parent that takes pages: the nearest one from the selection upward wins,
    // otherwise the last suitable direct child of the selection.
    for (FormNodeP n = s; n && !target; n = n->parent.lock())
      if (!childKindOf(n->kind).empty()) target = n;
    if (!target && s)
      for (auto it = s->children.rbegin(); it != s->children.rend() && !target; ++it)
        if (!childKindOf((*it)->kind).empty()) target = *it;
    if (!target) return;
    kbgui::Control* ctl = ctlOf(c, target.get());
    if (!ctl) return;
    dropNew(c, kind, ctl->rect.x + ctl->rect.w / 2, ctl->rect.y + ctl->rect.h / 2);
    return;
  }
  FormNodeP target;
  if (!s) target = c.model->root;
  for (FormNodeP n = s; n && !target;) {
    FormNodeP up = n->parent.lock();
    if (n->kind == "fenetre" || isContainerKind(n->kind)) {
      if (childKindOf(n->kind).empty()) {
        target = n;
        break;
      }
      // A tab holds its controls in pages, so the open page becomes the target; with no page at
      // that index the climb goes on above the tab.
      auto* tab = dynamic_cast<kbgui::Tab*>(ctlOf(c, n.get()));
      const int index = tab ? tab->active : 0;
      if (index >= 0 && index < int(n->children.size())) {
        target = n->children[std::size_t(index)];
        break;
      }
    }
    n = up;
  }
  if (!target) return;
  const Rect P = contentOf(c, target.get());
  // Aims four units above the bottom edge: a content area of 400 by 300 at (0, 0) gives the point
  // (200, 296).
  dropNew(c, kind, P.x + P.w / 2, P.y + P.h - 4);
}

void dropNew(FormCanvas& c, const std::string& kind, double x, double y) {
  computeDrop(c, kind, nullptr, x, y);
  c.mode = dmNone;
  // The node is made after this test, so a refused drop leaves the model and the selection
  // untouched.
  if (!c.dropOk || !c.dropTarget) return;
  FormNodeP target = c.dropTarget;
  FormNodeP node = newNode(kind, uniqueName(*c.model, kind));
  node->parent = target;
  const bool box = isContainerKind(kind);
  if (nodeLayout(*target) == "absolue") {
    // Places the corner up and left of the drop point, stopping at zero: a drop at (100, 5) gives
    // x 80 and y 0.
    setProp(*node, "x", fmtNum(std::max(c.dropX - 20, 0.0)));
    setProp(*node, "y", fmtNum(std::max(c.dropY - 12, 0.0)));
    setProp(*node, "largeurfixe", box ? "200" : "120");
    setProp(*node, "hauteurfixe", box ? "120" : "30");
  }
  if (!c.dropZone.empty()) setProp(*node, "ancrage", c.dropZone);
  auto& kids = target->children;
  const std::int64_t at = std::clamp<std::int64_t>(c.dropIndex, 0, std::int64_t(kids.size()));
  kids.insert(kids.begin() + at, node);
  if (const std::string pageKind = childKindOf(kind); !pageKind.empty()) {
    // Named once the new container is in the tree, so that uniqueName is given a model already
    // holding the container's name.
    FormNodeP page = newNode(pageKind, uniqueName(*c.model, pageKind));
    setProp(*page, "titre", "Page 1");
    appendChild(node, page);
  }
  c.dropOk = false;
  // Rebuilding first gives the new node its preview control before it is selected.
  rebuild(c);
  select(c, node);
  emitCanvas(c, kbgui::EventKind::Change, std::string());
}

}  // namespace varno::designer
