// Text built-ins of package base, called through a real interpreter:
// results with their kinds, argument errors, the order in which arguments
// are converted, and the bounds on texts a program asks to build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/number_text.h"
#include "lang/run_limits.h"
#include "tests/run_limits_scope.h"
#include "tests/lang/builtins_fixture.h"

using namespace varno;
using namespace varno::testing;

namespace {

// One row of the tables below: a call and the text it must produce. What want holds depends on the
// loop that reads it: show() output, where the kind comes before the value ("entier 3"), a bare
// error message from errorOf(), or the bracketed form from pieces().
struct TextCase {
  const char* fn;
  ValueList args;
  std::string want;
};

// The pieces of a list as "[a|b|]".
std::string pieces(const Value& v) {
  // Reading v.t below requires a table. For another kind the returned text can't match a bracketed
  // expectation, so the row fails and displays the value received.
  if (v.kind != vkTable) return "pas une table: " + show(v);
  std::string out = "[";
  // Indices start at 1 and run up to and including rawLen. The bar goes before each element but
  // the first, so empty pieces stay visible: "a,,b," split on commas prints "[a||b|]". An empty
  // table and a table holding one empty text both print "[]".
  for (int64_t i = 1; i <= rawLen(*v.t); ++i) {
    if (i > 1) out += "|";
    out += rawToString(rawGetInt(*v.t, i));
  }
  return out + "]";
}

}  // namespace

