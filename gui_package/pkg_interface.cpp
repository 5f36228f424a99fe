// The package opener, the documentation table, the theme and layout word
// tables and the hand-off test of the program runner.

#include "gui_package/pkg_interface.h"

#include <iterator>

#include "gui_package/compat.h"
#include "gui_package/data_views.h"
#include "gui_package/dialogs.h"
#include "gui_package/grid_package.h"
#include "gui_package/ui.h"

namespace varno {

namespace ui {

kbgui::Theme themeOf(const std::string& name, bool dark) {
  std::string n = lowerAscii(name);
  if (n == "natif" || n == "native" || n == "windows" || n == "windows11") return kbgui::themeNative(dark);
  if (n == "linux" || n == "gnome" || n == "adwaita") return kbgui::themeLinux(dark);
  if (n == "macos" || n == "mac") return kbgui::themeMacOS(dark);
  return themeFor(dark);
}

kbgui::LayoutKind layoutOf(const std::string& name) {
  using L = kbgui::LayoutKind;
  std::string n = lowerAscii(name);
  if (n == "absolue" || n == "absolu" || n == "absolute") return L::LayoutAbsolute;
  if (n == "horizontal" || n == "h" || n == "ligne" || n == "rangee" || n == "row") return L::LayoutHorizontal;
  if (n == "grille" || n == "grid") return L::LayoutGrid;
  if (n == "flux" || n == "flow") return L::LayoutFlow;
  if (n == "bordure" || n == "border") return L::LayoutDock;
  if (n == "pile" || n == "stack") return L::LayoutStack;
  return L::LayoutVertical;
}

bool loopNeeded(Interp& ctx) {
  auto state = findUiState(ctx);
  return state && !state->loopRan && openWindows(ctx) > 0;
}

}  // namespace ui

namespace {

using namespace ui;

Value openInterface(Interp& ctx) {
  Ref<Interp> self(&ctx);  // the closer's environment
  defineMethods();
  Ref<LTable> meta = newLib();
  set(*meta, "__index", fnV("interface.index", ctlIndex));
  set(*meta, "__newindex", fnV("interface.newindex", ctlNewIndex));
  set(*meta, "__name", strV("interface.controle"));
  set(*meta, "__eq", fnV("interface.eq", ctlEq));
  setCurrentMeta(meta);
  registerInterp(ctx);
  ctx.closers.push_back([self] { unregisterInterp(*self); });

  Ref<LTable> lib = newLib();
  set(*lib, "sep", strV("\t"));
  addConstructors(*lib);
  addAppFunctions(*lib);
  addDialogFunctions(*lib);
  return tableV(lib);
}

// (signature, description) pairs, in the package's documentation order.
const char* const kDocs[] = {
    "interface.fenetre{titre=, largeur=, hauteur=, disposition=, theme=, sombre=}",
    "Crée une fenêtre. disposition : vertical, horizontal, grille, flux, bordure, pile, absolue ; theme : windows, macos, linux, natif.",
    "interface.executer()",
    "Attend la fermeture des fenêtres (atelier) ou lance la boucle de kbgui (runtime).",
    "interface.quitter()", "Ferme toutes les fenêtres du programme.",
    "interface.fenetres()", "Nombre de fenêtres ouvertes.",
    "interface.icone(chemin)",
    "Icône des fenêtres du programme (PNG ou JPEG, carrée, 256 px conseillé) : barre de titre, barre des tâches, Dock. Rend faux si l'image est illisible. Sans effet sur les fenêtres de l'atelier quand le programme y est exécuté.",
    "interface.tracer([actif])", "Affiche dans la console chaque événement reçu (diagnostic).",
    "interface.etiquette(texte, [alignement])", "Libellé (alignement : gauche, centre, droite).",
    "interface.bouton(libelle, [{defaut=, annuler=}])", "Bouton.",
    "interface.saisie(texte | {texte=, indication=, multiligne=})", "Champ de saisie.",
    "interface.cases(option, ...)", "Cases à cocher ; valeur = masque de bits.",
    "interface.radio(option, ...)", "Boutons radio ; valeur = index choisi.",
    "interface.liste([multi])", "Liste.",
    "interface.combo(element, ...)", "Liste déroulante.",
    "interface.tableau()", "Tableau simple.",
    "interface.arbre()", "Arbre.",
    "interface.grille{multi=, remplissage=\"programme|manuel|automatique\"}", "Grille de saisie.",
    "interface.jauge()", "Jauge.",
    "interface.curseur()", "Potentiomètre.",
    "interface.plage()", "Potentiomètre de plage.",
    "interface.ascenseur()", "Ascenseur.",
    "interface.compteur()", "Compteur à flèches.",
    "interface.notation()", "Notation.",
    "interface.image(chemin)", "Image.",
    "interface.codebarre(texte)", "Code-barres.",
    "interface.graphe([genre], [titre])", "Graphe : colonnes, lignes, aires, secteurs.",
    "interface.calendrier([\"AAAAMMJJ\"])", "Calendrier.",
    "interface.kanban()", "Kanban.",
    "interface.mosaique()", "Mosaïque proportionnelle (treemap).",
    "interface.gantt()", "Gantt.",
    "interface.barremenu()", "Barre de menus.",
    "interface.onglets()", "Onglets.",
    "interface.separateur{vertical=, position=}", "Séparateur (deux enfants).",
    "interface.conteneur([disposition], [colonnes])", "Conteneur.",
    "interface.colonne()", "Conteneur vertical.",
    "interface.rangee()", "Conteneur horizontal.",
    "interface.superconteneur([disposition])", "Conteneur sans marge.",
    "interface.cadre(titre, [disposition])", "Cadre de groupe.",
    "interface.panneau{disposition=, defilement=, colonnes=}",
    "Conteneur défilant (defilement : toujours, automatique, masque).",
    "interface.pdf()", "Visionneuse PDF (PDFium).",
    "interface.editeur([{minicarte=, taille=}])",
    "Éditeur de code Varno+ à onglets (coloration, complétion, structure, minicarte, points d'arrêt). valeur : texte du document actif. surchangement : texte modifié ; surselection : signal dans ev.texte (\"pos:L:C\", \"doc:UID\", \"cmd:save\", \"cmd:run\"...).",
    "interface.markdown(texte | {texte=, fichier=})",
    "Visionneuse Markdown en lecture seule (titres, listes, citations, code, gras, italique, liens), avec retour à la ligne automatique et ascenseur vertical. valeur : le texte Markdown ; surselection : URL du lien cliqué dans ev.texte ; fichier : relatif au dossier du programme.",
};

// The dialog functions' pairs come here, from their rows (dialogs.cpp).

const char* const kDocsCommon[] = {
    "interface.sep", "Séparateur des chemins d'arbre et de menu.",
    "c:ajouter(enfant, ...)", "Ajoute des contrôles à un conteneur ou une fenêtre ; renvoie le premier.",
    "c:focus()", "Donne le focus.",
    "c:menucontextuel(element, ...)", "Menu contextuel ; le choix arrive dans surselection.",
    "c:redessiner()", "Redessine le contrôle.",
    "fen:fermer()", "Ferme la fenêtre.",
    "fen:fixertheme(nom, [sombre])", "Change le thème.",
};

// The methods by kind come here, from their rows.

const char* const kDocsLast[] = {
    "c:detruire()", "Retire le contrôle (et son contenu) de sa fenêtre.",
    "interface.concepteur{projet=, fichier= | nom=}",
    "Canevas du concepteur de formulaires : aperçu réel, glisser-déposer, repères, poignées. fichier : form_<nom>.prg à rouvrir ; nom : nouveau formulaire. surselection : élément sélectionné ; surchangement : dessin modifié à la souris ou au clavier.",
    "interface.palette(concepteur)",
    "Palette du concepteur : glisser un contrôle sur le canevas, ou cliquer pour l'ajouter au conteneur sélectionné.",
    "interface.etat{projet=, fichier= | nom=}",
    "Canevas de l'éditeur d'états : zones à l'échelle, glisser-déposer, poignées, repères, hauteur des zones. fichier : etat_<nom>.prg à rouvrir ; nom : état neuf. surselection : sélection ; surchangement : état modifié à la souris ou au clavier.",
    "interface.paletteetat(etat)",
    "Palette de l'éditeur d'états : zones et éléments à glisser sur l'état, ou à cliquer.",
};

}  // namespace

void initInterface() {
  std::vector<DocEntry> entries;
  auto append = [&entries](std::vector<DocEntry> more) {
    entries.insert(entries.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  append(docs("interface", kDocs, std::size(kDocs)));
  append(docs("interface", {dialogRows()}));
  append(docs("interface", kDocsCommon, std::size(kDocsCommon)));
  append(docs("interface", {chartMethodRows(), panelMethodRows(), gridMethodRows(), gridExchangeMethodRows(),
                                     markdownMethodRows()}));
  append(docs("interface", kDocsLast, std::size(kDocsLast)));
  registerPackage({"interface", "Interface graphique kbgui", false, openInterface, std::move(entries)});
}

bool interfaceLoopNeeded(Interp& ctx) { return ui::loopNeeded(ctx); }

void interfaceMarkLoopRan(Interp& ctx) { ui::uiState(ctx)->loopRan = true; }

}  // namespace varno
