// The editeur methods as the interface package registers them: all 29 in
// the kind's method table, documented between the PDF viewer's and the
// Markdown view's methods, with fixertexte's row after c:detruire. And the
// diagnostics reader's conversions.

#include <gtest/gtest.h>

#include <algorithm>

#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "studio/codeeditor/install.h"
#include "studio/codeeditor/script_methods.h"

namespace varno {
namespace {

TEST(EditorMethods, RegisteredAndDocumentedInThePackageOrder) {
  initCodeEditor();
  initInterface();
  ui::defineMethods();
  LTable* table = ui::methodsOf("editeur");
  ASSERT_NE(table, nullptr);
  int n = 0;
  for (const NativeDef& row : editor_methods::methodRows()) {
    EXPECT_NE(get(*table, row.name).kind, vkNil) << row.name;
    ++n;
  }
  EXPECT_EQ(n, 29);
  std::vector<std::string> sigs;
  for (const DocEntry& d : allDocs())
    if (d.package == "interface") sigs.push_back(d.signature);
  auto at = [&](const std::string& sig) { return std::find(sigs.begin(), sigs.end(), sig) - sigs.begin(); };
  int64_t first = at("editeur:ouvrir(chemin, [creer])"), last = at("editeur:minicarte([b])");
  EXPECT_LT(first, int64_t(sigs.size()));
  EXPECT_EQ(last - first, 27);  // the 28 rows together, fixertexte apart
  EXPECT_LT(at("pdf:enregistrer([chemin])"), first);
  EXPECT_LT(last, at("markdown:charger(chemin)"));
  int64_t fix = at("editeur:fixertexte(texte, [uid], [enregistre])");
  EXPECT_EQ(fix, at("c:detruire()") + 1);
  EXPECT_EQ(std::count_if(sigs.begin(), sigs.end(), [](const std::string& s) { return s.starts_with("editeur:"); }),
            29);
}

TEST(EditorMethods, DiagnosticsReaderConvertsColumnsOnExistingLines) {
  const std::vector<std::string> lines = {"\xC3\xA9t\xC3\xA9 x", "ab"};
  struct Case {
    int64_t ligne, colonne, longueur;
    const char* genre;
    int64_t line, col, len;
    Severity sev;
  } cases[] = {
      {1, 3, 0, "warning", 0, 3, 1, sevWarning},        // character 3 is byte 3 (after é and t)
      {1, 99, 5, "AVERTISSEMENT", 0, 7, 5, sevWarning},  // past the end: the line's length
      {0, 0, 1, "info", 0, 0, 1, sevInfo},             // below 1 counts as 1
      {5, 4, 2, "autre", 4, 3, 2, sevError},           // no such line: characters kept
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
