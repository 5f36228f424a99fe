// The live preview: one toolkit control per node, built by the toolkit's own
// constructors from the node's properties (catalogue defaults included).

#include "studio/formdesigner/preview.h"

#include "base/text.h"
#include "gui/controls/bar_code.h"
#include "gui/controls/button.h"
#include "gui/controls/calendar.h"
#include "gui/controls/cell.h"
#include "gui/controls/chart.h"
#include "gui/controls/check_box.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/gantt.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/controls/image.h"
#include "gui/controls/input.h"
#include "gui/controls/kanban.h"
#include "gui/controls/label.h"
#include "gui/controls/list_box.h"
#include "gui/controls/markdown/markdown_view.h"
#include "gui/controls/menu_bar.h"
#include "gui/controls/panel.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/range_slider.h"
#include "gui/controls/rating.h"
#include "gui/controls/scrollbar.h"
#include "gui/controls/slider.h"
#include "gui/controls/spin.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab.h"
#include "gui/controls/table.h"
#include "gui/controls/tree_map.h"
#include "gui/controls/tree_view.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "studio/form_catalogue.h"
#include "studio/form_names.h"
#include "studio/formdesigner/canvas.h"

namespace varno::designer {

namespace {

std::int64_t previewMaxInt(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

int previewColumns(const FormNode& n) { return int(std::min<std::int64_t>(previewMaxInt(1, pi(n, "colonnes")), 1000)); }

std::int64_t previewIndex(const FormNode& n) { return previewMaxInt(0, pi(n, "selection") - 1); }

// Splits at every occurrence of sep, keeping empty pieces.
std::vector<std::string> previewSplit(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string previewTrim(const std::string& s) { return std::string(stripAsciiBlanks(s)); }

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
// Text translations

kbgui::LayoutKind layoutOf(const std::string& t) {
  using L = kbgui::LayoutKind;
  if (t == "absolue") return L::LayoutAbsolute;
  if (t == "horizontal") return L::LayoutHorizontal;
  if (t == "grille") return L::LayoutGrid;
  if (t == "flux") return L::LayoutFlow;
  if (t == "bordure") return L::LayoutDock;
  if (t == "pile") return L::LayoutStack;
  return L::LayoutVertical;
}

std::uint8_t scrollbarsOf(const std::string& t) {
  if (t == "automatique") return 1;
  if (t == "masque") return 2;
  return 0;
}

kbgui::TextAlign alignOf(const std::string& t) {
  if (t == "centre") return kbgui::TextAlign::Center;
  if (t == "droite") return kbgui::TextAlign::Right;
  return kbgui::TextAlign::Left;
}

std::uint8_t chartOf(const std::string& t) {
  if (t == "lignes") return 1;
  if (t == "aires") return 2;
  if (t == "secteurs") return 3;
  return 0;
}

bool validColor(const std::string& text) {
  std::string_view s = stripAsciiBlanks(text);
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (hexDigit(s[i]) < 0) return false;
  return true;
}

std::vector<std::string> plist(const FormNode& node, const std::string& key) { return listOf(getProp(node, key)); }

// ---------------------------------------------------------------------------
// Building

std::shared_ptr<kbgui::Control> makeControl(const FormNode& n) {
  const std::string b = baseOf(n.kind);
  auto G = [&](const char* k) { return getProp(n, k); };
  auto F = [&](const char* k) { return pf(n, k); };
  if (b == "etiquette") return kbgui::newLabel(G("libelle"), alignOf(G("alignement")), false);
  if (b == "bouton") return kbgui::newButton(G("libelle"), pb(n, "defaut"), pb(n, "annuler"));
  if (b == "saisie") {
    if (pb(n, "multiligne")) return kbgui::newEdit(G("texte"), kbgui::InputKind::ikText, true, "");
    return kbgui::newEdit(G("texte"), kbgui::InputKind::ikText, false, G("indication"));
  }
  if (b == "cases") {
    std::vector<std::string> opts = plist(n, "options");
    if (opts.empty()) opts.emplace_back();
    return kbgui::newCheckBox(opts, false);
  }
  if (b == "radio") return kbgui::newRadioButton(plist(n, "options"), previewIndex(n), false);
  if (b == "combo") return kbgui::newComboBox(plist(n, "elements"), previewIndex(n));
  if (b == "liste") return kbgui::newListBox(plist(n, "elements"), pb(n, "multi"));
  if (b == "compteur") return kbgui::newSpin(F("valeur"), F("min"), F("max"), 1);
  if (b == "curseur") return kbgui::newSlider(F("valeur"), F("min"), F("max"), 1, false);
  if (b == "plage") return kbgui::newRangeSlider(F("basse"), F("haute"), F("min"), F("max"), 1);
  if (b == "jauge") return kbgui::newProgressBar(F("valeur"), F("min"), F("max"), true);
  if (b == "notation") return kbgui::newRating(5, F("valeur"));
  if (b == "ascenseur") return kbgui::newScrollbar(F("min"), F("max"), 10, true);
  if (b == "image") return kbgui::newImage(G("chemin"), kbgui::ImageFit::FitContain);
  if (b == "codebarre") return kbgui::newBarCode(G("texte"), true);
  if (b == "calendrier") return kbgui::newCalendar(G("date"));
  if (b == "graphe") return kbgui::newChart(static_cast<kbgui::ChartKind>(chartOf(G("genre"))), G("titre"));
  if (b == "markdown") return kbgui::markdown::newMarkdownView(G("texte"));
  if (b == "arbre") {
    auto tree = kbgui::newTreeView();
    for (const std::string& item : plist(n, "noeuds")) {
      std::string path;
      const std::vector<std::string> pieces = previewSplit(item, '/');
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) path += '\t';
        path += previewTrim(pieces[k]);
        if (!tree->findPath(path)) tree->addPath(path)->expanded = true;
      }
    }
    return tree;
  }
  if (b == "tableau") {
    auto table = kbgui::newTable(false);
    for (const std::string& item : plist(n, "colonnes")) table->addColumn(item, 120, kbgui::TextAlign::Left);
    return table;
  }
  if (b == "grille") {
    auto grid = kbgui::newGrid(pb(n, "multi"), pb(n, "modifiable"), 0);
    for (const std::string& item : plist(n, "colonnes")) {
      std::vector<std::string> parts = previewSplit(item, ':');
      std::string name = previewTrim(parts[0]);
      std::string caption = parts.size() > 1 ? previewTrim(parts[1]) : name;
      kbgui::addColumn(*grid, name, caption, 0, 120, {}, -1);
    }
    return grid;
  }
  if (b == "barremenu") {
    auto menu = kbgui::newMenuBar();
    for (std::string item : plist(n, "menus")) {
      for (char& ch : item)
        if (ch == '/') ch = '\t';
      menu->addMenuPath(item);
    }
    return menu;
  }
  if (b == "kanban") {
    auto k = kbgui::newKanban();
    for (const std::string& item : plist(n, "listes")) k->lists.push_back(kbgui::KanbanList{item, {}});
    return k;
  }
  if (b == "mosaique") return kbgui::newTreeMap();
  if (b == "gantt") return kbgui::newGantt();
  if (b == "conteneur") return kbgui::newContainer(layoutOf(G("disposition")), previewColumns(n), -1, -1);
  if (b == "cadre") return kbgui::newCell(layoutOf(G("disposition")), G("titre"), previewColumns(n));
  if (b == "panneau")
    return kbgui::newPanel(layoutOf(G("disposition")), static_cast<kbgui::PanelBarMode>(scrollbarsOf(G("defilement"))),
                           previewColumns(n), -1, -1);
  if (b == "separateur") return kbgui::newSplitter(pb(n, "vertical") ? 1 : 0, F("position"));
  if (b == "onglets") return kbgui::newTab();
  return kbgui::newLabel(n.kind, kbgui::TextAlign::Left, false);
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
  const std::string b = baseOf(n.kind);
  if (auto* sc = kbgui::asSupercontrol(ctl.get()); sc && b != "separateur" && b != "onglets") {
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
    if (baseOf(k->kind) == "page") {
      if (tab) {
        // addPage's own page, made here so that it never gets an id.
        auto page = kbgui::newContainer(layoutOf(getProp(*k, "disposition")), previewColumns(*k), 0, -1);
        page->text = getProp(*k, "titre");
        built = previewAttach(std::static_pointer_cast<kbgui::Supercontrol>(tab), page);
      }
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
  auto top = kbgui::newContainer(layoutOf(getProp(*root, "disposition")), 2, -1, -1);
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
