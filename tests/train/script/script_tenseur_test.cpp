// The script classes tenseur and optimiseur run as Varno+ snippets: the
// methods' lists, the operators and their shape checks, and optimiser
// steps checked by hand and against python3's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lang/number_text.h"
#include "tests/llm/script_fixture.h"
#include "train/optim.h"
#include "train/script/optimizer_class.h"
#include "train/script/tensor_class.h"

namespace varno::test {
namespace {

// essai_llm.tenseur(valeurs, forme[, gradient]), essai_llm.adamw(params, lr,
// decay), essai_llm.sgd(params, lr).
const bool kTenseurExtras = [] {
  // The lambda runs while the program's globals are initialised, so the three functions are
  // registered before the first test starts. arg() counts from 1. A script may leave out the third
  // argument, and the tensor then requires no gradient.
  essaiLlmExtra().push_back({"tenseur", [](Interp& ctx, const ValueList& args) -> ValueList {
                               const std::vector<float> vals = toFloats("tenseur", arg(args, 1));
                               // A bare number serves as well as a list for both values and shape:
                               // tenseur(5, 1) makes a tensor with one element.
                               const train::Shape shape = formeDe(ctx, "tenseur", arg(args, 2));
                               return {tenseurV(train::fromSeq(vals, shape, truthy(arg(args, 3))))};
                             }});
  essaiLlmExtra().push_back(
      {"adamw", [](Interp& ctx, const ValueList& args) -> ValueList {
         // The constants 0.9, 0.999 and 1e-8 must stay equal to b1, b2 and eps in the Python
         // script of the AdamW test, or the two steps diverge.
         return {optimV(train::newAdamW(tenseurs("adamw", arg(args, 1)), checkNum(ctx, args, 2, "adamw"), 0.9, 0.999,
                                        1e-8, checkNum(ctx, args, 3, "adamw")))};
       }});
  essaiLlmExtra().push_back(
      {"sgd", [](Interp& ctx, const ValueList& args) -> ValueList {
         // With the last two arguments at 0, the tests below expect a plain step of lr times the
         // gradient.
         return {optimV(train::newSGD(tenseurs("sgd", arg(args, 1)), checkNum(ctx, args, 2, "sgd"), 0, 0))};
       }});
  return true;
}();

// Widens the items to double so that a test can compare a whole list at once; float values survive
// this exactly.
std::vector<double> numbers(const Value& list) {
  std::vector<double> out;
  for (const Value& v : listItems(list)) {
    bool ok = false;
    out.push_back(toFloat(v, ok));
  }
  return out;
}

// A folder of its own under the system's temporary folder, removed after.
struct TenseurTempDir {
  std::filesystem::path path;
  TenseurTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tenseur_test_XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, which is why the string must be a modifiable
    // local variable.
    path = ::mkdtemp(tmpl.data());
  }
  ~TenseurTempDir() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

// Returns what the script prints on standard output. If python3 cannot be started the text is
// empty, and the caller notices through the number of values it parses.
std::string tenseurPython(const TenseurTempDir& dir, const std::string& script) {
  const std::string file = dir.file("calcul.py");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before python3 opens it.
  std::ofstream(file) << script;
  std::string out;
  if (FILE* p = ::popen(("python3 '" + file + "'").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Expected values are computed in float and then widened, which allows exact comparison: 1.0f -
// 0.1f * 0.5f widened is not the same double as 0.95.
std::vector<double> asDoubles(std::initializer_list<float> xs) { return {xs.begin(), xs.end()}; }

TEST_F(ScriptClasses, TenseurMethodsAndProperties) {
  // Indices start at 1, and valeur() without an index reads the first element. Assigning 0 to
  // gradientrequis reads back as vrai, because only the truth value counts and 0 is true here; nul
  // turns it off, and the property's name ignores case. Gradients accumulate, {1, 2} twice giving
  // {2, 4}, and zerograd leaves a list of two zeros rather than nul.
  EXPECT_EQ(run("t = essai_llm.tenseur({1, 2, 3, 4, 5, 6}, {2, 3})\n"
                "f = t:forme()\n? #f, f[1], f[2], t:taille(), t:valeur(), t:valeur(6), #t:donnees()\n"
                "? t:gradient() = nul, t.nom = \"\", t.gradientrequis\n"
                "t.gradientrequis = 0\n? t.gradientrequis\nt.Gradientrequis = nul\n? t.gradientrequis\n"
                "r = t:remodeler({3, 2})\nf = r:forme()\n? f[1], f[2], r:valeur(2)\n"
                "d = t:detacher()\n? d.gradientrequis, d:taille()\n"
                "u = essai_llm.tenseur({1, 2}, 2)\nu:ajoutergradient({1, 2})\ng = u:gradient()\n? g[1], g[2]\n"
                "u:ajoutergradient({1, 2})\ng = u:gradient()\n? g[1], g[2]\nu:zerograd()\ng = u:gradient()\n"
                "? #g, g[1]\nw = essai_llm.tenseur(5, 1)\nw:ajoutergradient(3)\n? w:gradient()[1]\n"),
            "2 2 3 6 1 6 6\nvrai vrai faux\nvrai\nfaux\n3 2 2\nfaux 6\n1 2\n2 4\n2 0\n3\n");
  // The sources run against a tensor of six elements. 4294967296 squared is 2^64, which wraps to 0
  // in a 64-bit count, so the overflow needs its own refusal before the comparison with 6.
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      {"? t:valeur(0)", "valeur : indice hors limites (0)"},
      {"? t:valeur(7)", "valeur : indice hors limites (7)"},
      {"? t:valeur(1.5)", "argument n°2 invalide pour « valeur » (nombre entier attendu)"},
      {"t:ajoutergradient()", "ajoutergradient : 6 valeurs attendues, 0 reçues"},
      {"t:ajoutergradient({1, \"x\"})", "ajoutergradient : liste de nombres attendue"},
      {"t:remodeler({0, 4})", "remodeler : dimensions strictement positives attendues"},
      {"t:remodeler({2, -3})", "remodeler : dimensions strictement positives attendues"},
      {"t:remodeler({})", "remodeler : forme attendue, par exemple {64, 1}"},
      {"t:remodeler()", "remodeler : forme attendue, par exemple {64, 1}"},
      {"t:remodeler({4})", "remodeler : 4 éléments pour 6"},
      {"t:remodeler({4294967296, 4294967296})",
       "remodeler : nombre d'éléments trop grand pour la forme {4294967296, 4294967296}"},
      {"t.nom = \"x\"", "propriété « nom » inconnue ou en lecture seule (tenseur)"},
      {"t.inconnu = 1", "propriété « inconnu » inconnue ou en lecture seule (tenseur)"},
      {"? t.forme()", "argument n°1 invalide pour « forme » (tenseur attendu (appelez la méthode avec « : »))"},
  };
  // t is built again for each source, so no case depends on what an earlier one did.
  for (const Case& c : cases)
    EXPECT_ERROR_ENDS(std::string("t = essai_llm.tenseur({1, 2, 3, 4, 5, 6}, {2, 3})\n") + c.src + "\n", c.message);
  // Reading an unknown property gives nul, whereas assigning to it, as above, is an error.
  EXPECT_EQ(run("t = essai_llm.tenseur({1, 2}, 2)\n? t.inconnu = nul\n"), "vrai\n");
}

TEST_F(ScriptClasses, TenseurOperatorsCheckTheirOperands) {
  const std::string decl =
      "a = essai_llm.tenseur({1, 2, 3, 4, 5, 6}, {2, 3})\nb = essai_llm.tenseur({10, 20, 30}, {3})\n"
      "c = essai_llm.tenseur({1, 1, 1, 1, 1, 1}, {3, 2})\n";
  // In a + b the row b is added to both rows of a: 1 + 10 = 11, then 4 + 10 = 14 in the second. a
  // * c shows that a product accepts different shapes with the same number of elements. With a
  // number on the left the order still counts: 1 - 10 = -9. Text with a decimal comma converts to
  // a number, and vrai counts as 1.
  struct Case {
    const char* expr;
    std::vector<double> want;
  } cases[] = {
      {"a + b", {11, 22, 33, 14, 25, 36}},
      {"a - b", {-9, -18, -27, -6, -15, -24}},
      {"a * c", {1, 2, 3, 4, 5, 6}},
      {"1 - b", {-9, -19, -29}},
      {"b - 1", {9, 19, 29}},
      {"2 * b", {20, 40, 60}},
      {"b * 2", {20, 40, 60}},
      {"b + \"0,5\"", {10.5, 20.5, 30.5}},
      {"b + vrai", {11, 21, 31}},
      {"-b", {-10, -20, -30}},
  };
  for (const Case& c : cases) {
    run(decl);
    // The parentheses make donnees apply to the result of the whole expression and not to its last
    // operand.
    Value r = value(std::string("(") + c.expr + "):donnees()");
    EXPECT_EQ(numbers(r), c.want) << c.expr;
  }
  // Only the right operand may be the repeated row: a + b works above, b + a is refused. Messages
  // give the left shape first.
  struct Bad {
    const char* expr;
    const char* message;
  } bad[] = {
      {"b + a", "tenseur + : formes incompatibles {3} et {2, 3}"},
      {"a - essai_llm.tenseur({1, 2}, 2)", "tenseur - : formes incompatibles {2, 3} et {2}"},
      {"a + {}", "tenseur + : tenseur ou nombre attendu, table reçu"},
      {"\"x\" * a", "tenseur * : tenseur ou nombre attendu, chaine reçu"},
      {"a + nul", "tenseur + : tenseur ou nombre attendu, nul reçu"},
  };
  for (const Bad& c : bad) EXPECT_ERROR_ENDS(decl + "x = " + c.expr + "\n", c.message);
  EXPECT_EQ(run(decl + "? b\n"), "Tensor@[3] @[10.0, 20.0, 30.0]\n");
  // Lists of objects become texts through their __tostring.
  EXPECT_EQ(toStrings(sr.interp(), value("{b, -b}")),
            (std::vector<std::string>{"Tensor@[3] @[10.0, 20.0, 30.0]", "Tensor@[3] @[-10.0, -20.0, -30.0]"}));
  EXPECT_TRUE(tenseurs("f", value("b")).empty());  // one object is no list
}

// y has three elements and backward starts from 1 for each, so the gradient of a is b - 2, that is
// {2, 3, 4}. b was created without a gradient and must report nul.
TEST_F(ScriptClasses, TenseurGradientsFlowThroughTheOperators) {
  run("a = essai_llm.tenseur({1, 2, 3}, 3, vrai)\nb = essai_llm.tenseur({4, 5, 6}, 3)\n"
      "y = (a * b) - a * 2 + 1\ny:retropropager()\n");
  EXPECT_EQ(numbers(value("a:gradient()")), (std::vector<double>{2, 3, 4}));
  EXPECT_TRUE(value("b:gradient()").isNil());
  // No zerograd comes between the two passes, so the -1 from the negation adds to {2, 3, 4} and
  // leaves {1, 2, 3}.
  run("n = -a\nn:retropropager()\n");
  EXPECT_EQ(numbers(value("a:gradient()")), (std::vector<double>{1, 2, 3}));
}

TEST_F(ScriptClasses, OptimiseurSgdStepByHand) {
  run("p = essai_llm.tenseur({1, 2}, 2, vrai)\no = essai_llm.sgd({p}, 0.1)\np:ajoutergradient({0.5, -1})\n");
  EXPECT_EQ(run("? o.pas, o.type\n"), "0 sgd\n");
  // A limit of 0 only measures.
  Value norm = value("o:ecreter(0)");
  // The norm covers all the gradient's elements: the square root of 0.5² + 1², about 1.118. The
  // next line checks that measuring left the gradient as it was.
  EXPECT_DOUBLE_EQ(norm.n, std::sqrt(0.25 + 1.0));
  EXPECT_EQ(numbers(value("p:gradient()")), (std::vector<double>{0.5, -1}));
  run("o:etape()\n");
  EXPECT_EQ(run("? o.pas\n"), "1\n");
  // About 0.95 and 2.1. The equality is exact, so the expected expression must round in float as
  // the step itself does.
  EXPECT_EQ(numbers(value("p:donnees()")), asDoubles({1.0f - 0.1f * 0.5f, 2.0f - 0.1f * -1.0f}));
  // A rate set through lr serves the next step.
  run("o.lr = \"0,5\"\no:zerograd()\np:ajoutergradient({1, 0})\no:etape()\n");
  EXPECT_EQ(value("o.lr").n, 0.5);
  // zerograd matters here: without it the old 0.5 would add to the new 1 and the first element
  // would move by 0.75 instead of 0.5.
  EXPECT_EQ(numbers(value("p:donnees()")), asDoubles({1.0f - 0.1f * 0.5f - 0.5f, 2.0f - 0.1f * -1.0f}));
  run("o.lr = vrai\n");
  EXPECT_EQ(value("o.lr").n, 1.0);
  EXPECT_ERROR_ENDS("o.lr = {}\n", "lr : nombre attendu");
  // A refused assignment keeps the previous rate.
  EXPECT_EQ(value("o.lr").n, 1.0);
  EXPECT_ERROR_ENDS("o.pas = 3\n", "propriété « pas » inconnue ou en lecture seule (optimiseur)");
  EXPECT_ERROR_ENDS("? o:ecreter(\"x\")\n", "argument n°2 invalide pour « ecreter » (nombre attendu, chaine reçu)");
  EXPECT_ERROR_ENDS("o.etape()\n",
                    "argument n°1 invalide pour « etape » (optimiseur attendu (appelez la méthode avec « : »))");
  // Clipping above the limit scales the gradients down.
  run("o:zerograd()\np:ajoutergradient({3, 4})\n");
  // ecreter returns the norm from before clipping, 5 for {3, 4}; the gradients are then multiplied
  // by about 1/5, giving 0.6 and 0.8.
  EXPECT_DOUBLE_EQ(value("o:ecreter(1)").n, 5.0);
  const std::vector<double> g = numbers(value("p:gradient()"));
  EXPECT_NEAR(g[0], 0.6, 1e-6);
  EXPECT_NEAR(g[1], 0.8, 1e-6);
  // A single item that is not a tensor makes the whole list invalid.
  EXPECT_ERROR_ENDS("o2 = essai_llm.sgd({p, 3}, 0.1)\n", "sgd : liste de tenseurs attendue");
}

TEST_F(ScriptClasses, OptimiseurAdamWStepMatchesPython) {
  run("p = essai_llm.tenseur({1, -2, 3, 0.5}, {2, 2}, vrai)\no = essai_llm.adamw({p}, 0.01, 0.1)\n"
      "p:ajoutergradient({0.1, -0.2, 0.3, 0})\no:etape()\n");
  EXPECT_EQ(run("? o.pas, o.type\n"), "1 adamw\n");
  TenseurTempDir dir;
  const std::string want =
      tenseurPython(dir,
                    "import math\n"
                    "p=[1.0,-2.0,3.0,0.5]; g=[0.1,-0.2,0.3,0.0]; lr=0.01; wd=0.1; b1=0.9; b2=0.999; eps=1e-8\n"
                    "out=[]\n"
                    "for x,gi in zip(p,g):\n"
                    "  m=(1-b1)*gi; v=(1-b2)*gi*gi\n"
                    "  mh=m/(1-b1); vh=v/(1-b2)\n"
                    "  x=x-lr*wd*x\n"
                    "  x=x-lr*mh/(math.sqrt(vh)+eps)\n"
                    "  out.append(repr(x))\n"
                    "print(' '.join(out))\n");
  std::vector<double> py;
  // stod reports how many characters it used, and at advances by that many. The blanks after a
  // number are skipped too, because stod would throw on the final newline alone.
  for (size_t at = 0; at < want.size();) {
    size_t next = 0;
    py.push_back(std::stod(want.substr(at), &next));
    at += next;
    while (at < want.size() && (want[at] == ' ' || want[at] == '\n')) ++at;
  }
  const std::vector<double> got = numbers(value("p:donnees()"));
  // An assertion, since the loop below indexes py with the size of got.
  ASSERT_EQ(got.size(), py.size()) << want;
  // The tolerance covers the gap between the tensor's float values and Python's doubles.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], py[i], 2e-6) << i;
}

TEST_F(ScriptClasses, OptimiseurStateSavedAndLoaded) {
  TenseurTempDir dir;
  // The path goes in as a global value, which avoids quoting it inside the script. The key is in
  // capitals while the script writes f, since names ignore case.
  rawSet(*sr.interp().globals, strV("F"), strV(dir.file("etat.gguf")));
  // The fresh optimiser o2 reports 0 steps, then 2 after loading, which shows that the count came
  // from the file. Its parameter q has the same shape as p.
  EXPECT_EQ(run("p = essai_llm.tenseur({1, 2}, 2, vrai)\no = essai_llm.adamw({p}, 0.01, 0)\n"
                "p:ajoutergradient({1, 1})\no:etape()\no:etape()\n? o:enregistrer(f)\n"
                "q = essai_llm.tenseur({1, 2}, 2, vrai)\no2 = essai_llm.adamw({q}, 0.01, 0)\n? o2.pas\n"
                "? o2:charger(f)\n? o2.pas\n"),
            "vrai\n0\nvrai\n2\n");
  // Only the method's name in the message is checked, not the reason that follows it.
  const std::string err = errorOf("o2:charger(\"/dossier/absent/etat.gguf\")\n");
  EXPECT_NE(err.find(": charger : "), std::string::npos) << err;
  const std::string err2 = errorOf("o2:enregistrer(\"/dossier/absent/etat.gguf\")\n");
  EXPECT_NE(err2.find(": enregistrer : "), std::string::npos) << err2;
}

}  // namespace
}  // namespace varno::test
