// The kind rows. The palette's order is the order of the rows; a kind's
// properties are in the order the designer's sheet shows them, its values
// in the order its constructor takes them.

#include "gui_package/kinds.h"

#include <array>
#include <utility>

#include "gui_package/constructors.h"
#include "gui_package/kind_makers.h"

namespace varno::ui {

namespace {

using sv = std::string_view;
using G = KindGroup;
using At = ParamPlace;
using K = ParamKind;
using W = ParamWrite;
using F = AfterForm;
using On = AfterWhen;

// Returned by commonKindEvents. A row's own event list holds just what comes on top of these, so a
// name listed here must not be repeated in a control's row.
constexpr sv kCommonEvents[] = {"surclic",   "surdoubleclic", "surclicdroit", "surentree",
                                "sursortie", "surfocus",      "surfinfocus",  "surtouchebas"};
// One array serves as the choices of the layout group, as the choices of the window's disposition
// and as the result of layoutKinds, so a layout added here reaches all three. The layout "grille"
// and the control kind "grille" share nothing but the word.
constexpr sv kLayouts[] = {"vertical", "horizontal", "grille", "flux", "bordure", "pile", "absolue"};

// The -1 of marge and espacement means "not set": kFrameAfter writes them under On::NotNegative,
// so at -1 no statement appears and the layout keeps its own spacing, while 0 is written as a real
// value.
constexpr KindProp kLayoutGroup[] = {
    {"disposition", pkChoice, "vertical", kLayouts},
    {"marge", pkNum, "-1"},
    {"espacement", pkNum, "-1"},
    {"colonnes", pkInt, "2"},
};
// These defaults must stay equal to the `start` of min and max in the params of the kinds that
// show the group. kMinAfter and kMaxAfter write nothing at the default, so with a default of 10
// here and a start of 0 there, a form showing 10 would generate a control that starts from 0.
constexpr KindProp kRangeGroup[] = {{"min", pkNum, "0"}, {"max", pkNum, "100"}};

// A marker rather than a property: its name is empty and just `group` is set. Whoever walks a
// kind's props has to put groupProps(group) in its place, at that position.
constexpr KindProp kLayoutPlace{G::Layout};
constexpr KindProp kRangePlace{G::Range};

// What sets a kind apart: it holds children, its `texte` is its caption.
constexpr KindTraits kPlain{};
// A container whose props lack kLayoutPlace counts as placing its children itself
// (placesOwnChildren), so this trait and the props of a row have to be chosen together.
constexpr KindTraits kContainer{.container = true};
constexpr KindTraits kCaptioned{.captioned = true};
constexpr KindTraits kCaptionedContainer{.container = true, .captioned = true};

// The rows of one section stand next to each other in kControlKinds. A new row belongs inside its
// section's run, since the palette follows the order of the rows.
constexpr sv kDispositions = "Dispositions", kControles = "Contr\u00f4les", kDonnees = "Donn\u00e9es";

// Shared by several rows, from the splitter to the calendar: an event added here is declared for
// each of them. A kind that needs one more event gets an array of its own, as the input and the
// tree do.
constexpr sv kChanged[] = {"surchangement"};
constexpr sv kSelected[] = {"surselection"};

// The window.
constexpr KindParam kWindowParams[] = {
    {"titre", At::Lead, K::Text, "kbvarno+", W::Always},
    {"largeur", At::Option, K::Int, "640", W::Always},
    {"hauteur", At::Option, K::Int, "480", W::Always},
    {"disposition", At::Option, K::Text, "vertical", W::Always},
    {"theme", At::Option, K::Text, "natif", W::UnlessBlank},
    {"sombre", At::Option, K::Truth, "false"},
};
// "natif" is also the `start` of the window's theme, which is written under W::UnlessBlank, so a
// form left at "natif" or with an empty theme generates no theme option.
constexpr sv kThemes[] = {"natif", "windows", "macos", "linux"};
// The title's default here differs from its `start` in kWindowParams. That is harmless to the
// generated program because the title is written with W::Always, so the text shown in the sheet is
// the one the program gets.
constexpr KindProp kWindowProps[] = {
    {"titre", pkText, "Formulaire"},
    {"largeur", pkInt, "640"},
    {"hauteur", pkInt, "480"},
    {"disposition", pkChoice, "vertical", kLayouts},
    {"theme", pkChoice, "natif", kThemes},
    {"sombre", pkBool, "false"},
};
// For the window this is the full list, not an addition to kCommonEvents, which is why
// surtouchebas is named again.
constexpr sv kWindowEvents[] = {"surouverture", "surfermeture", "surredimension", "surtouchebas"};

// Layouts.
constexpr KindParam kContainerParams[] = {{"disposition", At::Arg, K::Text, "vertical"},
                                          {"colonnes", At::Arg, K::Int, "2"}};
// The group brings four properties but the constructor takes two, disposition and colonnes. The
// other two, marge and espacement, reach the program through kLayoutAfter.
constexpr KindProp kContainerProps[] = {kLayoutPlace};
// The constructor stops at disposition, so colonnes is Fixed: a program's frame starts with 2
// columns, and another count has to be set by the last statement of kFrameAfter.
constexpr KindParam kFrameParams[] = {{"titre", At::Arg, K::Text, "", W::Always},
                                      {"disposition", At::Arg, K::Text, "vertical"},
                                      {"colonnes", At::Fixed, K::Int, "2"}};
constexpr KindProp kFrameProps[] = {{"titre", pkText, "Groupe"}, kLayoutPlace};
// Here colonnes is an option, unlike the frame's, so the panel's row pairs with kLayoutAfter and
// not with kFrameAfter, which would write the count a second time.
constexpr KindParam kPanelParams[] = {{"disposition", At::Option, K::Text, "vertical", W::Always},
                                      {"defilement", At::Option, K::Text, "toujours", W::Always},
                                      {"colonnes", At::Option, K::Int, "2", W::Always}};
constexpr sv kBars[] = {"toujours", "automatique", "masque"};
// The marker comes first, so the sheet shows disposition, marge, espacement and colonnes before
// defilement.
constexpr KindProp kPanelProps[] = {kLayoutPlace, {"defilement", pkChoice, "toujours", kBars}};
constexpr KindParam kSplitterParams[] = {{"vertical", At::Option, K::Truth, "true", W::Always},
                                         {"position", At::Option, K::Num, "0.5", W::Always}};
// There is no layout marker here, and the row is a container: that pair makes placesOwnChildren
// true for the splitter.
constexpr KindProp kSplitterProps[] = {{"vertical", pkBool, "true"}, {"position", pkNum, "0.5"}};
// A page is made by its tabs (ajouterpage), never by a constructor.
constexpr KindParam kPageParams[] = {{"titre", At::Arg, K::Text, "", W::Always},
                                     {"disposition", At::Arg, K::Text, "vertical", W::Always},
                                     {"colonnes", At::Fixed, K::Int, "2"}};
// The page has the layout group although its parent, the tab control, has none: the tabs place the
// pages, and each page lays out its own children.
constexpr KindProp kPageProps[] = {{"titre", pkText, "Page"}, kLayoutPlace};
// A container's spacing, then the column count that a frame's and a page's
// makers do not take.
constexpr KindAfter kFrameAfter[] = {{"marge", F::Field, "marge", On::NotNegative},
                                     {"espacement", F::Field, "espacement", On::NotNegative},
                                     {"colonnes", F::Field, "colonnes", On::InGrid}};
// Takes the first two entries of kFrameAfter, marge and espacement, for the kinds whose
// constructor already takes colonnes. The count 2 depends on the order there: a new spacing entry
// goes before colonnes and raises the 2, or it is missed here.
constexpr std::span<const KindAfter> kLayoutAfter{kFrameAfter, 2};

// Controls.
constexpr KindParam kLabelParams[] = {{"libelle", At::Arg, K::Text, "", W::Always},
                                      {"alignement", At::Arg, K::Text, "gauche", W::UnlessBlank}};
constexpr sv kAligns[] = {"gauche", "centre", "droite"};
// With alignement at "gauche" or empty the call has one argument, the caption; with "centre" it
// has two. The caption is written in both cases, so alignement keeps its position.
constexpr KindProp kLabelProps[] = {{"libelle", pkText, "Libell\u00e9"}, {"alignement", pkChoice, "gauche", kAligns}};
constexpr KindParam kButtonParams[] = {{"libelle", At::Arg, K::Text, "OK", W::Always},
                                       {"defaut", At::Option, K::Truth, "false"},
                                       {"annuler", At::Option, K::Truth, "false"}};
// The caption's default differs from the "OK" a program gets when it gives none; W::Always on
// libelle keeps the two apart. With defaut and annuler both false, neither option is written.
constexpr KindProp kButtonProps[] = {
    {"libelle", pkText, "Bouton"}, {"defaut", pkBool, "false"}, {"annuler", pkBool, "false"}};
constexpr KindParam kEditParams[] = {{"texte", At::Lead, K::Text, ""},
                                     {"indication", At::Option, K::Text, ""},
                                     {"multiligne", At::Option, K::Truth, "false"}};
// An example of kEditAfter: with texte "abc", indication "xyz" and multiligne false, `.valeur =
// "abc"` follows the constructor. With either text empty, as both are by default, or with
// multiligne true, nothing follows.
constexpr KindProp kEditProps[] = {{"texte", pkText}, {"indication", pkText}, {"multiligne", pkBool, "false"}};
constexpr sv kEditEvents[] = {"surchangement", "sursaisie"};
// The text again after the hint, for a one-line input.
constexpr KindAfter kEditAfter[] = {{"texte", F::Field, "valeur", On::Beside, "indication", "multiligne"}};
constexpr KindParam kChecksParams[] = {{"options", At::Items, K::List, ""}};
// At::Items takes the texts of all the arguments as options, which leaves no argument for the
// selection. It is therefore Fixed at 1 and changed afterwards through kChosenAfter.
constexpr KindParam kRadioParams[] = {{"options", At::Items, K::List, ""}, {"selection", At::Fixed, K::Int, "1"}};
constexpr KindProp kChecksProps[] = {{"options", pkList, "Option"}};
constexpr KindProp kRadioProps[] = {{"options", pkList, "Un;Deux;Trois"}, {"selection", pkInt, "1"}};
constexpr KindParam kComboParams[] = {{"elements", At::Items, K::List, ""}, {"selection", At::Fixed, K::Int, "1"}};
// The selection's default must equal its `start` in kComboParams, since kChosenAfter skips it at
// the default. The same holds for the radio's pair.
constexpr KindProp kComboProps[] = {{"elements", pkList, "Premier;Deuxi\u00e8me;Troisi\u00e8me"},
                                    {"selection", pkInt, "1"}};
// The property is called selection but the member it sets is valeur: a selection of 2 gives
// `.valeur = 2`, a selection of 1 gives no statement.
constexpr KindAfter kChosenAfter[] = {{"selection", F::Field, "valeur", On::UnlessDefault}};
// The one positional argument is multi, so the items cannot come through the constructor. They are
// Fixed, start empty and are added by kListAfter.
constexpr KindParam kListParams[] = {{"multi", At::Arg, K::Truth, "false"}, {"elements", At::Fixed, K::List, ""}};
constexpr KindProp kListProps[] = {{"elements", pkList, "\u00c9l\u00e9ment 1;\u00c9l\u00e9ment 2;\u00c9l\u00e9ment 3"},
                                   {"multi", pkBool, "false"}};
// AllItems puts the whole list into one call, ajouter(a, b, c), and writes nothing for an empty
// list. The tree, table, kanban and menu bar use EachItem instead, one call per item.
constexpr KindAfter kListAfter[] = {{"elements", F::AllItems, "ajouter"}};
// The three are Fixed because the constructors of the spin box, slider and gauge take no argument:
// a program's control starts at 0 within 0 to 100.
constexpr KindParam kValueParams[] = {
    {"valeur", At::Fixed, K::Num, "0"}, {"min", At::Fixed, K::Num, "0"}, {"max", At::Fixed, K::Num, "100"}};
constexpr KindParam kRangeSliderParams[] = {{"basse", At::Fixed, K::Num, "20"},
                                            {"haute", At::Fixed, K::Num, "80"},
                                            {"min", At::Fixed, K::Num, "0"},
                                            {"max", At::Fixed, K::Num, "100"}};
constexpr KindParam kRatingParams[] = {{"valeur", At::Fixed, K::Num, "0"}};
constexpr KindParam kScrollbarParams[] = {{"min", At::Fixed, K::Num, "0"}, {"max", At::Fixed, K::Num, "100"}};
constexpr KindProp kSpinProps[] = {{"valeur", pkNum, "0"}, kRangePlace};
// The default of 50 need not match the `start` of 0 in kValueParams, because kValueAfter writes
// valeur without a condition. The gauge's 40 and the rating's 3 rely on the same rule.
constexpr KindProp kSliderProps[] = {{"valeur", pkNum, "50"}, kRangePlace};
constexpr KindProp kRangeSliderProps[] = {{"basse", pkNum, "20"}, {"haute", pkNum, "80"}, kRangePlace};
constexpr KindProp kGaugeProps[] = {{"valeur", pkNum, "40"}, kRangePlace};
constexpr KindProp kRatingProps[] = {{"valeur", pkNum, "3"}};
constexpr KindProp kScrollbarProps[] = {{"valeur", pkNum, "0"}, kRangePlace};
// The bounds first, so that the value is set within them.
constexpr KindAfter kMinAfter{"min", F::Field, "min", On::UnlessDefault};
constexpr KindAfter kMaxAfter{"max", F::Field, "max", On::UnlessDefault};
// With min 0, max 200 and valeur 150, min is at its default and is skipped, then `.max = 200` and
// `.num = 150` are written in that order. Setting 150 first would meet the starting bound of 100.
constexpr KindAfter kValueAfter[] = {kMinAfter, kMaxAfter, {"valeur", F::Field, "num"}};
// Both ends go into one text: the defaults give `.valeur = "20;80"`. On::Always is spelled out
// just because `second` comes after `when` in KindAfter.
constexpr KindAfter kRangeSliderAfter[] = {kMinAfter, kMaxAfter, {"basse", F::Span, "valeur", On::Always, "haute"}};
constexpr KindAfter kRatingAfter[] = {{"valeur", F::Field, "num"}};
constexpr KindParam kImageParams[] = {{"chemin", At::Arg, K::Path, ""}};
// An empty path equals the param's `start`, so a new image generates a call with no argument until
// a path is entered.
constexpr KindProp kImageProps[] = {{"chemin", pkText}};
constexpr KindParam kBarCodeParams[] = {{"texte", At::Arg, K::Text, "", W::Always}};
constexpr KindProp kBarCodeProps[] = {{"texte", pkText, "KBVARNO"}};

// Data views.
constexpr KindParam kCalendarParams[] = {{"date", At::Arg, K::Text, ""}};
// Empty by default, which equals the param's `start`: the generated call then has no argument.
constexpr KindProp kCalendarProps[] = {{"date", pkText}};
constexpr KindParam kChartParams[] = {{"genre", At::Arg, K::Text, "colonnes", W::Always},
                                      {"titre", At::Arg, K::Text, "", W::Always}};
constexpr sv kCharts[] = {"colonnes", "lignes", "aires", "secteurs"};
// Both values are written with W::Always, so the title stays the second argument even when genre
// is at its default: ("colonnes", "Graphe").
constexpr KindProp kChartProps[] = {{"genre", pkChoice, "colonnes", kCharts}, {"titre", pkText, "Graphe"}};
constexpr KindParam kTreeParams[] = {{"noeuds", At::Fixed, K::List, ""}};
constexpr KindProp kTreeProps[] = {{"noeuds", pkList, "Racine;Racine/Enfant"}};
constexpr sv kTreeEvents[] = {"surselection", "surdeploiement", "surrepli"};
// One call per item, in list order: the default gives ajouter("Racine") and then
// ajouter("Racine/Enfant"). The slash marks the level, so the parent is listed before its child.
constexpr KindAfter kTreeAfter[] = {{"noeuds", F::EachItem, "ajouter"}};
constexpr KindParam kTableParams[] = {{"colonnes", At::Fixed, K::List, ""}};
constexpr KindProp kTableProps[] = {{"colonnes", pkList, "Nom;Valeur"}};
constexpr KindAfter kTableAfter[] = {{"colonnes", F::EachItem, "ajoutercolonne"}};
// remplissage has no entry in kGridProps: programs can pass it, but the sheet does not show it.
// modifiable and colonnes are Fixed and come from kGridAfter.
constexpr KindParam kGridParams[] = {{"multi", At::Option, K::Truth, "false"},
                                     {"remplissage", At::Option, K::Text, "programme"},
                                     {"modifiable", At::Fixed, K::Truth, "false"},
                                     {"colonnes", At::Fixed, K::List, ""}};
constexpr KindProp kGridProps[] = {
    {"colonnes", pkList, "nom:Nom;valeur:Valeur"}, {"multi", pkBool, "false"}, {"modifiable", pkBool, "false"}};
constexpr sv kGridEvents[] = {"surselection", "surchangement", "survalidation"};
// Each item is split into a name and a title: "nom:Nom" gives `:ajoutercolonne{nom = "nom", titre
// = "Nom"}`. The Flag entry writes `:fixermodifiable(vrai)` when the property is true and nothing
// when it is false, which matches the `start` of "false".
constexpr KindAfter kGridAfter[] = {{"colonnes", F::Columns, "ajoutercolonne"},
                                    {"modifiable", F::Flag, "fixermodifiable"}};
constexpr KindParam kKanbanParams[] = {{"listes", At::Fixed, K::List, ""}};
constexpr KindProp kKanbanProps[] = {{"listes", pkList, "\u00c0 faire;En cours;Fait"}};
constexpr KindAfter kKanbanAfter[] = {{"listes", F::EachItem, "ajouterliste"}};
constexpr KindParam kMarkdownParams[] = {{"texte", At::Lead, K::Text, "", W::Always},
                                         {"fichier", At::Option, K::Text, ""}};
// fichier is left out of the sheet: it is an option for programs, while a form carries its
// Markdown in texte.
constexpr KindProp kMarkdownProps[] = {{"texte", pkText, "# Titre\nTexte en **Markdown**."}};
constexpr KindParam kMenuBarParams[] = {{"menus", At::Fixed, K::List, ""}};
constexpr KindProp kMenuBarProps[] = {{"menus", pkList, "Fichier/Ouvrir;Fichier/Quitter;Aide/\u00c0 propos"}};
// Each item is a menu path, so the default gives three calls, of which the first two share the
// menu "Fichier".
constexpr KindAfter kMenuBarAfter[] = {{"menus", F::EachItem, "ajouter"}};

// Kept out of kControlKinds, so it is neither in the palette nor among the rows of
// kindConstructors. The fields after the traits keep their defaults: `make` is null and has to be
// tested before it is called on a kind that may be the window.
constexpr ControlKind kWindowKind{"fenetre",
                                  "fenetre",
                                  "interface.fenetre{titre=, largeur=, hauteur=, disposition=, theme=, sombre=}",
                                  "Crée une fenêtre. disposition : vertical, horizontal, grille, flux, bordure, pile, "
                                  "absolue ; theme : windows, macos, linux, natif.",
                                  kWindowParams,
                                  kWindowProps,
                                  kWindowEvents,
                                  "",
                                  "\u25A2",
                                  "",
                                  kCaptionedContainer};

// A kind that takes no value, has no property of its own or raises only the
// common events.
constexpr std::span<const KindParam> kTakesNothing{};
constexpr std::span<const KindProp> kNoProps{};
constexpr std::span<const sv> kNoEvents{};

// name, constructor, signature, description, values, properties, events, section, glyph, name prefix, traits,
// maker, statements after the constructor, the parent's method that makes it and the parent's kind
constexpr ControlKind kControlKinds[] = {
    {"conteneur", "conteneur", "interface.conteneur([disposition], [colonnes])", "Conteneur.", kContainerParams,
     kContainerProps, kNoEvents, kDispositions, "\u25AD", "cnt", kContainer, makeContainer, kLayoutAfter},
    {"cadre", "cadre", "interface.cadre(titre, [disposition])", "Cadre de groupe.", kFrameParams, kFrameProps,
     kNoEvents, kDispositions, "\u25A2", "cad", kCaptionedContainer, makeFrame, kFrameAfter},
    {"panneau", "panneau", "interface.panneau{disposition=, defilement=, colonnes=}",
     "Conteneur défilant (defilement : toujours, automatique, masque).", kPanelParams, kPanelProps, kNoEvents,
     kDispositions, "\u21D5", "pan", kContainer, makePanel, kLayoutAfter},
    {"separateur", "separateur", "interface.separateur{vertical=, position=}", "Séparateur (deux enfants).",
     kSplitterParams, kSplitterProps, kChanged, kDispositions, "\u2016", "sep", kContainer, makeSplitter},
    {"onglets", "onglets", "interface.onglets()", "Onglets.", kTakesNothing, kNoProps, kChanged, kDispositions,
     "\u2293", "ong", kContainer, makeTabs},
    {"page", "", "", "", kPageParams, kPageProps, kNoEvents, kDispositions, "\u2294", "page", kCaptionedContainer,
     makePage, kFrameAfter, "ajouterpage", "onglets"},
    {"etiquette", "etiquette", "interface.etiquette(texte, [alignement])",
     "Libellé (alignement : gauche, centre, droite).", kLabelParams, kLabelProps, kNoEvents, kControles, "A", "lbl",
     kCaptioned, makeLabel},
    {"bouton", "bouton", "interface.bouton(libelle, [{defaut=, annuler=}])", "Bouton.", kButtonParams, kButtonProps,
     kNoEvents, kControles, "B", "btn", kCaptioned, makeButton},
    {"saisie", "saisie", "interface.saisie(texte | {texte=, indication=, multiligne=})", "Champ de saisie.",
     kEditParams, kEditProps, kEditEvents, kControles, "E", "sai", kPlain, makeInput, kEditAfter},
    {"cases", "cases", "interface.cases(option, ...)", "Cases à cocher ; valeur = masque de bits.", kChecksParams,
     kChecksProps, kChanged, kControles, "\u2713", "chk", kPlain, makeCheckBox},
    {"radio", "radio", "interface.radio(option, ...)", "Boutons radio ; valeur = index choisi.", kRadioParams,
     kRadioProps, kChanged, kControles, "\u25C9", "rad", kPlain, makeRadio, kChosenAfter},
    {"combo", "combo", "interface.combo(element, ...)", "Liste déroulante.", kComboParams, kComboProps, kSelected,
     kControles, "\u25BE", "cbo", kPlain, makeCombo, kChosenAfter},
    {"liste", "liste", "interface.liste([multi])", "Liste.", kListParams, kListProps, kSelected, kControles, "\u2630",
     "lst", kPlain, makeListBox, kListAfter},
    {"compteur", "compteur", "interface.compteur()", "Compteur à flèches.", kValueParams, kSpinProps, kChanged,
     kControles, "S", "cpt", kPlain, makeSpin, kValueAfter},
    {"curseur", "curseur", "interface.curseur()", "Potentiomètre.", kValueParams, kSliderProps, kChanged, kControles,
     "-", "cur", kPlain, makeSlider, kValueAfter},
    {"plage", "plage", "interface.plage()", "Potentiomètre de plage.", kRangeSliderParams, kRangeSliderProps, kChanged,
     kControles, "\u2194", "plg", kPlain, makeRangeSlider, kRangeSliderAfter},
    {"jauge", "jauge", "interface.jauge()", "Jauge.", kValueParams, kGaugeProps, kNoEvents, kControles, "\u25B0", "jau",
     kPlain, makeGauge, kValueAfter},
    {"notation", "notation", "interface.notation()", "Notation.", kRatingParams, kRatingProps, kChanged, kControles,
     "\u2605", "note", kPlain, makeRating, kRatingAfter},
    {"ascenseur", "ascenseur", "interface.ascenseur()", "Ascenseur.", kScrollbarParams, kScrollbarProps, kChanged,
     kControles, "\u2195", "asc", kPlain, makeScrollbar, kValueAfter},
    {"image", "image", "interface.image(chemin)", "Image.", kImageParams, kImageProps, kNoEvents, kControles, "\u25A3",
     "img", kPlain, makeImage},
    {"codebarre", "codebarre", "interface.codebarre(texte)", "Code-barres.", kBarCodeParams, kBarCodeProps, kNoEvents,
     kControles, "\u2551", "cbr", kPlain, makeBarCode},
    {"calendrier", "calendrier", "interface.calendrier([\"AAAAMMJJ\"])", "Calendrier.", kCalendarParams, kCalendarProps,
     kChanged, kDonnees, "\u25A6", "cal", kPlain, makeCalendar},
    {"graphe", "graphe", "interface.graphe([genre], [titre])", "Graphe : colonnes, lignes, aires, secteurs.",
     kChartParams, kChartProps, kNoEvents, kDonnees, "\u25AE", "gra", kPlain, makeChart},
    {"arbre", "arbre", "interface.arbre()", "Arbre.", kTreeParams, kTreeProps, kTreeEvents, kDonnees, "\u2325", "arb",
     kPlain, makeTree, kTreeAfter},
    {"tableau", "tableau", "interface.tableau()", "Tableau simple.", kTableParams, kTableProps, kSelected, kDonnees,
     "\u25A4", "tab", kPlain, makeTable, kTableAfter},
    {"grille", "grille", "interface.grille{multi=, remplissage=\"programme|manuel|automatique\"}", "Grille de saisie.",
     kGridParams, kGridProps, kGridEvents, kDonnees, "\u25A6", "grl", kPlain, makeGrid, kGridAfter},
    {"kanban", "kanban", "interface.kanban()", "Kanban.", kKanbanParams, kKanbanProps, kSelected, kDonnees, "\u25A5",
     "kan", kPlain, makeKanban, kKanbanAfter},
    {"mosaique", "mosaique", "interface.mosaique()", "Mosaïque proportionnelle (treemap).", kTakesNothing, kNoProps,
     kNoEvents, kDonnees, "\u259A", "mos", kPlain, makeTreeMap},
    {"gantt", "gantt", "interface.gantt()", "Gantt.", kTakesNothing, kNoProps, kNoEvents, kDonnees, "\u25AC", "gan",
     kPlain, makeGantt},
    {"markdown", "markdown", "interface.markdown(texte | {texte=, fichier=})",
     "Visionneuse Markdown en lecture seule (titres, listes, citations, code, gras, italique, liens), avec retour à "
     "la ligne automatique et ascenseur vertical. valeur : le texte Markdown ; surselection : URL du lien cliqué dans "
     "ev.texte ; fichier : relatif au dossier du programme.",
     kMarkdownParams, kMarkdownProps, kSelected, kDonnees, "M", "mkd", kPlain, makeMarkdown},
    {"barremenu", "barremenu", "interface.barremenu()", "Barre de menus.", kMenuBarParams, kMenuBarProps, kSelected,
     kDonnees, "\u2261", "menu", kPlain, makeMenuBar, kMenuBarAfter},
};

// The package rows of the kinds that have a constructor, made at compile
// time so that each row's signature is checked like every other.
constexpr std::size_t kMadeByPrograms = [] {
  // Adds 1 for each row with a constructor name. The page has none, so the 31 rows give 30. The
  // count has to be a constant of its own because it is the size of the two arrays below.
  std::size_t n = 0;
  for (const ControlKind& k : kControlKinds) n += !k.constructor.empty();
  return n;
}();

// Maps a position among the constructors to a row of kControlKinds. The two differ after the page,
// which is row 5: kConstructed[4] is 4, kConstructed[5] is 6.
constexpr std::array<std::size_t, kMadeByPrograms> kConstructed = [] {
  std::array<std::size_t, kMadeByPrograms> at{};
  std::size_t n = 0;
  // The condition must be the same as in kMadeByPrograms. If it let more rows through, at[n++]
  // would run past the array, which stops the compilation since this is a constant expression; if
  // fewer, the last positions would stay 0 and repeat the first row.
  for (std::size_t i = 0; i < std::size(kControlKinds); ++i)
    if (!kControlKinds[i].constructor.empty()) at[n++] = i;
  return at;
}();

// The pack expands to one NativeDef per position, each built directly from its row, so NativeDef
// needs no default constructor. All the rows share the function constructKind; what tells them
// apart is the constructor name.
template <std::size_t... I>
consteval std::array<NativeDef, sizeof...(I)> constructorRows(std::index_sequence<I...>) {
  return {NativeDef(kControlKinds[kConstructed[I]].constructor, kControlKinds[kConstructed[I]].signature,
                    kControlKinds[kConstructed[I]].description, constructKind)...};
}

// A named constant with static storage, because kindConstructors hands out a span over it.
constexpr auto kConstructorRows = constructorRows(std::make_index_sequence<kMadeByPrograms>());

}  // namespace

// The span and the pointers the lookups below return refer to static tables, so callers may keep
// them and must not free them.
std::span<const ControlKind> controlKinds() { return kControlKinds; }
const ControlKind& windowKind() { return kWindowKind; }

std::span<const NativeDef> kindConstructors() { return kConstructorRows; }

// Tests the window on its own, since it is not in the table, then searches the rows in order.
// Names must be unique: of two equal ones the later row would never be found. An unknown or empty
// name gives null.
const ControlKind* findKind(std::string_view name) {
  if (name == kWindowKind.name) return &kWindowKind;
  for (const ControlKind& k : kControlKinds)
    if (k.name == name) return &k;
  return nullptr;
}

// Searches the table alone, so "fenetre" gives null here although findKind knows it.
const ControlKind* kindOfConstructor(std::string_view constructor) {
  // The page's constructor is empty, so without this test an empty name would find the page.
  if (constructor.empty()) return nullptr;
  for (const ControlKind& k : kControlKinds)
    if (k.constructor == constructor) return &k;
  return nullptr;
}

// Null is an ordinary answer: a property set by a statement alone, such as a container's marge,
// has no parameter.
const KindParam* findParam(const ControlKind& kind, std::string_view name) {
  for (const KindParam& p : kind.params)
    if (p.name == name) return &p;
  return nullptr;
}

// Looks for the group marker, not for a property's name: a kind that listed a disposition of its
// own would not count.
bool laysOut(const ControlKind& kind) {
  for (const KindProp& p : kind.props)
    if (p.group == G::Layout) return true;
  return false;
}

// True for the splitter and the tabs, which are containers without the layout group; false for a
// frame, which has the group, and for a button, which is no container.
bool placesOwnChildren(const ControlKind& kind) { return kind.traits.container && !laysOut(kind); }

bool madeByParent(const ControlKind& kind) { return !kind.addedBy.empty(); }

// Gives the page for "onglets" and null for the other kinds. It stops at the first match, so a
// parent can have one such child kind.
const ControlKind* kindMadeUnder(std::string_view kind) {
  // Rows made by a constructor leave `parent` empty, so without this test an empty name would
  // match the first of them, the container.
  if (kind.empty()) return nullptr;
  for (const ControlKind& k : kControlKinds)
    if (k.parent == kind) return &k;
  return nullptr;
}

// Goes through findKind, so it answers for the window too, whose title is its caption. The null
// test comes first because the name may be unknown.
bool textIsCaption(std::string_view kind) {
  const ControlKind* k = findKind(kind);
  return k && k->traits.captioned;
}

// None gives an empty span, so a caller can expand any KindProp without testing its group first.
// The switch has no default, which lets a compiler warn when a group is added to KindGroup and not
// here.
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