// The expected kind matters as much as the value: valeur turns text it can't read into "entier 0",
// while nombre gives "nul" for the same input. Missing arguments are mostly legal here and act as
// empty text or as a default.
TEST(TextBuiltins, Results) {
  Builtins b;
  // Some rows need tracing. longueur(2.5) is 3 because the number is measured as the text "2.5".
  // souschaine with start 0 or -5 begins at 1 and keeps the full length, so (-5, 3) still yields
  // "abc" and not a shortened window. remplacertexte scans from the left and consumes each match:
  // in "aaa" the first "aa" becomes "b", the remaining "a" is too short to match, giving "ba".
  const std::vector<TextCase> cases = {
      {"majuscule", {S("élève")}, "chaine ÉLÈVE"},
      {"majuscule", {S("straße"), S("x")}, "chaine STRAßE"},  // simple mapping; extra argument ignored
      {"majuscule", {}, "chaine "},
      {"minuscule", {S("ÇA ÉTÉ")}, "chaine ça été"},
      {"minuscule", {I(12)}, "chaine 12"},
      {"rogner", {S("\t\n  a b \r\v\f ")}, "chaine a b"},
      {"rogner", {S("\xC2\xA0x\xC2\xA0")}, "chaine \xC2\xA0x\xC2\xA0"},  // no-break space stays
      {"rognerg", {S("  a  ")}, "chaine a  "},
      {"rognerd", {S("  a  ")}, "chaine   a"},
      {"rogner", {S(" \t ")}, "chaine "},
      {"longueur", {S("été")}, "entier 3"},
      {"longueur", {I(12345)}, "entier 5"},
      {"longueur", {N(2.5)}, "entier 3"},
      {"longueur", {}, "entier 0"},
      {"longueur", {S("\xE2\x82")}, "entier 1"},  // a truncated character counts once
      {"souschaine", {S("abcdef"), I(3), I(2)}, "chaine cd"},
      {"souschaine", {S("abcdef"), I(0), I(3)}, "chaine abc"},
      {"souschaine", {S("abcdef"), I(-5), I(3)}, "chaine abc"},
      {"souschaine", {S("abcdef"), I(5), I(10)}, "chaine ef"},
      {"souschaine", {S("abcdef"), I(7)}, "chaine "},
      {"souschaine", {S("abcdef"), I(3), I(0)}, "chaine "},
      {"souschaine", {S("abcdef"), I(2)}, "chaine bcdef"},
      {"souschaine", {S("abcdef"), I(2), Value()}, "chaine bcdef"},
      {"souschaine", {S("abcdef"), I(2), I(INT64_MAX)}, "chaine bcdef"},
      {"souschaine", {S("héllo wörld"), S("2"), N(4.0)}, "chaine éllo"},
      {"souschaine", {I(123456), I(2), I(3)}, "chaine 234"},
      {"gauche", {S("héllo"), I(2)}, "chaine hé"},
      {"gauche", {S("héllo"), I(-1)}, "chaine "},
      {"gauche", {S("héllo"), I(99)}, "chaine héllo"},
      {"droite", {S("héllo"), I(10)}, "chaine héllo"},
      {"droite", {S("héllo"), I(4)}, "chaine éllo"},
      {"droite", {S("a€😀"), I(2)}, "chaine €😀"},
      {"droite", {S("héllo"), I(-3)}, "chaine "},
      {"position", {S("lo"), S("héllo")}, "entier 4"},
      {"position", {S("z"), S("héllo")}, "entier 0"},
      {"position", {S(""), S("héllo")}, "entier 1"},
      {"position", {S("l"), S("")}, "entier 0"},
      {"position", {I(3), I(1234)}, "entier 3"},
      {"valeur", {S("12,5")}, "reel 12.5"},
      {"valeur", {S(" 42 ")}, "entier 42"},
      {"valeur", {S("abc")}, "entier 0"},
      {"valeur", {B(true)}, "entier 0"},
      {"valeur", {N(2.5)}, "reel 2.5"},
      {"valeur", {}, "entier 0"},
      {"nombre", {S("-7")}, "entier -7"},
      {"nombre", {S("1e3")}, "reel 1000"},
      {"nombre", {S("abc")}, "nul"},
      {"nombre", {B(true)}, "nul"},
      {"nombre", {list({I(1)})}, "nul"},
      {"espace", {I(3)}, "chaine    "},
      {"espace", {I(0)}, "chaine "},
      {"espace", {I(-4)}, "chaine "},
      {"repliquer", {S("ab"), I(3)}, "chaine ababab"},
      {"repliquer", {S("é"), I(2)}, "chaine éé"},
      {"repliquer", {S("ab"), I(0)}, "chaine "},
      {"repliquer", {S("ab"), I(-2)}, "chaine "},
      {"repliquer", {S(""), I(INT64_MAX)}, "chaine "},
      {"remplacertexte", {S("aaa"), S("aa"), S("b")}, "chaine ba"},
      {"remplacertexte", {S("aaa"), S(""), S("x")}, "chaine aaa"},
      {"remplacertexte", {S("a.b.c"), S("."), S("::")}, "chaine a::b::c"},
      {"remplacertexte", {S("abab"), S("ab"), S("abab")}, "chaine abababab"},  // b is not scanned again
      {"remplacertexte", {S("xyz"), S("q"), S("r")}, "chaine xyz"},
      {"remplacertexte", {S("a-b"), S("-"), Value()}, "chaine ab"},
      {"remplacertexte", {I(1001), I(0), I(7)}, "chaine 1771"},
      {"contient", {S("bonjour"), S("jour")}, "logique vrai"},
      {"contient", {S("bonjour"), S("Jour")}, "logique faux"},
      {"contient", {S("bonjour"), S("")}, "logique vrai"},
      {"contient", {I(12345), I(34)}, "logique vrai"},
      {"commencepar", {S("bonjour"), S("bon")}, "logique vrai"},
      {"commencepar", {S("bonjour"), S("jour")}, "logique faux"},
      {"commencepar", {S("bon"), S("bonjour")}, "logique faux"},
      {"commencepar", {S("x"), S("")}, "logique vrai"},
      {"finitpar", {S("bonjour"), S("jour")}, "logique vrai"},
      {"finitpar", {S("bonjour"), S("bon")}, "logique faux"},
      {"finitpar", {S(""), S("")}, "logique vrai"},
      {"html", {S("&<>\"'")}, "chaine &amp;&lt;&gt;&quot;&#39;"},
      {"html", {S("é &amp;")}, "chaine é &amp;amp;"},
      // Expected url texts from Python: urllib.parse.quote(s, safe='').
      {"url", {S("a b/é")}, "chaine a%20b%2F%C3%A9"},
      {"url", {S("~Az09-._!*()'")}, "chaine ~Az09-._%21%2A%28%29%27"},
      {"url", {S("ü€😀+&=?#")}, "chaine %C3%BC%E2%82%AC%F0%9F%98%80%2B%26%3D%3F%23"},
      {"url", {S("%")}, "chaine %25"},
      {"car", {I(72), I(105)}, "chaine Hi"},
      {"car", {}, "chaine "},
      {"car", {I(233), I(0x20AC), I(0x1F600), S("65")}, "chaine é€😀A"},
      {"car", {I(0x10FFFF)}, "chaine \xF4\x8F\xBF\xBF"},
      {"car", {I(0xD800)}, "chaine \xED\xA0\x80"},  // surrogates are encoded too
      {"code", {S("é")}, "entier 233"},
      {"code", {S("abc"), I(3)}, "entier 99"},
      {"code", {S("abc"), I(4)}, "nul"},
      {"code", {S("abc"), I(0)}, "nul"},
      {"code", {S("a😀b"), I(2)}, "entier 128512"},
      {"code", {S("")}, "nul"},
  };
  // The rows share one interpreter, so none may depend on a fresh one. EXPECT rather than ASSERT
  // lets the remaining rows run after a mismatch, and the streamed name and expectation identify
  // the row, since its arguments are not printed.
  for (const TextCase& c : cases) EXPECT_EQ(show(b.call1(c.fn, c.args)), c.want) << c.fn << " " << c.want;
}

