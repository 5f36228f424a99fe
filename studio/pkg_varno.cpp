/*
 * Gives programs the native functions of package varno and the methods of the execution objects it
 * hands out. Source text goes through line splitting, the lexer and the symbol collector, then
 * either to the checker or straight into an outline; results come back as lists of records whose
 * lines and columns count from 1. The execution methods take their ExecRun from the first argument
 * and use its flags and input queue under run.lock, because the program runs at the same time as
 * its caller. initVarno registers the package, and openVarno must have run before any of the
 * functions can be called.
 */
#include "studio/pkg_varno.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/paths.h"
#include "base/unicase.h"
#include "lang/native_class.h"
#include "lang/without_lock.h"
#include "studio/langdocs.h"
#include "studio/projectindex.h"
#include "studio/varnolang.h"
#include "studio/varnolint.h"
#include "studio/varno_exec.h"

namespace varno {

namespace {

// The list's keys run from 1 without gaps, in the vector's order; an empty vector gives an empty
// table.
Value listV(std::vector<Value> values) {
  auto t = newLTable(int64_t(values.size()));
  int64_t k = 0;
  for (Value& v : values) rawSet(*t, intV(++k), v);
  return tableV(t);
}

// The word that goes under "genre": the display label in lower case.
std::string sevName(Severity sev) { return asciiLower(severityLabel(sev)); }

// Lines as programs count them: "\r\n" is one break, a lone "\r" stays in
// its line, and a text ending with "\n" has a last, empty line.
std::vector<std::string> splitSource(std::string_view src) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < src.size(); ++i) {
    // Only the "\r" just before a "\n" is dropped: "a\r\r\nb" gives "a\r" and "b".
    if (src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') continue;
    if (src[i] == '\n') {
      lines.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is emptied before the next line is
      // gathered.
      cur.clear();
    } else {
      cur += src[i];
    }
  }
  // Runs even when nothing is left, so an empty text still has one line and the later steps never
  // get an empty vector.
  lines.push_back(std::move(cur));
  return lines;
}

struct LintOpts {
  bool checkGlobals = true;
  bool checkCalls = true;
};

// Both checks are on by default. The defaults are passed explicitly here, so changing those of
// LintOpts alone has no effect on this path.
LintOpts lintOpts(const LTable* opts) {
  return {optField(opts, "globales", true), optField(opts, "appelsinconnus", true)};
}

// Checks one text and returns one record per diagnostic, in the checker's order. The text itself
// comes from the caller and is not read from disk, so unsaved changes are checked; only the other
// names of the project come from files.
std::vector<Value> verify(std::string_view source, const std::string& nom, const std::string& projet, LintOpts flags) {
  std::vector<std::string> lines = splitSource(source);
  LexResult lexed = lexAll(lines);
  SymbolTable symbols = collectSymbols(lines, lexed.tokens);
  // Without a project, the text's own names are all that is known, and they can be moved since
  // nothing reads them afterwards. With one, the whole folder is indexed again at each call, so
  // the cost grows with the project but no stale index is used.
  NameSet known = projet.empty() ? std::move(symbols.names) : knownNamesFor(indexProject(projet), symbols.names);
  std::vector<Diagnostic> diags = lint(lines, lexed.tokens, flags.checkGlobals, flags.checkCalls, known, nom);

  std::vector<Value> out;
  out.reserve(diags.size());
  for (const Diagnostic& d : diags) {
    // Stays 1 when the diagnostic's line lies outside the text.
    int64_t colonne = 1;
    if (d.line >= 0 && size_t(d.line) < lines.size()) {
      const std::string& l = lines[size_t(d.line)];
      // d.col is a byte offset while programs get a column in characters, so the characters before
      // it are counted. In "é = x" the x is at byte 5, as é takes two; the prefix holds 4
      // characters and the column is 5. A negative offset counts as 0 and one past the end as the
      // line's length, which keeps substr within the line.
      colonne +=
          int64_t(utf8Length(std::string_view(l).substr(0, std::min(size_t(std::max<int64_t>(d.col, 0)), l.size()))));
    }
    out.push_back(record({{"ligne", intV(d.line + 1)},
                          {"colonne", intV(colonne)},
                          {"longueur", intV(d.len)},
                          {"genre", strV(sevName(d.sev))},
                          {"message", strV(d.msg)}}));
  }
  return out;
}

// Takes the same first steps as verify, so both see the same lines and symbols, but runs no check.
// The collector counts lines and columns from 0, hence the + 1 on each.
std::vector<Value> structureOf(std::string_view source) {
  std::vector<std::string> lines = splitSource(source);
  LexResult lexed = lexAll(lines);
  SymbolTable symbols = collectSymbols(lines, lexed.tokens);
  std::vector<Value> out;
  out.reserve(symbols.entries.size());
  for (const SymbolEntry& e : symbols.entries)
    out.push_back(record({{"nom", strV(e.label)},
                          {"genre", strV(symbolKindText(e.kind))},
                          {"ligne", intV(e.line + 1)},
                          {"colonne", intV(e.col + 1)}}));
  return out;
}

ValueList verifier(Interp& ctx, const ValueList& args) {
  std::string source = checkStr(ctx, args, 1, "verifier");
  const LTable* opts = asTable(arg(args, 2));
  return {listV(verify(source, optField(opts, "nom", "fichier"), optField(opts, "projet", ""), lintOpts(opts)))};
}

ValueList structure(Interp& ctx, const ValueList& args) {
  return {listV(structureOf(checkStr(ctx, args, 1, "structure")))};
}

bool asciiEqualNoCase(std::string_view a, std::string_view b) { return asciiLower(a) == asciiLower(b); }

// Reads the index that openVarno builds through initLangDocs. An empty package name lists every
// entry; a name that matches none gives an empty list, not an error.
ValueList documentation(Interp& ctx, const ValueList& args) {
  std::string paquet = optStr(ctx, args, 1, "documentation", "");
  std::vector<Value> out;
  for (const DocEntry& e : apiEntries()) {
    if (!paquet.empty() && !asciiEqualNoCase(e.package, paquet)) continue;
    out.push_back(record({{"paquet", strV(e.package)},
                          {"signature", strV(e.signature)},
                          {"nom", strV(e.name)},
                          {"proprietaire", strV(e.owner)},
                          {"methode", boolV(e.isMethod)},
                          {"description", strV(e.description)}}));
  }
  return {listV(std::move(out))};
}

ValueList paquets(Interp&, const ValueList&) {
  std::vector<Value> out;
  for (const PackageDef& p : packages())
    out.push_back(record({{"nom", strV(p.name)}, {"description", strV(p.title)}, {"global", boolV(p.autoOpen)}}));
  return {listV(std::move(out))};
}

ValueList motscles(Interp&, const ValueList&) {
  return {toV(std::vector<std::string>(kKeywords.begin(), kKeywords.end()))};
}

// Only a bare file name: anything that could name a path ("/", ".", "..",
// a NUL byte that would cut it) finds nothing, so a script cannot reach a
// file elsewhere that the studio would then start.
bool isBareFileName(std::string_view nom) {
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string_view::npos &&
         nom.find('\0') == std::string_view::npos;
}

// stat follows links, so a link to a regular file counts. A folder, a device or a path that cannot
// be examined does not, and whether the file may be executed is not looked at.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where outil looks, in order: the executable's folder, then its parent.
// The executable's folder is "" when it sits in the root.
std::vector<std::string> toolFolders() {
  // No element is ever empty, which outil needs for path.back(). A folder "/opt/app/bin" gives
  // itself and "/opt/app"; the root gives "/" alone, having no parent.
  std::optional<std::string> dir = executableDir();
  if (!dir) return {};
  std::vector<std::string> out{dir->empty() ? std::string(1, '/') : *dir};
  if (!dir->empty()) {
    std::string parent = parentFolder(*dir);
    out.push_back(parent.empty() ? std::string(1, '/') : parent);
  }
  return out;
}

ValueList outil(Interp& ctx, const ValueList& args) {
  std::string nom = checkStr(ctx, args, 1, "outil");
  if (!isBareFileName(nom)) return {Value()};
  // The first folder holding the file wins, so a tool beside the executable hides one of the same
  // name in the parent. The path is a copy because it is extended in place.
  for (std::string path : toolFolders()) {
    if (path.back() != '/') path += '/';
    path += nom;
    if (isRegularFile(path)) return {strV(path)};
  }
  return {Value()};
}

// --- varno.executer and the execution object --------------------------------

ValueList executer(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "executer");
  return {startExec(ctx, path, asTable(arg(args, 2)))};
}

