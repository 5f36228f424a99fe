// Methods of the list box and the combo box (one set for both kinds) and
// of the table. Each reads its arguments in a fixed order (it decides which
// error shows first), makes one call of the toolkit's list API by id and
// turns the result into a value. Out-of-range numbers and controls not yet
// in a window read as empty and change nothing: the toolkit's API answers
// its failure value (-1, 0, "" or an empty list) and the method passes it on.

#include <charconv>

#include "gui/app/api_lists.h"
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

ValueList inserer(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t i = checkInt(ctx, args, 2);
  std::string text = checkStr(ctx, args, 3);
  api::listInsert(targetOf(c), text, i);
  return {};
}

ValueList supprimer(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::listDelete(targetOf(c), checkInt(ctx, args, 2));
  return {};
}

ValueList vider(Interp& ctx, const ValueList& args) {
  api::listDeleteAll(targetOf(self(ctx, args)));
  return {};
}

ValueList selectionner(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::listSelectPlus(targetOf(c), checkInt(ctx, args, 2));
  return {};
}

ValueList deselectionner(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::listSelectMinus(targetOf(c), checkInt(ctx, args, 2));
  return {};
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

ValueList nombre(Interp& ctx, const ValueList& args) { return {intV(api::listCount(targetOf(self(ctx, args))))}; }

ValueList element(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {strV(api::listItem(targetOf(c), checkInt(ctx, args, 2)))};
}

ValueList modifier(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string text = checkStr(ctx, args, 3);
  int64_t i = checkInt(ctx, args, 2);
  api::listModify(targetOf(c), text, i);
  return {};
}

// Exact: case and accents count.
ValueList chercher(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {intV(api::listSeek(targetOf(c), checkStr(ctx, args, 2), true))};
}

constexpr NativeDef kList[] = {
    {"ajouter", "liste:ajouter(element, ...)", "Ajoute (listes et combos).", ajouter},
    {"inserer", "liste:inserer(i, element)", "Insère.", inserer},
    {"supprimer", "liste:supprimer(i)", "Supprime.", supprimer},
    {"vider", "liste:vider()", "Vide.", vider},
    {"selectionner", "liste:selectionner(i)", "Sélectionne.", selectionner},
    {"deselectionner", "", "", deselectionner},
    {"selection", "liste:selection()", "Index sélectionné.", selection},
    {"nombre", "liste:nombre()", "Nombre d'éléments.", nombre},
    {"element", "liste:element(i)", "Texte d'un élément.", element},
    {"modifier", "liste:modifier(i, texte)", "Modifie.", modifier},
    {"chercher", "liste:chercher(texte)", "Recherche.", chercher},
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

ValueList ajouterligne(Interp& ctx, const ValueList& args) {
  const kbgui::Target id = targetOf(self(ctx, args));
  return {intV(api::tableAddLine(id, strs(ctx, args, 2)))};
}

ValueList insererligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t i = checkInt(ctx, args, 2);
  api::tableInsertLine(targetOf(c), i, strs(ctx, args, 3));
  return {};
}

ValueList supprimerLigne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::tableDelete(targetOf(c), checkInt(ctx, args, 2));
  return {};
}

ValueList viderTable(Interp& ctx, const ValueList& args) {
  api::tableDeleteAll(targetOf(self(ctx, args)));
  return {};
}

ValueList selectionTable(Interp& ctx, const ValueList& args) {
  return {intV(api::tableSelect(targetOf(self(ctx, args)), 1))};
}

ValueList selectionnerLigne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::tableSelectPlus(targetOf(c), checkInt(ctx, args, 2));
  return {};
}

ValueList nombreLignes(Interp& ctx, const ValueList& args) {
  return {intV(api::tableCount(targetOf(self(ctx, args))))};
}

ValueList cellule(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  int64_t col = checkInt(ctx, args, 3);
  return {strV(api::tableCell(targetOf(c), row, col))};
}

ValueList fixercellule(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  int64_t col = checkInt(ctx, args, 3);
  std::string text = checkStr(ctx, args, 4);
  api::tableSetCell(targetOf(c), row, col, text);
  return {};
}

ValueList ligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {toV(api::tableLine(targetOf(c), checkInt(ctx, args, 2)))};
}

ValueList trier(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t col = checkInt(ctx, args, 2);
  bool ascending = optBool(args, 3, true);
  api::tableSort(targetOf(c), col, ascending);
  return {};
}

constexpr NativeDef kTable[] = {
    {"ajoutercolonne", "tableau:ajoutercolonne(titre, [largeur], [alignement])", "Ajoute une colonne.", ajoutercolonne},
    {"ajouterligne", "tableau:ajouterligne(cellule, ...)", "Ajoute une ligne.", ajouterligne},
    {"insererligne", "", "", insererligne},
    {"supprimer", "", "", supprimerLigne},
    {"vider", "", "", viderTable},
    {"cellule", "tableau:cellule(ligne, colonne)", "Texte d'une cellule.", cellule},
    {"fixercellule", "tableau:fixercellule(ligne, colonne, texte)", "Modifie une cellule.", fixercellule},
    {"selection", "tableau:selection()", "Ligne sélectionnée.", selectionTable},
    {"selectionner", "", "", selectionnerLigne},
    {"nombre", "", "", nombreLignes},
    {"ligne", "", "", ligne},
    {"trier", "tableau:trier(colonne, [croissant])", "Trie.", trier},
};

}  // namespace list_methods

std::span<const NativeDef> listMethods() { return list_methods::kList; }
std::span<const NativeDef> tableMethods() { return list_methods::kTable; }

}  // namespace varno::ui
