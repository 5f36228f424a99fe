// The kind rows. The palette's order is the order of the rows; a kind's
// properties are in the order the designer's sheet shows them.

#include "gui_package/kinds.h"

namespace varno::ui {

namespace {

using sv = std::string_view;
using G = KindGroup;

constexpr sv kCommonEvents[] = {"surclic",   "surdoubleclic", "surclicdroit", "surentree",
                                "sursortie", "surfocus",      "surfinfocus",  "surtouchebas"};
constexpr sv kLayouts[] = {"vertical", "horizontal", "grille", "flux", "bordure", "pile", "absolue"};

constexpr KindProp kLayoutGroup[] = {
    {"disposition", pkChoice, "vertical", kLayouts},
    {"marge", pkNum, "-1"},
    {"espacement", pkNum, "-1"},
    {"colonnes", pkInt, "2"},
};
constexpr KindProp kRangeGroup[] = {{"min", pkNum, "0"}, {"max", pkNum, "100"}};

constexpr KindProp kLayoutPlace{G::Layout};
constexpr KindProp kRangePlace{G::Range};

constexpr sv kDispositions = "Dispositions", kControles = "Contr\u00f4les", kDonnees = "Donn\u00e9es";

constexpr sv kChanged[] = {"surchangement"};
constexpr sv kSelected[] = {"surselection"};

// The window.
constexpr sv kWindowArgs[] = {"titre"};
constexpr sv kWindowOptions[] = {"titre", "largeur", "hauteur", "disposition", "theme", "sombre"};
constexpr sv kThemes[] = {"natif", "windows", "macos", "linux"};
constexpr KindProp kWindowProps[] = {
    {"titre", pkText, "Formulaire"},
    {"largeur", pkInt, "640"},
    {"hauteur", pkInt, "480"},
    {"disposition", pkChoice, "vertical", kLayouts},
    {"theme", pkChoice, "natif", kThemes},
    {"sombre", pkBool, "false"},
};
constexpr sv kWindowEvents[] = {"surouverture", "surfermeture", "surredimension", "surtouchebas"};

// Layouts.
constexpr sv kContainerArgs[] = {"disposition", "colonnes"};
constexpr KindProp kContainerProps[] = {kLayoutPlace};
constexpr sv kFrameArgs[] = {"titre", "disposition"};
constexpr KindProp kFrameProps[] = {{"titre", pkText, "Groupe"}, kLayoutPlace};
constexpr sv kPanelOptions[] = {"disposition", "defilement", "colonnes"};
constexpr sv kBars[] = {"toujours", "automatique", "masque"};
constexpr KindProp kPanelProps[] = {kLayoutPlace, {"defilement", pkChoice, "toujours", kBars}};
constexpr sv kSplitterOptions[] = {"vertical", "position"};
constexpr KindProp kSplitterProps[] = {{"vertical", pkBool, "true"}, {"position", pkNum, "0.5"}};
constexpr sv kPageArgs[] = {"titre", "disposition"};
constexpr KindProp kPageProps[] = {{"titre", pkText, "Page"}, kLayoutPlace};

// Controls.
constexpr sv kLabelArgs[] = {"texte", "alignement"};
constexpr sv kAligns[] = {"gauche", "centre", "droite"};
constexpr KindProp kLabelProps[] = {{"libelle", pkText, "Libell\u00e9"}, {"alignement", pkChoice, "gauche", kAligns}};
constexpr sv kButtonArgs[] = {"libelle"};
constexpr sv kButtonOptions[] = {"defaut", "annuler"};
constexpr KindProp kButtonProps[] = {
    {"libelle", pkText, "Bouton"}, {"defaut", pkBool, "false"}, {"annuler", pkBool, "false"}};
constexpr sv kEditArgs[] = {"texte"};
constexpr sv kEditOptions[] = {"texte", "indication", "multiligne"};
constexpr KindProp kEditProps[] = {{"texte", pkText}, {"indication", pkText}, {"multiligne", pkBool, "false"}};
constexpr sv kEditEvents[] = {"surchangement", "sursaisie"};
constexpr sv kOptionArgs[] = {"option"};
constexpr KindProp kChecksProps[] = {{"options", pkList, "Option"}};
constexpr KindProp kRadioProps[] = {{"options", pkList, "Un;Deux;Trois"}, {"selection", pkInt, "1"}};
constexpr sv kComboArgs[] = {"element"};
constexpr KindProp kComboProps[] = {{"elements", pkList, "Premier;Deuxi\u00e8me;Troisi\u00e8me"},
                                    {"selection", pkInt, "1"}};
constexpr sv kListArgs[] = {"multi"};
constexpr KindProp kListProps[] = {{"elements", pkList, "\u00c9l\u00e9ment 1;\u00c9l\u00e9ment 2;\u00c9l\u00e9ment 3"},
                                   {"multi", pkBool, "false"}};
constexpr KindProp kSpinProps[] = {{"valeur", pkNum, "0"}, kRangePlace};
constexpr KindProp kSliderProps[] = {{"valeur", pkNum, "50"}, kRangePlace};
constexpr KindProp kRangeSliderProps[] = {{"basse", pkNum, "20"}, {"haute", pkNum, "80"}, kRangePlace};
constexpr KindProp kGaugeProps[] = {{"valeur", pkNum, "40"}, kRangePlace};
constexpr KindProp kRatingProps[] = {{"valeur", pkNum, "3"}};
constexpr KindProp kScrollbarProps[] = {{"valeur", pkNum, "0"}, kRangePlace};
constexpr sv kImageArgs[] = {"chemin"};
constexpr KindProp kImageProps[] = {{"chemin", pkText}};
constexpr sv kBarCodeArgs[] = {"texte"};
constexpr KindProp kBarCodeProps[] = {{"texte", pkText, "KBVARNO"}};

// Data views.
constexpr sv kCalendarArgs[] = {"date"};
constexpr KindProp kCalendarProps[] = {{"date", pkText}};
constexpr sv kChartArgs[] = {"genre", "titre"};
constexpr sv kCharts[] = {"colonnes", "lignes", "aires", "secteurs"};
constexpr KindProp kChartProps[] = {{"genre", pkChoice, "colonnes", kCharts}, {"titre", pkText, "Graphe"}};
constexpr KindProp kTreeProps[] = {{"noeuds", pkList, "Racine;Racine/Enfant"}};
constexpr sv kTreeEvents[] = {"surselection", "surdeploiement", "surrepli"};
constexpr KindProp kTableProps[] = {{"colonnes", pkList, "Nom;Valeur"}};
constexpr sv kGridOptions[] = {"multi", "remplissage"};
constexpr KindProp kGridProps[] = {
    {"colonnes", pkList, "nom:Nom;valeur:Valeur"}, {"multi", pkBool, "false"}, {"modifiable", pkBool, "false"}};
constexpr sv kGridEvents[] = {"surselection", "surchangement", "survalidation"};
constexpr KindProp kKanbanProps[] = {{"listes", pkList, "\u00c0 faire;En cours;Fait"}};
constexpr sv kMarkdownArgs[] = {"texte"};
constexpr sv kMarkdownOptions[] = {"texte", "fichier"};
constexpr KindProp kMarkdownProps[] = {{"texte", pkText, "# Titre\nTexte en **Markdown**."}};
constexpr KindProp kMenuBarProps[] = {{"menus", pkList, "Fichier/Ouvrir;Fichier/Quitter;Aide/\u00c0 propos"}};

constexpr ControlKind kWindowKind{"fenetre", "fenetre", kWindowArgs, kWindowOptions, kWindowProps, kWindowEvents,
                                  "",        "\u25A2",  true};

// name, constructor, arguments, options, properties, events, section, glyph, container
constexpr ControlKind kControlKinds[] = {
    {"conteneur", "conteneur", kContainerArgs, {}, kContainerProps, {}, kDispositions, "\u25AD", true},
    {"cadre", "cadre", kFrameArgs, {}, kFrameProps, {}, kDispositions, "\u25A2", true},
    {"panneau", "panneau", {}, kPanelOptions, kPanelProps, {}, kDispositions, "\u21D5", true},
    {"separateur", "separateur", {}, kSplitterOptions, kSplitterProps, kChanged, kDispositions, "\u2016", true},
    {"onglets", "onglets", {}, {}, {}, kChanged, kDispositions, "\u2293", true},
    {"page", "", {}, {}, kPageProps, {}, kDispositions, "\u2294", true},
    {"etiquette", "etiquette", kLabelArgs, {}, kLabelProps, {}, kControles, "A", false},
    {"bouton", "bouton", kButtonArgs, kButtonOptions, kButtonProps, {}, kControles, "B", false},
    {"saisie", "saisie", kEditArgs, kEditOptions, kEditProps, kEditEvents, kControles, "E", false},
    {"cases", "cases", kOptionArgs, {}, kChecksProps, kChanged, kControles, "\u2713", false},
    {"radio", "radio", kOptionArgs, {}, kRadioProps, kChanged, kControles, "\u25C9", false},
    {"combo", "combo", kComboArgs, {}, kComboProps, kSelected, kControles, "\u25BE", false},
    {"liste", "liste", kListArgs, {}, kListProps, kSelected, kControles, "\u2630", false},
    {"compteur", "compteur", {}, {}, kSpinProps, kChanged, kControles, "S", false},
    {"curseur", "curseur", {}, {}, kSliderProps, kChanged, kControles, "-", false},
    {"plage", "plage", {}, {}, kRangeSliderProps, kChanged, kControles, "\u2194", false},
    {"jauge", "jauge", {}, {}, kGaugeProps, {}, kControles, "\u25B0", false},
    {"notation", "notation", {}, {}, kRatingProps, kChanged, kControles, "\u2605", false},
    {"ascenseur", "ascenseur", {}, {}, kScrollbarProps, kChanged, kControles, "\u2195", false},
    {"image", "image", kImageArgs, {}, kImageProps, {}, kControles, "\u25A3", false},
    {"codebarre", "codebarre", kBarCodeArgs, {}, kBarCodeProps, {}, kControles, "\u2551", false},
    {"calendrier", "calendrier", kCalendarArgs, {}, kCalendarProps, kChanged, kDonnees, "\u25A6", false},
    {"graphe", "graphe", kChartArgs, {}, kChartProps, {}, kDonnees, "\u25AE", false},
    {"arbre", "arbre", {}, {}, kTreeProps, kTreeEvents, kDonnees, "\u2325", false},
    {"tableau", "tableau", {}, {}, kTableProps, kSelected, kDonnees, "\u25A4", false},
    {"grille", "grille", {}, kGridOptions, kGridProps, kGridEvents, kDonnees, "\u25A6", false},
    {"kanban", "kanban", {}, {}, kKanbanProps, kSelected, kDonnees, "\u25A5", false},
    {"mosaique", "mosaique", {}, {}, {}, {}, kDonnees, "\u259A", false},
    {"gantt", "gantt", {}, {}, {}, {}, kDonnees, "\u25AC", false},
    {"markdown", "markdown", kMarkdownArgs, kMarkdownOptions, kMarkdownProps, kSelected, kDonnees, "M", false},
    {"barremenu", "barremenu", {}, {}, kMenuBarProps, kSelected, kDonnees, "\u2261", false},
};

}  // namespace

std::span<const ControlKind> controlKinds() { return kControlKinds; }
const ControlKind& windowKind() { return kWindowKind; }

const ControlKind* findKind(std::string_view name) {
  if (name == kWindowKind.name) return &kWindowKind;
  for (const ControlKind& k : kControlKinds)
    if (k.name == name) return &k;
  return nullptr;
}

std::span<const KindProp> groupProps(KindGroup group) {
  switch (group) {
    case G::Layout: return kLayoutGroup;
    case G::Range: return kRangeGroup;
    case G::None: break;
  }
  return {};
}

std::span<const std::string_view> commonKindEvents() { return kCommonEvents; }
std::span<const std::string_view> layoutKinds() { return kLayouts; }

}  // namespace varno::ui
