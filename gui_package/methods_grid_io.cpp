// Methods of the grid: footers, conditional formats, group break, edit
// rights, fill mode, button captions, starting an edit, and the exchange
// with CSV and JSON texts and files. Same pattern as methods_grid.cpp: the
// receiver, the arguments in their fixed order, one call by id.
//
// Saves go through the toolkit, which writes a temporary file beside the
// target and renames it over the target only once it is whole, and writes
// nothing at all when the id names no grid: a failed save never costs the
// old file.

#include "gui_package/grid_package.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace api = kbgui::api;

namespace {

// A colour option: the empty text keeps the cell's own colour (alpha 0).
kbgui::Color colourOf(const std::string& text) { return text.empty() ? kbgui::Color{} : kbgui::hex(text); }

// The CSV separator: the first byte of the text. An empty text has no
// first byte and is refused rather than guessed at.
char separatorOf(Interp& ctx, const ValueList& args, int64_t pos, const char* method) {
  std::string sep = optStr(ctx, args, pos, method, ",");
  if (sep.empty()) argError(pos, method, "séparateur vide");
  return sep[0];
}

// The kind is read before the column.
ValueList fixerpied(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string kind = optStr(ctx, args, 3, "somme");
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  uint8_t footer = footerOf(kind);
  col.apply([&](const auto& k) { api::gridSetFooter(id, k, footer); });
  return {};
}

// Without a kind, the column's own footer kind is used (kind 0).
ValueList valeurpied(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  const Value& kindArg = arg(args, 3);
  GridColRef col = gridColOf(arg(args, 2));
  uint8_t kind = kindArg.isNil() ? 0 : footerOf(tostr(ctx, kindArg));
  const kbgui::Target id = targetOf(c);
  double value = col.apply([&](const auto& k) { return api::gridFooterValue(id, k, kind); });
  return {strV(footerNumberText(value))};
}

ValueList ajouterformat(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  uint8_t op = compareOf(checkStr(ctx, args, 3));
  std::string value = optStr(ctx, args, 4, "");
  const LTable* opts = asTable(arg(args, 5));
  kbgui::Color back = colourOf(optField(opts, kBackgroundName, ""));
  kbgui::Color fore = colourOf(optField(opts, "texte", ""));
  bool wholeRow = optField(opts, "ligneentiere", false);
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridAddFormat(id, k, op, value, back, fore, wholeRow); });
  return {};
}

ValueList effacerformats(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::gridClearFormats(targetOf(c));
  return {};
}

// No column (or nil) is the name "", which names no column and so removes
// the break; so do a name or number that matches none.
ValueList fixerrupture(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  const Value& v = arg(args, 2);
  GridColRef col;
  col.byName = true;
  if (!v.isNil()) col = gridColOf(v);
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridSetBreak(id, k); });
  return {};
}

ValueList fixermodifiable(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  api::gridSetEditable(targetOf(c), optBool(args, 2, true));
  return {};
}

ValueList fixermodecolonne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  uint8_t mode = editModeOf(checkStr(ctx, args, 3));
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridSetColumnEdit(id, k, mode); });
  return {};
}

ValueList fixermodeligne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  uint8_t mode = editModeOf(checkStr(ctx, args, 3));
  api::gridSetLineEdit(targetOf(c), row, mode);
  return {};
}

ValueList fixerremplissage(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  uint8_t mode = fillModeOf(checkStr(ctx, args, 2));
  api::gridSetFillMode(targetOf(c), mode);
  return {};
}

ValueList fixerlibellebouton(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string caption = checkStr(ctx, args, 3);
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridSetButtonCaption(id, k, caption); });
  return {};
}

ValueList modifiercellule(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  int64_t row = checkInt(ctx, args, 2);
  GridColRef col = gridColOf(arg(args, 3));
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridStartEdit(id, row, k); });
  return {};
}

// The separator is read before the receiver is taken.
ValueList verscsv(Interp& ctx, const ValueList& args) {
  char sep = separatorOf(ctx, args, 2, "verscsv");
  Ctl& c = self(ctx, args);
  bool header = optBool(args, 3, true);
  return {strV(api::gridToCsv(targetOf(c), sep, header))};
}