TEST(TextBuiltins, CarOfZeroHoldsAZeroByte) {
  Builtins b;
  Value v = b.call1("car", {I(65), I(0), I(66)});
  // The length 3 is required: a string_view built from the bare literal would end at the zero byte
  // and compare against "A". For the same reason this case can't be a TextCase row, whose want is
  // built from a plain literal.
  EXPECT_EQ(v.str(), std::string_view("A\0B", 3));
}

TEST(TextBuiltins, Chaine) {
  Builtins b;
  // Texts with decimals from Python: '%.*f' % (d, x); without decimals from
  // Decimal(x).quantize(Decimal(1), rounding=ROUND_HALF_UP).
  const std::vector<TextCase> cases = {
      {"chaine", {N(3.14159), I(8), I(2)}, "chaine     3.14"},
      {"chaine", {I(42), I(5)}, "chaine    42"},
      {"chaine", {N(2.5), I(0)}, "chaine 3"},
      {"chaine", {N(-2.5), I(0)}, "chaine -3"},
      {"chaine", {N(0.5), I(0)}, "chaine 1"},
      {"chaine", {N(0.49999999999999994), I(0)}, "chaine 0"},
      {"chaine", {N(-0.4), I(0)}, "chaine 0"},
      {"chaine", {N(4503599627370497.0), I(0)}, "chaine 4503599627370497"},
      {"chaine", {N(1e19), I(0)}, "chaine 10000000000000000000"},
      {"chaine", {N(-1.5e19), I(0)}, "chaine -15000000000000000000"},
      {"chaine", {I(123456), I(3)}, "chaine 123456"},  // never cut
      {"chaine", {N(2.675), I(0), I(2)}, "chaine 2.67"},
      {"chaine", {N(1.005), I(0), I(2)}, "chaine 1.00"},
      {"chaine", {N(0.125), I(0), I(2)}, "chaine 0.12"},
      {"chaine", {N(-0.125), I(0), I(2)}, "chaine -0.12"},
      {"chaine", {N(1e21), I(0), I(3)}, "chaine 1000000000000000000000.000"},
      {"chaine", {N(123.456), I(7), I(1)}, "chaine   123.5"},
      {"chaine", {N(-0.0001), I(0), I(3)}, "chaine -0.000"},
      {"chaine", {N(1.0 / 3), I(0), I(32)}, "chaine 0.33333333333333331482961625624739"},
      {"chaine", {N(0.1), I(0), I(20)}, "chaine 0.10000000000000000555"},
      {"chaine", {I(-1234567), I(14), I(4)}, "chaine  -1234567.0000"},
      {"chaine", {N(5e-324), I(0), I(32)}, "chaine 0.00000000000000000000000000000000"},
      {"chaine", {N(7.6), I(3), I(-2)}, "chaine   8"},  // decimals below 1: none
      {"chaine", {N(7.6), I(-3)}, "chaine 8"},          // negative width: no padding
      {"chaine", {N(7.6), I(2), Value()}, "chaine  8"},
      {"chaine", {B(true), I(5)}, "chaine vrai"},  // not a number: width ignored
      {"chaine", {S("x"), S("pas un nombre")}, "chaine x"},
      {"chaine", {I(7)}, "chaine 7"},
      {"chaine", {N(2.0)}, "chaine 2"},
      {"chaine", {}, "chaine "},
      {"texte", {N(3.14159), I(8), I(2)}, "chaine     3.14"},
      {"texte", {N(0.1)}, "chaine 0.1"},
  };
  // The function name is left out of the failure message because nearly all rows call chaine; the
  // two texte rows show that it formats the same way.
  for (const TextCase& c : cases) EXPECT_EQ(show(b.call1(c.fn, c.args)), c.want) << c.want;
}

