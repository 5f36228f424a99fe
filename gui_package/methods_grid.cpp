// Methods of the grid: columns, rows, cells, selection, sorting and search.
// Each takes its receiver, reads its arguments in a fixed order (the first
// bad one is the one reported, so the order is part of the behaviour),
// then makes one call of the toolkit's grid API by id. Rows and columns
// count from 1; the toolkit ignores what is out of range and reads it as
// "", 0, -1 or an empty list.

#include <algorithm>

#include "gui_package/grid_package.h"
#include "gui_package/method_rows.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace {

std::string cellText(Interp& ctx, const Value& v) { return v.isNil() ? std::string() : tostr(ctx, v); }

// A script object for a grid column's control id (0 when the grid had no
// id yet). Columns have no control of their own in the package: they are
// reached through the id.
Value newColumnObject(Interp& ctx, int64_t columnId) {
  Ref<Ctl> c = makeRef<Ctl>();
  c->storedId = columnId;
  c->kind = "colonnegrille";
  return registerCtl(ctx, c);
}

struct ColumnSpec {
  std::string name, caption, kind;
  double width = 120.0;
  std::vector<std::string> choices;
  int64_t decimals = -1;
};

ColumnSpec columnFromTable(Interp& ctx, const LTable* opts) {
  ColumnSpec s;
  s.name = optField(opts, "nom", "");
  s.caption = optField(opts, "titre", s.name);
  s.kind = optField(opts, "genre", "texte");
  s.width = optField(opts, "largeur", 120.0);
  Value choices = field(opts, "choix");
  if (choices.kind == vkTable) {
    int64_t n = rawLen(*choices.t);
    for (int64_t i = 1; i <= n; i++) s.choices.push_back(cellText(ctx, rawGetInt(*choices.t, i)));
  }
  // The display knows -1 (text as it is) and 0..32 decimals only.
  s.decimals = std::clamp<int64_t>(optField(opts, "decimales", int64_t(-1)), -1, 32);
  return s;
}

ValueList ajoutercolonne(Interp& ctx, const ValueList& args) {
  const char* m = "ajoutercolonne";
  Ctl& c = self(ctx, args, m);
  ColumnSpec s;
  if (const LTable* opts = asTable(arg(args, 2))) {
    s = columnFromTable(ctx, opts);
  } else {
    s.name = checkStr(ctx, args, 2, m);
    s.caption = optStr(ctx, args, 3, m, s.name);
    s.kind = optStr(ctx, args, 4, m, "texte");
    s.width = optNum(ctx, args, 5, m, 120.0);
  }
  int64_t columnId =
      api::gridAddColumn(targetOf(c), s.name, s.caption, gridKindOf(s.kind), s.width, s.choices, s.decimals);
  return {newColumnObject(ctx, columnId)};
}

ValueList cellule(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  GridColRef col = gridColOf(arg(args, 3));
  const kbgui::Target id = targetOf(c);
  return {strV(col.apply([&](const auto& k) { return api::gridCell(id, row, k); }))};
}

// The value (argument 4) is read before the column (argument 3).
ValueList fixercellule(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  std::string text = cellText(ctx, arg(args, 4));
  GridColRef col = gridColOf(arg(args, 3));
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridSetCell(id, row, k, text); });
  return {};
}

// The same column gives the same object: the one ajoutercolonne returned,
// else one made on the first call. A column that does not exist gives nil
// (its id 0 would otherwise match whatever object still has id 0).
ValueList grillecolonne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  int64_t columnId = col.apply([&](const auto& k) { return api::gridColumn(id, k); });
  if (columnId <= 0) return {Value{}};
  if (Ref<Ctl> known = findCtl(*uiState(ctx), columnId)) return {userV(known.get())};
  return {newColumnObject(ctx, columnId)};
}

// The direction (argument 3) is read before the column (argument 2).
ValueList trier(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  bool ascending = optBool(args, 3, true);
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridSort(id, k, ascending); });
  return {};
}

// The value, exactness and start row are read before the column.
ValueList chercher(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string value = checkStr(ctx, args, 3);
  bool exact = optBool(args, 4, true);
  int64_t from = optInt(ctx, args, 5, 1);
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  return {intV(col.apply([&](const auto& k) { return api::gridSeek(id, k, value, exact, from); }))};
}

ValueList trouver(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string text = checkStr(ctx, args, 2);
  auto [row, col] = api::gridFind(targetOf(c), text, 1, true);
  return {record({{"ligne", intV(row)}, {"colonne", intV(col)}})};
}

