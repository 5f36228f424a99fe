/*
 * Turns script calls on an editor control into calls to the editor's control functions. A method
 * resolves the control to an id with edOf, reads its own arguments from index 2 up and, where a
 * document may be named, lets uidArg fall back on the active one. Lines and columns count from 1
 * on the script's side and from 0 on the editor's, so they are shifted on the way in and out.
 * texte and diagnostics also share a per-thread record of document versions, which ties a list of
 * problems to the text it was found in. The tables at the end pair each script name with its
 * function and help text.
 */
#include "studio/codeeditor/script_methods.h"

#include <map>
#include <utility>

#include "base/text.h"
#include "gui_package/ui.h"
#include "studio/codeeditor/control_api.h"
#include "studio/codeeditor/input.h"

namespace varno::editor_methods {

// Gives the id by which the control functions know the editor. A control of another type and an
// editor whose id is still 0, not yet added to a window, each raise a script error that quotes the
// method's name.
int64_t edOf(Interp& ctx, const ValueList& args, const std::string& name) {
  ui::Ctl& c = ui::self(ctx, args, name);
  if (!dynamic_cast<CodeEditor*>(c.control.get())) rtError("« " + name + " » : éditeur attendu");
  int64_t id = ui::idOf(c);
  if (id == 0) rtError("« " + name + " » : ajoutez d'abord l'éditeur à une fenêtre");
  return id;
}

// A nil argument at index i means the active document, looked up at the time of the call; anything
// else has to pass checkInt. The index differs between methods, as the uid comes after their other
// arguments.
int64_t uidArg(Interp& ctx, const ValueList& args, int64_t i, int64_t id, const std::string& name) {
  if (arg(args, i).kind != vkNil) return checkInt(ctx, args, i, name);
  return editorActiveUid(id);
}

// Builds one diagnostic from a script table whose fields are all optional. lines must be the text
// the problems refer to, since the column is converted against it.
Diagnostic diagOf(const LTable& t, const std::vector<std::string>& lines) {
  Diagnostic dg;
  // A missing, zero or negative line becomes the first one; ligne = 12 is stored as 11.
  int64_t line = std::max<int64_t>(optField(&t, "ligne", int64_t(1)), 1);
  dg.line = line - 1;
  int64_t col = optField(&t, "colonne", int64_t(1));
  dg.col = col >= 2 ? col - 1 : 0;
  // Columns are stored as byte offsets, which only the line's own text can give. A line past the
  // end of the text has nothing to convert against and keeps its plain column.
  if (dg.line < int64_t(lines.size())) dg.col = byteCol(lines[size_t(dg.line)], dg.col);
  // The kind is compared without regard to ASCII case, and an unknown word counts as an error.
  std::string kind = asciiLower(optField(&t, "genre", "erreur"));
  if (kind == "avertissement" || kind == "warning")
    dg.sev = sevWarning;
  else if (kind == "info" || kind == "information")
    dg.sev = sevInfo;
  else
    dg.sev = sevError;
  int64_t len = optField(&t, "longueur", int64_t(1));
  dg.len = len >= 2 ? len : 1;
  dg.msg = optField(&t, "message", "");
  return dg;
}

// Options count by truthiness (only nil and faux are false); anything but
// a table means every option faux.
kbgui::FindRequest findReqOf(const std::string& find, const std::string& replace, const Value& options) {
  // asTable gives null for a value that is not a table, and the lookups below then read every
  // option as false.
  const LTable* opts = asTable(options);
  auto option = [&](std::string_view name) { return truthy(field(opts, name)); };
  kbgui::FindRequest r;
  // The request's action stays faNone: whether it finds, replaces once or replaces all is settled
  // by the control function it is passed to.
  r.action = kbgui::faNone;
  r.findText = find;
  r.replaceText = replace;
  r.matchCase = option("casse");
  r.wholeWord = option("motentier");
  r.backwards = option("arriere");
  return r;
}

namespace {

// Script lists start at 1, so xs[0] goes to key 1; an empty vector gives an empty table, not nil.
Value intList(const std::vector<int64_t>& xs) {
  Ref<LTable> t = newLTable(int64_t(xs.size()));
  for (size_t i = 0; i < xs.size(); ++i) rawSet(*t, intV(int64_t(i) + 1), intV(xs[i]));
  return tableV(t);
}

ValueList nouveau(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "nouveau");
  std::string title = optStr(ctx, args, 2, "nouveau", "sans titre");
  return {intV(editorNew(id, title))};
}

// The version of each document whose text this thread last read. A
// program checks a text it read and hands the problems back with
// `diagnostics`; the user may have typed in between, and problems found in
// the old text must not be laid on the new one (the new text's own check,
// run for its change event, may already have set the right ones). Handlers
// run one per thread, so the read and the hand-back of one check share it.
thread_local std::map<std::pair<int64_t, int64_t>, int64_t> textReadVersions;

// The version comes back from the same call as the text, so the two belong together. Fetching it
// separately would let an edit slip in between.
ValueList texte(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "texte");
  int64_t uid = uidArg(ctx, args, 2, id, "texte");
  int64_t version = 0;
  std::string text = editorText(id, uid, version);
  // Stored under the resolved uid, so a read of the active document by default and a later
  // diagnostics call that names its uid meet on the same key. A new read overwrites the version of
  // the one before.
  textReadVersions[{id, uid}] = version;
  return {strV(std::move(text))};
}

