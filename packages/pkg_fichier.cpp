/*
 * Turns calls from interpreted programs into work on the file system. A typical function here
 * checks its arguments, hands the work to the shared path and file helpers, and wraps the result
 * in a value list; what cannot be done is raised through fail, while plain tests answer with a
 * boolean. No state is kept between calls, but the current folder and the environment variables
 * belong to the whole process, so the code touches them only under environmentMutex. One table at
 * the end ties the functions to their program names and serves both the opener and the
 * documentation.
 */
#include "packages/pkg_fichier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "base/environment_lock.h"
#include "base/process_changes.h"
#include "base/paths.h"
#include "lang/interp.h"
#include "packages/file_ops.h"
#include "packages/file_text.h"

namespace varno {

namespace {

// The list value of a vector of texts, keys 1..n.
Value textList(const std::vector<std::string>& items) {
  // The table is created with the list's size, so filling it need not start from an empty
  // capacity; an empty list gives an empty table.
  auto t = newLTable(int64_t(items.size()));
  int64_t k = 0;
  // The counter is raised before use, so the first text gets key 1.
  for (const std::string& s : items) rawSet(*t, intV(++k), strV(s));
  return tableV(t);
}

// The lines of a content: each ends at LF, a CR just before it dropped; the
// last line counts without LF; a final LF adds no empty line.
std::vector<std::string> splitLines(std::string_view text) {
  // With "a\r\nb", the first LF is at 2 and the CR at 1 moves the stop back to 1, giving "a"; the
  // scan resumes at 3, finds no further LF and adds "b". An empty content gives an empty list.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The rest of the text is taken as it stands here: a CR at the very end with no LF after it
    // stays in the line.
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    // The test end > start must come first: on an empty line at the start of the text, end - 1
    // would wrap below zero, and on a later one it would look at the previous line's LF.
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text.substr(start, stop - start));
    // After a final LF, start equals the text's size, which ends the loop.
    start = end + 1;
  }
  return lines;
}

// The process's current folder, read under the environment lock that
// guards it.
std::string currentFolder() {
  // This mutex is not recursive, so a caller must not already hold it when calling this function
  // or envValue.
  std::lock_guard<std::mutex> hold(environmentMutex());
  // A null buffer makes getcwd allocate one of the needed length, hence no limit on the path here
  // and the free below.
  char* cwd = ::getcwd(nullptr, 0);
  // The code below relies on fail not returning, since it reads cwd next.
  if (!cwd) fail("courant : dossier courant illisible");
  std::string s = cwd;
  std::free(cwd);
  return s;
}

// Returns a copy made under the lock, because the pointer getenv gives can become invalid once
// another thread changes the environment. The flag tells an unset variable from one set to empty
// text; both return "".
std::string envValue(const char* name, bool& set) {
  std::lock_guard<std::mutex> hold(environmentMutex());
  const char* v = std::getenv(name);
  set = v != nullptr;
  return v ? v : "";
}

// ---------------------------------------------------------------------------
// Whole files

ValueList fLire(Interp& ctx, const ValueList& args) { return {strV(readText(checkPath(ctx, args, 1, "lire")))}; }

// Reads exactly as fLire does, since strings hold raw bytes; only the function name passed to the
// argument check differs.
ValueList fLireoctets(Interp& ctx, const ValueList& args) {
  return {strV(readText(checkPath(ctx, args, 1, "lireoctets")))};
}

// Common body of ecrire, ecrireoctets and ajouter. The path is checked before the data, and both
// before writeText runs, so a refused argument leaves the file untouched.
ValueList writeWith(Interp& ctx, const ValueList& args, const char* fname, bool append) {
  std::string path = checkPath(ctx, args, 1, fname);
  // A text is written from the argument itself, which holds it for the
  // call: saving a large text costs no second copy of it.
  const Value& data = arg(args, 2);
  // Other kinds of value go through checkStr, which yields a text or refuses the argument.
  if (data.kind == vkStr)
    writeText(path, data.str(), append);
  else
    writeText(path, checkStr(ctx, args, 2, fname), append);
  return {boolV(true)};
}

