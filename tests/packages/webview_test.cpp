// Package webview against recording stand-ins of the web-window library
// (tests/packages/webview_fake.c): the loader's search and its failures,
// the exact calls and statements a program's windows make, page calls
// simulated through the bindings, and the loop's ways of ending.
//
// The loader's state is process-wide and a successful load is final, so
// each test expects a process of its own (ctest runs them so).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "console_prog.h"
#include "lang/fonctions.h"
#include "packages/webview/pkg_webview.h"
#include "packages/webview/webview_bridge.h"
#include "packages/webview/webview_loader.h"
#include "tests/pattern.h"
#include "tests/wait_until.h"

namespace varno {
namespace {

using namespace std::chrono_literals;

const std::string kNotFound =
    "bibliothèque webview introuvable ; placez webview.so dans le dossier « linOS » à côté de l'exécutable ou du "
    "programme, ou indiquez son chemin dans la variable KBVARNO_WEBVIEW (elle demande WebKitGTK 4.1 : paquet "
    "libwebkit2gtk-4.1-0)";

std::string exeDir() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

// A scratch current folder, so that nothing is found through it.
struct InScratch {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kbwv_pkg_" + std::to_string(getpid()));
  InScratch() {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~InScratch() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

TEST(WebviewLoader, CandidatesInOrder) {
  unsetenv("KBVARNO_WEBVIEW");
  unsetenv("KBGUI_PATH");
  InScratch here;
  std::string exe = exeDir();
  std::vector<std::string> want;
  for (const char* n : {"webview.so", "libwebview.so", "libwebview.so.0"}) {
    want.push_back(exe + "/linOS/" + n);
    want.push_back(exe + "/" + n);
  }
  for (const char* n : {"webview.so", "libwebview.so", "libwebview.so.0"}) want.push_back(n);
  EXPECT_EQ(webview::candidates({}), want) << "never the working directory";

  // The variable first, taken as is; extra folders after the runtime's
  // own, empty ones skipped, for each name.
  setenv("KBVARNO_WEBVIEW", "rel/w.so", 1);
  auto got = webview::candidates({"", "/p"});
  ASSERT_EQ(got.size(), 1u + 3 * 4 + 3);
  EXPECT_EQ(got[0], "rel/w.so");
  EXPECT_EQ(got[3], "/p/linOS/webview.so");
  EXPECT_EQ(got[4], "/p/webview.so");
  EXPECT_EQ(got[5], exe + "/linOS/libwebview.so");
  EXPECT_EQ(got[13], "webview.so");
  unsetenv("KBVARNO_WEBVIEW");

  // KBGUI_PATH replaces the executable's folder when it names a folder.
  setenv("KBGUI_PATH", here.dir.c_str(), 1);
  EXPECT_EQ(webview::candidates({}).front(), here.dir.string() + "/linOS/webview.so");
  setenv("KBGUI_PATH", (here.dir / "absent").c_str(), 1);
  EXPECT_EQ(webview::candidates({}).front(), exe + "/linOS/webview.so");
  unsetenv("KBGUI_PATH");
}

// A library planted in the working directory's linOS/ is never opened.
TEST(WebviewLoader, PlantedLibraryIgnored) {
  unsetenv("KBVARNO_WEBVIEW");
  unsetenv("KBGUI_PATH");
  InScratch here;
  webview::forgetLibrary();
  std::filesystem::create_directories(here.dir / "linOS");
  std::filesystem::copy_file(KBVARNO_TEST_WEBVIEW_NOVERSION, here.dir / "linOS" / "webview.so");
  webview::loadWebview({});
  EXPECT_EQ(webview::libraryPath().find(here.dir.string()), std::string::npos) << webview::libraryPath();
}

TEST(WebviewLoader, FailuresKeepTheirReasonUntilALibraryLoads) {
  InScratch here;
  initWebview();
  webview::forgetLibrary();
  setenv("KBVARNO_WEBVIEW", "/nulle/part/webview.so", 1);
  EXPECT_FALSE(webview::loadWebview({}));
  EXPECT_EQ(webview::loadError(), kNotFound) << "a missing file is never a recorded failure";

  setenv("KBVARNO_WEBVIEW", KBVARNO_TEST_WEBVIEW_NEEDSDEP, 1);
  EXPECT_FALSE(webview::loadWebview({}));
  std::string prefix =
      std::string("bibliothèque webview présente mais inutilisable - ") + KBVARNO_TEST_WEBVIEW_NEEDSDEP + " : ";
  EXPECT_EQ(webview::loadError().substr(0, prefix.size()), prefix);
  EXPECT_NE(webview::loadError().find("libwebview_fake_dep.so"), std::string::npos) << webview::loadError();

  setenv("KBVARNO_WEBVIEW", KBVARNO_TEST_WEBVIEW_NOBIND, 1);
  std::string missing = std::string("symbole webview manquant : webview_bind (") + KBVARNO_TEST_WEBVIEW_NOBIND + ")";
  for (int again = 0; again < 2; ++again) {
    EXPECT_FALSE(webview::loadWebview({}));
    EXPECT_EQ(webview::loadError(), missing);
    EXPECT_FALSE(webview::loaded());
    EXPECT_EQ(webview::libraryPath(), "");
  }

  // Through the package: disponible is faux, erreur gives the reason,
  // bibliotheque nil; version raises the reason.
  ConsoleProg p;
  EXPECT_EQ(p.shown("retourner webview.disponible()"), "[faux]");
  EXPECT_EQ(p.shown("retourner webview.erreur()"), "[" + missing + "]");
  EXPECT_EQ(p.shown("retourner webview.bibliotheque()"), "nul");
  EXPECT_EQ(p.raised("retourner webview.version()"), missing);

  // A library without webview_version loads; the last failure's text stays.
  setenv("KBVARNO_WEBVIEW", KBVARNO_TEST_WEBVIEW_NOVERSION, 1);
  EXPECT_EQ(p.shown("retourner webview.disponible()"), "[vrai]");
  EXPECT_EQ(p.shown("retourner webview.bibliotheque()"), std::string("[") + KBVARNO_TEST_WEBVIEW_NOVERSION + "]");
  EXPECT_EQ(p.shown("retourner webview.version()"), "[inconnue (< 0.11)]");
  EXPECT_EQ(p.shown("retourner webview.erreur()"), "[" + missing + "]");
  // Loaded is final: a changed variable is not even looked at.
  setenv("KBVARNO_WEBVIEW", "/nulle/part/webview.so", 1);
  EXPECT_TRUE(webview::loadWebview({}));
  unsetenv("KBVARNO_WEBVIEW");
}

// ---------------------------------------------------------------------------
// The recording stand-in

using TakeLog = char* (*)();
using FakeCall = void (*)(const char*, const char*);

// A program with the recording library loaded, and the stand-in's helpers.
struct FakeProg : ConsoleProg {
  TakeLog takeLog = nullptr;
  FakeCall call = nullptr;
  FakeCall callInRun = nullptr;
  FakeProg()
      : ConsoleProg([](Interp& I) {
          initFonctions();
          initWebview();
          I.mainPath = "/p/principal.prg";
          setenv("KBVARNO_WEBVIEW", KBVARNO_TEST_WEBVIEW_FAKE, 1);
        }) {
    webview::forgetLibrary();  // another case of this process may have loaded another stand-in
    EXPECT_TRUE(webview::loadWebview({}));
    void* lib = dlopen(KBVARNO_TEST_WEBVIEW_FAKE, RTLD_NOW | RTLD_NOLOAD);
    reinterpret_cast<void (*)()>(dlsym(lib, "fake_reset"))();
    takeLog = reinterpret_cast<TakeLog>(dlsym(lib, "fake_take_log"));
    call = reinterpret_cast<FakeCall>(dlsym(lib, "fake_call"));
    callInRun = reinterpret_cast<FakeCall>(dlsym(lib, "fake_call_in_run"));
    I->logLine = [this](const std::string& s) { err += s + "\n"; };
  }
  // The calls recorded since the last look.
  std::string log() {
    char* text = takeLog();
    std::string out = text;
    free(text);
    return out;
  }
};

TEST(WebviewPackage, RegisteredWithItsDocumentation) {
  initWebview();
  const PackageDef* def = nullptr;
  auto all = packages();
  for (const PackageDef& d : all)
    if (d.name == "webview") def = &d;
  ASSERT_NE(def, nullptr);
  EXPECT_FALSE(def->autoOpen);
  EXPECT_EQ(def->title, "Pages HTML / JavaScript dans une fenêtre native (webview)");
  ASSERT_EQ(def->docs.size(), 20u);
  EXPECT_EQ(def->docs[0].signature,
            "webview.fenetre{titre=, largeur=, hauteur=, taille=, fichier=, url=, html=, debogage=, console=}");
  EXPECT_EQ(def->docs[0].name, "fenetre");
  EXPECT_EQ(def->docs[12].signature, "fen:appeler(fonction, arg..., [@rappel])");
  EXPECT_TRUE(def->docs[12].isMethod);
  EXPECT_EQ(def->docs[19].description, "Ferme la fenêtre (termine fen:executer()).");
}

TEST(WebviewPackage, JsLiteralsAndFileUrls) {
  FakeProg p;
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      {"retourner webview.js()", "[null]"},
      {"retourner webview.js({})", "[[]]"},
      {"retourner webview.js({1, 2, 3})", "[[1,2,3]]"},
      {"t = {}\nt.nom = 1\nretourner webview.js(t)", "[{\"nom\":1}]"},
      {"t = {}\nt['maVariable'] = 1\nt.ID2 = {}\nretourner webview.js(t)", "[{\"maVariable\":1,\"id2\":[]}]"},
      {"retourner webview.js('a\"b')", "[\"a\\\"b\"]"},
      {"retourner webview.url('mes pages/index.html')", "[file:///p/mes%20pages/index.html]"},
      {"retourner webview.url('/a/../b/./é#.html')", "[file:///b/%C3%A9%23.html]"},
      {"retourner webview.version()", "[0.12.0-beta]"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.shown(c.src), c.want) << c.src;
  EXPECT_NE(p.raised("t = {}\nt.x = t\nretourner webview.js(t)").find("json : structure trop profonde"),
            std::string::npos);
}

TEST(WebviewPackage, WindowCreationCalls) {
  FakeProg p;
  p.run("f = webview.fenetre({titre = 'T', largeur = 5000000000, taille = 'FIXE', html = '<p>', url = 'http://u'})");
  // The binding's argument is the window's place in the process-wide list.
  std::string log = varno::testing::replaceAll(p.log(), "bind __varno [0-9]+", "bind __varno N");
  EXPECT_EQ(log,
            "create 0\n"
            "init (function () {\n  if (window.varno && win console\n"
            "bind __varno N\n"
            "title T\n"
            "size 2147483647 600 3\n"
            "navigate http://u\n");
  // A string is the title; anything else means all defaults; the file
  // wins over the URL; debogage and console reach the library.
  p.run(
      "g = webview.fenetre('titre seul')\nh = webview.fenetre(5)\n"
      "k = webview.fenetre({fichier = 'a b.html', url = 'http://u', debogage = vrai, console = faux})");
  log = p.log();
  EXPECT_NE(log.find("title titre seul\nsize 800 600 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("title kbvarno+\nsize 800 600 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("create 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" sans-console\n"), std::string::npos) << log;
  EXPECT_NE(log.find("navigate file:///p/a%20b.html\n"), std::string::npos) << log;
}

TEST(WebviewPackage, StatementsWaitForThePageInOrder) {
  FakeProg p;
  p.run(
      "procedure rappel(v, e)\n ? 'rappel', webview.js(v), e\nfinprocedure\n"
      "f = webview.fenetre({html = '<p>'})");
  p.log();
  p.run(
      "f:evaluer('dire(\"a\")\\nfin', @rappel)\n"
      "f:taille(10, 20, 'MAX')\n"
      "f:appeler('f', 1, 'a', @rappel)\n"
      "f:appeler('app.maj')\n"
      "f:emettre('maj')\n"
      "f.titre = 'nouveau'");
  // Only the evaluations wait for the page.
  EXPECT_EQ(p.log(), "size 10 20 2\ntitle nouveau\n");
  EXPECT_EQ(p.shown("retourner f.prete"), "[faux]");
  p.call("__varno", "[\"pret\",\"about:blank\"]");
  EXPECT_EQ(p.log(),
            "eval window.varno._evaluer(\"dire(\\\"a\\\")\\nfin\",1);\n"
            "eval window.varno._appeler(\"f\",[1,\"a\"],2);\n"
            "eval window.varno._appeler(\"app.maj\",[],0);\n"
            "eval window.varno._emettre(\"maj\",null);\n"
            "return c1 0 null\n");
  EXPECT_EQ(p.shown("retourner f.prete"), "[vrai]");
  // Ready: evaluations now go at once; a new page makes them wait again.
  p.run("f:evaluer('1')\nf:html('<b>')\nf:evaluer('2')");
  EXPECT_EQ(p.log(), "eval window.varno._evaluer(\"1\",0);\nhtml <b>\n");
  // Results reach their rappel once; unknown numbers call nothing.
  p.call("__varno", "[\"resultat\",2,true,{\"Nom\":\"x\",\"age\":3}]");
  p.call("__varno", "[\"resultat\",2,true,1]");
  p.call("__varno", "[\"resultat\",1,false]");
  EXPECT_EQ(p.out, "rappel {\"nom\":\"x\",\"age\":3} \nrappel null erreur JavaScript\n");
}

TEST(WebviewPackage, PageCallsAnswered) {
  FakeProg p;
  p.run(
      "procedure calcul(a, b)\n retourner a * b\nfinprocedure\n"
      "procedure casse()\n retourner 1 / 0\nfinprocedure\n"
      "procedure bizarre()\n retourner log(0)\nfinprocedure\n"
      "procedure message(m)\n ? 'message', m.NOM, m.AGE\nfinprocedure\n"
      "f = webview.fenetre({html = '<p>'})\n"
      "f.surmessage = @message\n"
      "f:lier('additionner')\n"
      "f:lier('double', @calcul)");
  p.log();
  p.call("__varno", "[\"appel\",\"calcul\",[2,3]]");
  // "*" inside a table is a plain name, which no procedure has.
  p.run("f:autoriser('CALCUL', {'*'})");
  p.call("__varno", "[\"appel\",\"calcul\",[2,3]]");
  p.call("__varno", "[\"appel\",\"*\",[]]");
  p.run("f:autoriser('casse', 'bizarre', 'absente')");
  p.call("__varno", "[\"appel\",\"casse\",[]]");
  p.call("__varno", "[\"appel\",\"bizarre\",[]]");
  p.call("__varno", "[\"appel\",\"absente\",[]]");
  p.call("__varno", "[\"quoi\"]");
  p.call("__varno", "pas du json");
  p.call("__varno", "[\"message\",{\"Nom\":\"n\",\"age\":4}]");
  p.call("__varno", "[\"journal\",\"warn\",\"attention\"]");
  // A procedure declared after the binding is found at call time.
  p.call("additionner", "[1,2]");
  p.run("procedure additionner(a, b)\n retourner a + b\nfinprocedure\nx = 1");
  p.call("additionner", "[1,2]");
  p.call("double", "[4,5]");
  p.call("double", "{");
  // Valid JSON nested deeper than the reader goes: the call fails instead
  // of running without its arguments.
  std::string deep = "[" + std::string(600, '[') + std::string(600, ']') + "]";
  p.call("double", deep.c_str());
  p.call("__varno", ("[\"appel\",\"calcul\"," + deep + "]").c_str());
  std::string log = p.log();
  EXPECT_EQ(log,
            "return c1 1 \"procédure Varno+ non autorisée : calcul (voir f:autoriser)\"\n"
            "return c2 0 6\n"
            "return c3 1 \"procédure Varno+ inconnue : *\"\n"
            "return c4 1 \"division par zéro\"\n"
            "return c5 1 \"valeur de retour non convertible en JSON : json : nombre non représentable\"\n"
            "return c6 1 \"procédure Varno+ inconnue : absente\"\n"
            "return c7 1 \"appel interne inconnu : quoi\"\n"
            "return c8 1 \"appel interne inconnu : \"\n"
            "return c9 0 null\n"
            "return c10 0 null\n"
            "return c11 1 \"procédure Varno+ inconnue : additionner\"\n"
            "return c12 0 3\n"
            "return c13 0 20\n"
            "return c14 1 \"opération « * » : nombre attendu, nul reçu\"\n"
            "return c15 1 \"arguments refusés : JSON invalide : plus de 512 niveaux d'imbrication\"\n"
            "return c16 1 \"arguments refusés : JSON invalide : plus de 512 niveaux d'imbrication\"\n")
      << log;
  EXPECT_EQ(p.out, "message n 4\n[js:attention] attention\n");
  EXPECT_NE(p.err.find("main.prg:5: division par zéro\npile d'appels :\n  main.prg:5 dans CASSE"), std::string::npos)
      << p.err;
  // delier: the library is told once; an unknown name does nothing.
  p.run("f:delier('double')\nf:delier('double')\nf:lier('double')");
  // The argument is the binding's place in the process-wide list.
  EXPECT_EQ(varno::testing::replaceAll(p.log(), "bind double [0-9]+", "bind double N"),
            "unbind double\nbind double N\n");
}

// A closed window leaves its slot: what it holds goes once the program
// lets it go, and a late callback for it finds nothing.
TEST(WebviewPackage, ClosedWindowLeavesItsSlot) {
  FakeProg p;
  p.run("f = webview.fenetre({html = '<p>'})");
  int64_t last = -1;
  for (int64_t i = 0; i < 4096; ++i)
    if (webview::winAt(i)) last = i;
  ASSERT_GE(last, 0);
  p.run("f:fermer()");
  EXPECT_EQ(webview::winAt(last), nullptr);
  EXPECT_EQ(p.raised("f:html('<b>')"), "la fenêtre webview est fermée");
}

// A thousand windows opened and closed: none of them is still held.
TEST(WebviewPackage, AThousandClosedWindowsHoldNothing) {
  auto live = [] {
    int n = 0;
    for (int64_t i = 0; i < 8192; ++i)
      if (webview::winAt(i)) ++n;
    return n;
  };
  FakeProg p;
  const int before = live();
  for (int i = 0; i < 1000; ++i) p.run("f = webview.fenetre({html = '<p>'})\nf:fermer()");
  EXPECT_EQ(live(), before);
}

TEST(WebviewPackage, OuvrirTailleAndInitialiser) {
  auto dir = std::filesystem::temp_directory_path() / ("kbwv_ouvrir_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "page.html") << "<p>";
  FakeProg p;
  p.I->mainPath = (dir / "principal.prg").string();
  p.run("f = webview.fenetre()");
  p.log();
  p.run("f:ouvrir('page.html')\nf:taille(3, 4, 'grand')\nf:taille(5, 6, 'Minimale')\nf:initialiser('x = 1')");
  EXPECT_EQ(p.log(), "navigate file://" + dir.string() + "/page.html\nsize 3 4 0\nsize 5 6 1\ninit x = 1\n");
  EXPECT_EQ(p.raised("f:taille(1)"), "argument n°3 invalide pour « taille » (nombre attendu, nul reçu)");
  std::filesystem::remove_all(dir);
}

TEST(WebviewPackage, PropertiesAndMisuse) {
  FakeProg p;
  p.run("f = webview.fenetre()\nprocedure r()\nfinprocedure");
  struct Case {
    const char* src;
    const char* want;
  } raised[] = {
      {"f.surpret = 5", "surpret : référence de procédure attendue (@NOM)"},
      {"f.prete = vrai", "propriété inconnue de webview.fenetre : prete"},
      {"f.html = 1", "propriété inconnue de webview.fenetre : html"},
      {"f.html('x')", "« html » : appelez-la avec « : » (fenetre:html(...))"},
      {"f:evaluer('x', 3)", "argument n°3 invalide pour « evaluer » (procédure attendue (@NOM), nombre reçu)"},
      {"f:ouvrir('absente.html')", "absente.html : fichier introuvable"},
  };
  for (const Case& c : raised) EXPECT_EQ(p.raised(c.src), c.want) << c.src;
  EXPECT_EQ(p.shown("f.SurPret = @r\nf.SURPRET = nul\nretourner f.surpret"), "nul");
  EXPECT_EQ(p.shown("retourner type(f.html)"), "[procedure]");
  EXPECT_EQ(p.shown("retourner f.inconnue"), "nul");
  EXPECT_EQ(p.shown("retourner f.titre .. ' ' .. f.ouverte .. ' ' .. f.enexecution"), "[kbvarno+ vrai faux]");
  // fermer before executer destroys at once and fires nothing.
  p.log();
  p.run("f.surfermeture = @r\nf:fermer()\nf:fermer()");
  EXPECT_EQ(p.log(), "destroy 1\n");
  EXPECT_EQ(p.shown("retourner f.ouverte"), "[faux]");
  EXPECT_EQ(p.raised("f:executer()"), "la fenêtre webview est fermée");
  EXPECT_EQ(p.raised("f:html('x')"), "la fenêtre webview est fermée");
}

TEST(WebviewPackage, LoopEndsByFermerFromThePage) {
  FakeProg p;
  p.run(
      "procedure fin()\n f:fermer()\n retourner 'ok'\nfinprocedure\n"
      "procedure fermee()\n ? 'fermée', f.enexecution\nfinprocedure\n"
      "f = webview.fenetre()\nf:autoriser('fin')\nf.surfermeture = @fermee");
  p.log();
  p.callInRun("__varno", "[\"appel\",\"fin\",[]]");
  p.run("f:executer()\n? 'après', f.ouverte");
  EXPECT_EQ(p.log(),
            "html <!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>\n"
            "run 1\nterminate 1\nreturn c1 0 \"ok\"\nrun-end 1\ndestroy 1\n");
  EXPECT_EQ(p.out, "fermée faux\naprès faux\n");
}

TEST(WebviewPackage, StopFlagFromAnotherThreadEndsTheLoop) {
  FakeProg p;
  p.run("procedure fermee()\n ? 'fermée'\nfinprocedure\nf = webview.fenetre({html = '<p>'})\nf.surfermeture = @fermee");
  Interp* I = p.I.get();
  auto* w = dynamic_cast<webview::WebWin*>(rawGetStr(*I->globals, "F").u);
  ASSERT_NE(w, nullptr);
  std::chrono::steady_clock::time_point stoppedAt;
  std::string logged;  // the stopper's reads of the log, then the rest
  std::thread stopper([&] {
    // Once the library's loop runs: it logs its start.
    EXPECT_TRUE(waitUntil(
        [&] {
          logged += p.log();
          return logged.find("run 1\n") != std::string::npos;
        },
        10s));
    stoppedAt = std::chrono::steady_clock::now();
    I->stop = true;
  });
  std::string caught;
  try {
    p.run("f:executer()\n? 'jamais'");
  } catch (const VarnoStop& e) {
    caught = e.what();
  }
  auto took = std::chrono::steady_clock::now() - stoppedAt;
  stopper.join();
  I->stop = false;
  EXPECT_EQ(caught, "exécution arrêtée");
  EXPECT_LT(took, 1000ms) << "the watch thread looks every 50 ms";
  EXPECT_EQ(p.out, "") << "a stopped interpreter calls no handler";
  std::string log = logged + p.log();
  EXPECT_NE(log.find("terminate 1\nrun-end 1\ndestroy 1\n"), std::string::npos) << log;
}

TEST(WebviewPackage, OtherThreadsPostThroughDispatch) {
  FakeProg p;
  p.run("procedure fermee()\n ? 'fermée'\nfinprocedure\nf = webview.fenetre({html = '<p>'})\nf.surfermeture = @fermee");
  p.log();
  // Another thread of the interpreter: owner-only calls are refused, the
  // others wait for the loop's dispatch, fermer included.
  std::string refused, closed;
  leave(*p.I);
  std::thread other([&] {
    enter(*p.I);
    setCtx(std::make_shared<ExecCtx>());
    refused = p.raised("f:initialiser('x')");
    closed = p.raised("f:html('<b>')\nf:evaluer('1')\nf:fermer()");
    leave(*p.I);
  });
  other.join();
  enter(*p.I);
  EXPECT_EQ(refused, "initialiser : à appeler depuis le fil qui a créé la fenêtre");
  EXPECT_EQ(closed, "(aucune erreur)");
  EXPECT_EQ(p.log(), "");
  p.run("f:executer()");
  // The page never reported ready: the evaluation is still held.
  EXPECT_EQ(p.log(), "run 1\nhtml <b>\nterminate 1\nrun-end 1\ndestroy 1\n");
  EXPECT_EQ(p.out, "fermée\n");
}

}  // namespace
}  // namespace varno