// The script says whether the new text counts as saved, while editorSetText takes the opposite
// flag; leaving the argument out therefore passes true.
ValueList fixertexte(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "fixertexte");
  std::string text = checkStr(ctx, args, 2, "fixertexte");
  int64_t uid = uidArg(ctx, args, 3, id, "fixertexte");
  bool saved = optBool(args, 4, false);
  return {boolV(editorSetText(id, uid, text, !saved))};
}

ValueList fermer(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "fermer");
  editorClose(id, uidArg(ctx, args, 2, id, "fermer"));
  return {};
}

ValueList actif(Interp& ctx, const ValueList& args) { return {intV(editorActiveUid(edOf(ctx, args, "actif")))}; }

// Unlike the methods that go through uidArg, this one requires its uid: falling back on the active
// document would make the call pointless.
ValueList activer(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "activer");
  editorActivate(id, checkInt(ctx, args, 2, "activer"));
  return {};
}

// Returns a snapshot as a list of records in the order editorDocs gives, numbered from 1. Changing
// the returned table has no effect on the editor.
ValueList documents(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "documents");
  std::vector<EditorDocSummary> docs = editorDocs(id);
  Ref<LTable> t = newLTable(int64_t(docs.size()));
  for (size_t i = 0; i < docs.size(); ++i) {
    const EditorDocSummary& d = docs[i];
    rawSet(*t, intV(int64_t(i) + 1),
           record({{"uid", intV(d.uid)},
                   {"chemin", strV(d.path)},
                   {"titre", strV(d.title)},
                   {"modifie", boolV(d.modified)}}));
  }
  return {tableV(t)};
}

ValueList chemin(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "chemin");
  return {strV(editorInfo(id, uidArg(ctx, args, 2, id, "chemin")).path)};
}

ValueList modifie(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "modifie");
  return {boolV(editorInfo(id, uidArg(ctx, args, 2, id, "modifie")).modified)};
}

ValueList aller(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "aller");
  int64_t uid = uidArg(ctx, args, 4, id, "aller");
  int64_t line = checkInt(ctx, args, 2, "aller");
  int64_t col = optInt(ctx, args, 3, "aller", 1);
  editorGoto(id, uid, std::max<int64_t>(line, 1) - 1, std::max<int64_t>(col, 1) - 1);
  return {};
}

ValueList curseur(Interp& ctx, const ValueList& args) {
  auto [line, col] = editorCursor(edOf(ctx, args, "curseur"));
  // The reverse shift of aller. The saturating addition keeps the largest integer as it is instead
  // of overflowing.
  return {record({{"ligne", intV(saturatingAdd(line, 1))}, {"colonne", intV(saturatingAdd(col, 1))}})};
}

ValueList inserer(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "inserer");
  editorInsert(id, checkStr(ctx, args, 2, "inserer"));
  return {};
}

ValueList selection(Interp& ctx, const ValueList& args) {
  return {strV(editorSelection(edOf(ctx, args, "selection")))};
}

ValueList motcourant(Interp& ctx, const ValueList& args) {
  return {strV(editorWordAtCursor(edOf(ctx, args, "motcourant")))};
}

// Maps the French command names to the editor's own, ignoring ASCII case: "Annuler" gives "undo".
// A name not in the table is passed on in lower case, so "undo" itself works too, and judging an
// unknown name is left to editorCommand.
std::string commandName(const std::string& nom) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"annuler", "undo"},        {"retablir", "redo"},     {"couper", "cut"},
      {"copier", "copy"},         {"coller", "paste"},      {"toutselectionner", "selectall"},
      {"dupliquer", "dup"},       {"commenter", "comment"}, {"indenter", "indent"},
      {"desindenter", "outdent"},
  };
  std::string n = asciiLower(nom);
  for (const auto& [fr, en] : kNames)
    if (n == fr) return en;
  return n;
}

