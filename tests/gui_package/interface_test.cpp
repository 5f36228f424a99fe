// The package interface without a display: word tables, event names, the
// event table, strs, and the studio-child paths of the application
// functions (no GUI loop runs there).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "gui/app/dispatcher.h"
#include "gui/app/loop.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui_package/data_views.h"
#include "gui_package/grid_package.h"
#include "gui_package/kinds.h"
#include "gui_package/method_rows.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/api.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "lang/without_lock.h"
#include "tests/thread_state.h"

namespace varno::ui {
namespace {

TEST(InterfaceWords, FrenchEventNames) {
  using K = kbgui::EventKind;
  const std::pair<K, const char*> cases[] = {{K::Click, "clic"},          {K::RightDoubleClick, "doubleclicdroit"},
                                             {K::Wheel, "molette"},       {K::WindowClose, "fermeture"},
                                             {K::FocusLost, "finfocus"},  {K::MiddleDoubleClick, "middledoubleclick"},
                                             {K::None, "none"},           {K::WindowDeactivate, "desactivation"},
                                             {K::ButtonDown, "boutonbas"}};
  for (const auto& [kind, to] : cases) EXPECT_EQ(eventName(kind), to) << kbgui::eventKindName(kind);
  kbgui::Event ev;
  ev.kind = kbgui::EventKind::WindowActivate;
  EXPECT_EQ(eventName(ev), "activation");
  ev.kind = kbgui::EventKind::MouseMove;
  EXPECT_EQ(eventName(ev), "deplacement");
  ev.kind = kbgui::EventKind::MiddleDoubleClick;
  EXPECT_EQ(eventName(ev), "middledoubleclick");
  EXPECT_EQ(buttonName(kbgui::MouseButton::None), "gauche");
  EXPECT_EQ(buttonName(kbgui::MouseButton::Right), "droit");
  EXPECT_EQ(buttonName(kbgui::MouseButton::Middle), "milieu");
}

TEST(InterfaceWords, Themes) {
  EXPECT_EQ(themeOf("WINDOWS", false).name, kbgui::themeNative(false).name);
  EXPECT_EQ(themeOf("Gnome", false).name, kbgui::themeLinux(false).name);
  EXPECT_EQ(themeOf("macos", false).name, kbgui::themeMacOS(false).name);
  EXPECT_EQ(themeOf("inconnu", true).name, kbgui::themeMacOS(true).name);
  EXPECT_EQ(themeOf("linux", true).name, kbgui::themeLinux(true).name);
}

TEST(InterfaceWords, Layouts) {
  using L = kbgui::LayoutKind;
  for (const char* h : {"rangee", "ROW", "h", "Ligne", "horizontal"}) EXPECT_EQ(layoutOf(h), L::LayoutHorizontal) << h;
  for (const char* v : {"vertical", "colonne", "vertcal", ""}) EXPECT_EQ(layoutOf(v), L::LayoutVertical) << v;
  EXPECT_EQ(layoutOf("Grid"), L::LayoutGrid);
  EXPECT_EQ(layoutOf("bordure"), L::LayoutDock);
  EXPECT_EQ(layoutOf("pile"), L::LayoutStack);
  EXPECT_EQ(layoutOf("flux"), L::LayoutFlow);
  EXPECT_EQ(layoutOf("absolue"), L::LayoutAbsolute);
}

// One interpreter with the package registered, its output captured.
struct Prog {
  Ref<Interp> I;
  std::string out, err;
  explicit Prog(bool studioChild) {
    static std::once_flag once;
    std::call_once(once, [] { initInterface(); });
    I = newInterp();
    I->studioChild = studioChild;
    I->writeOut = [this](const std::string& s) { out += s; };
    I->logLine = [this](const std::string& s) { err += s + "\n"; };
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*I);
    enter(*I);
  }
  ~Prog() {
    shutdown(*I);
    leave(*I);
  }
  void run(const std::string& src) { runMain(*I, {}, load(*I, src, "main.prg")); }
};

TEST(InterfaceObjects, StrsAndEventTable) {
  Prog p(false);
  ValueList fromTable = {Value(), Value()};
  Ref<LTable> t = newLTable();
  rawSet(*t, intV(1), strV("a"));
  rawSet(*t, intV(2), intV(2));
  rawSet(*t, intV(3), boolV(true));
  fromTable[1] = tableV(t);
  EXPECT_EQ(strs(*p.I, fromTable, 2), (std::vector<std::string>{"a", "2", "vrai"}));
  EXPECT_EQ(strs(*p.I, {strV("a"), intV(2)}, 1), (std::vector<std::string>{"a", "2"}));
  EXPECT_TRUE(strs(*p.I, {}, 1).empty());

  UiState state;
  kbgui::Event ev;
  ev.kind = kbgui::EventKind::Selection;
  ev.text = "A\tB\t";
  ev.button = kbgui::MouseButton::Right;
  Ref<LTable> e = buildEvent(*p.I, state, ev, "selection");
  EXPECT_EQ(rawToString(get(*e, "genre")), "selection");
  EXPECT_TRUE(get(*e, "id").isNil());  // id 0 finds no control
  EXPECT_EQ(rawToString(get(*e, "bouton")), "droit");
  Value chemin = get(*e, "chemin");
  ASSERT_EQ(chemin.kind, vkTable);
  EXPECT_EQ(rawLen(*chemin.t), 3);
  EXPECT_EQ(rawToString(rawGetInt(*chemin.t, 2)), "B");
  ev.text = "sans tabulation";
  EXPECT_TRUE(get(*buildEvent(*p.I, state, ev, "selection"), "chemin").isNil());
}

TEST(InterfaceObjects, StudioChildClosesOnlyItsWindowsAndWaitsForNone) {
  Prog p(true);
  p.run(
      "a = interface.fenetre('a')\n"
      "b = interface.fenetre('b')\n"
      "? interface.fenetres()\n"
      "a:fermer()\n"
      "? interface.fenetres()\n"
      "interface.quitter()\n"
      "? interface.fenetres()\n"
      "interface.executer()\n"
      "interface.executer()\n"
      "? interface.icone('absent.png'), interface.icone()\n");
  EXPECT_EQ(p.out, "2\n1\n0\nfaux faux\n");
  EXPECT_FALSE(interfaceLoopNeeded(*p.I));
}

// What the UI loop and the dispatcher do with the windows a program
// closed, without SDL: their events are taken as handled (the program has
// no handler), the windows destroyed and let go.
void destroyClosedWindows() {
  kbgui::Event ev;
  while (kbgui::eventChannel().tryReceive(ev)) kbgui::eventDone(ev.window);
  kbgui::GuiLock hold;
  for (const auto& w : kbgui::windowList())
    if (w->closing && !w->destroyed) kbgui::destroyWindow(*w);
  kbgui::pruneWindows();
}

// A program that opens and closes a thousand windows keeps only what it
// holds: the package's lists and the toolkit's registry stay small, and a
// control the program kept from a closed window still reads its value.
TEST(InterfaceObjects, ClosedWindowsAreFreedOnceTheProgramHoldsNothingOfThem) {
  Prog p(false);
  p.run(
      "garde = interface.saisie('gardée')\n"
      "f = interface.fenetre('premier')\n"
      "f:ajouter(garde)\n"
      "f:fermer()\n");
  destroyClosedWindows();
  const std::size_t liveBefore = kbgui::withGuiLock([] { return kbgui::liveControlCount(); });
  for (int i = 0; i < 1000; ++i) {
    p.run(
        "f = interface.fenetre('x')\n"
        "c = interface.colonne()\n"
        "f:ajouter(c)\n"
        "c:ajouter(interface.bouton('OK'), interface.saisie('texte'), interface.cases('a', 'b'))\n"
        "f:fermer()\n");
    destroyClosedWindows();
  }
  auto state = findUiState(*p.I);
  ASSERT_TRUE(state);
  // 5,000 objects and 6,000 toolkit controls were made: what is left is
  // what the package has not pruned yet (it prunes when its list doubles,
  // from 256), whatever the number of windows.
  EXPECT_LT(state->controls.size(), 600u);
  EXPECT_LT(state->windowsCopy().size(), 150u);
  EXPECT_LT(kbgui::withGuiLock([] { return kbgui::liveControlCount(); }), liveBefore + 700);
  p.run("? garde.valeur, interface.fenetres()\n");
  EXPECT_EQ(p.out, "gardée 0\n");
}

// Each interpreter has its own class of control objects (its handlers run
// on other threads under its lock only), and the lookup reads as before:
// the kind's methods, the common ones, then properties by lower-cased name.
TEST(InterfaceObjects, ControlClassPerInterpreter) {
  Prog a(false), b(false);
  a.run("x = interface.bouton('x')\ny = interface.liste()\n");
  b.run("x = interface.bouton('x')\n");
  auto metaOf = [](Prog& p, const char* name) { return rawGetStr(*p.I->globals, name).u->meta.get(); };
  a.run("z = interface.bouton('z')\n");  // made after the other's opening
  EXPECT_EQ(metaOf(a, "X"), metaOf(a, "Y"));
  EXPECT_EQ(metaOf(a, "X"), metaOf(a, "Z"));
  EXPECT_NE(metaOf(a, "Z"), metaOf(b, "X"));
  EXPECT_EQ(rawGetStr(*metaOf(a, "X"), "__NAME").str(), "interface.controle");

  a.run(
      "? x.famille, x[\"FAMILLE\"], x[\"Famille\"], x.inconnu = nul, x[1] = nul, x = x, x = y\n"
      "? x.focus = nul, x[\"focus\"] = nul\n");
  EXPECT_EQ(a.out, "bouton bouton bouton vrai vrai vrai faux\nfaux vrai\n");
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      {"x.inconnu = 1\n", "propriété inconnue « inconnu » (bouton)"},
      {"x[1] = 1\n", "nom de propriété attendu"},
      {"x.surclic = 3\n", "le gestionnaire « surclic » doit être une procédure (@NOM)"},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      a.run(c.src);
    } catch (const VarnoError& e) {
      message = e.message;
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.src << " -> " << message;
  }
}

