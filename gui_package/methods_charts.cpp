// Methods of the data views: chart, calendar, kanban, tree map, Gantt
// chart and scrolling panel. Each reads its arguments in order (the first
// bad one is the one reported), then makes one call of the toolkit by the
// control's id (method_rows.h); the toolkit ignores numbers out of range
// and controls not yet in a window, giving -1 where a count is expected.

#include "gui/app/api_options.h"
#include "gui/app/panel_api.h"
#include "gui_package/data_views.h"
#include "gui_package/method_rows.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace {

// The chart kind's name (barres, lignes...) read before the call.
void setChartKind(const kbgui::Target& t, const std::string& kind) {
  api::grType(t, static_cast<uint8_t>(chartKindOf(kind)));
}

// The rows by kind, in registration order; a row without signature has no
// documentation pair.
constexpr MethodRow kGrapheRows[] = {
    row("ajouterdonnee", "graphe:ajouterdonnee(serie, categorie, valeur)", "Ajoute une donnée.",
        "serie, categorie, valeur", bound<api::grAddData, Int, Int, Num>,
        "Donne la valeur d'une série pour une catégorie (numérotées de 1)."),
    row("libellecategorie", "graphe:libellecategorie(i, texte)", "Libellé de catégorie.", "i, texte",
        bound<api::grCategoryLabel, Int, Text>, "Nomme la catégorie i."),
    row("libelleserie", "graphe:libelleserie(i, texte)", "Libellé de série.", "i, texte",
        bound<api::grSeriesLabel, Int, Text>, "Nomme la série i (la légende)."),
    row("fixergenre", "graphe:fixergenre(genre)", "Genre de graphe.", "genre", bound<setChartKind, Text>,
        "Change le genre du graphe, comme la propriété genre."),
};
constexpr MethodRow kCalendrierRows[] = {
    row("afficher", "", "", "annee, mois", bound<api::calendarShow, Int, Int>, "Montre le mois donné."),
};
constexpr MethodRow kKanbanRows[] = {
    row("ajouterliste", "", "", "titre", bound<api::kanbanAddList, Text>,
        "Ajoute une liste (une colonne du tableau), numérotée de 1 ; renvoie le nombre de listes."),
    row("ajouter", "", "", "liste, texte", bound<api::kanbanAdd, Int, Text>,
        "Ajoute une carte à la fin de la liste ; renvoie le nombre de cartes de la liste, -1 quand la liste "
        "n'existe pas."),
};
constexpr MethodRow kMosaiqueRows[] = {
    row("ajouter", "", "", "libelle, valeur", bound<api::treeMapAdd, Text, Num>,
        "Ajoute une case, d'une surface proportionnelle à sa valeur."),
};
// The progress is a fraction: the toolkit clamps it to 0..1.
constexpr MethodRow kGanttRows[] = {
    row("ajoutertache", "", "", "libelle, debut, duree, [avancement]",
        bound<api::ganttAddTask, Text, Num, Num, OptNum<0>>,
        "Ajoute une tâche (début et durée dans l'unité du programme, avancement de 0 à 1) ; renvoie son "
        "numéro."),
    row("fixeravancement", "", "", "tache, avancement", bound<api::ganttSetProgress, Int, Num>,
        "Avancement d'une tâche, de 0 à 1 (ramené dans ces bornes)."),
};
constexpr MethodRow kPanneauRows[] = {
    row("defilera", "panneau:defilera(x, y)", "Fait défiler.", "x, y", bound<api::panelScrollTo, Num, Num>,
        "Fait défiler jusqu'à la position (en pixels depuis le coin haut gauche du contenu)."),
    row("defilerde", "", "", "dx, dy", bound<api::panelScrollBy, Num, Num>,
        "Fait défiler d'autant de pixels depuis la position actuelle."),
    row("rendrevisible", "", "", "controle", bound<api::panelEnsureVisible, Control>,
        "Fait défiler juste assez pour montrer le contrôle, placé dans le panneau."),
};

}  // namespace

std::span<const MethodRow> chartMethods() { return kGrapheRows; }
std::span<const MethodRow> calendarMethods() { return kCalendrierRows; }
std::span<const MethodRow> kanbanMethods() { return kKanbanRows; }
std::span<const MethodRow> treeMapMethods() { return kMosaiqueRows; }
std::span<const MethodRow> ganttMethods() { return kGanttRows; }
std::span<const MethodRow> panelMethods() { return kPanneauRows; }

}  // namespace varno::ui
