// The editeur methods as the interface package registers them: all 29 in
// the kind's method table, documented between the PDF viewer's and the
// Markdown view's methods, with fixertexte's row after c:detruire. And the
// diagnostics reader's conversions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/interp.h"
#include "studio/codeeditor/control_api.h"
#include "studio/codeeditor/editor.h"
#include "studio/codeeditor/install.h"
#include "studio/codeeditor/script_methods.h"
#include "tests/thread_state.h"

namespace varno {
namespace {

// Registering the package changes the process's documentation index,
// which other tests of this program read: the check runs in a child.
std::string registrationFaults() {
  initCodeEditor();
  initInterface();
  ui::defineMethods();
  std::string faults;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) faults += what + "\n";
  };
  LTable* table = ui::methodsOf("editeur");
  if (!table) return "no method table\n";
  int n = 0;
  for (const NativeDef& row : editor_methods::methodRows()) {
    check(get(*table, row.name).kind != vkNil, std::string(row.name));
    ++n;
  }
  check(n == 29, "29 methods");
  std::vector<std::string> sigs;
  for (const DocEntry& d : allDocs())
    if (d.package == "interface") sigs.emplace_back(d.signature);
  auto at = [&](const std::string& sig) { return std::find(sigs.begin(), sigs.end(), sig) - sigs.begin(); };
  int64_t first = at("editeur:ouvrir(chemin, [creer])"), last = at("editeur:minicarte([b])");
  check(first < int64_t(sigs.size()), "ouvrir documented");
  check(last - first == 27, "the 28 rows together, fixertexte apart");
  check(at("pdf:enregistrer([chemin])") < first, "after the PDF viewer's rows");
  check(last < at("markdown:charger(chemin)"), "before the Markdown view's rows");
  check(at("editeur:fixertexte(texte, [uid], [enregistre])") == at("c:detruire()") + 1, "fixertexte after detruire");
  check(std::count_if(sigs.begin(), sigs.end(), [](const std::string& s) { return s.starts_with("editeur:"); }) == 29,
        "29 rows");
  // The reference's methods per control: every editeur method with its
  // pair, fixertexte's taken from its row further down.
  int listed = 0;
  for (const KindReference& k : interfaceKindReference()) {
    if (k.kind != "editeur") continue;
    for (const MethodReference& m : k.methods) {
      ++listed;
      check(m.call.find('(') != std::string::npos && !m.text.empty(), "signature and text of " + m.call);
      if (m.call.starts_with("editeur:fixertexte"))
        check(m.call == "editeur:fixertexte(texte, [uid], [enregistre])" &&
                  m.text == "Remplace le texte d'un document (annulable) ; enregistre = vrai le marque enregistré.",
              "fixertexte's pair: " + m.call + " / " + m.text);
    }
  }
  check(listed == 29, "29 methods per control");
  return faults;
}

// Runs a check in a child process (the packages it registers stay out of
// this one) and expects it to find no fault; the faults go to the child's
// standard error.
void expectNoFaultsInChild(std::string (*faultsOf)()) {
  EXPECT_EXIT(
      {
        std::string faults = faultsOf();
        std::fputs(faults.c_str(), stderr);
        std::exit(faults.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EditorMethods, RegisteredAndDocumentedInThePackageOrder) { expectNoFaultsInChild(registrationFaults); }

// A program checks the text it read and hands the problems back; when the
// document changed in between (the user typed a fix), the problems of the
// old text are not laid on the new one. In a child, as above.
std::string staleDiagnosticsFaults() {
  initCodeEditor();
  initInterface();
  ui::defineMethods();
  Ref<Interp> in = newInterp();
  setCtx(std::make_shared<ExecCtx>());
  openGlobals(*in);
  enter(*in);
  auto run = [&](const std::string& src) { runMain(*in, {}, load(*in, src, "main.prg")); };
  run("fen = interface.fenetre('e')\ned = interface.editeur()\nfen:ajouter(ed)\ned.valeur = \"si x\\n\"\n"
      "probleme = {{ligne = 1, colonne = 1, longueur = 2, genre = \"erreur\", message = \"m\"}}\n");
  auto* e = dynamic_cast<CodeEditor*>(ui::asCtl(rawGetStr(*in->globals, "ED"))->control.get());
  if (!e) return "no editor\n";
  std::string faults;
  auto diags = [&] {
    kbgui::GuiLock hold;
    return e->documents[size_t(e->active)]->diags.size();
  };
  // Read, then the text changes (as a keystroke would), then the hand-back.
  run("t = ed:texte()\n");
  {
    kbgui::GuiLock hold;
    e->documents[size_t(e->active)]->lines.mut(0) = "ok";
    changed(*e->documents[size_t(e->active)]);
  }
  run("ed:diagnostics(probleme)\n");
  if (diags() != 0) faults += "problems of a replaced text were kept\n";
  // Read and hand back with no change between: kept.
  run("t = ed:texte()\ned:diagnostics(probleme)\n");
  if (diags() != 1) faults += "problems of the current text were dropped\n";
  // A hand-back without a read applies to the text as it is.
  run("ed:diagnostics({})\n");
  if (diags() != 0) faults += "an empty list without a read was dropped\n";
  shutdown(*in);
  leave(*in);
  return faults;
}

TEST(EditorMethods, DiagnosticsOfATextReplacedSinceItsReadAreDropped) { expectNoFaultsInChild(staleDiagnosticsFaults); }

TEST(EditorMethods, DiagnosticsReaderConvertsColumnsOnExistingLines) {
  const std::vector<std::string> lines = {"\xC3\xA9t\xC3\xA9 x", "ab"};
  struct Case {
    int64_t ligne, colonne, longueur;
    const char* genre;
    int64_t line, col, len;
    Severity sev;
  } cases[] = {
      {1, 3, 0, "warning", 0, 3, 1, sevWarning},         // character 3 is byte 3 (after é and t)
      {1, 99, 5, "AVERTISSEMENT", 0, 7, 5, sevWarning},  // past the end: the line's length
      {0, 0, 1, "info", 0, 0, 1, sevInfo},               // below 1 counts as 1
      {5, 4, 2, "autre", 4, 3, 2, sevError},             // no such line: characters kept
      {2, 2, 1, "Information", 1, 1, 1, sevInfo},
  };
  for (const Case& c : cases) {
    Ref<LTable> t = newLTable();
    set(*t, "ligne", intV(c.ligne));
    set(*t, "colonne", intV(c.colonne));
    set(*t, "longueur", intV(c.longueur));
    set(*t, "genre", strV(c.genre));
    Diagnostic d = editor_methods::diagOf(*t, lines);
    EXPECT_EQ(d.line, c.line) << c.genre;
    EXPECT_EQ(d.col, c.col) << c.genre;
    EXPECT_EQ(d.len, c.len) << c.genre;
    EXPECT_EQ(d.sev, c.sev) << c.genre;
  }
}

}  // namespace
}  // namespace varno