TEST(InterfaceObjects, LoopNeededOnlyWithOpenWindows) {
  Prog p(false);
  EXPECT_FALSE(interfaceLoopNeeded(*p.I));
  p.run("f = interface.fenetre('x')\n");
  EXPECT_TRUE(interfaceLoopNeeded(*p.I));
  p.run("f:fermer()\n");
  EXPECT_FALSE(interfaceLoopNeeded(*p.I));
}

// The documentation comes from the same rows as the functions and
// methods, in the package's order: functions, sep, the methods by kind
// (lists and combos documented once), c:detruire, the designers last.
TEST(InterfaceDocs, OrderOfThePairs) {
  Prog p(false);
  initInterface();  // a second start-up in the same process adds nothing
  std::vector<std::string> sigs;
  for (const DocEntry& d : allDocs())
    if (d.package == "interface") sigs.emplace_back(d.signature);
  auto at = [&](const std::string& sig) {
    auto it = std::find(sigs.begin(), sigs.end(), sig);
    EXPECT_NE(it, sigs.end()) << sig;
    return it - sigs.begin();
  };
  ASSERT_FALSE(sigs.empty());
  EXPECT_EQ(sigs.front(), "interface.fenetre{titre=, largeur=, hauteur=, disposition=, theme=, sombre=}");
  EXPECT_EQ(sigs[1], "interface.executer()");
  EXPECT_EQ(sigs[6], "interface.etiquette(texte, [alignement])");
  const char* const inOrder[] = {
      "interface.tracer([actif])",
      "interface.liste([multi])",
      "interface.combo(element, ...)",
      "interface.onglets()",
      "interface.markdown(texte | {texte=, fichier=})",
      "interface.sep",
      "c:ajouter(enfant, ...)",
      "fen:fixertheme(nom, [sombre])",
      "onglets:ajouterpage(titre, [disposition])",
      "liste:ajouter(element, ...)",
      "liste:chercher(texte)",
      "tableau:ajoutercolonne(titre, [largeur], [alignement])",
      "tableau:trier(colonne, [croissant])",
      "arbre:ajouter(chemin...)",
      "arbre:vider()",
      "barremenu:ajouter(chemin...)",
      "cases:coche([i])",
      "cases:cocher(i, [b])",
      "c:detruire()",
      "interface.concepteur{projet=, fichier= | nom=}",
  };
  for (size_t i = 1; i < std::size(inOrder); i++) EXPECT_LT(at(inOrder[i - 1]), at(inOrder[i])) << inOrder[i];
  EXPECT_EQ(sigs.back(), "interface.paletteetat(etat)");
  EXPECT_EQ(std::count(sigs.begin(), sigs.end(), "liste:ajouter(element, ...)"), 1);
  EXPECT_EQ(std::count(sigs.begin(), sigs.end(), "c:detruire()"), 1);
}