ValueList commande(Interp& ctx, const ValueList& args) {
  std::string name = commandName(checkStr(ctx, args, 2, "commande"));
  editorCommand(edOf(ctx, args, "commande"), name);
  return {};
}

// Replaces a document's problems with those in the list, provided they still describe its current
// text. The version is compared twice: here with the one last read by texte, then in
// editorSetDiagnostics with the snapshot's, which covers an edit made while the list is being
// converted.
ValueList diagnostics(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "diagnostics");
  int64_t uid = uidArg(ctx, args, 3, id, "diagnostics");
  // The text and its version from one snapshot: columns turned into bytes
  // on this text are only stored if the document is still this text.
  EditorSnapshot snap = editorSnapshot(id, uid);
  // If texte read version 7 and the user has typed since, making it 8, the list is dropped and the
  // problems already shown stay. With no recorded read there is nothing to compare, and the list
  // goes on.
  if (auto read = textReadVersions.find({id, uid}); read != textReadVersions.end()) {
    // Copied before the erase, which invalidates the iterator. The record serves a single
    // hand-back, so an old read cannot block a later list that was made without calling texte.
    const int64_t readVersion = read->second;
    textReadVersions.erase(read);
    if (readVersion != snap.version) return {};  // found in a text since replaced
  }
  std::vector<Diagnostic> list;
  // An argument that is not a table leaves the list empty, and that empty list is still handed
  // over below.
  if (const LTable* t = asTable(arg(args, 2))) {
    int64_t n = rawLen(*t);
    for (int64_t i = 1; i <= n; ++i) {
      Value v = rawGet(*t, intV(i));
      // Entries that are not tables are skipped without an error, so one bad element does not lose
      // the others.
      if (v.kind == vkTable) list.push_back(diagOf(*v.t, snap.lines));
    }
  }
  editorSetDiagnostics(id, uid, snap.version, list);
  return {};
}

// Breakpoint lines are held from 0 and returned from 1, so they can be passed straight to aller.
ValueList pointsarret(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "pointsarret");
  std::vector<int64_t> lines = editorBreakpoints(id, uidArg(ctx, args, 2, id, "pointsarret"));
  for (int64_t& l : lines) l = saturatingAdd(l, 1);
  return {intList(lines)};
}

// The options sit at index 3 here but at index 4 in the two replacing methods, where the
// replacement text comes first.
ValueList chercher(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "chercher");
  std::string find = checkStr(ctx, args, 2, "chercher");
  return {boolV(editorFind(id, findReqOf(find, "", arg(args, 3))))};
}

ValueList remplacer(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "remplacer");
  std::string find = checkStr(ctx, args, 2, "remplacer");
  std::string repl = checkStr(ctx, args, 3, "remplacer");
  return {boolV(editorReplace(id, findReqOf(find, repl, arg(args, 4))))};
}

ValueList remplacertout(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "remplacertout");
  std::string find = checkStr(ctx, args, 2, "remplacertout");
  std::string repl = checkStr(ctx, args, 3, "remplacertout");
  return {intV(editorReplaceAll(id, findReqOf(find, repl, arg(args, 4))))};
}

ValueList lignexecution(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "lignexecution");
  int64_t line = optInt(ctx, args, 2, "lignexecution", 0);
  // Without a line, or with one below 1, the mark is cleared by passing -1 for both document and
  // line. This returns before the uid is read, so a uid given along with it is ignored.
  if (line <= 0) {
    editorSetExecLine(id, -1, -1);
    return {};
  }
  editorSetExecLine(id, uidArg(ctx, args, 3, id, "lignexecution"), line - 1);
  return {};
}

ValueList basculerpointarret(Interp& ctx, const ValueList& args) {
  editorToggleBreakpoint(edOf(ctx, args, "basculerpointarret"));
  return {};
}

ValueList effacerpointsarret(Interp& ctx, const ValueList& args) {
  editorClearBreakpoints(edOf(ctx, args, "effacerpointsarret"));
  return {};
}

ValueList pressepapiers(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "pressepapiers");
  editorCopyToClipboard(id, checkStr(ctx, args, 2, "pressepapiers"));
  return {};
}

ValueList taillepolice(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "taillepolice");
  editorSetFontSize(id, checkNum(ctx, args, 2, "taillepolice"));
  return {};
}

ValueList minicarte(Interp& ctx, const ValueList& args) {
  int64_t id = edOf(ctx, args, "minicarte");
  // Called without an argument, this shows the minimap, as the default is true.
  editorSetOptions(id, optBool(args, 2, true));
  return {};
}

