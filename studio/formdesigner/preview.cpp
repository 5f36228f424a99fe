// The live preview: one toolkit control per node, built by the maker of its
// kind's row (the one a program's constructor calls) from the node's
// properties, catalogue defaults included, read as the program reads them.

#include "studio/formdesigner/preview.h"

#include <algorithm>

#include "base/text.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/controls/label.h"
#include "gui/controls/tab.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui_package/kinds.h"
#include "gui_package/ui.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_names.h"
#include "studio/formdesigner/canvas.h"

namespace varno::designer {

namespace {

// A node's properties read by the names of its kind's row, as the preview
// reads them: numbers with "," for ".", 0 when they do not parse; a form's
// integers are counts of columns and one-based positions, held to 1..1000.
class NodeValues final : public ui::KindValues {
 public:
  NodeValues(const FormNode& node, const ui::ControlKind& kind)
      : node_(node), kind_(kind), view_(resolveKind(node.kind)) {}

  std::string text(std::string_view name) const override { return std::string(raw(name)); }
  double number(std::string_view name) const override { return pnum(raw(name), 0); }
  std::int64_t integer(std::string_view name) const override {
    return std::clamp<std::int64_t>(roundHalfAway(number(name)), 1, 1000);
  }
  bool truth(std::string_view name) const override { return isTrue(raw(name)); }
  std::vector<std::string> list(std::string_view name) const override { return listOf(raw(name)); }

 private:
  std::string_view raw(std::string_view name) const {
    const ui::KindParam* p = ui::findParam(kind_, name);
    return p ? paramIn(node_, view_, *p) : std::string_view();
  }