// The package table holds sep and every function, each under its
// upper-cased name; a list's methods are found for "liste" and "combo".
// The table of events per control names constructors the package has and
// handler slots the bridge calls, so it cannot outlive a renamed control or
// promise an event no slot receives.
TEST(InterfaceDocs, ControlEventRowsNameRealControlsAndEvents) {
  Prog p(false);
  std::set<std::string> functions, slots;
  for (const DocEntry& d : allDocs())
    if (d.package == "interface" && !d.isMethod) functions.insert("interface." + std::string(d.name));
  for (const ReferenceRow& r : interfaceEventRows()) slots.insert(r.name);
  const std::vector<ReferenceRow> rows = interfaceControlEventRows();
  ASSERT_FALSE(rows.empty());
  bool gridValidates = false, inputValidates = false;
  for (const ReferenceRow& r : rows) {
    for (size_t start = 0; start < r.name.size();) {
      size_t end = r.name.find(", ", start);
      std::string part = r.name.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (part.rfind("interface.", 0) == 0) {
        EXPECT_TRUE(functions.count(part)) << part;
      }
      start = end == std::string::npos ? r.name.size() : end + 2;
    }
    for (size_t at = r.description.find("sur"); at != std::string::npos; at = r.description.find("sur", at + 1)) {
      if (at > 0 && std::isalpha(static_cast<unsigned char>(r.description[at - 1]))) continue;
      size_t end = at;
      while (end < r.description.size() && r.description[end] >= 'a' && r.description[end] <= 'z') ++end;
      std::string word = r.description.substr(at, end - at);
      if (word.size() > 3) {
        EXPECT_TRUE(slots.count(word)) << r.name << " : " << word;
      }
    }
    bool validates = r.description.find("survalidation") != std::string::npos;
    if (r.name == "interface.grille") gridValidates = validates;
    if (r.name == "interface.saisie") inputValidates = validates;
  }
  EXPECT_TRUE(gridValidates);
  EXPECT_FALSE(inputValidates);  // a one-line input leaves Enter to the default button
}

