// The data-view methods and constructors through a real interpreter, with
// the toolkit's objects looked at directly afterwards; no display and no
// GUI loop (the controls are placed in windows that are never shown).

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "gui/controls/calendar.h"
#include "gui/controls/chart.h"
#include "gui/controls/gantt.h"
#include "gui/controls/kanban.h"
#include "gui/controls/panel.h"
#include "gui/controls/tree_map.h"
#include "gui_package/data_views.h"
#include "gui_package/dialogs.h"
#include "gui_package/constructors.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/api.h"
#include "lang/interp.h"

namespace varno::ui {
namespace {

// One interpreter with the package registered, its output captured.
struct Script {
  // Shared by run, control and the destructor; globals set by one run stay in it for the next.
  Ref<Interp> I;
  // Output piles up across run calls and is not cleared between them, so a test with several runs
  // would compare the whole of it.
  std::string out;
  Script() {
    // The flag is static, so the first Script registers the package and the later ones in the same
    // process skip it.
    static std::once_flag once;
    std::call_once(once, [] { initInterface(); });
    I = newInterp();
    // The callback keeps the address of this Script, so the object must stay where it was built
    // for as long as the interpreter can write.
    I->writeOut = [this](const std::string& s) { out += s; };
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*I);
    enter(*I);
  }
  ~Script() {
    // Shut down while the interpreter is still entered; leave then undoes the enter that ended the
    // constructor.
    shutdown(*I);
    leave(*I);
  }
  void run(const std::string& src) { runMain(*I, {}, load(*I, src, "main.prg")); }
  // The toolkit control of a global variable holding a control object.
  template <class T>
  T& control(const char* name) {
    // EXPECT_NE only records the failure and goes on, so the next line still has to cope with a
    // null c.
    Ctl* c = asCtl(get(*I->globals, name));
    EXPECT_NE(c, nullptr) << name;
    T* t = c ? dynamic_cast<T*>(c->control.get()) : nullptr;
    // A reference cannot be null, so a missing global and a control of another class both end
    // here; the exception makes the test fail instead of letting it read a bad object.
    if (!t) throw std::runtime_error(std::string(name) + " : contrôle d'un autre genre");
    return *t;
  }
};

TEST(DataViewWords, ChartKindsBarModesAndIcons) {
  using K = kbgui::ChartKind;
  // The mixed case is deliberate: matching must ignore it. The empty word stands for no choice and
  // gives columns.
  const std::pair<const char*, K> kinds[] = {
      {"lignes", K::ChartLines}, {"Courbe", K::ChartLines},     {"LINE", K::ChartLines},     {"aires", K::ChartArea},
      {"aire", K::ChartArea},    {"Area", K::ChartArea},        {"SECTEURS", K::ChartPie},   {"Camembert", K::ChartPie},
      {"pie", K::ChartPie},      {"colonnes", K::ChartColumns}, {"barres", K::ChartColumns}, {"", K::ChartColumns}};
  for (const auto& [word, kind] : kinds) EXPECT_EQ(chartKindOf(word), kind) << word;

  using M = kbgui::PanelBarMode;
  // "toujours" and "jamais" both map to BarsClassic, the mode a panel built without options also
  // has.
  const std::pair<const char*, M> modes[] = {{"automatique", M::BarsOverlay}, {"Automatic", M::BarsOverlay},
                                             {"MASQUE", M::BarsHidden},       {"cache", M::BarsHidden},
                                             {"hidden", M::BarsHidden},       {"toujours", M::BarsClassic},
                                             {"jamais", M::BarsClassic}};
  for (const auto& [word, mode] : modes) EXPECT_EQ(barModeOf(word), mode) << word;

  // The empty word and the unknown "autre" both fall back to 4, the code of "information".
  const std::pair<const char*, int> icons[] = {
      {"aucune", 0},      {"None", 0},    {"STOP", 1},     {"erreur", 1},      {"error", 1}, {"attention", 2},
      {"Exclamation", 2}, {"warning", 2}, {"question", 3}, {"information", 4}, {"", 4},      {"autre", 4}};
  for (const auto& [word, code] : icons) EXPECT_EQ(iconOf(word), code) << word;
}

TEST(DataViewMethods, ChartGrowsSeriesAndPadsOnlyTheTarget) {
  Script s;
  // Series and categories count from 1. ajouterdonnee(3, 5, 7.5) creates series 1 to 3, and
  // libelleserie(5, 'E') extends them to five. The calls with a 0 index must change nothing and
  // raise nothing.
  s.run(
      "f = interface.fenetre('f')\n"
      "g = interface.graphe('Secteurs', 'Ventes')\n"
      "avant = interface.graphe()\n"
      "avant:ajouterdonnee(1, 1, 5)\n"
      "f:ajouter(g)\n"
      "g:ajouterdonnee(3, 5, 7.5)\n"
      "g:ajouterdonnee(0, 1, 9)\n"
      "g:ajouterdonnee(1, 0, 9)\n"
      "g:libellecategorie(4, 'avril')\n"
      "g:libellecategorie(0, 'rien')\n"
      "g:libelleserie(2, 'B')\n"
      "g:libelleserie(5, 'E')\n"
      "? g:fixergenre('courbe'), g.genre\n");
  // The space separates the two printed values. genre names the control's class, so it still reads
  // Chart after fixergenre has switched the drawing to curves.
  EXPECT_EQ(s.out, " Chart\n");  // nil shows as nothing
  auto& g = s.control<kbgui::Chart>("g");
  EXPECT_EQ(g.title, "Ventes");
  EXPECT_EQ(g.kind, kbgui::ChartKind::ChartLines);
  // Fatal on a mismatch, because the lines below index into series.
  ASSERT_EQ(g.series.size(), 5u);
  // Series created only to reach a higher number get "Series N", with N counted from 1.
  EXPECT_EQ(g.seriesLabels, (std::vector<std::string>{"Series 1", "B", "Series 3", "Series 4", "E"}));
  // Reaching series 3 creates this one without padding it, and the calls (0, 1, 9) and (1, 0, 9)
  // left no value in it.
  EXPECT_TRUE(g.series[0].empty());
  EXPECT_EQ(g.series[1].size(), 1u);  // a labelled series gets one value
  // Category 5 is index 4, so four zeros are filled in before 7.5.
  EXPECT_EQ(g.series[2], (std::vector<double>{0, 0, 0, 0, 7.5}));
  // Labels grow only as far as the one set: category 4 gives three empty strings first, even
  // though series 3 holds five values.
  EXPECT_EQ(g.categoryLabels, (std::vector<std::string>{"", "", "", "avril"}));
  // Never placed: it has no id, and keeps what it was given all the same.
  ASSERT_EQ(s.control<kbgui::Chart>("avant").series.size(), 1u);
  EXPECT_EQ(s.control<kbgui::Chart>("avant").series[0], (std::vector<double>{5}));
  EXPECT_EQ(s.control<kbgui::Chart>("avant").kind, kbgui::ChartKind::ChartColumns);
}

TEST(DataViewMethods, CalendarKanbanTreeMapGantt) {
  Script s;
  // Adding calls return the 1-based position of what they added: cards count within their own
  // list, hence 1 2 for list 1, then 1 for list 2. Lists 0 and 3 do not exist and give -1.
  s.run(
      "f = interface.fenetre('f')\n"
      "c = interface.calendrier('20240315')\n"
      "k = interface.kanban()\n"
      "m = interface.mosaique()\n"
      "t = interface.gantt()\n"
      "? k:ajouterliste('À faire'), t:ajoutertache('un', 0, 2)\n"
      "f:ajouter(c, k, m, t)\n"
      "c:afficher(2030, 13)\n"
      "? k:ajouterliste('Fait')\n"
      "? k:ajouter(1, 'a'), k:ajouter(1, 'b'), k:ajouter(2, 'c'), k:ajouter(0, 'x'), k:ajouter(3, 'x')\n"
      "m:ajouter('a', 3)\n"
      "m:ajouter(12, -1.5)\n"
      "? t:ajoutertache('deux', 1, 3, 0.5), t:ajoutertache('trois', 2, 1, 5)\n"
      "t:fixeravancement(1, 150)\n"
      "t:fixeravancement(2, -3)\n"
      "t:fixeravancement(4, 0.5)\n"
      "t:fixeravancement(0, 0.5)\n");
  // The list and the task given before the placing are kept.
  EXPECT_EQ(s.out, "1 1\n2\n1 2 1 -1 -1\n2 3\n");
  auto& c = s.control<kbgui::Calendar>("c");
  EXPECT_EQ(c.shownYear, 2030);
  // Month 13 is clamped to 12 and does not roll over into the next year; further down, month 0
  // becomes 1 in the same way.
  EXPECT_EQ(c.shownMonth, 12);
  // The selection comes from '20240315' and is not moved by afficher, which changes only the month
  // on display.
  EXPECT_EQ(c.selectedYear, 2024);
  EXPECT_EQ(c.selectedMonth, 3);
  EXPECT_EQ(c.selectedDay, 15);
  // Runs in the same interpreter, so the global c is still the same control and the reference
  // above stays valid.
  s.run("c:afficher(1999, 0)\n");
  EXPECT_EQ(c.shownYear, 1999);
  EXPECT_EQ(c.shownMonth, 1);

  auto& k = s.control<kbgui::Kanban>("k");
  ASSERT_EQ(k.lists.size(), 2u);
  EXPECT_EQ(k.lists[0].title, "À faire");
  EXPECT_EQ(k.lists[0].cards, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(k.lists[1].cards, (std::vector<std::string>{"c"}));

  auto& m = s.control<kbgui::TreeMap>("m");
  ASSERT_EQ(m.items.size(), 2u);
  // The label was given as the number 12 and is stored as text.
  EXPECT_EQ(m.items[1].label, "12");
  EXPECT_EQ(m.items[1].value, -1.5);

  auto& t = s.control<kbgui::Gantt>("t");
  ASSERT_EQ(t.tasks.size(), 3u);
  // Set by fixeravancement(1, 150), which limits to the range 0 to 1; ajoutertache does not, as
  // the third task shows. Task numbers 4 and 0 match none of the three tasks and are ignored.
  EXPECT_EQ(t.tasks[0].progress, 1);  // a fraction, clamped
  // The -3 replaced the 0.5 given when the task was added.
  EXPECT_EQ(t.tasks[1].progress, 0);
  EXPECT_EQ(t.tasks[2].progress, 5);  // stored as given when added
  EXPECT_EQ(t.tasks[1].duration, 3);
}

TEST(DataViewMethods, PanelOptionsAndArgumentErrors) {
  Script s;
  // essai calls f with up to five arguments and prints the error it raises. Methods are fetched
  // with a dot, so the receiver is passed by hand and counts as argument 1: in (g, 1, 'x', 2) the
  // bad 'x' is number 3.
  s.run(
      "p = interface.panneau({defilement = 'Masque', disposition = 'grille', colonnes = 3})\n"
      "q = interface.panneau('pas une table')\n"
      "g = interface.graphe()\n"
      "procedure essai(f, a, b, c, d, e)\n"
      " essayer\n"
      "  f(a, b, c, d, e)\n"
      " capturer err\n"
      "  ? err\n"
      " finessayer\n"
      "finprocedure\n"
      "essai(g.ajouterdonnee, g, 1, 'x', 2)\n"
      "essai(g.ajouterdonnee, g, 1, 2.5, 2)\n"
      "essai(g.libellecategorie, g, 1)\n"
      "essai(g.ajouterdonnee, 3, 1, 1, 1)\n"
      "essai(p.rendrevisible, p, 3)\n"
      "essai(p.defilera, p, 1)\n"
      "essai(interface.gantt().ajoutertache, interface.gantt(), 'a', 1, 2, 'x')\n"
      "essai(interface.calendrier, {})\n");
  // Eight calls give seven lines: interface.calendrier accepts a table without an error and prints
  // nothing.
  EXPECT_EQ(s.out,
            "argument n°3 invalide pour « ajouterdonnee » (nombre attendu, chaine reçu)\n"
            "argument n°3 invalide pour « ajouterdonnee » (nombre entier attendu)\n"
            "argument n°3 invalide pour « libellecategorie » (chaîne attendue, nul reçu)\n"
            "« ajouterdonnee » : appelez-la avec « : » (objet:ajouterdonnee(...))\n"
            "contrôle attendu\n"
            "argument n°3 invalide pour « defilera » (nombre attendu, nul reçu)\n"
            "argument n°5 invalide pour « ajoutertache » (nombre attendu, chaine reçu)\n");
  auto& p = s.control<kbgui::Panel>("p");
  EXPECT_EQ(p.barMode, kbgui::PanelBarMode::BarsHidden);
  EXPECT_EQ(p.layout, kbgui::LayoutKind::LayoutGrid);
  EXPECT_EQ(p.columns, 3);
  // An argument that is not a table raises no error here; the panel gets the defaults.
  auto& q = s.control<kbgui::Panel>("q");
  EXPECT_EQ(q.barMode, kbgui::PanelBarMode::BarsClassic);
  EXPECT_EQ(q.layout, kbgui::LayoutKind::LayoutVertical);
}

}  // namespace
}  // namespace varno::ui

