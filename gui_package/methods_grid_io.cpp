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
#include "gui_package/method_rows.h"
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

ValueList fixermodecolonne(Interp& ctx, const ValueList& args) {
  Ctl& c = self(ctx, args);
  uint8_t mode = editModeOf(checkStr(ctx, args, 3));
  GridColRef col = gridColOf(arg(args, 2));
  const kbgui::Target id = targetOf(c);
  col.apply([&](const auto& k) { api::gridSetColumnEdit(id, k, mode); });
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

void setLineEdit(const kbgui::Target& t, std::int64_t row, const std::string& mode) {
  api::gridSetLineEdit(t, row, editModeOf(mode));
}
void setFillMode(const kbgui::Target& t, const std::string& mode) { api::gridSetFillMode(t, fillModeOf(mode)); }
// Always "," and a header line, as a spreadsheet's export pastes.
std::int64_t fromCsv(const kbgui::Target& t, const std::string& text, bool append) {
  return api::gridFromCsv(t, text, ',', true, append);
}
std::int64_t loadJson(const kbgui::Target& t, const std::string& path) { return api::gridLoadJson(t, path, false); }
bool saveJson(const kbgui::Target& t, const std::string& path) { return api::gridSaveJson(t, path, true); }

// Documented by the package's table: fixerpied, ajouterformat,
// fixermodifiable, verscsv, chargercsv, versjson, chargerjson.
constexpr MethodRow kGridExchangeRows[] = {
    row("fixerpied", "grille:fixerpied(colonne, genre)", "Pied de colonne : somme, moyenne, min, max, nombre.",
        fixerpied, "colonne, [genre]", "nom ou numéro, texte", "",
        "Pied de colonne : somme (par défaut), moyenne, min, max ou nombre."),
    row("valeurpied", "", "", valeurpied, "colonne, [genre]", "nom ou numéro, texte", "texte",
        "Valeur du pied d'une colonne, en texte ; sans genre, celui que fixerpied a donné."),
    row("ajouterformat", "grille:ajouterformat(colonne, operateur, valeur, {fond=, texte=, ligneentiere=})",
        "Mise en forme conditionnelle.", ajouterformat, "colonne, operateur, valeur, {fond=, texte=, ligneentiere=}",
        "nom ou numéro, texte, texte, table d'options", "",
        "Colore les cellules (ou les lignes entières) dont la valeur se compare ainsi à la valeur."),
    row("effacerformats", "", "", "", bound<api::gridClearFormats>, "Retire les mises en forme conditionnelles."),
    row("fixerrupture", "", "", fixerrupture, "[colonne]", "nom ou numéro", "",
        "Groupe les lignes par colonne ; sans colonne, retire la rupture."),
    row("fixermodifiable", "grille:fixermodifiable([b])", "Mode saisie.", "[b]",
        bound<api::gridSetEditable, OptBool<true>>, "Permet (par défaut) ou interdit la saisie dans la grille."),
    row("fixermodecolonne", "", "", fixermodecolonne, "colonne, mode", "nom ou numéro, texte", "",
        "Droit de saisie d'une colonne : lecture, modifiable, sinon celui de la grille."),
    row("fixermodeligne", "", "", "ligne, mode", bound<setLineEdit, Int, Text>,
        "Droit de saisie d'une ligne (comme fixermodecolonne)."),
    row("fixerremplissage", "", "", "mode", bound<setFillMode, Text>,
        "Remplissage : programme, manuel ou automatique."),
    row("fixerlibellebouton", "", "", fixerlibellebouton, "colonne, libelle", "nom ou numéro, texte", "",
        "Libellé des boutons d'une colonne bouton."),
    row("modifiercellule", "", "", modifiercellule, "ligne, colonne", "entier, nom ou numéro", "",
        "Ouvre la saisie d'une cellule."),
    row("verscsv", "grille:verscsv([sep])", "Export CSV.", verscsv, "[sep], [entete]", "texte, booléen", "texte",
        "La grille en texte CSV (séparateur \",\" par défaut, ligne d'en-tête sauf entete faux)."),
    row("decsv", "", "", "texte, [ajouter]", bound<fromCsv, Text, OptBool<false>>,
        "Lignes lues d'un texte CSV (\",\", ligne d'en-tête), à la place des lignes ou après elles ; renvoie leur "
        "nombre."),
    row("chargercsv", "grille:chargercsv(chemin, [sep])", "Import CSV.", chargercsv, "chemin, [sep]",
        "chemin de fichier, texte", "entier", "Remplace les lignes par celles d'un fichier CSV ; renvoie leur nombre."),
    row("enregistrercsv", "", "", enregistrercsv, "chemin, [sep]", "chemin de fichier, texte", "booléen",
        "Écrit la grille en CSV ; faux en cas d'échec."),
    row("versjson", "grille:versjson()", "Export JSON.", "[indente]", bound<api::gridToJson, OptBool<true>>,
        "La grille en texte JSON, une table par ligne (indenté sauf indente faux)."),
    row("chargerjson", "grille:chargerjson(chemin)", "Import JSON.", "chemin", bound<loadJson, Path>,
        "Remplace les lignes par celles d'un fichier JSON ; renvoie leur nombre."),
    row("enregistrerjson", "", "", "chemin", bound<saveJson, Path>, "Écrit la grille en JSON ; faux en cas d'échec."),
};

}  // namespace

std::span<const MethodRow> gridExchangeMethodRows() { return kGridExchangeRows; }

}  // namespace varno::ui
