// Methods of the list box and the combo box (one set for both kinds) and
// of the table. Each reads its arguments in a fixed order (it decides which
// error shows first), makes one call of the toolkit's list API by id and
// turns the result into a value. Out-of-range numbers and controls not yet
// in a window read as empty and change nothing: the toolkit's API answers
// its failure value (-1, 0, "" or an empty list) and the method passes it on.

#include <charconv>

#include "gui/app/api_lists.h"
#include "gui_package/method_rows.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace list_methods {

// --- liste and combo ------------------------------------------------------------

// One append per text, so that each takes and releases the GUI lock and the
// window may show the first items while the last are still coming.
ValueList ajouter(Interp& ctx, const ValueList& args) {
  const kbgui::Target id = targetOf(self(ctx, args));
  int64_t count = 0;
  for (const std::string& text : strs(ctx, args, 2)) count = api::listAdd(id, text);
  return {intV(count)};
}

// The value text of a list is the number of its first selected item (0 for
// none); a control that is not there answers "", which reads as 0 too.
ValueList selection(Interp& ctx, const ValueList& args) {
  std::string text = api::value(targetOf(self(ctx, args)));
  int64_t n = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (err != std::errc() || end != text.data() + text.size()) n = 0;
  return {intV(n)};
}

ValueList modifier(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string text = checkStr(ctx, args, 3);
  int64_t i = checkInt(ctx, args, 2);
  api::listModify(targetOf(c), text, i);
  return {};
}

void insertItem(const kbgui::Target& t, std::int64_t i, const std::string& text) { api::listInsert(t, text, i); }
// Exact: case and accents count.
std::int64_t seekItem(const kbgui::Target& t, const std::string& text) { return api::listSeek(t, text, true); }

constexpr MethodRow kList[] = {
    row("ajouter", "liste:ajouter(element, ...)", "Ajoute (listes et combos).", ajouter, "element, ...", "textes",
        "entier", "Ajoute les éléments à la fin ; renvoie le nombre d'éléments."),
    row("inserer", "liste:inserer(i, element)", "Insère.", "i, element", bound<insertItem, Int, Text>,
        "Insère un élément avant l'élément i (numérotés de 1)."),
    row("supprimer", "liste:supprimer(i)", "Supprime.", "i", bound<api::listDelete, Int>, "Supprime l'élément i."),
    row("vider", "liste:vider()", "Vide.", "", bound<api::listDeleteAll>, "Supprime tous les éléments."),
    row("selectionner", "liste:selectionner(i)", "Sélectionne.", "i", bound<api::listSelectPlus, Int>,
        "Sélectionne l'élément i (en plus des autres dans une liste à choix multiple)."),
    row("deselectionner", "", "", "i", bound<api::listSelectMinus, Int>, "Retire l'élément i de la sélection."),
    row("selection", "liste:selection()", "Index sélectionné.", selection, "", "", "entier",
        "Le numéro du premier élément sélectionné, 0 sans sélection."),
    row("nombre", "liste:nombre()", "Nombre d'éléments.", "", bound<api::listCount>, "Le nombre d'éléments."),
    row("element", "liste:element(i)", "Texte d'un élément.", "i", bound<api::listItem, Int>,
        "Le texte de l'élément i, \"\" hors des éléments."),
    row("modifier", "liste:modifier(i, texte)", "Modifie.", modifier, "i, texte", "entier, texte", "",
        "Remplace le texte de l'élément i."),
    row("chercher", "liste:chercher(texte)", "Recherche.", "texte", bound<seekItem, Text>,
        "Le numéro du premier élément de ce texte exact (casse et accents comptent), -1 sans élément."),
};

// --- tableau -----------------------------------------------------------------------

ValueList ajoutercolonne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string title = checkStr(ctx, args, 2);
  double width = optNum(ctx, args, 3, 120);
  std::string align = optStr(ctx, args, 4, "gauche");
  api::tableAddColumn(targetOf(c), title, width, uint8_t(alignOf(align)));
  return {};
}

std::int64_t firstSelectedRow(const kbgui::Target& t) { return api::tableSelect(t, 1); }

constexpr MethodRow kTable[] = {
    row("ajoutercolonne", "tableau:ajoutercolonne(titre, [largeur], [alignement])", "Ajoute une colonne.",
        ajoutercolonne, "titre, [largeur], [alignement]", "texte, nombre, texte", "",
        "Ajoute une colonne (largeur 120 par défaut ; alignement gauche, centre ou droite)."),
    row("ajouterligne", "tableau:ajouterligne(cellule, ...)", "Ajoute une ligne.", "cellule, ...",
        bound<api::tableAddLine, Texts>, "Ajoute une ligne de ces cellules ; renvoie le nombre de lignes."),
    row("insererligne", "", "", "ligne, cellule, ...", bound<api::tableInsertLine, Int, Texts>,
        "Insère une ligne avant la ligne donnée."),
    row("supprimer", "", "", "ligne", bound<api::tableDelete, Int>, "Supprime une ligne."),
    row("vider", "", "", "", bound<api::tableDeleteAll>, "Supprime toutes les lignes (les colonnes restent)."),
    row("cellule", "tableau:cellule(ligne, colonne)", "Texte d'une cellule.", "ligne, colonne",
        bound<api::tableCell, Int, Int>, "Le texte d'une cellule, \"\" hors du tableau."),
    row("fixercellule", "tableau:fixercellule(ligne, colonne, texte)", "Modifie une cellule.", "ligne, colonne, texte",
        bound<api::tableSetCell, Int, Int, Text>, "Remplace le texte d'une cellule."),
    row("selection", "tableau:selection()", "Ligne sélectionnée.", "", bound<firstSelectedRow>,
        "La première ligne sélectionnée, -1 sans sélection."),
    row("selectionner", "", "", "ligne", bound<api::tableSelectPlus, Int>, "Ajoute une ligne à la sélection."),
    row("nombre", "", "", "", bound<api::tableCount>, "Le nombre de lignes."),
    row("ligne", "", "", "ligne", bound<api::tableLine, Int>, "Les textes des cellules d'une ligne, en liste."),
    row("trier", "tableau:trier(colonne, [croissant])", "Trie.", "colonne, [croissant]",
        bound<api::tableSort, Int, OptBool<true>>, "Trie les lignes sur une colonne (croissant par défaut)."),
};

}  // namespace list_methods

std::span<const MethodRow> listMethods() { return list_methods::kList; }
std::span<const MethodRow> tableMethods() { return list_methods::kTable; }

}  // namespace varno::ui