ValueList fEcrire(Interp& ctx, const ValueList& args) { return writeWith(ctx, args, "ecrire", false); }
ValueList fEcrireoctets(Interp& ctx, const ValueList& args) { return writeWith(ctx, args, "ecrireoctets", false); }
ValueList fAjouter(Interp& ctx, const ValueList& args) { return writeWith(ctx, args, "ajouter", true); }

ValueList fLignes(Interp& ctx, const ValueList& args) {
  return {textList(splitLines(readText(checkPath(ctx, args, 1, "lignes"))))};
}

// The list is read before the path, and every item turned into text before
// the file is touched: an item whose conversion fails leaves it as it was.
ValueList fEcrirelignes(Interp& ctx, const ValueList& args) {
  // The reference keeps the table alive while its items are converted.
  Ref<LTable> list(&checkTable(ctx, args, 2, "ecrirelignes"));
  std::string text;
  // The length is taken once, so the loop's bound stays fixed even if a conversion alters the
  // list.
  int64_t n = rawLen(*list);
  for (int64_t k = 1; k <= n; ++k) {
    text += tostr(ctx, rawGetInt(*list, k));
    // Each item ends with LF alone: "a" and "b" give "a\nb\n", and lines read from a CR LF file
    // are written back without their CR.
    text += '\n';
  }
  // An empty list writes a single LF, which lignes reads back as one empty line.
  if (n == 0) text = "\n";
  std::string path = checkPath(ctx, args, 1, "ecrirelignes");
  writeText(path, text, false);
  return {boolV(true)};
}

// ---------------------------------------------------------------------------
// Tests and information

ValueList fExiste(Interp& ctx, const ValueList& args) {
  return {boolV(pathKind(checkPath(ctx, args, 1, "existe")) != PathKind::None)};
}

ValueList fEstfichier(Interp& ctx, const ValueList& args) {
  return {boolV(pathKind(checkPath(ctx, args, 1, "estfichier")) == PathKind::File)};
}

ValueList fEstdossier(Interp& ctx, const ValueList& args) {
  return {boolV(pathKind(checkPath(ctx, args, 1, "estdossier")) == PathKind::Folder)};
}

ValueList fTaille(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "taille");
  struct stat st;
  // The order matters: stat fills st only once the path is known to be a file, and its own failure
  // is still tested because the file can vanish between the two calls.
  if (pathKind(path) != PathKind::File || ::stat(path.c_str(), &st) != 0) fail(path + " : fichier introuvable");
  return {intV(int64_t(st.st_size))};
}

ValueList fInfos(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "infos");
  struct stat st;
  // Unlike taille, a path that does not exist is not an error here: the result is nil, so a
  // program can test it.
  if (pathKind(path) == PathKind::None || ::stat(path.c_str(), &st) != 0) return {Value()};
  // Sizes are in bytes and times in seconds since the Unix epoch. Whatever is not a directory is
  // reported as "fichier".
  return {record({{"taille", intV(int64_t(st.st_size))},
                  {"genre", strV(S_ISDIR(st.st_mode) ? "dossier" : "fichier")},
                  {"modifie", intV(int64_t(st.st_mtime))},
                  {"cree", intV(int64_t(st.st_ctime))}})};
}

ValueList fListe(Interp& ctx, const ValueList& args) {
  // Without a first argument the current folder is listed.
  std::string folder = optPath(ctx, args, 1, "liste", ".");
  bool recursive = optBool(args, 2, false);
  if (pathKind(folder) != PathKind::Folder) fail(folder + " : dossier introuvable");
  return {textList(listFolder(folder, recursive))};
}

// ---------------------------------------------------------------------------
// Folders and trees

ValueList fCreerdossier(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "creerdossier");
  std::string blocked;
  MakeResult r = makeFolders(path, blocked);
  // Only this result uses blocked, which lets the message name the obstacle instead of the whole
  // requested path.
  if (r == MakeResult::Blocked) fail(blocked + " : existe déjà et n'est pas un dossier");
  if (r != MakeResult::Ok) fail(path + " : création impossible");
  return {boolV(true)};
}

