// The designer's editing operations where a script test cannot look: the
// example program read back by the language's own lexer whatever the
// names hold, the events of a reorder, and the variables of a band.
#include <gtest/gtest.h>

#include "lang/lexer.h"
#include "studio/reportdesigner/operations.h"
#include "tests/studio/reportdesigner/designer_fixture.h"

namespace varno::testing {
namespace {

class OperationsTest : public DesignerFixture {};

std::vector<std::string> stringTokens(const std::string& code) {
  std::vector<std::string> out;
  for (const Token& t : tokenize(code, "exemple.prg"))
    if (t.kind == tkStr) out.push_back(t.text);
  return out;
}

// Whatever a design or band name holds, the example stays five lines whose
// strings read back as the names: no name ends a literal or a comment.
TEST_F(OperationsTest, ExampleCodeKeepsHostileNamesInsideTheirLiterals) {
  const std::string hostile[] = {
      "ventes",       "a\"b",   "a\\b", "a\\",
      "a\nb",         "a\rb",   "a\tb", "x\") ; systeme.executer(\"rm -rf /\") ; ? (\"",
      "l\xC3\xA9gal", "\"\"\"", "]]",   "a\n&& b\n? 1",
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    auto d = newReport(name);
    d->bands[1]->name = name;  // the body band "ligne"
    const std::string code = reportExampleCode(*d);
    ASSERT_EQ(std::count(code.begin(), code.end(), '\n'), 5) << code;
    std::vector<std::string> strs;
    ASSERT_NO_THROW(strs = stringTokens(code)) << code;
    // debut's path, entete's band and its variable's "", the body band and
    // its two "", then "PDF :".
    ASSERT_EQ(strs.size(), 7u) << code;
    EXPECT_EQ(strs[0], name + ".pdf");
    EXPECT_EQ(strs[1], "entete");
    EXPECT_EQ(strs[3], name);
    EXPECT_EQ(strs[6], "PDF :");
  }
  // A name a program may use as is comes out unchanged.
  auto d = newReport("ventes_2");
  EXPECT_NE(reportExampleCode(*d).find("r = rapport.debut(\"ventes_2.pdf\")\n"), std::string::npos);
  EXPECT_EQ(quoteForSource("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\\tf\"");
}

TEST_F(OperationsTest, VariablesOfABandInOrderOfFirstUse) {
  auto d = oneBand();
  auto it = addItem(*d->bands[0], 0, 0, 10, 5);
  setProp(*it, "texte", "{client} {Client} {page} {montant:2} {a b} { x :y: 3 } {Nombre de Pages} {");
  auto pic = addItem(*d->bands[0], 0, 0, 10, 5, "image");
  setProp(*pic, "chemin", "images/{photo}.png {client}");
  EXPECT_EQ(varsOf(*d->bands[0]), (std::vector<std::string>{"client", "montant", "photo"}));
  EXPECT_EQ(exampleCall("ajoute", *d->bands[0]), "r.ajoute(\"zone\", {client = \"\", montant = \"\", photo = \"\"})");
  EXPECT_EQ(exampleCall("ajoute", *newBand("vide", 5)), "r.ajoute(\"vide\", {})");
}

// A swap emits one Change and keeps the selection; either end emits
// nothing and changes nothing.
TEST_F(OperationsTest, MovesEmitOnlyWhenSomethingMoved) {
  auto c = canvasFor(newReport("ventes"));
  events();
  auto& bands = c->design->bands;
  const auto first = bands[0], second = bands[1];
  selectUid(*c, first->uid);
  moveSelected(*c, -1);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(bands[0], first);
  moveSelected(*c, 1);
  EXPECT_EQ(events(), std::vector<Emitted>{change()});
  EXPECT_EQ(bands[0], second);
  EXPECT_EQ(bands[1], first);
  EXPECT_EQ(selectedUid(*c), first->uid);
  const auto item = bands[2]->items.back();  // pied's last item
  selectUid(*c, item->uid);
  moveSelected(*c, 1);
  EXPECT_TRUE(events().empty());
  moveSelected(*c, -1);
  EXPECT_EQ(events(), std::vector<Emitted>{change()});
  EXPECT_EQ(bands[2]->items.front(), item);
  selectUid(*c, c->design->uid);
  moveSelected(*c, 1);
  EXPECT_TRUE(events().empty());
}

// "inf" in the inspector is no number for an item and keeps a band's
// height; margins of "inf" leave the item's width as it was.
TEST_F(OperationsTest, NonFiniteValuesLeaveTheGeometryFinite) {
  auto c = canvasFor(newReport("ventes"));
  const auto item = c->design->bands[1]->items[0];
  selectUid(*c, item->uid);
  for (const char* v : {"inf", "-inf", "nan", "1e999"})
    for (const char* name : {"x", "y", "largeur", "hauteur"}) EXPECT_EQ(setSelectionValue(*c, "geom", name, v), "");
  EXPECT_EQ(item->x, 0);
  EXPECT_EQ(item->h, 5);
  setProp(*c->design, "margegauche", "inf");
  EXPECT_EQ(setSelectionValue(*c, "geom", "largeur", "40"), "");
  EXPECT_EQ(item->w, 40);
  EXPECT_EQ(item->x, 0);
  selectUid(*c, c->design->bands[1]->uid);
  for (const char* v : {"inf", "nan"}) setSelectionValue(*c, "geom", "hauteur", v);
  EXPECT_EQ(c->design->bands[1]->height, 7);
}

}  // namespace
}  // namespace varno::testing
