#include "packages/pkg_webview.h"

#include <iterator>
#include <mutex>
#include <string>

#include "lang/interp.h"
#include "lang/unicase.h"
#include "packages/webview_bridge.h"
#include "packages/webview_loader.h"
#include "packages/webview_window.h"

namespace varno {

namespace {

using namespace webview;

// The methods and metatable shared by the windows of every interpreter:
// written once by initWebview, before any interpreter runs, then only read.
Ref<LTable>& windowMethods() {
  static Ref<LTable>* methods = new Ref<LTable>;
  return *methods;
}

// __index: a method first, then a property; anything else reads as nil.
ValueList wvIndex(Interp&, const ValueList& args) {
  const Value& key = arg(args, 2);
  if (key.kind != vkStr) return {Value()};
  WebWin& w = self(args, "__index");
  Value method = get(*windowMethods(), key.str());
  if (!method.isNil()) return {method};
  bool known = false;
  return {readProperty(w, asciiLower(key.str()), known)};
}

ValueList wvNewIndex(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "__newindex");
  const Value& key = arg(args, 2);
  if (key.kind != vkStr) rtError("nom de propriété attendu");
  writeProperty(ctx, w, std::string(key.str()), arg(args, 3));
  return {};
}

// Version text of the loaded library; the record holds the version at
// byte 12 and the pre-release suffix at byte 44.
std::string versionText() {
  const WebviewApi& a = api();
  if (!a.version) return "inconnue (< 0.11)";
  const char* record = static_cast<const char*>(a.version());
  if (!record) return "inconnue";
  std::string v = record + 12;
  std::string pre = record + 44;
  if (!pre.empty() && !(v.size() >= pre.size() && v.compare(v.size() - pre.size(), pre.size(), pre) == 0)) v += pre;
  return v;
}

ValueList pkgFenetre(Interp& ctx, const ValueList& args) {
  const Value& a = arg(args, 1);
  if (a.kind == vkTable) return {newWindow(ctx, a.t)};
  if (a.kind == vkStr) {
    Value opts = record({{"titre", a}});
    return {newWindow(ctx, opts.t)};
  }
  return {newWindow(ctx, nullptr)};
}

ValueList pkgDisponible(Interp& ctx, const ValueList&) { return {boolV(loadWebview(extraFolders(ctx, true)))}; }

ValueList pkgErreur(Interp&, const ValueList&) {
  std::string e = loadError();
  return {e.empty() ? Value() : strV(e)};
}

ValueList pkgVersion(Interp& ctx, const ValueList&) {
  if (!loadWebview(extraFolders(ctx, false))) return fail(loadError());
  return {strV(versionText())};
}

ValueList pkgBibliotheque(Interp&, const ValueList&) {
  if (!loaded()) return {Value()};
  return {strV(libraryPath())};
}

ValueList pkgUrl(Interp& ctx, const ValueList& args) { return {strV(fileUrl(ctx, checkStr(ctx, args, 1, "url")))}; }

ValueList pkgJs(Interp& ctx, const ValueList& args) { return {strV(toJs(ctx, arg(args, 1)))}; }

void defineMethods() {
  Ref<LTable> m = newLib();
  fn(*m, "html", wvHtml);
  fn(*m, "naviguer", wvNaviguer);
  fn(*m, "ouvrir", wvOuvrir);
  fn(*m, "initialiser", wvInitialiser);
  fn(*m, "evaluer", wvEvaluer);
  fn(*m, "appeler", wvAppeler);
  fn(*m, "emettre", wvEmettre);
  fn(*m, "lier", wvLier);
  fn(*m, "delier", wvDelier);
  fn(*m, "autoriser", wvAutoriser);
  fn(*m, "taille", wvTaille);
  fn(*m, "fermer", wvFermer);
  fn(*m, "executer", wvExecuter);
  windowMethods() = m;
}

void defineMeta() {
  Ref<LTable> meta = newLTable();
  set(*meta, "__index", fnV("webview.index", wvIndex));
  set(*meta, "__newindex", fnV("webview.newindex", wvNewIndex));
  set(*meta, "__name", strV("webview.fenetre"));
  setWindowMeta(meta);
}

}  // namespace

Value openWebview(Interp&) {
  Ref<LTable> lib = newLib();
  fn(*lib, "fenetre", pkgFenetre);
  fn(*lib, "disponible", pkgDisponible);
  fn(*lib, "erreur", pkgErreur);
  fn(*lib, "version", pkgVersion);
  fn(*lib, "bibliotheque", pkgBibliotheque);
  fn(*lib, "url", pkgUrl);
  fn(*lib, "js", pkgJs);
  return tableV(lib);
}

void initWebview() {
  static std::once_flag once;
  std::call_once(once, [] {
    defineMethods();
    defineMeta();
    static const char* const kDocs[] = {
        "webview.fenetre{titre=, largeur=, hauteur=, taille=, fichier=, url=, html=, debogage=, console=}",
        "Crée une fenêtre web. taille : normale, min, max, fixe ; fichier : page locale (relative au programme) ; "
        "debogage = vrai : outils de développement ; console = faux : ne pas renvoyer console.log vers la console "
        "Varno+.",
        "webview.disponible()", "Vrai si la bibliothèque webview est chargée (sinon voir webview.erreur()).",
        "webview.erreur()", "Raison de l'échec du chargement de la bibliothèque (nul si aucune).",
        "webview.version()", "Version de la bibliothèque webview.",
        "webview.bibliotheque()", "Chemin de la bibliothèque chargée.",
        "webview.url(chemin)", "URL file:// d'un fichier local (relatif au dossier du programme).",
        "webview.js(valeur)",
        "Littéral JavaScript (JSON) d'une valeur Varno+ ; les clefs deviennent minuscules, une table vide devient [].",
        "fen:html(code)", "Affiche du HTML.",
        "fen:naviguer(url)", "Charge une URL (https://, file://, data:...).",
        "fen:ouvrir(chemin)", "Charge un fichier HTML local (relatif au dossier du programme).",
        "fen:initialiser(js)", "Ajoute un script exécuté avant chaque page.",
        "fen:evaluer(code, [@rappel])",
        "Varno+ -> JavaScript : évalue du code ; rappel(valeur, erreur) reçoit le résultat.",
        "fen:appeler(fonction, arg..., [@rappel])",
        "Varno+ -> JavaScript : appelle window.fonction(arg...) (chemin \"app.maj\" accepté) ; rappel(valeur, erreur).",
        "fen:emettre(nom, [donnees])", "Varno+ -> JavaScript : déclenche les écouteurs varno.sur(nom, fn).",
        "fen:lier(nomjs, [@procedure])",
        "JavaScript -> Varno+ : crée window.nomjs(...) (Promise) qui appelle la procédure (par défaut celle du même "
        "nom).",
        "fen:delier(nomjs)", "Retire une liaison.",
        "fen:autoriser(nom, ...)",
        "JavaScript -> Varno+ : procédures appelables par varno.appeler(nom, ...) ; \"*\" les autorise toutes.",
        "fen:taille(largeur, hauteur, [genre])", "Taille de la fenêtre (genre : normale, min, max, fixe).",
        "fen:executer()", "Affiche la fenêtre et traite ses événements jusqu'à sa fermeture.",
        "fen:fermer()", "Ferme la fenêtre (termine fen:executer()).",
    };
    registerPackage({"webview", "Pages HTML / JavaScript dans une fenêtre native (webview)", false, openWebview,
                     docs("webview", kDocs, std::size(kDocs))});
  });
}

}  // namespace varno