ValueList fSupprimer(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "supprimer");
  // Tested apart from the removal so that a missing path and a failed removal give different
  // messages.
  if (pathKind(path) == PathKind::None) fail(path + " : introuvable");
  if (!removePath(path)) fail(path + " : suppression impossible");
  return {boolV(true)};
}

constexpr const char* kIntoItself = " (la destination est la source ou se trouve à l'intérieur)";

ValueList fCopier(Interp& ctx, const ValueList& args) {
  std::string src = checkPath(ctx, args, 1, "copier");
  std::string dst = checkPath(ctx, args, 2, "copier");
  // Cleared so that a failure which sets no errno does not report the cause of some earlier call.
  errno = 0;
  CopyResult r = copyPath(src, dst);
  // This refusal is reported before errno is looked at, with its own explanation in place of a
  // system cause.
  if (r == CopyResult::IntoItself) fail(src + " : copie impossible" + kIntoItself);
  if (r != CopyResult::Ok) fail(src + " : copie impossible" + withCause(errno));
  return {boolV(true)};
}

ValueList fDeplacer(Interp& ctx, const ValueList& args) {
  std::string src = checkPath(ctx, args, 1, "deplacer");
  std::string dst = checkPath(ctx, args, 2, "deplacer");
  errno = 0;
  CopyResult r = movePath(src, dst);
  if (r == CopyResult::IntoItself) fail(src + " : déplacement impossible" + kIntoItself);
  if (r != CopyResult::Ok) fail(src + " : déplacement impossible" + withCause(errno));
  return {boolV(true)};
}

// ---------------------------------------------------------------------------
// Current folder and paths

ValueList fCourant(Interp&, const ValueList&) { return {strV(currentFolder())}; }

ValueList fChanger(Interp& ctx, const ValueList& args) {
  std::string folder = checkPath(ctx, args, 1, "changer");
  bool ok = false;
  // A path holding a NUL byte is refused, because c_str() would be cut there and chdir could enter
  // another folder than the one named.
  if (folder.find('\0') == std::string::npos) {
    std::lock_guard<std::mutex> hold(environmentMutex());
    // Called while the old folder is still current, and under the same lock as the change;
    // folderChanged follows only when chdir succeeds. The tracker may be absent, hence the null
    // tests.
    if (ctx.processChanges) ctx.processChanges->noteFolder();
    ok = ::chdir(folder.c_str()) == 0;
    if (ok && ctx.processChanges) ctx.processChanges->folderChanged();
  }
  if (!ok) fail(folder + " : dossier introuvable");
  return {boolV(true)};
}

ValueList fJoindre(Interp& ctx, const ValueList& args) {
  std::string out;
  for (size_t i = 1; i <= args.size(); ++i) {
    std::string part = checkPath(ctx, args, int64_t(i), "joindre");
    // While the result is still empty the next part replaces it, so leading empty parts add no
    // separator; with no arguments the result is "".
    out = out.empty() ? part : joinPaths(out, part);
  }
  return {strV(out)};
}

ValueList fNom(Interp& ctx, const ValueList& args) { return {strV(lastComponent(checkPath(ctx, args, 1, "nom")))}; }

ValueList fDossier(Interp& ctx, const ValueList& args) {
  return {strV(parentFolder(checkPath(ctx, args, 1, "dossier")))};
}

ValueList fExtension(Interp& ctx, const ValueList& args) {
  return {strV(extensionOf(checkPath(ctx, args, 1, "extension")))};
}

ValueList fAbsolu(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "absolu");
  // An absolute path is returned unchanged, and the current folder is not read, so this works even
  // where that folder is unreadable.
  if (!path.empty() && path[0] == '/') return {strV(path)};
  return {strV(joinPaths(currentFolder(), path))};
}