// Documented by the package's table: ajoutercolonne, ajouterligne,
// cellule, fixercellule, nombre, trier, chercher.
constexpr MethodRow kGridMethodRows[] = {
    row("ajoutercolonne", "grille:ajoutercolonne{nom=, titre=, genre=, largeur=, choix=, decimales=}",
        "Ajoute une colonne (genre : texte, nombre, date, image, bouton, combo, case) ; renvoie la colonne.",
        ajoutercolonne, "{nom=, titre=, genre=, largeur=, choix=, decimales=}", "table d'options", "colonne",
        "Ajoute une colonne ; s'écrit aussi (nom, [titre], [genre], [largeur]). genre : texte, nombre, date, image, "
        "bouton, combo ou case ; choix : les textes d'une colonne combo ; decimales : de 0 à 32 pour un nombre. "
        "Renvoie l'objet de la colonne."),
    row("ajouterligne", "grille:ajouterligne(cellule, ...)", "Ajoute une ligne.", "cellule, ...",
        bound<api::gridAddLine, Texts>, "Ajoute une ligne de ces cellules ; renvoie le nombre de lignes."),
    row("insererligne", "", "", "ligne, cellule, ...", bound<api::gridInsertLine, Int, Texts>,
        "Insère une ligne avant la ligne donnée."),
    row("modifierligne", "", "", "ligne, cellule, ...", bound<api::gridModifyLine, Int, Texts>,
        "Remplace les cellules d'une ligne."),
    row("supprimerligne", "", "", "ligne", bound<api::gridDeleteLine, Int>, "Supprime une ligne."),
    row("vider", "", "", "", bound<api::gridDeleteAll>, "Supprime toutes les lignes (les colonnes restent)."),
    row("cellule", "grille:cellule(ligne, colonne)", "Valeur d'une cellule (colonne = nom ou index).", cellule,
        "ligne, colonne", "entier, nom ou numéro", "texte", "Le texte d'une cellule, \"\" hors de la grille."),
    row("fixercellule", "grille:fixercellule(ligne, colonne, valeur)", "Modifie une cellule.", fixercellule,
        "ligne, colonne, valeur", "entier, nom ou numéro, texte", "", "Remplace une cellule (nul la vide)."),
    row("ligne", "", "", "ligne", bound<api::gridLine, Int>,
        "Les textes des cellules d'une ligne, en liste ({} hors des lignes)."),
    row("nombre", "grille:nombre()", "Nombre de lignes.", "", bound<api::gridCount>, "Le nombre de lignes."),
    row("nombrecolonnes", "", "", "", bound<api::gridColumnCount>, "Le nombre de colonnes."),
    row("colonne", "", "", grillecolonne, "colonne", "nom ou numéro", "colonne",
        "L'objet d'une colonne (nom ou index), nul si elle n'existe pas."),
    row("selection", "", "", "[n]", bound<api::gridSelect, OptInt<1>>,
        "La n-ième ligne sélectionnée (1 par défaut), -1 sans sélection."),
    row("nombreselection", "", "", "", bound<api::gridSelectCount>, "Le nombre de lignes sélectionnées."),
    row("selectionner", "", "", "ligne", bound<api::gridSelectPlus, Int>, "Ajoute une ligne à la sélection."),
    row("deselectionner", "", "", "ligne", bound<api::gridSelectMinus, Int>, "Retire une ligne de la sélection."),
    row("toutselectionner", "", "", "", bound<api::gridSelectAll>, "Sélectionne toutes les lignes."),
    row("trier", "grille:trier(colonne, [croissant])", "Trie.", trier, "colonne, [croissant]", "nom ou numéro, booléen",
        "", "Trie les lignes sur une colonne (croissant par défaut)."),
    row("chercher", "grille:chercher(colonne, valeur, [exact], [debut])", "Cherche une ligne.", chercher,
        "colonne, valeur, [exact], [debut]", "nom ou numéro, texte, booléen, entier", "entier",
        "Première ligne, à partir de debut (1 par défaut), dont la cellule vaut (exact, par défaut) ou contient la "
        "valeur, sans égard à la casse ; -1 si aucune."),
    row("trouver", "", "", trouver, "texte", "texte", "{ligne=, colonne=}",
        "Première cellule contenant le texte, sélectionnée et montrée : {ligne=, colonne=} (-1 si aucune)."),
};

}  // namespace

std::span<const MethodRow> gridMethodRows() { return kGridMethodRows; }

}  // namespace varno::ui
