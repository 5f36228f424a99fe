// The grid's word tables, column arguments and footer number text: the
// small readers every grid method shares.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "gui/controls/grid/grid_model.h"
#include "gui_package/grid_package.h"
#include "gui_package/pkg_interface.h"
#include "lang/interp.h"

namespace varno::ui {
namespace {

// Each row carries its own reader as a function pointer, so five word tables with the same
// signature share one loop. Words match whole and without regard to case, and a word that a reader
// does not know gives a default instead of an error.
TEST(GridWords, EachTableWithItsDefault) {
  struct Case {
    std::uint8_t (*of)(const std::string&);
    const char* word;
    int want;
  };
  // Near misses pin the defaults: "nombres" is one letter longer than a known word and still gives
  // text, "=>" is not read as ">=" but falls to not-empty, and "auto" does not stand for
  // "automatic".
  const Case cases[] = {
      {gridKindOf, "NOMBRE", kbgui::ColumnNumber},
      {gridKindOf, "number", kbgui::ColumnNumber},
      {gridKindOf, "Date", kbgui::ColumnDate},
      {gridKindOf, "image", kbgui::ColumnImage},
      {gridKindOf, "Bouton", kbgui::ColumnButton},
      {gridKindOf, "combo", kbgui::ColumnCombo},
      {gridKindOf, "coche", kbgui::ColumnCheck},
      {gridKindOf, "CheckBox", kbgui::ColumnCheck},
      {gridKindOf, "texte", kbgui::ColumnText},
      {gridKindOf, "", kbgui::ColumnText},
      {gridKindOf, "nombres", kbgui::ColumnText},

      {footerOf, "Moyenne", kbgui::FooterAverage},
      {footerOf, "avg", kbgui::FooterAverage},
      {footerOf, "MIN", kbgui::FooterMin},
      {footerOf, "max", kbgui::FooterMax},
      {footerOf, "count", kbgui::FooterCount},
      {footerOf, "somme", kbgui::FooterSum},
      {footerOf, "total", kbgui::FooterSum},
      {footerOf, "", kbgui::FooterSum},

      {compareOf, "==", kbgui::FormatEqual},
      {compareOf, "Egal", kbgui::FormatEqual},
      {compareOf, "~=", kbgui::FormatNotEqual},
      {compareOf, "notequals", kbgui::FormatNotEqual},
      {compareOf, "<", kbgui::FormatLess},
      {compareOf, "<=", kbgui::FormatLessEqual},
      {compareOf, ">", kbgui::FormatGreater},
      {compareOf, ">=", kbgui::FormatGreaterEqual},
      {compareOf, "CONTIENT", kbgui::FormatContains},
      {compareOf, "vide", kbgui::FormatEmpty},
      {compareOf, "nonvide", kbgui::FormatNotEmpty},
      {compareOf, "=>", kbgui::FormatNotEmpty},

      {editModeOf, "LectureSeule", kbgui::EditReadOnly},
      {editModeOf, "lecture", kbgui::EditReadOnly},
      {editModeOf, "readonly", kbgui::EditReadOnly},
      {editModeOf, "Editable", kbgui::EditEditable},
      {editModeOf, "modifiable", kbgui::EditEditable},
      {editModeOf, "", kbgui::EditInherit},

      {fillModeOf, "Manuel", kbgui::FillManual},
      {fillModeOf, "automatic", kbgui::FillAutomatic},
      {fillModeOf, "programme", kbgui::FillProgram},
      {fillModeOf, "auto", kbgui::FillProgram},
  };
  // The cast to int matches the type of want and makes a failure print a number, since a uint8_t
  // would print as a character.
  for (const Case& c : cases) EXPECT_EQ(int(c.of(c.word)), c.want) << c.word;
}

// A whole value keeps ".0" so that it still reads as a float: 6.0 gives "6.0", not "6". Text that
// already has a point or an exponent gets nothing more, nor do nan and the infinities.
TEST(GridWords, FooterNumberTextKeepsTheFloatMark) {
  // The sum 0.1 + 0.2 needs all 17 digits to stay distinct from 0.3, while 3.5 must not gain any.
  const std::pair<double, const char*> cases[] = {
      {6.0, "6.0"},
      {3.5, "3.5"},
      {0.0, "0.0"},
      {-2.0, "-2.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1e300, "1e+300"},
      {1.5e-9, "1.5e-9"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Comparing text lets the NaN row work, as NaN never equals itself as a number.
  for (auto [x, want] : cases) EXPECT_EQ(footerNumberText(x), want) << x;
}

// The refusals (2.5, nil) raise a script error: the script tests show them.
TEST(GridWords, ColumnArgument) {
  // A string stays a name even when it is all digits, so "2" and 2 can mean different columns.
  GridColRef r = gridColOf(strV("2"));
  EXPECT_TRUE(r.byName);
  EXPECT_EQ(r.name, "2");
  // A float with no fractional part is taken as an integer position.
  r = gridColOf(numV(2.0));
  EXPECT_FALSE(r.byName);
  EXPECT_EQ(r.number, 2);
  EXPECT_EQ(gridColOf(boolV(true)).number, 1);
  // A negative number comes through unchanged, so a result from here is not yet known to be a
  // valid column.
  EXPECT_EQ(gridColOf(intV(-3)).number, -3);
}

// Every grid method is documented, between the panel's methods and the
// PDF viewer's, in method order.
TEST(GridWords, DocumentationPairsInPlace) {
  static std::once_flag once;
  std::call_once(once, [] { initInterface(); });
  std::vector<std::string> sigs;
  for (const PackageDef& def : packages())
    if (def.name == "interface")
      for (const DocEntry& d : def.docs) sigs.emplace_back(d.signature);
  auto at = std::find(sigs.begin(), sigs.end(), "panneau:defilera(x, y)");
  // This must stop the test, because the arithmetic below would step past end() if the anchor were
  // not found.
  ASSERT_NE(at, sigs.end());
  // The grid's methods without a pair of their own are described in the
  // reference's section of the kind, not in the table.
  const std::vector<std::string> want = {
      "grille:ajoutercolonne{nom=, titre=, genre=, largeur=, choix=, decimales=}",
      "grille:ajouterligne(cellule, ...)",
      "grille:cellule(ligne, colonne)",
      "grille:fixercellule(ligne, colonne, valeur)",
      "grille:nombre()",
      "grille:trier(colonne, [croissant])",
      "grille:chercher(colonne, valeur, [exact], [debut])",
      "grille:fixerpied(colonne, genre)",
      "grille:ajouterformat(colonne, operateur, valeur, {fond=, texte=, ligneentiere=})",
      "grille:fixermodifiable([b])",
      "grille:verscsv([sep])",
      "grille:chargercsv(chemin, [sep])",
      "grille:versjson()",
      "grille:chargerjson(chemin)",
  };

  // The 2 counts the anchor itself and the entry after the grid's: with 14 signatures wanted, 16
  // must remain from the anchor on.
  ASSERT_GE(sigs.end() - at, std::ptrdiff_t(want.size() + 2));
  // Comparing the whole slice catches a missing, extra or swapped entry, which separate searches
  // could let through.
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + std::ptrdiff_t(want.size())), want);
  // The PDF viewer's pairs come next, then the Markdown view's.
  EXPECT_EQ(at[std::ptrdiff_t(want.size()) + 1].rfind("pdf:", 0), 0u);
}

}  // namespace
}  // namespace varno::ui
