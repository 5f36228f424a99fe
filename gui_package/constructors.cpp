// The constructors of windows and controls. Each makes one toolkit object
// outside any window (a window is registered with the toolkit at once) and
// hands it to the program as a control object of its kind. A kind's
// constructor is its row's (kinds.cpp): the arguments are read by the row
// and the control made by the row's maker, the one the designer's preview
// calls too.

#include <charconv>

#include "base/kb_assert.h"
#include "gui/app/api.h"
#include "gui/core/control.h"
#include "gui/core/registry.h"
#include "gui_package/compat.h"
#include "gui_package/constructors.h"
#include "gui_package/kind_makers.h"
#include "gui_package/ui.h"
#include "lang/called.h"

namespace varno::ui {

namespace {

// The one place where a constructor whose control is not built yet says
// so. Each entry names what is missing, in the user's words.
[[noreturn]] void missing(const std::string& what) { rtError(what + " n'est pas encore disponible"); }

// A program's arguments read by the names of a kind's row: each value where
// the row says the constructor takes it, in the form the package's argument
// checks give (an argument error names the function called), or the row's
// starting value.
class ProgramValues final : public KindValues {
 public:
  ProgramValues(Interp& ctx, const ValueList& args, const ControlKind& kind) : ctx_(ctx), args_(args), kind_(kind) {
    int64_t positional = 0;
    for (const KindParam& p : kind.params) positional += p.place == ParamPlace::Arg;
    opts_ = optsArg(args, positional + 1);
  }

  std::string text(std::string_view name) const override {
    const KindParam& p = param(name);
    const std::string start(p.start);
    switch (p.place) {
      case ParamPlace::Arg:
        return p.kind == ParamKind::Path ? optPath(ctx_, args_, position(p), start)
                                         : optStr(ctx_, args_, position(p), start);
      case ParamPlace::Lead:
        if (arg(args_, 1).kind == vkStr) return std::string(arg(args_, 1).str());
        return optField(opts_, name, start);
      case ParamPlace::Option: return optField(opts_, name, start);
      default: return start;
    }
  }
  double number(std::string_view name) const override {
    const KindParam& p = param(name);
    const double start = startNumber(p);
    switch (p.place) {
      case ParamPlace::Arg: return optNum(ctx_, args_, position(p), start);
      case ParamPlace::Option: return optField(opts_, name, start);
      default: return start;
    }
  }
  int64_t integer(std::string_view name) const override {
    const KindParam& p = param(name);
    const auto start = int64_t(startNumber(p));
    switch (p.place) {
      case ParamPlace::Arg: return optInt(ctx_, args_, position(p), start);
      case ParamPlace::Option: return optField(opts_, name, start);
      default: return start;
    }
  }
  bool truth(std::string_view name) const override {
    const KindParam& p = param(name);
    const bool start = p.start == "true";
    switch (p.place) {
      case ParamPlace::Arg: return optBool(args_, position(p), start);
      case ParamPlace::Option: return optField(opts_, name, start);
      default: return start;
    }
  }
  std::vector<std::string> list(std::string_view name) const override {
    const KindParam& p = param(name);
    if (p.place == ParamPlace::Items) return strs(ctx_, args_, 1);
    return {};  // a list the constructor does not take starts empty
  }
  Interp* program() const override { return &ctx_; }

 private:
  const KindParam& param(std::string_view name) const {
    static constexpr KindParam kUnnamed{"", ParamPlace::Fixed, ParamKind::Text, ""};
    const KindParam* p = findParam(kind_, name);
    KB_ASSERT(p);  // a maker reads only what its row names
    return p ? *p : kUnnamed;
  }
  // Positional arguments are counted in the order of the row.
  int64_t position(const KindParam& p) const {
    int64_t n = 0;
    for (const KindParam& q : kind_.params) {
      n += q.place == ParamPlace::Arg;
      if (&q == &p) break;
    }
    return n;
  }
  static double startNumber(const KindParam& p) {
    double x = 0;
    std::from_chars(p.start.data(), p.start.data() + p.start.size(), x);
    return x;
  }

  Interp& ctx_;
  const ValueList& args_;
  const ControlKind& kind_;
  const LTable* opts_ = nullptr;
};

ValueList fenetre(Interp& ctx, const ValueList& args) {
  auto win = makeWindow(ProgramValues(ctx, args, windowKind()));
  // Before any event: from its first one, the window's events join the
  // program's queue, in order with those of its other windows.
  kbgui::api::setEventSink(win, eventSink(uiState(ctx)));
  Ref<Ctl> c = makeRef<Ctl>();
  c->storedId = win->id;
  c->window = win;
  c->kind = std::string(windowKind().name);
  return {registerCtl(ctx, c)};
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

// The window's row is the window kind's; the other containers made here are
// forms of "conteneur" that a form never holds.
constexpr NativeDef kBasic[] = {
    {"fenetre", "interface.fenetre{titre=, largeur=, hauteur=, disposition=, theme=, sombre=}",
     "Crée une fenêtre. disposition : vertical, horizontal, grille, flux, bordure, pile, absolue ; theme : windows, "
     "macos, linux, natif.",
     fenetre},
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

ValueList constructKind(Interp& ctx, const ValueList& args) {
  const ControlKind* kind = kindOfConstructor(calledName());
  KB_ASSERT(kind && kind->make);  // registered under its row's name only
  return {newCtl(ctx, kind->make(ProgramValues(ctx, args, *kind)), std::string(kind->name))};
}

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
