// The constructors of windows and controls. Each makes one toolkit object
// outside any window (a window is registered with the toolkit at once) and
// hands it to the program as a control object of its kind.

#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/input.h"
#include "gui/controls/label.h"
#include "gui/core/control.h"
#include "gui_package/compat.h"
#include "gui_package/data_views.h"
#include "gui_package/grid_package.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace {

const LTable* optsArg(const ValueList& args, int64_t pos) { return asTable(arg(args, pos)); }

// The one place where a constructor whose control is not built yet says
// so. Each entry names what is missing, in the user's words.
[[noreturn]] void missing(const std::string& what) { rtError(what + " n'est pas encore disponible"); }

ValueList fenetre(Interp& ctx, const ValueList& args) {
  const LTable* opts = optsArg(args, 1);
  std::string title = arg(args, 1).kind == vkStr ? std::string(arg(args, 1).str())
                                                 : optField(opts, "titre", "kbvarno+");
  int64_t w = optField(opts, "largeur", int64_t(640));
  int64_t h = optField(opts, "hauteur", int64_t(480));
  kbgui::Theme theme = themeOf(optField(opts, "theme", "natif"), optField(opts, "sombre", false));
  kbgui::LayoutKind layout = layoutOf(optField(opts, "disposition", "vertical"));
  auto win = kbgui::newWindow(title, int(w), int(h), scriptHandler, theme, layout);
  Ref<Ctl> c = makeRef<Ctl>();
  c->storedId = win->id;
  c->window = win;
  c->kind = "fenetre";
  return {registerCtl(ctx, c)};
}

kbgui::TextAlign alignOf(const std::string& s) {
  std::string n = lowerAscii(s);
  if (n == "centre" || n == "center") return kbgui::TextAlign::Center;
  if (n == "droite" || n == "right") return kbgui::TextAlign::Right;
  return kbgui::TextAlign::Left;
}

ValueList etiquette(Interp& ctx, const ValueList& args) {
  std::string text = optStr(ctx, args, 1, "etiquette", "");
  std::string align = optStr(ctx, args, 2, "etiquette", "gauche");
  return {newCtl(ctx, kbgui::newLabel(text, alignOf(align), false), "etiquette")};
}

ValueList bouton(Interp& ctx, const ValueList& args) {
  std::string text = optStr(ctx, args, 1, "bouton", "OK");
  const LTable* opts = optsArg(args, 2);
  return {newCtl(ctx, kbgui::newButton(text, optField(opts, "defaut", false), optField(opts, "annuler", false)),
                 "bouton")};
}

ValueList saisie(Interp& ctx, const ValueList& args) {
  const LTable* opts = optsArg(args, 1);
  std::string text = arg(args, 1).kind == vkStr ? std::string(arg(args, 1).str()) : optField(opts, "texte", "");
  if (optField(opts, "multiligne", false)) return {newCtl(ctx, newMultilineEdit(text), "saisie")};
  std::string hint = optField(opts, "indication", "");
  return {newCtl(ctx, kbgui::newEdit(text, kbgui::InputKind::ikText, false, hint), "saisie")};
}

ValueList cases(Interp& ctx, const ValueList& args) {
  return {newCtl(ctx, kbgui::newCheckBox(strs(ctx, args, 1), false), "cases")};
}

ValueList radio(Interp& ctx, const ValueList& args) {
  return {newCtl(ctx, newRadioButtonCompat(strs(ctx, args, 1)), "radio")};
}

ValueList compteur(Interp& ctx, const ValueList&) { return {newCtl(ctx, newControlCompat("spin"), "compteur")}; }

ValueList conteneur(Interp& ctx, const ValueList& args) {
  std::string layout = optStr(ctx, args, 1, "conteneur", "vertical");
  int64_t cols = optInt(ctx, args, 2, "conteneur", 2);
  return {newCtl(ctx, kbgui::newContainer(layoutOf(layout), int(cols), -1, -1), "conteneur")};
}

ValueList colonne(Interp& ctx, const ValueList&) {
  return {newCtl(ctx, kbgui::newContainer(kbgui::LayoutKind::LayoutVertical, 2, -1, -1), "conteneur")};
}

ValueList rangee(Interp& ctx, const ValueList&) {
  return {newCtl(ctx, kbgui::newContainer(kbgui::LayoutKind::LayoutHorizontal, 2, -1, -1), "conteneur")};
}

ValueList superconteneur(Interp& ctx, const ValueList& args) {
  std::string layout = optStr(ctx, args, 1, "superconteneur", "vertical");
  return {newCtl(ctx, kbgui::newSupercontrol(layoutOf(layout), -1), "conteneur")};
}

// A constructor whose control this build of the toolkit lacks: it raises
// « <what> n'est pas encore disponible » and makes nothing.
NativeFn notYet(const std::string& what) {
  return [what](Interp&, const ValueList&) -> ValueList { missing(what); };
}

}  // namespace

void addConstructors(LTable& lib) {
  fn(lib, "fenetre", fenetre);
  fn(lib, "etiquette", etiquette);
  fn(lib, "bouton", bouton);
  fn(lib, "saisie", saisie);
  fn(lib, "cases", cases);
  fn(lib, "radio", radio);
  fn(lib, "liste", notYet("la liste"));
  fn(lib, "combo", notYet("la liste déroulante"));
  fn(lib, "tableau", notYet("le tableau"));
  fn(lib, "arbre", notYet("l'arbre"));
  fn(lib, "grille", grille);
  fn(lib, "jauge", notYet("la jauge"));
  fn(lib, "curseur", notYet("le potentiomètre"));
  fn(lib, "plage", notYet("le potentiomètre de plage"));
  fn(lib, "ascenseur", notYet("l'ascenseur"));
  fn(lib, "compteur", compteur);
  fn(lib, "notation", notYet("la notation"));
  fn(lib, "image", notYet("l'image"));
  fn(lib, "codebarre", notYet("le code-barres"));
  fn(lib, "graphe", graphe);
  fn(lib, "calendrier", calendrier);
  fn(lib, "kanban", kanban);
  fn(lib, "mosaique", mosaique);
  fn(lib, "gantt", gantt);
  fn(lib, "barremenu", notYet("la barre de menus"));
  fn(lib, "onglets", notYet("le contrôle à onglets"));
  fn(lib, "separateur", notYet("le séparateur"));
  fn(lib, "conteneur", conteneur);
  fn(lib, "colonne", colonne);
  fn(lib, "rangee", rangee);
  fn(lib, "superconteneur", superconteneur);
  fn(lib, "cadre", notYet("le cadre"));
  fn(lib, "panneau", panneau);
  fn(lib, "pdf", notYet("la visionneuse PDF"));
  fn(lib, "editeur", notYet("l'éditeur de code"));
  fn(lib, "markdown", markdown);
  fn(lib, "concepteur", notYet("le concepteur de formulaires"));
  fn(lib, "etat", notYet("l'éditeur d'états"));
  fn(lib, "paletteetat", notYet("la palette de l'éditeur d'états"));
  fn(lib, "palette", notYet("la palette du concepteur"));
}

}  // namespace varno::ui