// With the x:method(...) call form the object itself is argument 1, so a method's own arguments
// start at 2. The method name is passed along for the error raised on a wrong object.
ExecRun& checkExec(Interp& ctx, const ValueList& args, std::string_view method) {
  return checkUser<ExecRun>(ctx, args, 1, method, "exécution");
}

// Runs f under run.lock and returns its result by value, so what the caller gets was copied before
// the lock was released. f must not take run.lock again: std::mutex is not recursive.
template <class F>
auto locked(ExecRun& run, F&& f) {
  std::lock_guard<std::mutex> g(run.lock);
  return f();
}

ValueList envoyer(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "envoyer");
  std::string text = optStr(ctx, args, 2, "envoyer", "");
  // The text is queued even when the program is not waiting for input yet. The notification comes
  // after the lock is released, so a woken thread does not at once block on it.
  locked(run, [&] { run.inputs.push_back(std::move(text)); });
  run.cond.notify_all();
  return {};
}

ValueList lire(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "lire");
  return {strV(takeOutput(run))};
}

// Looks at finished alone, so it can already be false while attendre still waits for the end to be
// delivered.
ValueList actif(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "actif");
  return {boolV(locked(run, [&] { return !run.finished; }))};
}

ValueList attentesaisie(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "attentesaisie");
  return {boolV(locked(run, [&] { return run.waitingInput; }))};
}