// Always "," and a header line, as a spreadsheet's export pastes.
ValueList decsv(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string text = checkStr(ctx, args, 2);
  bool append = optBool(args, 3, false);
  return {intV(api::gridFromCsv(targetOf(c), text, ',', true, append))};
}

ValueList chargercsv(Interp& ctx, const ValueList& args) {
  char sep = separatorOf(ctx, args, 3, "chargercsv");
  Ctl& c = self(ctx, args);
  std::string path = checkPath(ctx, args, 2);
  return {intV(api::gridLoadCsv(targetOf(c), path, sep, true, false))};
}

ValueList enregistrercsv(Interp& ctx, const ValueList& args) {
  char sep = separatorOf(ctx, args, 3, "enregistrercsv");
  Ctl& c = self(ctx, args);
  std::string path = checkPath(ctx, args, 2);
  return {boolV(api::gridSaveCsv(targetOf(c), path, sep, true))};
}

ValueList versjson(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  return {strV(api::gridToJson(targetOf(c), optBool(args, 2, true)))};
}

ValueList chargerjson(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string path = checkPath(ctx, args, 2);
  return {intV(api::gridLoadJson(targetOf(c), path, false))};
}

ValueList enregistrerjson(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  std::string path = checkPath(ctx, args, 2);
  return {boolV(api::gridSaveJson(targetOf(c), path, true))};
}

constexpr NativeDef kGridExchangeRows[] = {
    {"fixerpied", "grille:fixerpied(colonne, [genre=\"somme\"])",
     "Pied de colonne (nom ou index) : somme, moyenne, min, max ou nombre.", fixerpied},
    {"valeurpied", "grille:valeurpied(colonne, [genre])",
     "Valeur du pied d'une colonne, en texte ; sans genre, celui que fixerpied a donné.", valeurpied},
    {"ajouterformat", "grille:ajouterformat(colonne, operateur, valeur, {fond=, texte=, ligneentiere=})",
     "Mise en forme conditionnelle.", ajouterformat},
    {"effacerformats", "grille:effacerformats()", "Retire les mises en forme conditionnelles.", effacerformats},
    {"fixerrupture", "grille:fixerrupture([colonne])",
     "Groupe les lignes par colonne ; sans colonne, retire la rupture.", fixerrupture},
    {"fixermodifiable", "grille:fixermodifiable([b])", "Mode saisie.", fixermodifiable},
    {"fixermodecolonne", "grille:fixermodecolonne(colonne, mode)",
     "Droit de saisie d'une colonne : lecture, modifiable, sinon celui de la grille.", fixermodecolonne},
    {"fixermodeligne", "grille:fixermodeligne(ligne, mode)", "Droit de saisie d'une ligne (comme fixermodecolonne).",
     fixermodeligne},
    {"fixerremplissage", "grille:fixerremplissage(mode)", "Remplissage : programme, manuel ou automatique.",
     fixerremplissage},
    {"fixerlibellebouton", "grille:fixerlibellebouton(colonne, libelle)", "Libellé des boutons d'une colonne bouton.",
     fixerlibellebouton},
    {"modifiercellule", "grille:modifiercellule(ligne, colonne)", "Ouvre la saisie d'une cellule.", modifiercellule},
    {"verscsv", "grille:verscsv([sep])", "Export CSV.", verscsv},
    {"decsv", "grille:decsv(texte, [ajouter=faux])",
     "Lignes lues d'un texte CSV (\",\", ligne d'en-tête) ; renvoie leur nombre.", decsv},
    {"chargercsv", "grille:chargercsv(chemin, [sep])", "Import CSV.", chargercsv},
    {"enregistrercsv", "grille:enregistrercsv(chemin, [sep])", "Écrit la grille en CSV ; faux en cas d'échec.",
     enregistrercsv},
    {"versjson", "grille:versjson()", "Export JSON.", versjson},
    {"chargerjson", "grille:chargerjson(chemin)", "Import JSON.", chargerjson},
    {"enregistrerjson", "grille:enregistrerjson(chemin)", "Écrit la grille en JSON ; faux en cas d'échec.",
     enregistrerjson},
};

}  // namespace

std::span<const NativeDef> gridExchangeMethodRows() { return kGridExchangeRows; }

}  // namespace varno::ui