TEST(InterfaceDocs, PackageTableAndKindTables) {
  Prog p(false);
  p.run(
      "i = interface\n"
      "? i.sep = nul, i.liste = nul, i.tableau = nul, i.separateur = nul, i.grille = nul, i.tracer = nul\n"
      "fen = interface.fenetre('t')\nl = interface.liste()\nc = interface.combo('a')\n"
      "fen:ajouter(l, c)\n"
      "? l:ajouter('x', 'y'), c:ajouter('b'), c:chercher('b'), l.nombre = c.nombre, l['ajouter']\n"
      "fen:fermer()\n");
  EXPECT_EQ(p.out, "faux faux faux faux faux faux\n2 2 2 faux \n");
}

// The control object held by a global of the program.
Ctl& globalCtl(Prog& p, const char* name) { return *asCtl(rawGetStr(*p.I->globals, name)); }

// While the program holds its interpreter (a long loop), a pointer move
// that no handler can receive returns at once instead of queuing on the
// lock; once a move handler exists, moves wait for the program as clicks do.
TEST(InterfaceBridge, UnwantedMovesDoNotWaitForABusyProgram) {
  Prog p(false);  // holds the interpreter, as a running script does
  p.run(
      "procedure bouge(ev)\n ? 'bouge'\nfinprocedure\n"
      "fen = interface.fenetre('m')\nb = interface.bouton()\nfen:ajouter(b)\n");
  kbgui::Event ev;
  ev.window = idOf(globalCtl(p, "FEN"));
  ev.id = ev.current = idOf(globalCtl(p, "B"));
  ev.kind = kbgui::EventKind::MouseMove;
  auto move = [ev]() mutable { scriptHandler(ev); };
  EXPECT_EQ(std::async(std::launch::async, move).wait_for(std::chrono::seconds(20)), std::future_status::ready);

  p.run("b.surdeplacement = @bouge\n");
  std::atomic<long> waiter{0};
  auto waiting = std::async(std::launch::async, [&waiter, move]() mutable {
    waiter = callingThreadId();
    move();
  });
  // Asleep: blocked on the interpreter the program holds.
  EXPECT_TRUE(waitThreadAsleep(waiter)) << "the move did not wait for the program";
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  leave(*p.I);
  waiting.wait();
  enter(*p.I);
  EXPECT_EQ(p.out, "bouge\n");
}

// What waits in the program's queue, and the channel's length.
std::size_t pendingCount(UiState& state) {
  std::lock_guard<std::mutex> g(state.eventsMutex);
  return state.pendingEvents.size();
}

void emitOn(const std::shared_ptr<kbgui::Control>& c, kbgui::EventKind kind) {
  kbgui::GuiLock hold;
  kbgui::emit(c.get(), {.kind = kind});
}

