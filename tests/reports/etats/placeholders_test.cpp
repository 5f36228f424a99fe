// Placeholders and French number text: the scanning rules, the names that
// beat variables, the number formats and their limits.
#include "reports/etats/placeholders.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/pattern.h"

namespace varno {
namespace {

// U+202F, the thousands separator.
const std::string S = "\xE2\x80\xAF";

ReportVars sampleVars() {
  ReportVars v;
  v.set("total", "1234,5");
  v.set("x", "7");
  v.set("a:b", "3.14159");
  v.set("prix_unitaire", "9,99");
  v.set("nom client", "Durand");
  v.set("libellé", "Vis");
  v.set("page", "VAR");
  v.set("texte", "abc");
  v.set("neg", "-0.004");
  v.set("espace", "  12,5\t");
  return v;
}

TEST(Placeholders, SubstituteTable) {
  const ReportVars vars = sampleVars();
  struct Case {
    const char* text;
    bool keep;
    std::string want;
  };
  const Case cases[] = {
      {"{ Total : 2 }", false, "1" + S + "234,50"},
      {"{total:abc}", false, ""},
      {"{total:abc}", true, "{total:abc}"},
      {"{:2}", false, ""},
      {"{:2}", true, "{:2}"},
      {"{a:b:2}", false, "3,14"},
      {"{page:2}", false, "3,00"},
      {"{x:-1}", false, "7"},
      {"{x:+1}", false, "7,0"},
      {"{}", false, ""},
      {"{}", true, "{}"},
      {"{{x}}", false, "{7}"},
      {"a { b", false, "a { b"},
      {"a } b", false, "a } b"},
      {"{x", false, "{x"},
      {"{Page}{PAGE}{ page }", false, "333"},
      {"{nombre de page}/{nombre_de_pages}/{Pages}/{NombreDePages}", false, "9/9/9/9"},
      {"{prix unitaire}", false, "9,99"},
      {"{nom client}", false, "Durand"},
      {"{LIBELLÉ}", false, "Vis"},
      {"{texte:2}", false, "abc"},            // not a number: unchanged
      {"{neg:2}", false, "-0,00"},            // the sign of the exact value
      {"{espace:1}", false, "12,5"},          // read after trimming
      {"{total:0}", false, "1" + S + "234"},  // no comma without decimals
      {"{x:33}", false, "7"},                 // beyond the formatter: unchanged
      {"{x:32}", false, "7," + std::string(32, '0')},
      {"{inconnu:2}", true, "{inconnu}"},                       // the name, whatever the decimals
      {"\xE2\x80\xAF{\xC2\xA0x\xE3\x80\x80}", false, S + "7"},  // Unicode blanks trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(substitute(c.text, 3, 9, c.keep, vars), c.want) << c.text;
}

TEST(Placeholders, DateAndTimeBeatVariables) {
  ReportVars vars;
  vars.set("date", "non");
  vars.set("heure", "non");
  const std::string got = substitute("{date} {heure}", 1, 1, false, vars);
  EXPECT_TRUE(varno::testing::matchesWhole(got, R"(\d\d/\d\d/\d{4} \d\d:\d\d)")) << got;
}

TEST(Placeholders, VariablesMatchedWithoutCase) {
  ReportVars vars;
  vars.set("Libelle", "un");
  vars.set("éTé", "deux");
  vars.set("LIBELLE", "trois");  // same key: replaces
  EXPECT_EQ(vars.size(), 2u);
  EXPECT_EQ(substitute("{libelle} {ÉTÉ}", 1, 1, false, vars), "trois deux");
  ASSERT_NE(vars.find("été"), nullptr);
}

TEST(Placeholders, ManyVariablesStayFoundAfterChanges) {
  // Past a few variables the set is searched through an index: it must
  // follow replacements, later additions (which may move the keys) and
  // copies.
  ReportVars v;
  for (int i = 0; i < 40; ++i) v.set("champ" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(substitute("{CHAMP3} {champ39}", 1, 1, false, v), "3 39");
  v.set("Champ3", "trois");
  for (int i = 40; i < 80; ++i) v.set("champ" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(v.size(), 80u);
  const ReportVars copy = v;
  v.set("champ79", "fin");
  EXPECT_EQ(substitute("{champ3} {champ79} {champ80}", 1, 1, true, v), "trois fin {champ80}");
  EXPECT_EQ(substitute("{champ3} {champ79}", 1, 1, false, copy), "trois 79");
}

TEST(FrenchNumber, Table) {
  struct Case {
    int decimals;
    double x;
    std::string want;
  };
  const Case cases[] = {
      {2, 1234567.891, "1" + S + "234" + S + "567,89"},
      {2, -0.5, "-0,50"},
      {1, 999.96, "1" + S + "000,0"},
      {2, -0.001, "-0,00"},
      {3, 12, "12,000"},
      {2, -0.0, "0,00"},
      {0, 1234.6, "1" + S + "235"},
      {2, 0.125, "0,12"},  // exactly a half: to even
      {2, 0.135, "0,14"},  // binary value above the half
      {1, 100000, "100" + S + "000,0"},
      {1, 12345, "12" + S + "345,0"},
  };
  for (const Case& c : cases) EXPECT_EQ(frenchNumber(c.decimals, c.x), c.want) << c.decimals << " " << c.x;
}

}  // namespace
}  // namespace varno
