// The constructors of windows and controls. Each makes one toolkit object
// outside any window (a window is registered with the toolkit at once) and
// hands it to the program as a control object of its kind.

#include "gui/app/api.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/input.h"
#include "gui/controls/label.h"
#include "gui/core/control.h"
#include "gui/core/registry.h"
#include "gui_package/compat.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace {

// The one place where a constructor whose control is not built yet says
// so. Each entry names what is missing, in the user's words.
[[noreturn]] void missing(const std::string& what) { rtError(what + " n'est pas encore disponible"); }

ValueList fenetre(Interp& ctx, const ValueList& args) {
  const LTable* opts = optsArg(args, 1);
  std::string title =
      arg(args, 1).kind == vkStr ? std::string(arg(args, 1).str()) : optField(opts, "titre", "kbvarno+");
  int64_t w = optField(opts, "largeur", int64_t(640));
  int64_t h = optField(opts, "hauteur", int64_t(480));
  kbgui::Theme theme = themeOf(optField(opts, "theme", "natif"), optField(opts, "sombre", false));
  kbgui::LayoutKind layout = layoutOf(optField(opts, "disposition", "vertical"));
  auto win = kbgui::newWindow(title, kbgui::windowSide(w), kbgui::windowSide(h), scriptHandler, theme, layout);
  // Before any event: from its first one, the window's events join the
  // program's queue, in order with those of its other windows.
  kbgui::api::setEventSink(win, eventSink(uiState(ctx)));
  Ref<Ctl> c = makeRef<Ctl>();
  c->storedId = win->id;
  c->window = win;
  c->kind = "fenetre";
  return {registerCtl(ctx, c)};
}

ValueList etiquette(Interp& ctx, const ValueList& args) {
  std::string text = optStr(ctx, args, 1, "");
  std::string align = optStr(ctx, args, 2, "gauche");
  return {newCtl(ctx, kbgui::newLabel(text, alignOf(align), false), "etiquette")};
}

ValueList bouton(Interp& ctx, const ValueList& args) {
  std::string text = optStr(ctx, args, 1, "OK");
  const LTable* opts = optsArg(args, 2);
  return {
      newCtl(ctx, kbgui::newButton(text, optField(opts, "defaut", false), optField(opts, "annuler", false)), "bouton")};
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
  std::string layout = optStr(ctx, args, 1, "vertical");
  int64_t cols = optInt(ctx, args, 2, 2);
  return {newCtl(ctx, kbgui::newContainer(layoutOf(layout), int(cols), -1, -1), "conteneur")};
}

ValueList colonne(Interp& ctx, const ValueList&) {
  return {newCtl(ctx, kbgui::newContainer(kbgui::LayoutKind::LayoutVertical, 2, -1, -1), "conteneur")};
}

ValueList rangee(Interp& ctx, const ValueList&) {
  return {newCtl(ctx, kbgui::newContainer(kbgui::LayoutKind::LayoutHorizontal, 2, -1, -1), "conteneur")};
}

ValueList superconteneur(Interp& ctx, const ValueList& args) {
  std::string layout = optStr(ctx, args, 1, "vertical");
  return {newCtl(ctx, kbgui::newSupercontrol(layoutOf(layout), -1), "conteneur")};
}

std::atomic<EditorMaker> editorMaker{nullptr};

ValueList editeur(Interp& ctx, const ValueList& args) {
  EditorMaker make = editorMaker.load();
  if (!make) missing("l'éditeur de code");
  const LTable* opts = optsArg(args, 1);
  return {newCtl(ctx, make(optField(opts, "minicarte", true), optField(opts, "taille", 14.0)), "editeur")};
}

// A constructor whose control this build of the toolkit lacks: it raises
// « <What> n'est pas encore disponible » and makes nothing.
template <const char* What>
ValueList notYet(Interp&, const ValueList&) {
  missing(What);
}

constexpr char kFormDesigner[] = "le concepteur de formulaires";
constexpr char kReportDesigner[] = "l'éditeur d'états";
constexpr char kReportPalette[] = "la palette de l'éditeur d'états";
constexpr char kFormPalette[] = "la palette du concepteur";