// Events reach a program's queue at emission: a kind no handler of the
// program will see takes no queue place and asks for no handler thread;
// the others queue in the order they were emitted, across the program's
// windows, behind one request for a thread, and reach the handlers in that
// order once a dispatcher runs. A window's closing always queues: it marks
// the window's object closed even without a handler.
TEST(InterfaceBridge, EventsQueueAtEmissionInOrderAcrossWindows) {
  Prog p(false);
  p.run(
      "procedure clic(ev)\n ? ev.id.texte\nfinprocedure\n"
      "f1 = interface.fenetre('a')\nb1 = interface.bouton('un')\nf1:ajouter(b1)\n"
      "f2 = interface.fenetre('b')\nb2 = interface.bouton('deux')\nf2:ajouter(b2)\n"
      "b1.surclic = @clic\nb2.surclic = @clic\n");
  std::shared_ptr<UiState> state = findUiState(*p.I);
  ASSERT_TRUE(state);
  std::shared_ptr<kbgui::Control> b1 = globalCtl(p, "B1").control, b2 = globalCtl(p, "B2").control;
  const std::size_t channel0 = kbgui::eventChannel().size();
  using K = kbgui::EventKind;
  for (K kind : {K::MouseMove, K::ButtonDown, K::ButtonUp, K::MouseEnter, K::KeyDown, K::DoubleClick}) emitOn(b1, kind);
  EXPECT_EQ(pendingCount(*state), 0u);
  EXPECT_EQ(kbgui::eventChannel().size(), channel0);

  for (int i = 0; i < 6; ++i) emitOn(i % 3 ? b2 : b1, K::Click);
  emitOn(globalCtl(p, "F2").window, K::WindowClose);
  EXPECT_EQ(pendingCount(*state), 7u);
  EXPECT_EQ(kbgui::eventChannel().size(), channel0 + 1);  // one thread runs them all

  leave(*p.I);
  kbgui::startDispatcher();
  kbgui::stopDispatcher();  // returns once every handler thread has ended
  enter(*p.I);
  EXPECT_EQ(p.out, "un\ndeux\ndeux\nun\ndeux\ndeux\n");
  EXPECT_TRUE(globalCtl(p, "F2").closed.load());
  EXPECT_FALSE(globalCtl(p, "F1").closed.load());
  EXPECT_EQ(pendingCount(*state), 0u);

  // Tracing makes every kind worth queueing but the pointer's (never
  // traced); a general handler anywhere makes every kind worth it. Handlers
  // are looked up when the event is handled.
  p.run("interface.tracer()\n");
  emitOn(b1, K::MouseMove);
  EXPECT_EQ(pendingCount(*state), 0u);
  emitOn(b1, K::ButtonDown);
  EXPECT_EQ(pendingCount(*state), 1u);
  p.run("interface.tracer(faux)\nf1.surevenement = @clic\n");
  emitOn(b1, K::MouseMove);
  EXPECT_EQ(pendingCount(*state), 2u);
  leave(*p.I);
  kbgui::startDispatcher();
  kbgui::stopDispatcher();
  enter(*p.I);
  EXPECT_EQ(p.out, "un\ndeux\ndeux\nun\ndeux\ndeux\nun\nun\n");
}

// A handler that gives the interpreter lock up while it waits lets an
// event of its program that comes meanwhile run, on another handler thread.
TEST(InterfaceBridge, AHandlerThatGivesTheLockUpLetsTheNextEventRun) {
  Prog p(false);
  static std::mutex m;
  static std::condition_variable cv;
  static bool waiting, signalled;
  waiting = signalled = false;
  set(*p.I->globals, "attend", fnV("attend", [](Interp& ctx, const ValueList&) -> ValueList {
    WithoutLock unlocked(ctx);
    std::unique_lock<std::mutex> hold(m);
    waiting = true;
    cv.notify_all();
    cv.wait_for(hold, std::chrono::seconds(20), [] { return signalled; });
    return {};
  }));
  set(*p.I->globals, "signale", fnV("signale", [](Interp&, const ValueList&) -> ValueList {
    std::lock_guard<std::mutex> hold(m);
    signalled = true;
    cv.notify_all();
    return {};
  }));
  p.run(
      "procedure premier(ev)\n attend()\n ? 'premier'\nfinprocedure\n"
      "procedure second(ev)\n signale()\n ? 'second'\nfinprocedure\n"
      "f = interface.fenetre('a')\nb1 = interface.bouton('un')\nb2 = interface.bouton('deux')\n"
      "f:ajouter(b1, b2)\nb1.surclic = @premier\nb2.surclic = @second\n");
  leave(*p.I);
  kbgui::startDispatcher();
  emitOn(globalCtl(p, "B1").control, kbgui::EventKind::Click);
  {
    std::unique_lock<std::mutex> hold(m);
    EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(20), [] { return waiting; }));
  }
  emitOn(globalCtl(p, "B2").control, kbgui::EventKind::Click);
  kbgui::stopDispatcher();
  enter(*p.I);
  EXPECT_EQ(p.out, "second\npremier\n");
}