// A numeric argument can fail in two ways: a value that can't be read as a number gives "nombre
// attendu" plus the kind received, and a number with a fraction gives "nombre entier attendu".
// Numeric text is accepted, as "65" for car in Results shows, whereas "A" is refused.
TEST(TextBuiltins, Errors) {
  Builtins b;
  // Errors raised through texte name chaine, so a change to the reported name affects both. The
  // limits are tested one step outside: 33 decimals where 32 are allowed, and 1114112, which is
  // 0x110000, just past the last code point 0x10FFFF accepted in Results.
  const std::vector<TextCase> cases = {
      {"gauche", {S("abc"), S("x")}, "argument n°2 invalide pour « gauche » (nombre attendu, chaine reçu)"},
      {"droite", {S("abc")}, "argument n°2 invalide pour « droite » (nombre attendu, nul reçu)"},
      {"souschaine", {S("abc"), N(1.5)}, "argument n°2 invalide pour « souschaine » (nombre entier attendu)"},
      {"souschaine",
       {S("abc"), I(1), S("z")},
       "argument n°3 invalide pour « souschaine » (nombre attendu, chaine reçu)"},
      {"chaine", {I(1), Value()}, "argument n°2 invalide pour « chaine » (nombre attendu, nul reçu)"},
      {"texte", {I(1), S("abc")}, "argument n°2 invalide pour « chaine » (nombre attendu, chaine reçu)"},
      {"texte", {I(1), I(2), N(0.5)}, "argument n°3 invalide pour « chaine » (nombre entier attendu)"},
      {"chaine", {I(1), I(2), I(33)}, "argument n°3 invalide pour « chaine » (32 décimales au plus)"},
      {"espace", {}, "argument n°1 invalide pour « espace » (nombre attendu, nul reçu)"},
      {"repliquer", {S("a"), list({})}, "argument n°2 invalide pour « repliquer » (nombre attendu, table reçu)"},
      {"remplacertexte", {S("a"), S("b")}, "remplacertexte : 3 arguments attendus"},
      {"remplacertexte", {}, "remplacertexte : 3 arguments attendus"},
      {"car", {I(-1)}, "argument n°1 invalide pour « car » (code de caractère invalide)"},
      {"car", {I(65), I(1114112)}, "argument n°2 invalide pour « car » (code de caractère invalide)"},
      {"car", {I(65), S("A")}, "argument n°2 invalide pour « car » (nombre attendu, chaine reçu)"},
      {"code", {S("abc"), N(1.5)}, "argument n°2 invalide pour « code » (nombre entier attendu)"},
      {"joindre", {S("a,b")}, "argument n°1 invalide pour « joindre » (table attendue, chaine reçu)"},
  };
  // errorOf yields the message without a source position; the "main.prg:2:" prefix appears in
  // FromPrograms, where the error comes from a program's text.
  for (const TextCase& c : cases) EXPECT_EQ(b.errorOf(c.fn, c.args), c.want) << c.fn;
}

