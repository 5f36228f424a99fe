/*
 * Covers the helpers that turn model data into names and literals for generated source. Names are
 * built from a prefix for the kind plus a number that is free in the form. Values go through text,
 * boolean, list or number literals, chosen by the kind of the property, and unreadable numbers
 * fall back to a default. The last test decides when a stored value means the same as its default,
 * using those same readings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_names.h"

namespace varno {
namespace {

TEST(FormNames, Prefixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"bouton", "btn"},  {"notation", "note"}, {"barremenu", "menu"}, {"page", "page"},
      {"grille", "grl"},  {"xy", "ctl"},        {"", "ctl"},           {"Zorglub", "zor"},
      {"fenetre", "fen"}, {"Bouton", "bou"},    {"onglets", "ong"},    {"tableau", "tab"},
  };
  // The lookup is case-sensitive: "bouton" gives "btn", but "Bouton" is unknown and gives its
  // first three letters in lower case. An unknown name that is too short, such as "xy", gives
  // "ctl".
  for (auto [kind, prefix] : cases) EXPECT_EQ(namePrefix(kind), prefix) << kind;
  // Every kind of the palette names its own prefix, one no other kind has.
  std::set<std::string> seen;
  for (const ui::ControlKind& k : ui::controlKinds()) {
    EXPECT_FALSE(k.prefix.empty()) << k.name;
    EXPECT_EQ(namePrefix(std::string(k.name)), k.prefix) << k.name;
    // insert reports false for a prefix already seen, so two kinds sharing one fail here.
    EXPECT_TRUE(seen.insert(std::string(k.prefix)).second) << k.prefix;
  }
}

TEST(FormNames, UniqueNamesFillGapsIgnoringCase) {
  FormModelP m = newModel("F");
  EXPECT_EQ(uniqueName(*m, "bouton"), "btn1");
  appendChild(m->root, newNode("bouton", "btn1"));
  appendChild(m->root, newNode("bouton", "Btn3"));
  // The lowest free number wins: 1 and 3 are taken, so 2 comes next. Asking for a name does not
  // reserve it; only attaching the node does.
  EXPECT_EQ(uniqueName(*m, "bouton"), "btn2");
  appendChild(m->root, newNode("bouton", "BTN2"));
  EXPECT_EQ(uniqueName(*m, "bouton"), "btn4");
  m->root->name = "lbl1";  // the root counts too
  EXPECT_EQ(uniqueName(*m, "etiquette"), "lbl2");
  EXPECT_EQ(formVar("Clients"), "formclients");
  EXPECT_EQ(openProc("Clients"), "FORMCLIENTS_OUVRIR");
}

TEST(FormNames, TextLiterals) {
  // CR LF becomes a single \n escape. Quotes, backslashes and tabs are escaped, while other
  // characters, including a trailing space, pass unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"a\r\nb", "\"a\\nb\""},
      {"tab\there", "\"tab\\there\""},
      {"dit \"oui\"", "\"dit \\\"oui\\\"\""},
      {"c:\\x", "\"c:\\\\x\""},
      {"Élément ★", "\"Élément ★\""},
      {"$valeur ]] &&§ ", "\"$valeur ]] &&§ \""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lit(in), out) << in;
  EXPECT_EQ(boolLit(" Oui "), "vrai");
  EXPECT_EQ(boolLit("non"), "faux");
  EXPECT_EQ(listLits("un; deux;;trois"), "\"un\", \"deux\", \"trois\"");
  EXPECT_EQ(listLits(" ; "), "");
}

TEST(FormNames, NumbersAreFiniteDecimals) {
  struct Case {
    const char* text;
    double fallback;
    double want;
  };
  // A comma may stand for the decimal point, but the whole trimmed text must be one number, so
  // "12px" and "1,000.5" give the fallback. Overflow gives the fallback too, while underflow gives
  // 0: "1e-999" returns 0, not 7.
  const Case cases[] = {
      {" 12 ", 0, 12},  {"3,5", 0, 3.5}, {"", 7, 7},       {"12px", 7, 7},   {"-0.25", 0, -0.25}, {"+4", 0, 4},
      {"1e3", 0, 1000}, {".5", 0, 0.5},  {"5.", 0, 5},     {"inf", 7, 7},    {"-infinity", 7, 7}, {"nan", 7, 7},
      {"0x10", 7, 7},   {"1e999", 7, 7}, {"-1e999", 7, 7}, {"1e-999", 7, 0}, {"1,000.5", 7, 7},   {"1e", 7, 7},
      {"e5", 7, 7},     {"--1", 7, 7},   {"1 2", 7, 7},    {".", 7, 7},      {"\t-3\n", 0, -3},
  };
  for (const Case& c : cases) EXPECT_EQ(pnum(c.text, c.fallback), c.want) << c.text;

  // Literals are rounded to four decimals and lose trailing zeros: 123.456789 gives "123.4568". No
  // exponent is used, and a tiny negative that rounds to zero loses its sign.
  const std::pair<double, const char*> lits[] = {
      {3.0, "3"},   {-0.5, "-0.5"}, {123.456789, "123.4568"}, {0.125, "0.125"},
      {2.5, "2.5"}, {0.00001, "0"}, {-0.00001, "0"},          {1e15, "1000000000000000"},
      {-40, "-40"}, {0, "0"},       {1.23456, "1.2346"},      {-0.0, "0"},
  };
  for (auto [x, want] : lits) EXPECT_EQ(numLit(x), want) << x;
  // Whatever pnum gives, the literal is a plain number.
  EXPECT_EQ(numLit(pnum("1e300", 0)).find_first_not_of("0123456789"), std::string::npos);
}

TEST(FormNames, ValueLiteralsByKind) {
  FormNodeP c = newNode("combo", "c");
  FormNodeP cpt = newNode("compteur", "n");
  FormNodeP w = newNode("fenetre", "F");
  struct Case {
    FormNodeP node;
    const char* key;
    const char* value;  // null: left unset
    const char* want;
  };
  // "selection" is a whole number, with halves rounded away from zero: 12.5 gives 13 and -2.5
  // gives -3. Huge values are clamped to 9223372036854774784, the largest double below 2^63, or
  // its negative, so they still fit a 64-bit integer. "valeur" of a "compteur" keeps its decimals,
  // and a property the catalogue does not know is written as text.
  const Case cases[] = {
      {c, "selection", "12.5", "13"},
      {c, "selection", "-2.5", "-3"},
      {c, "selection", "abc", "1"},  // the default's number
      {c, "selection", nullptr, "1"},
      {c, "selection", "1e300", "9223372036854774784"},
      {c, "selection", "-1e300", "-9223372036854774784"},
      {c, "elements", "un; deux;;trois", "{\"un\", \"deux\", \"trois\"}"},
      {c, "elements", ";", "{}"},
      {c, "visible", "oui", "vrai"},
      {c, "etat", "grise", "\"grise\""},
      {c, "couleur", "#112233", "\"#112233\""},
      {c, "pasdefinie", "x\"y", "\"x\\\"y\""},
      {cpt, "valeur", "3,25", "3.25"},
      {cpt, "max", "inf", "100"},
      {cpt, "valeur", "", "0"},
      {w, "largeur", "", "640"},
      {w, "sombre", "1", "vrai"},
  };
  for (const Case& k : cases) {
    // Just the kind is taken from the table's node. A fresh node for each case keeps one case's
    // value from leaking into the next.
    FormNodeP n = newNode(k.node->kind, "z");
    if (k.value) setProp(*n, k.key, k.value);
    EXPECT_EQ(valueLit(*n, k.key), k.want) << k.node->kind << "." << k.key << " = " << (k.value ? k.value : "-");
  }
}

TEST(FormNames, Defaults) {
  struct Case {
    const char* kind;
    const char* key;
    const char* value;
    bool want;
  };
  // Values are compared by meaning: "1e2" equals 100, and "n'importe" counts as default because an
  // unreadable number falls back to it. Text must match exactly, so "Bouton " with its space
  // differs. A property unknown to the catalogue counts as default whatever it holds.
  const Case cases[] = {
      {"compteur", "max", "100.0", true},      {"compteur", "max", " 100 ", true},
      {"compteur", "max", "1e2", true},        {"compteur", "max", "n'importe", true},
      {"compteur", "max", "99", false},        {"bouton", "defaut", "non", true},
      {"bouton", "defaut", "oui", false},      {"bouton", "visible", "oui", true},
      {"bouton", "libelle", "Bouton ", false}, {"bouton", "libelle", "Bouton", true},
      {"bouton", "pasdefinie", "x", true},     {"cadre", "colonnes", "2.0", true},
  };
  for (const Case& c : cases) {
    FormNodeP n = newNode(c.kind, "z");
    setProp(*n, c.key, c.value);
    EXPECT_EQ(isDefault(*n, c.key), c.want) << c.kind << "." << c.key << " = " << c.value;
  }
}

}  // namespace
}  // namespace varno