// Every property is one documented row; a name has one row, or two that
// the kinds split (captioned and valued), and no row hides a handler slot.
// The rows the package binds itself name rows that exist, with their kinds.
TEST(InterfaceProps, RowsAreWholeAndDocumented) {
  auto bound = [](const ControlProperty& row, bool reads) {
    for (const OwnBinding& own : ownBindings())
      if (own.name == row.name && own.kinds == row.kinds && (reads ? own.get != nullptr : own.set != nullptr))
        return true;
    return false;
  };
  std::map<std::string, std::vector<PropKinds>> byName;
  for (const ControlProperty& row : controlProperties()) {
    std::string name(row.name);
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(asciiLower(name), name);  // found after the key is lower-cased
    EXPECT_NE(name.rfind("sur", 0), 0u);
    EXPECT_TRUE(row.read || row.write.any() || bound(row, true) || bound(row, false));
    EXPECT_FALSE(row.description.empty());
    byName[name].push_back(row.kinds);
  }
  for (const auto& [name, kinds] : byName) {
    if (kinds.size() == 1) continue;
    EXPECT_EQ(kinds, (std::vector<PropKinds>{PropKinds::Captioned, PropKinds::Valued})) << name;
  }
  EXPECT_EQ(byName.count("texte"), 1u);
  EXPECT_EQ(byName["texte"].size(), 2u);
  for (const OwnBinding& own : ownBindings()) {
    SCOPED_TRACE(std::string(own.name));
    bool found = false;
    for (const ControlProperty& row : controlProperties())
      found = found || (row.name == own.name && row.kinds == own.kinds);
    EXPECT_TRUE(found);
  }
}

// Each reader of the vocabulary gets its rows in an order of its own: the
// places are unique, and the designer's sheet shows what a program writes.
TEST(InterfaceProps, VocabularyPlacesAreUnique) {
  std::set<int> offered, sheet;
  std::set<std::string> offeredNames;
  for (const ControlProperty& row : controlProperties()) {
    SCOPED_TRACE(std::string(row.name));
    if (row.offered) {
      EXPECT_TRUE(offered.insert(row.offered).second);
      EXPECT_TRUE(offeredNames.emplace(row.name).second);
    }
    if (row.design.sheet) {
      EXPECT_TRUE(sheet.insert(row.design.sheet).second);
      EXPECT_TRUE(row.write.any());
    }
    EXPECT_EQ(row.design.choices.empty(), row.design.kind != pkChoice);
  }
  EXPECT_EQ(int(offered.size()), *offered.rbegin());
  EXPECT_EQ(int(sheet.size()), *sheet.rbegin());
}

