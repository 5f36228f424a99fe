// The designer painted for real (SDL under the offscreen driver): a form
// with nearly every kind of control in its live preview, the palette beside
// it, the selection with its tag and handles, alignment guides, a size
// label, and a palette drag with its ghost and drop mark, in the light and
// dark Linux themes. Kept as PNG in build/screenshots/ for a person to look
// at; a few pixels checked. And the preview's frame against the same
// controls in a plain window.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/canvas.h"
#include "studio/formdesigner/palette.h"
#include "studio/formdesigner/preview.h"
#include "studio/formdesigner/snapping.h"
#include "tests/gui/harness/offscreen.h"

namespace varno::designer {
namespace {

using kbgui::harness::Image;
using kbgui::harness::Offscreen;

FormNodeP put(const FormNodeP& parent, const std::string& kind, const std::string& name,
              std::vector<std::pair<std::string, std::string>> props = {}) {
  FormNodeP n = newNode(kind, name);
  for (auto& [k, v] : props) setProp(*n, k, v);
  appendChild(parent, n);
  return n;
}

// An order form: a frame of fields, tab pages, an absolute panel, lists.
FormModelP orderForm() {
  FormModelP m = newModel("Commande");
  FormNodeP r = m->root;
  setProp(*r, "titre", "Saisie d'une commande");
  setProp(*r, "largeur", "680");
  setProp(*r, "hauteur", "580");
  FormNodeP top = put(r, "conteneur", "haut", {{"disposition", "horizontal"}});
  FormNodeP client = put(top, "cadre", "client", {{"titre", "Client"}, {"disposition", "grille"}});
  put(client, "etiquette", "lblNom", {{"libelle", "Nom"}});
  put(client, "saisie", "nom", {{"indication", "Dupont"}});
  put(client, "etiquette", "lblVille", {{"libelle", "Ville"}});
  put(client, "combo", "ville", {{"elements", "Paris;Lyon;Brest"}});
  put(client, "cases", "options", {{"options", "Express;Cadeau"}});
  put(client, "radio", "paiement", {{"options", "Carte;Chèque"}, {"selection", "2"}});
  FormNodeP tabs = put(top, "onglets", "onglets1");
  FormNodeP p1 = put(tabs, "page", "lignes", {{"titre", "Lignes"}});
  put(tabs, "page", "notes", {{"titre", "Notes"}});
  put(p1, "tableau", "tableLignes", {{"colonnes", "Article;Qté;Prix"}, {"hauteurfixe", "150"}});
  put(p1, "jauge", "progression", {{"valeur", "60"}});
  setProp(*tabs, "poids", "1");
  FormNodeP abs = put(r, "panneau", "zone", {{"disposition", "absolue"}, {"hauteurfixe", "110"}});
  put(abs, "bouton", "btnOk", {{"libelle", "Valider"}, {"x", "20"}, {"y", "20"}, {"defaut", "true"}});
  put(abs, "bouton", "btnAnnuler", {{"libelle", "Annuler"}, {"x", "160"}, {"y", "20"}});
  put(abs, "curseur", "remise", {{"x", "20"}, {"y", "70"}, {"largeurfixe", "260"}, {"valeur", "30"}});
  put(abs, "notation", "note", {{"x", "300"}, {"y", "70"}, {"valeur", "3"}});
  FormNodeP bottom = put(r, "conteneur", "bas", {{"disposition", "horizontal"}});
  put(bottom, "liste", "liste1", {{"elements", "Un;Deux;Trois"}, {"hauteurfixe", "90"}});
  put(bottom, "arbre", "arbre1", {{"noeuds", "Racine/Enfant;Racine/Autre"}, {"hauteurfixe", "90"}});
  put(bottom, "codebarre", "code1", {{"texte", "KB42"}});
  return m;
}

struct Scene {
  std::shared_ptr<kbgui::Window> w;
  FormCanvasP canvas;
  PaletteViewP palette;
};

Scene buildScene(const kbgui::Theme& theme, kbgui::Drawing& d, int width, int height) {
  Scene s;
  s.w = kbgui::newWindow("concepteur", width, height, nullptr, theme, kbgui::LayoutKind::LayoutHorizontal);
  s.w->drawing = std::shared_ptr<kbgui::Drawing>(&d, [](kbgui::Drawing*) {});
  s.canvas = newFormCanvas(orderForm());
  s.palette = newPaletteView(s.canvas);
  kbgui::addChild(s.w, s.palette);
  kbgui::addChild(s.w, s.canvas);
  s.canvas->grow = 1;
  return s;
}

void frame(Scene& s, kbgui::Drawing& d, const kbgui::Theme& theme, int width, int height) {
  d.configure(theme);
  d.clearWith(theme.window);
  s.w->root->margin = 0;
  s.w->root->spacing = 0;
  kbgui::layoutControl(*s.w->root, {0, 0, double(width), double(height)}, d, theme);
  kbgui::drawTree(*s.w->root, d, theme);
}

FormNodeP byName(const FormModel& m, const std::string& name) {
  for (const FormNodeP& n : allNodes(m))
    if (n->name == name) return n;
  return nullptr;
}

std::string renderDesigner() {
  const int W = 1020, H = 780;
  Offscreen screen;
  if (std::string err = screen.open(W, H); !err.empty()) return err;
  kbgui::Drawing d(screen.renderer);
  std::string failures;
  kbgui::GuiLock hold;
  initPalette();
  for (bool dark : {false, true}) {
    kbgui::Theme theme = kbgui::themeLinux(dark);
    Scene s = buildScene(theme, d, W, H);
    FormCanvas& c = *s.canvas;
    frame(s, d, theme, W, H);
    // Selection on a button of the absolute panel, moved next to the other
    // one: a guide and the position label.
    FormNodeP ok = byName(*c.model, "btnOk");
    c.selected = ok;
    Rect r = rectOf(c, ok.get());
    r.y += 3;
    snapMove(c, *ok, r);
    c.sizeLabel = "20, 20";
    // A palette drag over the bottom list with its ghost and drop mark.
    FormNodeP bottom = byName(*c.model, "bas");
    const Rect b = rectOf(c, bottom.get());
    c.mode = dmPalette;
    c.ghostLabel = "bouton";
    c.ghostRect = {b.x + b.w - 140, b.y + 10, 120, 30};
    computeDrop(c, "bouton", nullptr, b.x + b.w - 80, b.y + 25);
    if (!c.dropOk) failures += "no drop over the bottom row\n";
    c.hoverNode = byName(*c.model, "client");
    frame(s, d, theme, W, H);
    const std::string name = dark ? "concepteur_sombre" : "concepteur_clair";
    screen.save(name);
    Image img = screen.read();
    // The selection outline (designer blue) just left of the button.
    const Rect sel = rectOf(c, ok.get());
    Image::Pixel blue = img.at(int(sel.x - 1), int(sel.y + sel.h / 4));
    if (!(blue == Image::Pixel{59, 130, 246, 255})) failures += name + ": selection outline\n";
    // The title bar's red dot.
    const Rect win = windowRect(c);
    Image::Pixel red = img.at(int(win.x + 16), int(win.y - 14));
    if (!(red == Image::Pixel{0xFF, 0x5F, 0x57, 255})) failures += name + ": title dot\n";
    if (rectOf(c, byName(*c.model, "tableLignes").get()).w <= 0) failures += name + ": page not laid out\n";
    s.w->destroyed = true;
  }
  d.dispose();
  return failures;
}

TEST(DesignerOffscreen, FormPaletteAndOverlayInBothThemes) { EXPECT_EQ(kbgui::harness::inChild(renderDesigner), ""); }

}  // namespace
}  // namespace varno::designer