ValueList arreter(Interp& ctx, const ValueList& args) {
  stopExec(checkExec(ctx, args, "arreter"));
  return {};
}

// Polls outside the caller's lock, so that the run's handlers, which need
// that lock, are called meanwhile.
ValueList attendre(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "attendre");
  // The loop below needs endDelivered, which cannot come while a handler of the same run is itself
  // waiting here; raising an error avoids that deadlock.
  if (deliveringRun() == &run) rtError("x:attendre : impossible dans un gestionnaire de cette exécution");
  {
    WithoutLock unlocked(ctx);
    // Also ends when the calling program is asked to stop, otherwise a run that never finishes
    // would hold it. The flags are read again every 10 ms, each time under run.lock.
    while (!locked(run, [&] { return run.finished && run.endDelivered; }) && !stopRequested(ctx))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a stop request the run may still be going: finished is tested first, so final is read
  // only once there is a result, and the answer is then false.
  return {boolV(locked(run, [&] { return run.finished && run.final.ok; }))};
}

ValueList chemin(Interp& ctx, const ValueList& args) { return {strV(checkExec(ctx, args, "chemin").path)}; }

// This method and the next three differ only in the mode given to resume: run on, step into calls,
// step over them, or run until the current procedure is left.
ValueList continuer(Interp& ctx, const ValueList& args) {
  resume(checkExec(ctx, args, "continuer"), dmRun);
  return {};
}

ValueList pas(Interp& ctx, const ValueList& args) {
  resume(checkExec(ctx, args, "pas"), dmStepInto);
  return {};
}

ValueList passer(Interp& ctx, const ValueList& args) {
  resume(checkExec(ctx, args, "passer"), dmStepOver);
  return {};
}

ValueList sortir(Interp& ctx, const ValueList& args) {
  resume(checkExec(ctx, args, "sortir"), dmStepOut);
  return {};
}

ValueList pause(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "pause");
  // The copied shared_ptr keeps the debugger alive after run.lock is released, and the two mutexes
  // are never held together here.
  std::shared_ptr<Debugger> dbg = locked(run, [&] { return run.debugger; });
  if (!dbg) rtError("x:pause : programme lancé sans « deboguer = vrai »");
  {
    // The debugger is switched on before the pause is requested, and its mutex is released by the
    // end of the block, before requestPause is called.
    std::lock_guard<std::mutex> g(dbg->mutex);
    dbg->enabled = true;
  }
  requestPause(*dbg);
  return {};
}

ValueList enpause(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "enpause");
  return {boolV(locked(run, [&] { return run.paused; }))};
}

ValueList pointsarret(Interp& ctx, const ValueList& args) {
  ExecRun& run = checkExec(ctx, args, "pointsarret");
  std::string file = normSource(checkStr(ctx, args, 2, "pointsarret"));
  std::vector<int64_t> lines = lineList(arg(args, 3));
  // A run started without a debugger ignores the call, whereas pause raises an error.
  if (std::shared_ptr<Debugger> dbg = locked(run, [&] { return run.debugger; })) setBreakpoints(*dbg, file, lines);
  return {};
}

}  // namespace