// Each kind's row names what its code reads: its maker asks for exactly
// the values of its row (a program's constructor reads the arguments by the
// row, so those are what it takes), the names of its table of options are
// the ones its documentation shows, in order, and a constructor documented
// as taking nothing takes no argument (the designer writes such a kind's
// constructor bare).
TEST(InterfaceProps, KindRowsAgreeWithTheirConstructors) {
  struct Recorder final : KindValues {
    mutable std::vector<std::string> read;
    std::string note(std::string_view n) const {
      if (std::find(read.begin(), read.end(), n) == read.end()) read.emplace_back(n);
      return {};
    }
    std::string text(std::string_view n) const override { return note(n); }
    double number(std::string_view n) const override { return note(n), 0; }
    int64_t integer(std::string_view n) const override { return note(n), 1; }
    bool truth(std::string_view n) const override { return note(n), false; }
    std::vector<std::string> list(std::string_view n) const override { return note(n), std::vector<std::string>{}; }
  };
  std::vector<const ControlKind*> kinds{&windowKind()};
  for (const ControlKind& k : controlKinds()) kinds.push_back(&k);
  std::set<std::string_view> names;
  for (const ControlKind* k : kinds) {
    SCOPED_TRACE(std::string(k->name));
    EXPECT_TRUE(names.insert(k->name).second);
    EXPECT_EQ(findKind(k->name), k);
    std::vector<std::string> params, options;
    bool takes = false;
    for (const KindParam& p : k->params) {
      params.emplace_back(p.name);
      if (p.place == ParamPlace::Lead || p.place == ParamPlace::Option) options.emplace_back(p.name);
      takes = takes || p.place != ParamPlace::Fixed;
      EXPECT_TRUE(p.kind != ParamKind::List || p.start.empty()) << p.name;
    }
    if (k->make) {
      kbgui::GuiLock hold;
      Recorder r;
      EXPECT_NE(k->make(r), nullptr);
      std::sort(r.read.begin(), r.read.end());
      std::sort(params.begin(), params.end());
      EXPECT_EQ(r.read, params);
    }
    // A kind no constructor makes takes its values through the parent's
    // method that makes it, and only then.
    if (k->constructor.empty()) {
      EXPECT_EQ(takes, !k->addedBy.empty());
      continue;
    }
    EXPECT_TRUE(k->addedBy.empty());
    EXPECT_EQ(kindOfConstructor(k->constructor), k == &windowKind() ? nullptr : k);
    const std::string sig(k->signature);
    std::vector<std::string> documented;
    for (size_t i = 0; (i = sig.find('=', i)) != std::string::npos; ++i) {
      size_t from = i;
      while (from > 0 && std::isalpha(static_cast<unsigned char>(sig[from - 1]))) --from;
      documented.push_back(sig.substr(from, i - from));
    }
    EXPECT_EQ(documented, options);
    EXPECT_EQ(sig == "interface." + std::string(k->constructor) + "()", !takes);
  }
  EXPECT_EQ(findKind("colonne"), nullptr);
}

// What the designer writes after a kind's constructor reads properties of
// that kind: a misspelt one would be written from a property no form holds.
TEST(InterfaceProps, KindStatementsReadTheKindsProperties) {
  for (const ControlKind& k : controlKinds()) {
    SCOPED_TRACE(std::string(k.name));
    std::set<std::string_view> props;
    for (const KindProp& p : k.props)
      for (const KindProp& q : p.group == KindGroup::None ? std::span<const KindProp>(&p, 1) : groupProps(p.group))
        props.insert(q.name);
    for (const KindAfter& a : k.after) {
      SCOPED_TRACE(std::string(a.prop));
      EXPECT_TRUE(props.count(a.prop));
      EXPECT_FALSE(a.member.empty());
      EXPECT_EQ(a.form == AfterForm::Span || a.when == AfterWhen::Beside, !a.second.empty());
      EXPECT_EQ(a.when == AfterWhen::Beside, !a.unless.empty());
      EXPECT_TRUE(a.second.empty() || props.count(a.second));
      EXPECT_TRUE(a.unless.empty() || props.count(a.unless));
    }
  }
}

