// The property rows and what each tells the toolkit. A program's write and
// the designer's preview end in the same member here, so a form shows in
// the designer what it shows when it runs.

#include "gui_package/vocabulary.h"

#include <algorithm>

#include "base/text.h"
#include "gui/app/api.h"
#include "gui/core/registry.h"
#include "gui_package/kinds.h"

namespace varno::ui {

namespace api = kbgui::api;

// The lowered text must match a whole word: "GRISE" gives stateGrayed, while a misspelling or an
// empty text falls through to stateActive and so enables the control. "actif" has no test of its
// own and gets its state by that same fall-through.
std::uint8_t stateOf(const std::string& s) {
  std::string n = asciiLower(s);
  if (n == "grise" || n == "inactif" || n == "grayed" || n == "disabled") return api::stateGrayed;
  if (n == "lecture" || n == "lectureseule" || n == "readonly") return api::stateReadOnly;
  return api::stateActive;
}

// Gives back words that stateOf accepts, so a state read from `etat` can be written back
// unchanged. Any byte other than the grayed and read-only ones reads as "actif". The result points
// to a literal, so the caller has nothing to free.
const char* stateName(std::uint8_t state) {
  return state == api::stateGrayed ? "grise" : state == api::stateReadOnly ? "lecture" : "actif";
}

// "centre", which the designer's list offers, is not tested here: it reaches DockFill through the
// last line, as an empty or unknown text does.
kbgui::DockSide dockOf(const std::string& s) {
  using D = kbgui::DockSide;
  std::string n = asciiLower(s);
  if (n == "haut" || n == "top") return D::DockTop;
  if (n == "bas" || n == "bottom") return D::DockBottom;
  if (n == "droite" || n == "right") return D::DockRight;
  if (n == "gauche" || n == "left") return D::DockLeft;
  return D::DockFill;
}

// The header's extern declaration, seen first, gives this constant external linkage; constexpr
// alone would keep it private to this source. It must be constexpr because the constexpr property
// table uses it as a row name.
constexpr std::string_view kBackgroundName = "fond";

namespace {

using T = const kbgui::Target&;

// The layout requests go to the control object itself, placed or not.
api::Handle handleOf(T t) {
  // The lock covers the lookup and the making of the returned handle, and is released on return.
  // The layout call that receives the handle therefore runs after the release.
  kbgui::GuiLock hold;
  return t.find();
}

// The readers share the TargetRead signature, so a table row can hold any of them as a plain
// pointer. This one serves both `valeur` and the `texte` of kinds whose text is their value.
Value readValue(T t) { return strV(api::value(t)); }
Value readCaption(T t) { return strV(api::caption(t)); }
Value readNum(T t) { return numV(api::valueNum(t)); }
// Only the exact text "1" reads as true; "0", an empty value or any other text reads as false.
// writeChecked stores the same two texts.
Value readChecked(T t) { return boolV(api::value(t) == "1"); }
Value readState(T t) { return strV(stateName(api::state(t))); }
// Two answers stand for three states: a read-only control reads false here, just as a grayed one
// does. Code that must tell them apart reads `etat`.
Value readActive(T t) { return boolV(api::state(t) == api::stateActive); }
Value readVisible(T t) { return boolV(api::visible(t)); }
Value readTooltip(T t) { return strV(api::tooltip(t)); }
Value readName(T t) { return strV(api::name(t)); }
Value readX(T t) { return numV(api::x(t)); }
Value readY(T t) { return numV(api::y(t)); }
Value readWidth(T t) { return numV(api::width(t)); }
Value readHeight(T t) { return numV(api::height(t)); }
Value readMin(T t) { return numV(api::minBound(t)); }
Value readMax(T t) { return numV(api::maxBound(t)); }
Value readType(T t) { return strV(api::controlType(t)); }
Value readKeepOpen(T t) { return boolV(api::keepOpen(t)); }

void writeChecked(T t, bool on) { api::setValue(t, on ? "1" : "0"); }
void writeState(T t, const std::string& s) { api::setState(t, stateOf(s)); }
// Writing true to a read-only control makes it fully active, and writing false grays it; read-only
// can be set only through `etat`.
void writeActive(T t, bool on) { api::setState(t, on ? api::stateActive : api::stateGrayed); }
void writeDock(T t, const std::string& s) { api::setDock(handleOf(t), dockOf(s)); }
void writeGrow(T t, double v) { api::setGrow(handleOf(t), v); }
void writeStretch(T t, bool on) { api::setStretch(handleOf(t), on); }
void writeMargin(T t, double v) { api::setMargin(handleOf(t), v); }
void writeSpacing(T t, double v) { api::setSpacing(handleOf(t), v); }
// The conversion drops the fraction, so 2.9 asks for 2 columns.
void writeColumns(T t, double v) { api::setColumns(handleOf(t), int(v)); }

// Each of these four makers sets one member and leaves the others null, which keeps TargetWrite's
// rule of one member at most. The parameter type also checks the row: a toolkit function taking
// another type of value does not compile there.
constexpr TargetWrite text(void (*f)(T, const std::string&)) { return {.text = f}; }
constexpr TargetWrite number(void (*f)(T, double)) { return {.number = f}; }
constexpr TargetWrite truth(void (*f)(T, bool)) { return {.truth = f}; }
constexpr TargetWrite color(void (*f)(T, kbgui::Color)) { return {.color = f}; }

constexpr std::string_view kStates[] = {"actif", "grise", "lecture"};
// Three choices rather than a plain boolean: the empty one means that nothing was chosen. Under
// the Filled rule it is left out of the form, while "false" is text and is written.
constexpr std::string_view kTruths[] = {"", "true", "false"};
constexpr std::string_view kSides[] = {"", "haut", "bas", "gauche", "droite", "centre"};

using PK = PropKinds;
using R = DesignRule;
// Its sheet place stays 0, which designSheet leaves out, so a row with kNone is unknown to the
// designer's common sheet.
constexpr DesignProp kNone{};

// The designer sheet, in its order: the place, the designer's default, and
// when a form writes and shows the property.
constexpr DesignProp kSheetInfobulle{1, pkText, "", {}, R::Filled, false};
// Cleared goes with the default "true": a form mentions visibility only to hide a control.
constexpr DesignProp kSheetVisible{2, pkBool, "true", {}, R::Cleared, false};
constexpr DesignProp kSheetEtat{3, pkChoice, "actif", kStates, R::Changed, true};
// 0 stands for no fixed size: under Positive it is not written, whereas 120 is.
constexpr DesignProp kSheetLargeurfixe{4, pkNum, "0", {}, R::Positive, true};
constexpr DesignProp kSheetHauteurfixe{5, pkNum, "0", {}, R::Positive, true};
// The parent's layout decides here, not the number, so a position of 0 is written like any other
// under an absolute layout.
constexpr DesignProp kSheetX{6, pkNum, "0", {}, R::Placed, true};
constexpr DesignProp kSheetY{7, pkNum, "0", {}, R::Placed, true};
constexpr DesignProp kSheetPoids{8, pkNum, "0", {}, R::Positive, true};
constexpr DesignProp kSheetEtirer{9, pkChoice, "", kTruths, R::Filled, true};
constexpr DesignProp kSheetAncrage{10, pkChoice, "", kSides, R::Filled, true};
constexpr DesignProp kSheetCouleur{11, pkColor, "", {}, R::Filled, true};
constexpr DesignProp kSheetFond{12, pkColor, "", {}, R::Filled, true};

// The array's own order is the documentation's; the offered and sheet numbers give two other
// orders, independent of it. A new row needs an unused number in each list it joins, or 0 to stay
// out. `texte` has two rows, and only the first carries an offered number, so completion shows the
// name once. `largeur` and `largeurfixe` write through the same setWidth, but only `largeur` can
// be read.
constexpr ControlProperty kProperties[] = {
    {"valeur", PK::Every, readValue, text(api::setValue), "La valeur du contrôle, en texte.", 1, kNone},
    // Its documentation goes on with the kinds it is for (propertyDescription).
    {"texte", PK::Captioned, readCaption, text(api::setCaption), "Le libellé", 4, kNone},
    {"texte", PK::Valued, readValue, text(api::setValue), "La valeur des autres contrôles, en texte (comme valeur).", 0,
     kNone},
    {"titre", PK::Every, readCaption, text(api::setCaption), "Le titre d'une fenêtre, le libellé d'un autre contrôle.",
     5, kNone},
    {"libelle", PK::Every, readCaption, text(api::setCaption), "Comme titre.", 3, kNone},
    {"num", PK::Every, readNum, number(api::setValueNum), "La valeur du contrôle, en nombre.", 2, kNone},
    {"coche", PK::Every, readChecked, truth(writeChecked), "Coché ou non (la valeur \"1\" ou \"0\").", 21, kNone},
    {"etat", PK::Every, readState, text(writeState), "\"actif\", \"grise\" (inactif) ou \"lecture\" (lecture seule).",
     7, kSheetEtat},
    {"actif", PK::Every, readActive, truth(writeActive), "Vrai quand le contrôle est actif ; faux le grise.", 8, kNone},
    {"visible", PK::Every, readVisible, truth(api::setVisible), "Vrai quand le contrôle est affiché.", 6,
     kSheetVisible},
    {"infobulle", PK::Every, readTooltip, text(api::setTooltip), "La bulle d'aide ; \"\" la retire.", 9,
     kSheetInfobulle},
    {"nom", PK::Every, readName, text(api::setName), "Le nom du contrôle.", 10, kNone},
    {"x", PK::Every, readX, number(api::setX), "La position horizontale (demandée en disposition absolue).", 11,
     kSheetX},
    {"y", PK::Every, readY, number(api::setY), "La position verticale (demandée en disposition absolue).", 12, kSheetY},
    {"largeur", PK::Every, readWidth, number(api::setWidth), "La largeur affichée ; écrite, la largeur demandée.", 13,
     kNone},
    {"hauteur", PK::Every, readHeight, number(api::setHeight), "La hauteur affichée ; écrite, la hauteur demandée.", 14,
     kNone},
    {"min", PK::Every, readMin, number(api::setMinBound), "La borne basse d'un contrôle à plage (0 pour les autres).",
     22, kNone},
    {"max", PK::Every, readMax, number(api::setMaxBound), "La borne haute d'un contrôle à plage (0 pour les autres).",
     23, kNone},
    {"genre", PK::Every, readType, {}, "Le type du contrôle dans la boîte à outils (lecture seule).", 33, kNone},
    // Read from the program's object, not from the toolkit: props.cpp.
    {"famille", PK::Every, nullptr, {}, "Le nom du constructeur qui l'a fait (lecture seule).", 32, kNone},
    {"couleur", PK::Every, nullptr, color(api::setColor), "La couleur du texte, \"#RRGGBB\" (écriture seule).", 15,
     kSheetCouleur},
    {"couleurtexte", PK::Every, nullptr, color(api::setColor), "Comme couleur.", 16, kNone},
    {kBackgroundName, PK::Every, nullptr, color(api::setBackgroundColor),
     "La couleur du fond, \"#RRGGBB\" (écriture seule).", 17, kSheetFond},
    {"bordure", PK::Every, nullptr, color(api::setBorderColor),
     "La couleur de la bordure, \"#RRGGBB\" (écriture seule).", 18, kNone},
    {"accent", PK::Every, nullptr, color(api::setAccentColor), "La couleur d'accent, \"#RRGGBB\" (écriture seule).", 19,
     kNone},
    {"rayon", PK::Every, nullptr, number(api::setRadius), "Le rayon des coins (écriture seule).", 20, kNone},
    // Written through the package's theme table: props.cpp.
    {"theme", PK::Windows, nullptr, {}, "Le thème de la fenêtre, par son nom (écriture seule).", 34, kNone},
    {"garderouverte", PK::Windows, readKeepOpen, truth(api::setKeepOpen),
     "Vrai : fermer la fenêtre appelle surfermeture sans la fermer ; le programme la ferme par fen:fermer().", 35,
     kNone},
    {"ancrage", PK::Controls, nullptr, text(writeDock),
     "Le bord d'ancrage : haut, bas, gauche, droite, sinon le reste.", 24, kSheetAncrage},
    {"poids", PK::Controls, nullptr, number(writeGrow),
     "La part de l'espace restant prise dans une rangée ou une colonne.", 25, kSheetPoids},
    {"largeurfixe", PK::Controls, nullptr, number(api::setWidth),
     "La largeur demandée, avant comme après le placement.", 26, kSheetLargeurfixe},
    {"hauteurfixe", PK::Controls, nullptr, number(api::setHeight),
     "La hauteur demandée, avant comme après le placement.", 27, kSheetHauteurfixe},
    {"etirer", PK::Controls, nullptr, truth(writeStretch), "Vrai : occupe toute la largeur (ou hauteur) de sa case.",
     28, kSheetEtirer},
    {"marge", PK::Containers, nullptr, number(writeMargin),
     "La marge intérieure d'un conteneur ; négative, celle du thème.", 29, kNone},
    {"espacement", PK::Containers, nullptr, number(writeSpacing),
     "L'espace entre les enfants ; négatif, celui du thème.", 30, kNone},
    {"colonnes", PK::Containers, nullptr, number(writeColumns), "Le nombre de colonnes d'une disposition en grille.",
     31, kNone},
};

// The rows a ranking puts in order, each rank once.
template <typename Rank>
std::vector<const ControlProperty*> ranked(Rank rank) {
  // These are pointers into the constant table, so they stay valid for the whole run and nobody
  // frees them.
  std::vector<const ControlProperty*> rows;
  // Rank 0 means "not in this list", so those rows are dropped before the sort.
  for (const ControlProperty& p : kProperties)
    if (rank(p) > 0) rows.push_back(&p);
  // std::sort does not keep equal elements in their order, so the result is fixed only because no
  // rank is used twice. By offered number the list starts valeur, num, libelle, texte, titre.
  std::sort(rows.begin(), rows.end(), [&](const auto* a, const auto* b) { return rank(*a) < rank(*b); });
  return rows;
}

}  // namespace

// A view over the static table, with no copy made.
std::span<const ControlProperty> controlProperties() { return kProperties; }

// Only the Captioned row is extended: with kinds A and B captioned, "Le libellé" becomes "Le
// libellé (A, B)." The other rows return their description as it stands.
std::string propertyDescription(const ControlProperty& row) {
  std::string text(row.description);
  if (row.kinds != PropKinds::Captioned) return text;
  // The kinds are their rows' names, in the rows' order, the window first.
  std::string_view sep = " (";
  // The separator starts as " (" and becomes ", " after the first name, so the opening bracket
  // arrives with the first captioned kind. The closing one is added unconditionally, which counts
  // on at least one such kind.
  auto name = [&](const ControlKind& k) {
    if (!k.traits.captioned) return;
    text.append(sep).append(k.name);
    sep = ", ";
  };
  name(windowKind());
  for (const ControlKind& k : controlKinds()) name(k);
  return text + ").";
}

// The names are copied into strings that the caller owns, in rank order rather than table order.
std::vector<std::string> offeredPropertyNames() {
  std::vector<std::string> names;
  for (const ControlProperty* p : ranked([](const ControlProperty& p) { return p.offered; }))
    names.emplace_back(p->name);
  return names;
}

// Whole rows are returned, not names, so a caller has the default, the rule and the toolkit write
// together. The list runs from `infobulle` at place 1 to `fond` at place 12.
std::vector<const ControlProperty*> designSheet() {
  return ranked([](const ControlProperty& p) { return p.design.sheet; });
}

}  // namespace varno::ui