namespace varno::ui {
namespace {

// The documentation pairs of the dialogs follow the constructors, the
// constructors of kinds newer than the documentation's order come after
// them and before interface.sep, and the methods' pairs come between the
// common methods and c:detruire.
TEST(DataViewDocs, PairsInPackageOrder) {
  // No Script is built in this test, so it registers the package itself and can run alone under a
  // filter.
  static std::once_flag once;
  std::call_once(once, [] { initInterface(); });
  std::vector<std::string> sigs;
  // Keeping one package's entries makes the positions below relative to it, whatever other
  // packages register in between.
  for (const DocEntry& d : allDocs())
    if (d.package == "interface") sigs.emplace_back(d.signature);
  // A signature that is not found records a failure and yields sigs.size(), one past the last
  // valid index.
  auto at = [&](const std::string& sig) {
    auto it = std::find(sigs.begin(), sigs.end(), sig);
    EXPECT_NE(it, sigs.end()) << sig;
    return it - sigs.begin();
  };
  auto md = at("interface.markdown(texte | {texte=, fichier=})");
  EXPECT_EQ(at("interface.alerte(message, [icone], [titre])"), md + 1);
  const auto police = at("interface.police([famille], [taille])");
  // With alerte at md + 1, the dialogs fill eight consecutive entries, so adding one before police
  // shifts this number.
  EXPECT_EQ(police, md + 8);
  const auto sep = at("interface.sep");
  ASSERT_GT(sep, police);
  std::set<std::string_view> constructed;
  for (const NativeDef& row : kindConstructors()) constructed.insert(row.signature);
  // Holds as well when nothing lies between the two; otherwise each entry there must be the
  // signature of a row in kindConstructors.
  for (auto i = police + 1; i < sep; ++i) EXPECT_TRUE(constructed.count(sigs[size_t(i)])) << sigs[size_t(i)];
  auto theme = at("fen:fixertheme(nom, [sombre])");
  auto first = at("graphe:ajouterdonnee(serie, categorie, valeur)");
  EXPECT_GT(first, theme);
  // Only the order is checked here, so other entries may stand between these two, unlike the + 1
  // checks that follow.
  EXPECT_LT(at("panneau:defilera(x, y)"), at("pdf:ouvrir(chemin)"));
  // The PDF viewer documents two of its methods, just before Markdown's.
  EXPECT_EQ(at("pdf:enregistrer([chemin])"), at("pdf:ouvrir(chemin)") + 1);
  EXPECT_EQ(at("markdown:charger(chemin)"), at("pdf:enregistrer([chemin])") + 1);
  EXPECT_EQ(at("c:detruire()"), at("markdown:position()") + 1);
}

}  // namespace
}  // namespace varno::ui
