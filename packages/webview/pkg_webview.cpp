/*
 * Connects the script functions of package webview to the loader, the window code and the
 * JavaScript bridge, and registers the package. Two tables pair each script name with its usage
 * line, help text and native function; they fill the package and the window class and also supply
 * the documentation, so one row serves both. Opening the package only fills a table, while
 * disponible and version try to load the library. The functions erreur and bibliotheque just
 * report what the loader already knows.
 */
#include "packages/webview/pkg_webview.h"

#include <mutex>
#include <string>

#include "lang/interp.h"
#include "packages/webview/webview_bridge.h"
#include "packages/webview/webview_loader.h"
#include "packages/webview/webview_window.h"

namespace varno {

namespace {

using namespace webview;

// Version text of the loaded library; the record holds the version at
// byte 12 and the pre-release suffix at byte 44.
std::string versionText() {
  // Needs a loaded library, which pkgVersion ensures; the version entry may still be null then.
  // The suffix is added only when the number does not already end with it: "0.12.0" with "-dev"
  // gives "0.12.0-dev", and "0.12.0-dev" stays as it is.
  const WebviewApi& a = api();
  if (!a.version) return "inconnue (< 0.11)";
  const char* record = static_cast<const char*>(a.version());
  if (!record) return "inconnue";
  std::string v = record + 12;
  std::string pre = record + 44;
  if (!pre.empty() && !(v.size() >= pre.size() && v.compare(v.size() - pre.size(), pre.size(), pre) == 0)) v += pre;
  return v;
}

// A table is passed on as the options; a lone string stands for the title, so "Essai" acts like
// {titre = "Essai"}. Another kind, nil included, is no error here and reaches newWindow as a null
// table.
ValueList pkgFenetre(Interp& ctx, const ValueList& args) {
  const Value& a = arg(args, 1);
  if (a.kind == vkTable) return {newWindow(ctx, a.t)};
  if (a.kind == vkStr) {
    Value opts = record({{"titre", a}});
    return {newWindow(ctx, opts.t)};
  }
  return {newWindow(ctx, nullptr)};
}

// Tries to load rather than just looking: after a failure the next call searches again, so a
// library put in place meanwhile can be found.
ValueList pkgDisponible(Interp& ctx, const ValueList&) { return {boolV(loadWebview(extraFolders(ctx, true)))}; }

// Makes no load attempt itself; before the first failed one the text is empty and the program gets
// nil.
ValueList pkgErreur(Interp&, const ValueList&) {
  std::string e = loadError();
  return {e.empty() ? Value() : strV(e)};
}

// Loads on demand, so the version can be asked for before a window exists; a failure goes back
// with the loader's reason.
ValueList pkgVersion(Interp& ctx, const ValueList&) {
  if (!loadWebview(extraFolders(ctx, false))) return fail(loadError());
  return {strV(versionText())};
}

// Nil, rather than an empty text, tells the program that nothing is loaded.
ValueList pkgBibliotheque(Interp&, const ValueList&) {
  if (!loaded()) return {Value()};
  return {strV(libraryPath())};
}

ValueList pkgUrl(Interp& ctx, const ValueList& args) { return {strV(fileUrl(ctx, checkPath(ctx, args, 1, "url")))}; }

ValueList pkgJs(Interp& ctx, const ValueList& args) { return {strV(toJs(ctx, arg(args, 1)))}; }

// ---------------------------------------------------------------------------
// Registration: one row per function and per window method, in the
// documented order.

constexpr NativeDef kWebviewFns[] = {
    {"fenetre", "webview.fenetre{titre=, largeur=, hauteur=, taille=, fichier=, url=, html=, debogage=, console=}",
     "Crée une fenêtre web. taille : normale, min, max, fixe ; fichier : page locale (relative au programme) ; "
     "debogage = vrai : outils de développement ; console = faux : ne pas renvoyer console.log vers la console "
     "Varno+.",
     pkgFenetre},
    {"disponible", "webview.disponible()", "Vrai si la bibliothèque webview est chargée (sinon voir webview.erreur()).",
     pkgDisponible},
    {"erreur", "webview.erreur()", "Raison de l'échec du chargement de la bibliothèque (nul si aucune).", pkgErreur},
    {"version", "webview.version()", "Version de la bibliothèque webview.", pkgVersion},
    {"bibliotheque", "webview.bibliotheque()", "Chemin de la bibliothèque chargée.", pkgBibliotheque},
    {"url", "webview.url(chemin)", "URL file:// d'un fichier local (relatif au dossier du programme).", pkgUrl},
    {"js", "webview.js(valeur)",
     "Littéral JavaScript (JSON) d'une valeur Varno+ ; les clefs deviennent minuscules, une table vide devient [].",
     pkgJs},
};

constexpr NativeDef kWindowMethods[] = {
    {"html", "fen:html(code)", "Affiche du HTML.", wvHtml},
    {"naviguer", "fen:naviguer(url)", "Charge une URL (https://, file://, data:...).", wvNaviguer},
    {"ouvrir", "fen:ouvrir(chemin)", "Charge un fichier HTML local (relatif au dossier du programme).", wvOuvrir},
    {"initialiser", "fen:initialiser(js)", "Ajoute un script exécuté avant chaque page.", wvInitialiser},
    {"evaluer", "fen:evaluer(code, [@rappel])",
     "Varno+ -> JavaScript : évalue du code ; rappel(valeur, erreur) reçoit le résultat.", wvEvaluer},
    {"appeler", "fen:appeler(fonction, arg..., [@rappel])",
     "Varno+ -> JavaScript : appelle window.fonction(arg...) (chemin \"app.maj\" accepté) ; rappel(valeur, erreur).",
     wvAppeler},
    {"emettre", "fen:emettre(nom, [donnees])", "Varno+ -> JavaScript : déclenche les écouteurs varno.sur(nom, fn).",
     wvEmettre},
    {"lier", "fen:lier(nomjs, [@procedure])",
     "JavaScript -> Varno+ : crée window.nomjs(...) (Promise) qui appelle la procédure (par défaut celle du même "
     "nom).",
     wvLier},
    {"delier", "fen:delier(nomjs)", "Retire une liaison.", wvDelier},
    {"autoriser", "fen:autoriser(nom, ...)",
     "JavaScript -> Varno+ : procédures appelables par varno.appeler(nom, ...) ; \"*\" les autorise toutes.",
     wvAutoriser},
    {"taille", "fen:taille(largeur, hauteur, [genre])", "Taille de la fenêtre (genre : normale, min, max, fixe).",
     wvTaille},
    {"executer", "fen:executer()", "Affiche la fenêtre et traite ses événements jusqu'à sa fermeture.", wvExecuter},
    {"fermer", "fen:fermer()", "Ferme la fenêtre (termine fen:executer()).", wvFermer},
};

// Passed to setWindowClass as a function, not called here; the table's methods go in first, then
// the properties.
Ref<NativeClass> buildWindowClass() {
  Ref<NativeClass> c = newNativeClass("webview.fenetre");
  fns(*c->methods, kWindowMethods);
  addWindowProperties(*c);
  return c;
}

}  // namespace

Value openWebview(Interp&) {
  Ref<LTable> lib = newLib();
  fns(*lib, kWebviewFns);
  return tableV(lib);
}

void initWebview() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The builder is set before the package is registered, so the package cannot be opened while
    // windows still lack their class.
    setWindowClass(buildWindowClass);
    registerPackage({"webview", "Pages HTML / JavaScript dans une fenêtre native (webview)", false, openWebview, [] {
                       return docs("webview", {kWebviewFns, kWindowMethods});
                     }});
  });
}

}  // namespace varno