// A kind made by its parent names its parent's kind, one that places its
// own children, and a method of that kind (a page: the tab control's), and
// such a kind is a container that arranges what it holds by a layout of its
// own. The parent's kind holds that kind only.
TEST(InterfaceProps, KindsMadeByTheirParents) {
  for (const ControlKind& k : controlKinds()) {
    SCOPED_TRACE(std::string(k.name));
    EXPECT_EQ(madeByParent(k), !k.parent.empty());
    if (!madeByParent(k)) continue;
    EXPECT_TRUE(k.traits.container && laysOut(k));
    const ControlKind* parent = findKind(k.parent);
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(placesOwnChildren(*parent));
    EXPECT_EQ(kindMadeUnder(k.parent), &k);
    bool found = false;
    for (const KindMethods& m : methodKinds())
      if (m.kind == k.parent)
        for (const MethodRow& row : m.rows) found = found || row.def.name == k.addedBy;
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(kindMadeUnder(""), nullptr);
}

// Which kinds show their `texte` as their caption is their rows' word, and
// the documentation of that `texte` names those kinds and no other.
TEST(InterfaceProps, CaptionedKindsAreTheirRowsAndTheirDocumentation) {
  std::string documented;
  for (const ControlProperty& row : controlProperties())
    if (row.name == "texte" && row.kinds == PropKinds::Captioned) documented = propertyDescription(row);
  ASSERT_FALSE(documented.empty());
  std::vector<const ControlKind*> kinds{&windowKind()};
  for (const ControlKind& k : controlKinds()) kinds.push_back(&k);
  for (const ControlKind* k : kinds) {
    SCOPED_TRACE(std::string(k->name));
    EXPECT_EQ(textIsCaption(k->name), k->traits.captioned);
    const std::string word = std::string(k->name);
    bool named = false;
    for (size_t at = 0; (at = documented.find(word, at)) != std::string::npos; at += word.size())
      named = named || ((at == 0 || !std::isalpha(static_cast<unsigned char>(documented[at - 1]))) &&
                        !std::isalpha(static_cast<unsigned char>(documented[at + word.size()])));
    EXPECT_EQ(named, k->traits.captioned) << documented;
  }
  EXPECT_FALSE(textIsCaption("colonne"));
  EXPECT_FALSE(textIsCaption(""));
}

// The dock side and the state names, in any case, whoever writes them.
TEST(InterfaceProps, SideAndStateWords) {
  using D = kbgui::DockSide;
  const std::pair<const char*, D> sides[] = {
      {"haut", D::DockTop},     {"TOP", D::DockTop},     {"Bas", D::DockBottom},  {"bottom", D::DockBottom},
      {"droite", D::DockRight}, {"Right", D::DockRight}, {"GAUCHE", D::DockLeft}, {"left", D::DockLeft},
      {"centre", D::DockFill},  {"", D::DockFill}};
  for (const auto& [text, side] : sides) EXPECT_EQ(dockOf(text), side) << text;
  const std::pair<const char*, const char*> states[] = {
      {"Grise", "grise"},      {"inactif", "grise"}, {"DISABLED", "grise"}, {"lectureseule", "lecture"},
      {"readonly", "lecture"}, {"actif", "actif"},   {"n'importe", "actif"}};
  for (const auto& [text, name] : states) EXPECT_STREQ(stateName(stateOf(text)), name) << text;
}

// The layout requests, the value and the other properties reach a control
// before it is placed (it has no id yet) as well as after; detruire takes
// a container out whole and forgets the objects of everything inside it.
TEST(InterfaceProps, UnplacedControlsAndDetruire) {
  Prog p(false);
  p.run(
      "fen = interface.fenetre('p')\nb = interface.bouton('x')\nc = interface.conteneur()\n"
      "b.poids = 2\nb.ancrage = 'Bas'\nb.largeurfixe = 50\nb.hauteurfixe = '12'\nb.etirer = vrai\n"
      "b.largeur = 70\nb.valeur = 'v'\nb.etat = 'grise'\nb.infobulle = 'i'\nc.marge = 3\nc.espacement = 4\n"
      "c.colonnes = 2.9\n");
  std::shared_ptr<kbgui::Control> b = globalCtl(p, "B").control;
  std::shared_ptr<kbgui::Control> c = globalCtl(p, "C").control;
  {
    kbgui::GuiLock hold;
    EXPECT_EQ(b->id, 0);
    EXPECT_EQ(b->grow, 2);
    EXPECT_EQ(b->dock, kbgui::DockSide::DockBottom);
    EXPECT_EQ(b->requestedWidth, 70);  // largeur after largeurfixe: the same request
    EXPECT_EQ(b->requestedHeight, 12);
    EXPECT_TRUE(b->stretch);
    EXPECT_EQ(b->text, "v");
    EXPECT_TRUE(b->grayed);
    EXPECT_EQ(b->tooltip, "i");
    auto* box = kbgui::asSupercontrol(c.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->margin, 3);
    EXPECT_EQ(box->spacing, 4);
    EXPECT_EQ(box->columns, 2);
  }
  p.run("c:ajouter(b)\nfen:ajouter(c)\nb.largeur = 80\n? b.famille, b.poids, c.genre, b.etat, b.infobulle\n");
  EXPECT_EQ(p.out, "bouton  Supercontrol grise i\n");
  {
    kbgui::GuiLock hold;
    EXPECT_NE(b->id, 0);
    EXPECT_EQ(b->requestedWidth, 80);
    EXPECT_EQ(b->parent.get(), c.get());
  }
  auto listed = [&](const std::shared_ptr<kbgui::Control>& k) {
    const auto& all = uiState(*p.I)->controls;
    return std::any_of(all.begin(), all.end(), [&](const Ref<Ctl>& x) { return x->control == k; });
  };
  EXPECT_TRUE(listed(b));
  p.run("c:detruire()\n");
  EXPECT_FALSE(listed(b));
  EXPECT_FALSE(listed(c));
  {
    kbgui::GuiLock hold;
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(b->parent.get(), c.get());
  }
  p.run("fen:fermer()\n");
}

}  // namespace
}  // namespace varno::ui