// Each row gives the script name, the signature, the help text and the function. A method can be
// called from scripts only through its row here, and the compiler will not link the signature text
// to the indices the function reads, so the two have to be changed together.
constexpr NativeDef kMethods[] = {
    {"ouvrir", "editeur:ouvrir(chemin, [creer])",
     "Ouvre (ou active) un fichier dans un onglet ; renvoie l'uid du document. creer = vrai : fichier absent accepté.",
     ouvrir},
    {"nouveau", "editeur:nouveau([titre])", "Nouveau document vide ; renvoie son uid.", nouveau},
    {"texte", "editeur:texte([uid])", "Texte d'un document (actif par défaut).", texte},
    {"enregistrer", "editeur:enregistrer([chemin], [uid])",
     "Écrit le document sur disque et le marque enregistré ; renvoie le chemin.", enregistrer},
    {"fermer", "editeur:fermer([uid])", "Ferme un document.", fermer},
    {"actif", "editeur:actif()", "uid du document actif.", actif},
    {"activer", "editeur:activer(uid)", "Active un document.", activer},
    {"documents", "editeur:documents()", "Documents ouverts : liste de {uid, chemin, titre, modifie}.", documents},
    {"chemin", "editeur:chemin([uid])", "Chemin d'un document.", chemin},
    {"modifie", "editeur:modifie([uid])", "Vrai si le document a des modifications non enregistrées.", modifie},
    {"chercherdocument", "editeur:chercherdocument(chemin)",
     "uid du document ouvert sur ce chemin (ou ce titre) ; nul sinon.", chercherdocument},
    {"aller", "editeur:aller(ligne, [colonne], [uid])", "Place le curseur (lignes et colonnes à partir de 1).", aller},
    {"curseur", "editeur:curseur()", "Position du curseur : {ligne, colonne}.", curseur},
    {"inserer", "editeur:inserer(texte)", "Insère du texte au curseur.", inserer},
    {"selection", "editeur:selection()", "Texte sélectionné.", selection},
    {"motcourant", "editeur:motcourant()", "Mot sous le curseur.", motcourant},
    {"commande", "editeur:commande(nom)",
     "annuler, retablir, couper, copier, coller, toutselectionner, dupliquer, commenter, indenter, desindenter.",
     commande},
    {"diagnostics", "editeur:diagnostics(liste, [uid])",
     "Souligne des problèmes : liste de {ligne, colonne, longueur, genre, message} (celle de varno.verifier).",
     diagnostics},
    {"pointsarret", "editeur:pointsarret([uid])", "Lignes des points d'arrêt (F9).", pointsarret},
    {"chercher", "editeur:chercher(texte, [{casse=, motentier=, arriere=}])",
     "Sélectionne l'occurrence suivante ; vrai si trouvée.", chercher},
    {"remplacer", "editeur:remplacer(texte, remplacement, [options])",
     "Remplace la sélection si elle correspond, puis cherche la suivante.", remplacer},
    {"remplacertout", "editeur:remplacertout(texte, remplacement, [options])",
     "Remplace toutes les occurrences ; renvoie leur nombre.", remplacertout},
    {"lignexecution", "editeur:lignexecution([ligne], [uid])",
     "Surligne la ligne d'exécution du débogueur (sans ligne : l'efface).", lignexecution},
    {"basculerpointarret", "editeur:basculerpointarret()", "Pose ou retire un point d'arrêt sur la ligne du curseur.",
     basculerpointarret},
    {"effacerpointsarret", "editeur:effacerpointsarret()", "Retire tous les points d'arrêt.", effacerpointsarret},
    {"pressepapiers", "editeur:pressepapiers(texte)", "Copie un texte dans le presse-papiers.", pressepapiers},
    {"taillepolice", "editeur:taillepolice(taille)", "Taille de la police.", taillepolice},
    {"minicarte", "editeur:minicarte([b])", "Affiche ou masque la minicarte.", minicarte},
    // Documented apart (lateDocRows), registered here.
    {"fixertexte", "", "", fixertexte},
};

// Help text only: the rows name no function, since fixertexte is registered through kMethods. The
// name has to be spelled the same in both tables.
constexpr NativeDef kLateDocs[] = {
    {"fixertexte", "editeur:fixertexte(texte, [uid], [enregistre])",
     "Remplace le texte d'un document (annulable) ; enregistre = vrai le marque enregistré."},
};

}  // namespace

// Both spans refer to constant arrays with static storage, so callers may keep them for the whole
// run without copying the rows.
std::span<const NativeDef> methodRows() { return kMethods; }
std::span<const NativeDef> lateDocRows() { return kLateDocs; }

}  // namespace varno::editor_methods