constexpr NativeDef kBasic[] = {
    {"fenetre", "interface.fenetre{titre=, largeur=, hauteur=, disposition=, theme=, sombre=}",
     "Crée une fenêtre. disposition : vertical, horizontal, grille, flux, bordure, pile, absolue ; theme : windows, "
     "macos, linux, natif.",
     fenetre},
    {"etiquette", "interface.etiquette(texte, [alignement])", "Libellé (alignement : gauche, centre, droite).",
     etiquette},
    {"bouton", "interface.bouton(libelle, [{defaut=, annuler=}])", "Bouton.", bouton},
    {"saisie", "interface.saisie(texte | {texte=, indication=, multiligne=})", "Champ de saisie.", saisie},
    {"cases", "interface.cases(option, ...)", "Cases à cocher ; valeur = masque de bits.", cases},
    {"radio", "interface.radio(option, ...)", "Boutons radio ; valeur = index choisi.", radio},
    {"compteur", "interface.compteur()", "Compteur à flèches.", compteur},
    {"conteneur", "interface.conteneur([disposition], [colonnes])", "Conteneur.", conteneur},
    {"colonne", "interface.colonne()", "Conteneur vertical.", colonne},
    {"rangee", "interface.rangee()", "Conteneur horizontal.", rangee},
    {"superconteneur", "interface.superconteneur([disposition])", "Conteneur sans marge.", superconteneur},
};

// Placeholders, documented as the real constructors will be (the editor's
// row is real: its maker comes from above the package, see setEditorMaker).
// The designers' four stand only for a build without the studio or the
// reports: their rows (setFormDesignerRows, setReportDesignerRows) come
// first and replace them.
constexpr NativeDef kPending[] = {
    {"editeur", "interface.editeur([{minicarte=, taille=}])",
     "Éditeur de code Varno+ à onglets (coloration, complétion, structure, minicarte, points d'arrêt). valeur : "
     "texte du document actif. surchangement : texte modifié ; surselection : signal dans ev.texte (\"pos:L:C\", "
     "\"doc:UID\", \"cmd:save\", \"cmd:run\"...).",
     editeur},
    {"concepteur", "interface.concepteur{projet=, fichier= | nom=}",
     "Canevas du concepteur de formulaires : aperçu réel, glisser-déposer, repères, poignées. fichier : "
     "form_<nom>.prg à rouvrir ; nom : nouveau formulaire. surselection : élément sélectionné ; surchangement : "
     "dessin modifié à la souris ou au clavier.",
     notYet<kFormDesigner>},
    {"etat", "interface.etat{projet=, fichier= | nom=}",
     "Canevas de l'éditeur d'états : zones à l'échelle, glisser-déposer, poignées, repères, hauteur des zones. "
     "fichier : etat_<nom>.prg à rouvrir ; nom : état neuf. surselection : sélection ; surchangement : état modifié "
     "à la souris ou au clavier.",
     notYet<kReportDesigner>},
    {"paletteetat", "interface.paletteetat(etat)",
     "Palette de l'éditeur d'états : zones et éléments à glisser sur l'état, ou à cliquer.", notYet<kReportPalette>},
    {"palette", "interface.palette(concepteur)",
     "Palette du concepteur : glisser un contrôle sur le canevas, ou cliquer pour l'ajouter au conteneur "
     "sélectionné.",
     notYet<kFormPalette>},
};

}  // namespace

kbgui::TextAlign alignOf(const std::string& s) {
  std::string n = asciiLower(s);
  if (n == "centre" || n == "center") return kbgui::TextAlign::Center;
  if (n == "droite" || n == "right") return kbgui::TextAlign::Right;
  return kbgui::TextAlign::Left;
}

void setEditorMaker(EditorMaker maker) { editorMaker.store(maker); }

namespace {
// Written once at start-up, before the package is registered and before
// any script thread runs; read-only afterwards.
std::span<const NativeDef> editorRows;
std::span<const NativeDef> editorLateRows;
std::span<const NativeDef> designerConstructorRows;
std::span<const NativeDef> designerMethodRows;
}  // namespace

void setEditorMethods(std::span<const NativeDef> rows, std::span<const NativeDef> lateDocs) {
  editorRows = rows;
  editorLateRows = lateDocs;
}
std::span<const NativeDef> editorMethods() { return editorRows; }
std::span<const NativeDef> editorLateDocs() { return editorLateRows; }

void setFormDesignerRows(std::span<const NativeDef> constructors, std::span<const NativeDef> methods) {
  designerConstructorRows = constructors;
  designerMethodRows = methods;
}

std::span<const NativeDef> formDesignerConstructors() { return designerConstructorRows; }
std::span<const NativeDef> formDesignerMethods() { return designerMethodRows; }

namespace {
// Written once at start-up like the form designer's rows.
std::span<const NativeDef> reportConstructorRows;
std::span<const NativeDef> reportMethodRows;
}  // namespace

void setReportDesignerRows(std::span<const NativeDef> constructors, std::span<const NativeDef> methods) {
  reportConstructorRows = constructors;
  reportMethodRows = methods;
}
std::span<const NativeDef> reportDesignerConstructors() { return reportConstructorRows; }
std::span<const NativeDef> reportDesignerMethods() { return reportMethodRows; }

std::span<const NativeDef> basicConstructors() { return kBasic; }
std::span<const NativeDef> pendingConstructors() { return kPending; }

}  // namespace varno::ui
