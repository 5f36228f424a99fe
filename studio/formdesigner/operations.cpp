/*
 * Reads and edits the node tree behind a canvas. Lookups climb the weak parent links or scan
 * allNodes, while edits check first, change the model and then call rebuild, because the preview
 * controls are made anew from the model. The two moves then select the node again and report a
 * change, so the program hears Selection before Change; a rename or a property edit returns its
 * refusal as text and emits no event.
 */
#include "studio/formdesigner/operations.h"

#include <algorithm>

#include "base/text.h"
#include "gui/controls/tab.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/interaction.h"
#include "studio/formdesigner/preview.h"

namespace varno::designer {

std::mutex designerLock;

namespace {

std::int64_t opsIndexOf(const FormNode& parent, const FormNode* child) {
  for (std::size_t i = 0; i < parent.children.size(); ++i)
    if (parent.children[i].get() == child) return std::int64_t(i);
  return -1;
}

}  // namespace

std::string pathOfNode(const FormNode* node) {
  std::vector<std::string> labels;
  for (const FormNode* n = node; n;) {
    FormNodeP up = n->parent.lock();
    // Only the node without a parent takes the prefix. Labels are gathered leaf first, hence the
    // reversed join below.
    labels.push_back(up ? n->name : "formulaire " + n->name);
    n = up.get();
  }
  std::string out;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (!out.empty()) out += '\t';
    out += *it;
  }
  return out;
}

FormNodeP nodeByUid(const FormCanvas& c, std::int64_t uid) {
  for (const FormNodeP& n : allNodes(*c.model))
    if (n->uid == uid) return n;
  return nullptr;
}

void showNode(FormCanvas& c, const FormNode* node) {
  for (const FormNode* n = node; n;) {
    FormNodeP up = n->parent.lock();
    if (!up) break;
    // The tab counts pages from one: a page at index 2 is opened with the text "3". Climbing on to
    // the root also opens the pages of outer tabs.
    if (madeByParent(n->kind))
      if (auto* tab = dynamic_cast<kbgui::Tab*>(ctlOf(c, up.get())))
        tab->setValueText(std::to_string(opsIndexOf(*up, n) + 1));
    n = up.get();
  }
}

std::string parentLayoutOf(const FormNode* node) {
  if (!node) return std::string();
  FormNodeP up = node->parent.lock();
  return up ? nodeLayout(*up) : std::string();
}

std::vector<PropDef> visibleProps(const FormNode& node) {
  const std::string layout = parentLayoutOf(&node);
  std::vector<PropDef> out;
  for (PropDef& d : allProps(node.kind)) {
    if ((d.name == "x" || d.name == "y") && layout != "absolue") continue;
    if (d.name == "ancrage" && layout != "bordure") continue;
    out.push_back(std::move(d));
  }
  return out;
}

std::string canvasRename(FormCanvas& c, FormNode& node, const std::string& text) {
  const std::string name(stripAsciiBlanks(text));
  if (&node == c.model->root.get()) {
    if (!isFormName(name)) return "Nom du formulaire : lettres, chiffres et _ seulement";
  } else {
    // The node itself is skipped, so changing just the case of its own name passes, while
    // "Bouton1" is refused beside another node's "bouton1".
    for (const FormNodeP& n : allNodes(*c.model))
      if (n.get() != &node && equalsIgnoringAsciiCase(n->name, name)) return "« " + name + " » est déjà utilisé";
    if (!isIdent(name)) return "Nom invalide (lettre, puis lettres, chiffres ou _)";
  }
  node.name = name;
  rebuild(c);
  return std::string();
}

std::string canvasSetProp(FormCanvas& c, FormNode& node, const std::string& key, const std::string& value) {
  if (key == "name") return canvasRename(c, node, value);
  PropKind kind = pkText;
  for (const PropDef& d : allProps(node.kind))
    if (d.name == key) kind = d.kind;
  // Checked before setProp, so a refused colour leaves the model as it was; a blank value passes.
  if (kind == pkColor && !stripAsciiBlanks(value).empty() && !validColor(value))
    return "Couleur : #RRGGBB ou #RRGGBBAA";
  setProp(node, key, value);
  rebuild(c);
  return std::string();
}

void moveSelected(FormCanvas& c, std::int64_t delta) {
  FormNodeP s = c.selected;
  if (!s || s == c.model->root) return;
  FormNodeP p = s->parent.lock();
  if (!p) return;
  const std::int64_t i = opsIndexOf(*p, s.get());
  const std::int64_t j = i + delta;
  if (i < 0 || j < 0 || j >= std::int64_t(p->children.size())) return;
  std::swap(p->children[std::size_t(i)], p->children[std::size_t(j)]);
  rebuild(c);
  select(c, s);
  changed(c);
}

void moveOut(FormCanvas& c) {
  FormNodeP s = c.selected;
  FormNodeP p = s ? s->parent.lock() : nullptr;
  FormNodeP g = p ? p->parent.lock() : nullptr;
  if (!s || !p || !g) return;
  if (madeByParent(s->kind)) return;
  FormNodeP dest = g, anchor = p;
  // A grandparent with its own kind of child, such as a tab control, cannot take the node. For a
  // button on a page, p is the page and g the tab, so the button lands just after the tab in the
  // tab's parent.
  if (!childKindOf(g->kind).empty()) {
    anchor = g;
    dest = g->parent.lock();
    if (!dest) return;
  }
  auto& from = p->children;
  // s keeps the node alive between this erase and the insert.
  from.erase(from.begin() + opsIndexOf(*p, s.get()));
  const std::int64_t at = opsIndexOf(*dest, anchor.get()) + 1;
  dest->children.insert(dest->children.begin() + at, s);
  s->parent = dest;
  rebuild(c);
  select(c, s);
  changed(c);
}

}  // namespace varno::designer