  const FormNode& node_;
  const ui::ControlKind& kind_;
  KindView view_;  // the preview runs under the GUI lock
};

// The row of the node's base kind; user kinds of the custom palette are
// shown as their base.
const ui::ControlKind* rowOf(const FormNode& n) { return ui::findKind(baseOf(n.kind)); }

// Cuts every link of the subtree (children and parent) so that the
// controls free each other once nothing else holds them.
void previewCut(const std::shared_ptr<kbgui::Control>& c) {
  if (!c) return;
  if (auto* sc = kbgui::asSupercontrol(c.get())) {
    std::vector<std::shared_ptr<kbgui::Control>> kids;
    kids.swap(sc->children);
    for (const auto& k : kids) previewCut(k);
  }
  if (auto* g = dynamic_cast<kbgui::Grid*>(c.get()))
    for (const auto& col : g->columns) kbgui::unlist(*col);
  c->parent.reset();
  c->window.reset();
}

// The control enters its parent without a registry entry.
template <typename T>
std::shared_ptr<T> previewAttach(const std::shared_ptr<kbgui::Supercontrol>& parent, std::shared_ptr<T> ctl) {
  ctl->id = kPreviewId;
  kbgui::addChildControl(parent, ctl);
  return ctl;
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers

bool validColor(const std::string& text) {
  std::string_view s = stripAsciiBlanks(text);
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (hexDigit(s[i]) < 0) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Building

std::shared_ptr<kbgui::Control> makeControl(const FormNode& n) {
  const ui::ControlKind* k = rowOf(n);
  if (k && k->make && !ui::madeByParent(*k)) return k->make(NodeValues(n, *k));
  return kbgui::newLabel(n.kind, kbgui::TextAlign::Left, false);  // shows the kind's name
}

// The designer sheet's properties reach the control through the members a
// program's writes end in, so the preview shows what the running form
// shows: a read-only control is drawn as usual, a grayed one dimmed. A
// colour the toolkit could not read is left out rather than shown as its
// fallback.
void applyCommon(const std::shared_ptr<kbgui::Control>& ctl, const FormNode& n, bool absolute) {
  ctl->focusable = false;
  static const std::vector<const ui::ControlProperty*> sheet = ui::designSheet();
  const kbgui::Target target(ctl);
  for (const ui::ControlProperty* p : sheet) {
    if (!p->design.previewed) continue;
    const std::string text = getProp(n, std::string(p->name));
    if (!sheetWrites(*p, text, absolute)) continue;
    const ui::TargetWrite& w = p->write;
    if (w.text)
      w.text(target, text);
    else if (w.number)
      w.number(target, pnum(text, 0));
    else if (w.truth)
      w.truth(target, isTrue(text));
    else if (w.color && validColor(text))
      w.color(target, kbgui::hex(text));
  }
  // A tab control and a splitter place their children themselves and keep
  // their own margins.
  const ui::ControlKind* k = rowOf(n);
  const bool placesOwn = k && ui::placesOwnChildren(*k);
  if (auto* sc = kbgui::asSupercontrol(ctl.get()); sc && !placesOwn) {
    if (!getProp(n, "marge").empty() && pf(n, "marge") >= 0) sc->margin = pf(n, "marge");
    if (!getProp(n, "espacement").empty() && pf(n, "espacement") >= 0) sc->spacing = pf(n, "espacement");
  }
}

void buildChildren(FormCanvas& c, const std::shared_ptr<kbgui::Control>& parent, const FormNode& node) {
  const bool absolute = nodeLayout(node) == "absolue";
  auto tab = std::dynamic_pointer_cast<kbgui::Tab>(parent);
  auto container = std::dynamic_pointer_cast<kbgui::Supercontrol>(parent);
  for (const FormNodeP& k : node.children) {
    std::shared_ptr<kbgui::Control> built;
    if (const ui::ControlKind* row = rowOf(*k); row && ui::madeByParent(*row)) {
      // addPage's own page, made here so that it never gets an id.
      if (tab)
        built = previewAttach(std::static_pointer_cast<kbgui::Supercontrol>(tab), row->make(NodeValues(*k, *row)));
    } else if (container && !tab) {
      built = previewAttach(container, makeControl(*k));
    }
    if (!built) continue;  // left out of the preview, with its subtree
    applyCommon(built, *k, absolute);
    const bool box = isContainerKind(k->kind);
    c.ctls.push_back({built, k});
    c.boxFlags.push_back(box);
    c.ctlIndex[k.get()] = built.get();
    c.nodeIndex[built.get()] = k;
    if (box) buildChildren(c, built, *k);
  }
}

void releasePreview(FormCanvas& c) {
  for (const auto& child : c.children) child->parent.reset();
  c.children.clear();
  previewCut(c.previewRoot);
  c.previewRoot.reset();
  c.ctls.clear();
  c.boxFlags.clear();
  c.ctlIndex.clear();
  c.nodeIndex.clear();
}

void rebuild(FormCanvas& c) {
  kbgui::GuiLock hold;
  std::vector<std::pair<FormNodeP, int>> openPages;
  for (const DesignerCtl& dc : c.ctls)
    if (auto* t = dynamic_cast<kbgui::Tab*>(dc.ctl.get())) openPages.emplace_back(dc.node, t->active);
  releasePreview(c);

  const FormNodeP& root = c.model->root;
  auto top = kbgui::newContainer(ui::layoutOf(nodeLayout(*root)), 2, -1, -1);
  previewAttach(std::static_pointer_cast<kbgui::Supercontrol>(c.shared_from_this()), top);
  c.previewRoot = top;
  c.ctls.push_back({top, root});
  c.boxFlags.push_back(true);
  c.ctlIndex[root.get()] = top.get();
  c.nodeIndex[top.get()] = root;
  buildChildren(c, top, *root);

  for (const auto& [node, index] : openPages) {
    if (index < 0) continue;
    if (auto* t = dynamic_cast<kbgui::Tab*>(ctlOf(c, node.get()))) t->setValueText(std::to_string(index + 1));
  }
  if (c.selected) {
    bool present = false;
    for (const FormNodeP& n : allNodes(*c.model)) present = present || n == c.selected;
    if (!present) c.selected.reset();
  }
  kbgui::markDirty(&c);
}

void changed(FormCanvas& c) { emitCanvas(c, kbgui::EventKind::Change, std::string()); }

}  // namespace varno::designer
