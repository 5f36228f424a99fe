// The package interface without a display: word tables, event names, the
// event table, strs, and the studio-child paths of the application
// functions (no GUI loop runs there).

#include <gtest/gtest.h>

#include <mutex>

#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/api.h"
#include "lang/interp.h"

namespace varno::ui {
namespace {

TEST(InterfaceWords, FrenchEventNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"click", "clic"}, {"rightdoubleclick", "doubleclicdroit"}, {"mousewheel", "molette"},
      {"windowclose", "fermeture"}, {"focuslost", "finfocus"}, {"middledoubleclick", "middledoubleclick"},
      {"autre", "autre"}};
  for (const auto& [from, to] : cases) EXPECT_EQ(frenchEvent(from), to) << from;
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

TEST(InterfaceObjects, LoopNeededOnlyWithOpenWindows) {
  Prog p(false);
  EXPECT_FALSE(interfaceLoopNeeded(*p.I));
  p.run("f = interface.fenetre('x')\n");
  EXPECT_TRUE(interfaceLoopNeeded(*p.I));
  p.run("f:fermer()\n");
  EXPECT_FALSE(interfaceLoopNeeded(*p.I));
}

}  // namespace
}  // namespace varno::ui