// Each row holds the name, the signature, the help text and the function. The table is used twice,
// to fill the package and to document it, so a function added here appears in both.
constexpr NativeDef kVarnoFns[] = {
    {"verifier", "varno.verifier(source, [{nom=, projet=, globales=, appelsinconnus=}])",
     "Analyse un texte Varno+ comme l'atelier (syntaxe, variables non déclarées, appels inconnus) ; renvoie la "
     "liste des problèmes {ligne, colonne, longueur, genre, message}. genre : erreur, avertissement, info ; "
     "projet : dossier dont les procédures sont connues.",
     verifier},
    {"structure", "varno.structure(source)",
     "Procédures, fonctions et variables globales définies dans un texte : liste de {nom, genre, ligne, colonne}.",
     structure},
    {"documentation", "varno.documentation([paquet])",
     "Documentation des fonctions intégrées et des paquets : liste de {paquet, signature, nom, proprietaire, "
     "methode, description}.",
     documentation},
    {"paquets", "varno.paquets()", "Paquets disponibles : liste de {nom, description, global}.", paquets},
    {"motscles", "varno.motscles()", "Mots-clés du langage.", motscles},
    {"executer",
     "varno.executer(chemin, [{arguments=, sursortie=, surdemande=, surfin=, deboguer=, pasapas=, pointsarret=, "
     "surpause=}])",
     "Exécute un programme .prg dans un interpréteur séparé, sans bloquer l'appelant ; renvoie l'exécution. "
     "sursortie : reçoit le texte écrit ; surdemande : reçoit l'invite d'une saisie ; surfin : reçoit {ok, "
     "message, source, ligne}. deboguer : active le débogueur ; pasapas : pause sur la première instruction ; "
     "pointsarret : {{source=, lignes={…}}} ; surpause : reçoit {source, ligne, pile, globales}.",
     executer},
    {"outil", "varno.outil(nom)", "Chemin d'un outil livré à côté du runtime (kbvarnogen…) ; nul s'il est absent.",
     outil},
};

// These go into the metatable and not into the package table: programs reach them only through an
// execution object.
constexpr NativeDef kExecMethods[] = {
    {"envoyer", "x:envoyer(texte)", "Fournit une ligne à la saisie en attente du programme exécuté.", envoyer},
    {"lire", "x:lire()", "Sortie accumulée depuis la dernière lecture (sans sursortie).", lire},
    {"actif", "x:actif()", "Vrai tant que le programme s'exécute.", actif},
    {"attentesaisie", "x:attentesaisie()", "Vrai si le programme attend une saisie.", attentesaisie},
    {"arreter", "x:arreter()", "Demande l'arrêt du programme (et ferme ses fenêtres).", arreter},
    {"attendre", "x:attendre()", "Attend la fin du programme ; renvoie vrai s'il s'est terminé sans erreur.", attendre},
    {"chemin", "x:chemin()", "Chemin du programme exécuté.", chemin},
    {"continuer", "x:continuer()", "Reprend l'exécution jusqu'au prochain point d'arrêt.", continuer},
    {"pas", "x:pas()", "Pas à pas : exécute l'instruction et entre dans les procédures appelées.", pas},
    {"passer", "x:passer()", "Pas principal : exécute l'instruction sans entrer dans les procédures.", passer},
    {"sortir", "x:sortir()", "Termine la procédure en cours puis s'arrête.", sortir},
    {"pause", "x:pause()", "Interrompt le programme à la prochaine instruction.", pause},
    {"enpause", "x:enpause()", "Vrai si le programme est en pause.", enpause},
    {"pointsarret", "x:pointsarret(source, lignes)", "Remplace les points d'arrêt d'un fichier pendant l'exécution.",
     pointsarret},
};

Value openVarno(Interp& ctx) {
  initLangDocs();
  // Kept in the interpreter's registry, where wrap finds it from any
  // thread (the studio's handlers run on the toolkit's threads).
  auto methods = newLib();
  fns(*methods, kExecMethods);
  userMeta(ctx, "execution", methods);
  auto lib = newLib();
  fns(*lib, kVarnoFns);
  return tableV(lib);
}

void initVarno() {
  static std::once_flag once;
  // However many calls are made, from whatever threads, the package is registered once.
  std::call_once(once, [] {
    registerPackage(
        {"varno", "Le langage depuis Varno+ : analyse, documentation et exécution de programmes", false, openVarno, [] {
           return docs("varno", {kVarnoFns, kExecMethods});
         }});
  });
}

}  // namespace varno