// The first of TMPDIR, TEMP, TMP and TEMPDIR that is set (even when empty),
// "/tmp" when that value is empty or none is set; one trailing "/".
ValueList fDossiertemp(Interp&, const ValueList&) {
  std::string dir;
  for (const char* name : {"TMPDIR", "TEMP", "TMP", "TEMPDIR"}) {
    bool set = false;
    dir = envValue(name, set);
    if (set) break;
  }
  // Applied before the slashes are stripped: "/var/tmp//" becomes "/var/tmp/", and "/" is stripped
  // to nothing, then gets its slash back.
  if (dir.empty()) dir = "/tmp";
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return {strV(dir + "/")};
}

ValueList fDossierperso(Interp&, const ValueList&) {
  bool set = false;
  // The flag is not consulted: an unset or empty HOME gives "/".
  return {strV(envValue("HOME", set) + "/")};
}

}  // namespace

// Each entry holds the program name, the signature, the help text and the function. A function
// added here is both registered by openFichier and documented by fichierPackage.
constexpr NativeDef kFichierFns[] = {
    {"lire", "fichier.lire(chemin)", "Contenu complet d'un fichier (texte ou binaire).", fLire},
    {"lireoctets", "fichier.lireoctets(chemin)", "Contenu binaire (les chaînes sont des suites d'octets).",
     fLireoctets},
    {"ecrire", "fichier.ecrire(chemin, donnees)", "Remplace le contenu d'un fichier.", fEcrire},
    {"ecrireoctets", "fichier.ecrireoctets(chemin, donnees)", "Écrit des octets.", fEcrireoctets},
    {"ajouter", "fichier.ajouter(chemin, donnees)", "Ajoute à la fin d'un fichier.", fAjouter},
    {"lignes", "fichier.lignes(chemin)", "Liste des lignes d'un fichier.", fLignes},
    {"ecrirelignes", "fichier.ecrirelignes(chemin, lignes)", "Écrit une liste de lignes.", fEcrirelignes},
    {"existe", "fichier.existe(chemin)", "Vrai si le fichier ou le dossier existe.", fExiste},
    {"estfichier", "fichier.estfichier(chemin)", "Vrai pour un fichier.", fEstfichier},
    {"estdossier", "fichier.estdossier(chemin)", "Vrai pour un dossier.", fEstdossier},
    {"taille", "fichier.taille(chemin)", "Taille en octets.", fTaille},
    {"liste", "fichier.liste([dossier], [recursif])", "Noms contenus dans un dossier (les dossiers finissent par /).",
     fListe},
    {"creerdossier", "fichier.creerdossier(chemin)", "Crée un dossier (et ses parents).", fCreerdossier},
    {"supprimer", "fichier.supprimer(chemin)", "Supprime un fichier ou un dossier (récursif).", fSupprimer},
    {"copier", "fichier.copier(source, destination)", "Copie (dossiers récursivement).", fCopier},
    {"deplacer", "fichier.deplacer(source, destination)", "Déplace ou renomme.", fDeplacer},
    {"infos", "fichier.infos(chemin)", "Table {taille, genre (\"fichier\" ou \"dossier\"), modifie, cree} ou nul.",
     fInfos},
    {"courant", "fichier.courant()", "Dossier courant.", fCourant},
    {"changer", "fichier.changer(dossier)", "Change de dossier courant.", fChanger},
    {"joindre", "fichier.joindre(a, b, ...)", "Assemble des chemins.", fJoindre},
    {"nom", "fichier.nom(chemin)", "Nom du fichier.", fNom},
    {"dossier", "fichier.dossier(chemin)", "Dossier parent.", fDossier},
    {"extension", "fichier.extension(chemin)", "Extension.", fExtension},
    {"absolu", "fichier.absolu(chemin)", "Chemin absolu.", fAbsolu},
    {"dossiertemp", "fichier.dossiertemp()", "Dossier temporaire.", fDossiertemp},
    {"dossierperso", "fichier.dossierperso()", "Dossier personnel.", fDossierperso},
};

Value openFichier(Interp&) {
  auto lib = newLib();
  fns(*lib, kFichierFns);
  return tableV(lib);
}

PackageDef fichierPackage() {
  return {"fichier", "Fichiers et dossiers (texte et binaire)", false, openFichier,
          [] { return docs("fichier", {kFichierFns}); }};
}

}  // namespace varno