// Each request is tiny but asks for a huge result, so the size has to be checked before memory is
// reserved.
TEST(TextBuiltins, SizesFromProgramsAreBounded) {
  Builtins b;
  // 256 Mio is 268435456 bytes, and the second row asks for one more. "abc" repeated 100 Mi times
  // would take 300 Mio. "ab" times INT64_MAX doesn't fit in 64 bits: a wrapped product would be -2
  // and slip under a plain comparison, so the check must not rely on the multiplied size.
  const std::vector<TextCase> cases = {
      {"espace", {I(INT64_MAX)}, "espace : texte trop long (256 Mio au plus)"},
      {"espace", {I((int64_t(256) << 20) + 1)}, "espace : texte trop long (256 Mio au plus)"},
      {"repliquer", {S("abc"), I(int64_t(100) << 20)}, "repliquer : texte trop long (256 Mio au plus)"},
      {"repliquer", {S("ab"), I(INT64_MAX)}, "repliquer : texte trop long (256 Mio au plus)"},
      {"chaine", {I(1), I(int64_t(1) << 40)}, "chaine : texte trop long (256 Mio au plus)"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(b.errorOf(c.fn, c.args), c.want) << c.fn;

  // Replacing each byte of 1 Mio by 512 bytes would make 512 Mio.
  std::string big(1 << 20, 'a');
  // The input is well under the bound, so the growth per match has to be counted: 2^20 matches of
  // 2^9 bytes make 2^29.
  EXPECT_EQ(b.errorOf("remplacertexte", {S(big), S("a"), S(std::string(512, 'b'))}),
            "remplacertexte : texte trop long (256 Mio au plus)");
  // Two list elements of 130 Mio (one shared string) would make 260 Mio;
  // the call fails before copying the second.
  Value part = S(std::string(size_t(130) << 20, 'x'));
  EXPECT_EQ(b.errorOf("joindre", {list({part, part})}), "joindre : texte trop long (256 Mio au plus)");
  // Here the elements are one byte each and the separator carries the weight. Three elements need
  // two separators, 2 × 130 = 260 Mio; with two elements a single separator would still fit.
  EXPECT_EQ(b.errorOf("joindre", {list({I(1), I(2), I(3)}), part}), "joindre : texte trop long (256 Mio au plus)");
  // The same with a separator known only after the elements (__TOSTRING).
  auto meta = newLTable();
  // The lambda captures part by value, so the function holds its own Value however long the
  // metatable lives.
  rawSet(*meta, strV(cle("__tostring")), fnV("ts", [part](Interp&, const ValueList&) -> ValueList { return {part}; }));
  auto sep = newLTable();
  // sep has no content of its own; its text comes solely from the metatable's function, so joindre
  // can't learn the size without calling it.
  sep->meta = meta;
  EXPECT_EQ(b.errorOf("joindre", {list({I(1), I(2), I(3)}), tableV(sep)}),
            "joindre : texte trop long (256 Mio au plus)");
}

// A host may lower the bound (the fuzzing harnesses do); the message
// follows.
TEST(TextBuiltins, LoweredTextBound) {
  Builtins b;
  RunLimits lowered;
  lowered.maxText = std::size_t(1) << 20;
  // This must be a named variable: it then lives to the end of the test and covers the three
  // calls, while a temporary would be destroyed at the end of its own statement. It is created
  // after b, so the lowered bound has to reach an interpreter that already exists.
  ScopedRunLimits scope(lowered);
  // 2 × (524288 + 1) = 1048578 bytes, two over the lowered bound of 1048576.
  EXPECT_EQ(b.errorOf("repliquer", {S("ab"), I((int64_t(1) << 19) + 1)}),
            "repliquer : texte trop long (1 Mio au plus)");
  EXPECT_EQ(b.errorOf("espace", {I((int64_t(1) << 20) + 1)}), "espace : texte trop long (1 Mio au plus)");
  // Exactly 1048576 bytes must succeed: the bound is inclusive. Comparing sizes keeps a failure
  // from printing a megabyte of text.
  EXPECT_EQ(b.call1("repliquer", {S("ab"), I(int64_t(1) << 19)}).str().size(), size_t(1) << 20);
}

TEST(TextBuiltins, ArgumentsConvertInDocumentedOrder) {
  Builtins b;
  std::string log;
  // Each of these values converts to its letter and appends that letter to log, so log reads as
  // the sequence of conversions. It has to be cleared between calls, or earlier letters would
  // remain in the next expectation.
  Value s = loggedText("S", &log), a = loggedText("A", &log), x = loggedText("X", &log);
  // position converts the searched text (argument 2) first.
  EXPECT_EQ(show(b.call1("position", {a, s})), "entier 0");
  EXPECT_EQ(log, "SA");
  // remplacertexte converts a first, then s and b; b not at all when a is empty.
  log.clear();
  // X is logged although "A" does not occur in "S" and the replacement goes unused: b is converted
  // before the search result is known.
  EXPECT_EQ(show(b.call1("remplacertexte", {s, a, x})), "chaine S");
  EXPECT_EQ(log, "ASX");
  log.clear();
  EXPECT_EQ(show(b.call1("remplacertexte", {s, S(""), x})), "chaine S");
  EXPECT_EQ(log, "S");
  log.clear();
  // joindre converts the elements, then the separator (even when unused).
  EXPECT_EQ(show(b.call1("joindre", {list({s, I(2), a}), x})), "chaine SX2XA");
  // The separator appears twice in the result but once in the log, so its text is converted a
  // single time and reused. The integer 2 leaves no trace in the log.
  EXPECT_EQ(log, "SAX");
  log.clear();
  EXPECT_EQ(show(b.call1("joindre", {list({s}), x})), "chaine S");
  EXPECT_EQ(log, "SX");
  log.clear();
  // __TOSTRING applies to every text argument.
  EXPECT_EQ(show(b.call1("majuscule", {loggedText("été", &log)})), "chaine ÉTÉ");
}

TEST(TextBuiltins, LongueurOfTablesIgnoresHashPartAndMetamethods) {
  Builtins b;
  Value t = list({I(1), I(2), I(3)});
  // A named key next to three list elements: the expected length stays 3, not 4.
  rawSet(*t.t, strV("NOM"), strV("x"));
  std::string log;
  // Borrows the metatable of a logging value. If longueur converted the table to text, the log
  // would hold "ignoré" and the length would be 6.
  t.t->meta = loggedText("ignoré", &log).t->meta;
  EXPECT_EQ(show(b.call1("longueur", {t})), "entier 3");
  EXPECT_EQ(log, "");
}

// The search covers values in both the list part and the hash part, but not keys: "valeur" is
// found, "CLEF" is not. Numbers compare across kinds, so 1.0 finds the integer 1, and texts
// compare with case. Tables compare by identity: nested finds itself, while another empty list
// does not match it.
TEST(TextBuiltins, ContientInTables) {
  Builtins b;
  Value nested = list({});
  Value t = list({I(1), S("a"), nested});
  rawSet(*t.t, strV("CLEF"), strV("valeur"));
  rawSet(*t.t, strV("ENLEVE"), strV("parti"));
  rawSet(*t.t, strV("ENLEVE"), Value());  // removed: a nil slot in the hash part
  const std::vector<std::pair<Value, std::string>> cases = {
      {N(1.0), "logique vrai"},     {S("A"), "logique faux"},    {nested, "logique vrai"},
      {list({}), "logique faux"},   {S("CLEF"), "logique faux"}, {S("valeur"), "logique vrai"},
      {S("parti"), "logique faux"}, {Value(), "logique faux"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(show(b.call1("contient", {t, v})), want) << show(v);
  // Leaving out the second argument behaves like passing nul: the answer is faux even though the
  // table contains a removed slot.
  EXPECT_EQ(show(b.call1("contient", {t})), "logique faux");
}

TEST(TextBuiltins, DecouperEtJoindre) {
  Builtins b;
  // A missing separator means a comma, and an empty one leaves the text whole. Matches are taken
  // from the left without overlap: in "a---b" the first "--" is consumed and the third dash stays
  // with the next piece, "-b". Numbers are split as text, so 10203 cut at 0 gives 1, 2 and 3.
  const std::vector<TextCase> cases = {
      {"decouper", {S("a,,b,")}, "[a||b|]"},
      {"decouper", {S("")}, "[]"},
      {"decouper", {S(""), S(";")}, "[]"},
      {"decouper", {S("a;b"), Value()}, "[a;b]"},
      {"decouper", {S("a;b"), S(";")}, "[a|b]"},
      {"decouper", {S("abc"), S("")}, "[abc]"},
      {"decouper", {S("a--b"), S("--")}, "[a|b]"},
      {"decouper", {S("a---b"), S("--")}, "[a|-b]"},
      {"decouper", {S(",")}, "[|]"},
      {"decouper", {I(10203), I(0)}, "[1|2|3]"},
      {"decouper", {S("é€é"), S("€")}, "[é|é]"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(pieces(b.call1(c.fn, c.args)), c.want) << c.want;

  Value l = list({I(1), N(2.5), S("x")});
  EXPECT_EQ(show(b.call1("joindre", {l, S(", ")})), "chaine 1, 2.5, x");
  // Without a separator joindre puts nothing between elements, unlike decouper with its comma:
  // "1", "2.5" and "x" run together as "12.5x".
  EXPECT_EQ(show(b.call1("joindre", {l})), "chaine 12.5x");
  EXPECT_EQ(show(b.call1("joindre", {l, Value()})), "chaine 12.5x");
  EXPECT_EQ(show(b.call1("joindre", {list({}), S(",")})), "chaine ");
  EXPECT_EQ(show(b.call1("joindre", {list({B(false), I(-3)}), S("/")})), "chaine faux/-3");
  // Only the list part counts; the hash part is not joined.
  Value h = list({S("a")});
  rawSet(*h.t, strV("K"), strV("b"));
  EXPECT_EQ(show(b.call1("joindre", {h, S("+")})), "chaine a");
}

TEST(TextBuiltins, MalformedUtf8NeverBreaksTheCalls) {
  // Bytes that are not well-formed UTF-8 stay as they are and count one
  // character each when cutting.
  Builtins b;
  // Six bytes: a, FF, C3, z, E2, 82. When cutting, each is one character, so droite with 2 returns
  // E2 and 82. longueur counts differently: in Results the same truncated pair measures 1.
  const std::string bad = "a\xFF\xC3z\xE2\x82";
  // code returns the raw value of a stray byte, 0xFF being 255, and majuscule changes a and z
  // while copying the rest. The last row has continuation bytes with no lead byte: a backward walk
  // that skipped them looking for a lead would return more than the two requested.
  const std::vector<TextCase> cases = {
      {"souschaine", {S(bad), I(2), I(2)}, "chaine \xFF\xC3"},
      {"gauche", {S(bad), I(3)}, "chaine a\xFF\xC3"},
      {"droite", {S(bad), I(2)}, "chaine \xE2\x82"},
      {"droite", {S(bad), I(4)}, "chaine \xC3z\xE2\x82"},
      {"code", {S(bad), I(2)}, "entier 255"},
      {"majuscule", {S(bad)}, "chaine A\xFF\xC3Z\xE2\x82"},
      {"droite", {S("\x80\x80\x80\x80\x80"), I(2)}, "chaine \x80\x80"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(show(b.call1(c.fn, c.args)), c.want) << c.fn;
}

TEST(TextBuiltins, FromPrograms) {
  Builtins b;
  // The mixed spellings MAJUSCULE, Majuscule and longueur show that calls from program text ignore
  // the case of the name. Each ? statement prints its values separated by a space, on a line of
  // its own.
  EXPECT_EQ(b.run("? MAJUSCULE('é'), Majuscule('à'), longueur('été'), souschaine('abcdef', 2)\n"
                  "? '[' + texte(3.14159, 8, 2) + ']', contient({1, 'a'}, 1.0)\n"
                  "? joindre(decouper('a,b,c'), '-'), position('lo', 'héllo')\n"),
            "É À 3 bcdef\n[    3.14] vrai\na-b-c 4\n");
  try {
    b.run("\nx = texte(1, 'abc')\n");
    // Without this line the test would pass when run() raises nothing, as the check sits in the
    // handler.
    ADD_FAILURE() << "no error";
  } catch (const VarnoError& e) {
    // STREQ compares the characters; EXPECT_EQ on what() and a literal would compare pointers.
    EXPECT_STREQ(e.what(), "main.prg:2: argument n°2 invalide pour « chaine » (nombre attendu, chaine reçu)");
  }
}
