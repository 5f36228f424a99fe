// Methods of the grid: columns, rows, cells, selection, sorting and search.
// Each takes its receiver, reads its arguments in a fixed order (the first
// bad one is the one reported, so the order is part of the behaviour),
// then makes one call of the toolkit's grid API by id. Rows and columns
// count from 1; the toolkit ignores what is out of range and reads it as
// "", 0, -1 or an empty list.

#include <algorithm>

#include "gui_package/grid_package.h"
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

ValueList ajouterligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::vector<std::string> cells = strs(ctx, args, 2);
  return {intV(api::gridAddLine(targetOf(c), cells))};
}

ValueList insererligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  std::vector<std::string> cells = strs(ctx, args, 3);
  api::gridInsertLine(targetOf(c), row, cells);
  return {};
}

ValueList modifierligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  std::vector<std::string> cells = strs(ctx, args, 3);
  api::gridModifyLine(targetOf(c), row, cells);
  return {};
}

ValueList supprimerligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  api::gridDeleteLine(targetOf(c), row);
  return {};
}

ValueList vider(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::gridDeleteAll(targetOf(c));
  return {};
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

ValueList ligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  return {toV(api::gridLine(targetOf(c), row))};
}

ValueList nombre(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {intV(api::gridCount(targetOf(c)))};
}

ValueList nombrecolonnes(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {intV(api::gridColumnCount(targetOf(c)))};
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

ValueList selection(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t n = optInt(ctx, args, 2, 1);
  return {intV(api::gridSelect(targetOf(c), n))};
}

ValueList nombreselection(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {intV(api::gridSelectCount(targetOf(c)))};
}

ValueList selectionner(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  api::gridSelectPlus(targetOf(c), row);
  return {};
}

ValueList deselectionner(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  api::gridSelectMinus(targetOf(c), row);
  return {};
}

ValueList toutselectionner(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::gridSelectAll(targetOf(c));
  return {};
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

constexpr NativeDef kGridMethodRows[] = {
    {"ajoutercolonne", "grille:ajoutercolonne{nom=, titre=, genre=, largeur=, choix=, decimales=}",
     "Ajoute une colonne (genre : texte, nombre, date, image, bouton, combo, case) ; renvoie la colonne.",
     ajoutercolonne},
    {"ajouterligne", "grille:ajouterligne(cellule, ...)", "Ajoute une ligne.", ajouterligne},
    {"insererligne", "grille:insererligne(ligne, cellule, ...)", "Insère une ligne avant la ligne donnée.",
     insererligne},
    {"modifierligne", "grille:modifierligne(ligne, cellule, ...)", "Remplace les cellules d'une ligne.", modifierligne},
    {"supprimerligne", "grille:supprimerligne(ligne)", "Supprime une ligne.", supprimerligne},
    {"vider", "grille:vider()", "Supprime toutes les lignes (les colonnes restent).", vider},
    {"cellule", "grille:cellule(ligne, colonne)", "Valeur d'une cellule (colonne = nom ou index).", cellule},
    {"fixercellule", "grille:fixercellule(ligne, colonne, valeur)", "Modifie une cellule.", fixercellule},
    {"ligne", "grille:ligne(ligne)", "Les textes des cellules d'une ligne, en liste ({} hors des lignes).", ligne},
    {"nombre", "grille:nombre()", "Nombre de lignes.", nombre},
    {"nombrecolonnes", "grille:nombrecolonnes()", "Nombre de colonnes.", nombrecolonnes},
    {"colonne", "grille:colonne(colonne)", "L'objet d'une colonne (nom ou index), nul si elle n'existe pas.",
     grillecolonne},
    {"selection", "grille:selection([n=1])", "La n-ième ligne sélectionnée, -1 sans sélection.", selection},
    {"nombreselection", "grille:nombreselection()", "Nombre de lignes sélectionnées.", nombreselection},
    {"selectionner", "grille:selectionner(ligne)", "Ajoute une ligne à la sélection.", selectionner},
    {"deselectionner", "grille:deselectionner(ligne)", "Retire une ligne de la sélection.", deselectionner},
    {"toutselectionner", "grille:toutselectionner()", "Sélectionne toutes les lignes.", toutselectionner},
    {"trier", "grille:trier(colonne, [croissant=vrai])", "Trie les lignes sur une colonne (nom ou index).", trier},
    {"chercher", "grille:chercher(colonne, valeur, [exact=vrai], [debut=1])",
     "Première ligne dont la cellule vaut (ou contient) la valeur, sans égard à la casse ; -1 si aucune.", chercher},
    {"trouver", "grille:trouver(texte)",
     "Première cellule contenant le texte, sélectionnée et montrée : {ligne=, colonne=} (-1 si aucune).", trouver},
};

}  // namespace

std::span<const NativeDef> gridMethodRows() { return kGridMethodRows; }

}  // namespace varno::ui
