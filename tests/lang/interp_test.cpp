// The evaluator end to end: small programs are parsed and run with their
// output captured; operators, indexing, calls, statements, errors,
// tracebacks and program loading are checked on what the programs print or
// raise.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/fault.h"
#include "base/text.h"
#include "base/unicase.h"
#include "lang/api.h"
#include "lang/interp.h"
#include "lang/lexer.h"
#include "lang/number_text.h"
#include "tests/thread_state.h"

using namespace varno;
namespace fs = std::filesystem;

namespace {

// One bare interpreter with captured output, a fresh call stack and three
// small natives of its own (the built-in package is not needed here):
//   typede(v)  "entier", "reel" or the type name
//   boum(m)    raises m as a run-time error
//   pile()     the current traceback text
struct Prog {
  Ref<Interp> I = newInterp();
  std::string out;

  Prog() {
    I->writeOut = [this](const std::string& s) { out += s; };
    setCtx(std::make_shared<ExecCtx>());
    native("typede", [](Interp&, const ValueList& a) -> ValueList {
      Value v = a.empty() ? Value() : a[0];
      if (v.kind == vkInt) return {strV("entier")};
      if (v.kind == vkNum) return {strV("reel")};
      return {strV(typeName(v))};
    });
    native("boum", [](Interp&, const ValueList& a) -> ValueList { rtError(rawToString(a.at(0))); });
    native("pile", [](Interp&, const ValueList&) -> ValueList { return {strV(traceback())}; });
  }
  void native(const std::string& name, NativeFn f) { rawSet(*I->builtins, strV(cle(name)), fnV(name, f)); }
  ValueList run(const std::string& src, const std::string& file = "main.prg") {
    Value m = load(*I, src, file);
    return runMain(*I, {}, m);
  }
};

std::string output(const std::string& src) {
  Prog p;
  p.run(src);
  return p.out;
}

// The full message of the run-time error the program raises.
std::string errorOf(const std::string& src) {
  Prog p;
  try {
    p.run(src);
  } catch (const VarnoError& e) {
    EXPECT_EQ(ctx().size(), 0u) << "frames left after an error";
    return e.what();
  }
  ADD_FAILURE() << "no error for: " << src;
  return "";
}

VarnoError errorObj(const std::string& src) {
  Prog p;
  try {
    p.run(src);
  } catch (const VarnoError& e) {
    return e;
  }
  ADD_FAILURE() << "no error for: " << src;
  return VarnoError("", Value(), "", 0, "");
}

struct ExprCase {
  const char* src;
  const char* want;
};

}  // namespace

// ---------------------------------------------------------------------------
// Operators

TEST(InterpOperators, ValuesAndKinds) {
  const ExprCase cases[] = {
      {"9223372036854775807 + 1", "entier -9223372036854775808"},
      {"-(-9223372036854775807 - 1)", "entier -9223372036854775808"},
      {"4611686018427387904 * 4", "entier 0"},
      {"7 / 2", "reel 3.5"},
      {"6 / 3", "entier 2"},
      {"7.0 / 2", "reel 3.5"},
      {"-7 % 3", "entier 2"},
      {"7 % -3", "entier -2"},
      {"-7.5 % 2", "reel 0.5"},
      {"7.5 % 2", "reel 1.5"},
      {"2 ^ 3", "reel 8"},
      {"2 ^ 0.5", "reel 1.4142135623730951"},
      {"'3' * '4'", "entier 12"},
      {"'3,5' * 2", "reel 7"},
      {"vrai + 1", "entier 2"},
      {"'3' + '4'", "chaine 34"},
      {"1 + '2'", "chaine 12"},
      {"'a' + nul", "chaine a"},
      {"1 .. 2", "chaine 12"},
      {"nul .. 'x'", "chaine x"},
      {"1 = 1.0", "logique vrai"},
      {"'1' = 1", "logique faux"},
      {"{} = {}", "logique faux"},
      {"'abc' < 'abd'", "logique vrai"},
      {"'ab' < 'abc'", "logique vrai"},
      {"'B' < 'a'", "logique vrai"},
      {"1 < 1.5", "logique vrai"},
      {"#{1, 2, 3}", "entier 3"},
      {"#'été'", "entier 3"},
      {"'ab' $ 'cabd'", "logique vrai"},
      {"'x' $ 'abc'", "logique faux"},
      {"1 $ 123", "logique vrai"},
      {"'' $ 'abc'", "logique vrai"},
      {"nul et f()", "nul "},
      {"faux et f()", "logique faux"},
      {"0 ou 5", "entier 0"},
      {"'' ou 5", "chaine "},
      {"nul ou 5", "entier 5"},
      {"non nul", "logique vrai"},
      {"sisinon(1 > 2, 'a', 'b')", "chaine b"},
      // The two integer divisions with no integer quotient must not trap.
      {"(-9223372036854775807 - 1) / -1", "reel 9.223372036854776e+18"},
      {"(-9223372036854775807 - 1) % -1", "entier 0"},
      {"5 % -1", "entier 0"},
  };
  for (const ExprCase& c : cases) {
    std::string src = "x = " + std::string(c.src) + "\n? typede(x), x\n";
    EXPECT_EQ(output(src), std::string(c.want) + "\n") << c.src;
  }
}

TEST(InterpOperators, ErrorMessages) {
  const ExprCase cases[] = {
      {"1 / 0", "division par zéro"},
      {"1.0 / 0", "division par zéro"},
      {"5 % 0.0", "modulo par zéro"},
      {"5 % 0", "modulo par zéro"},
      {"'abc' * 2", "opération « * » : nombre attendu, chaine \"abc\" reçu"},
      {"nul - 1", "opération « - » : nombre attendu, nul reçu"},
      {"-{}", "négation impossible d'une table (__unm absente)"},
      {"-'x'", "opération « - » : nombre attendu, chaine \"x\" reçu"},
      {"1 < '2'", "comparaison « < » impossible entre nombre et chaine"},
      {"1 > '2'", "comparaison « > » impossible entre chaine et nombre"},
      {"1 >= '2'", "comparaison « >= » impossible entre chaine et nombre"},
      {"{} <= 1", "comparaison « <= » impossible entre table et nombre"},
      {"#5", "« # » : table ou chaîne attendue, nombre reçu"},
      {"#nul", "« # » : table ou chaîne attendue, nul reçu"},
      {"{} + 1", "opération « + » impossible sur une table (métaméthode __add absente)"},
      {"1 .. {}", "opération « .. » impossible sur une table (métaméthode __concat absente)"},
  };
  for (const ExprCase& c : cases) {
    std::string src = "\nx = " + std::string(c.src) + "\n";
    EXPECT_EQ(errorOf(src), "main.prg:2: " + std::string(c.want)) << c.src;
  }
}

TEST(InterpOperators, BothOperandsAreEvaluatedFirst) {
  // f() < g() runs both calls, f first, even though the comparison fails.
  Prog p;
  std::string src =
      "procedure f\n ?? 'f'\n retourner 1\nfinprocedure\n"
      "procedure g\n ?? 'g'\n retourner 'x'\nfinprocedure\n"
      "essayer\n x = f() < g()\ncapturer e\n ? ' ' + e\nfinessayer\n";
  p.run(src);
  EXPECT_EQ(p.out, "fg comparaison « < » impossible entre nombre et chaine\n");
}

TEST(InterpOperators, Metamethods) {
  std::string prelude =
      "procedure ajout(a, b)\n retourner 'add:' + typede(a) + ',' + typede(b)\nfinprocedure\n"
      "procedure texte(t)\n retourner 'T'\nfinprocedure\n"
      "procedure egal(a, b)\n retourner vrai\nfinprocedure\n"
      "procedure plusPetit(a, b)\n retourner a.v < b.v\nfinprocedure\n"
      "procedure longueur(t)\n retourner 42\nfinprocedure\n"
      "procedure moins(a, b)\n retourner 'neg'\nfinprocedure\n"
      "mt = {__add = @ajout, __tostring = @texte, __eq = @egal, __lt = @plusPetit, __len = @longueur, __unm = "
      "@moins}\n"
      "a = {v = 1}\nb = {v = 2}\nfixermetatable a, mt\nfixermetatable b, mt\n";
  const ExprCase cases[] = {
      {"a + 5", "add:table,entier"},
      {"5 + a", "add:entier,table"},
      {"a .. 'x'", "opération « .. » impossible sur une table (métaméthode __concat absente)"},
      {"a = b", "vrai"},
      {"a = {}", "vrai"},
      {"a <> b", "faux"},
      {"a < b", "vrai"},
      {"a > b", "faux"},
      {"#a", "42"},
      {"-a", "neg"},
      {"a", "T"},
  };
  for (const ExprCase& c : cases) {
    Prog p;
    std::string src = prelude + "essayer\n ? " + c.src + "\ncapturer e\n ? e\nfinessayer\n";
    p.run(src);
    EXPECT_EQ(p.out, std::string(c.want) + "\n") << c.src;
  }
}

// A runtime fault of an engine (an index out of range, a failed internal
// assertion) that escapes a package is a catchable error with its text, and
// an uncaught one ends the run as an error, never the process.
TEST(InterpErrors, EngineFaultsAreCatchable) {
  Prog p;
  p.native("panne",
           [](Interp&, const ValueList&) -> ValueList { throw RuntimeFault(FaultKind::index, "index hors limites"); });
  p.run("essayer\n panne()\ncapturer e\n ? 'pris : ' + e\nfinessayer\n");
  EXPECT_EQ(p.out, "pris : index hors limites\n");
  EXPECT_THROW(p.run("panne()\n"), std::exception);
}

TEST(InterpOperators, HostObjects) {
  // Native code writes metamethod keys in lower case.
  Prog p;
  struct Obj : HostObject {};
  auto meta = newLTable();
  rawSet(*meta, strV("__tostring"), fnV("txt", [](Interp&, const ValueList&) -> ValueList { return {}; }));
  auto methods = newLTable();
  rawSet(*methods, strV("NOM"), strV("objet nommé"));
  rawSet(*meta, strV("__index"), tableV(methods));
  auto* o = new Obj();
  o->typeName = "chose";
  o->meta = meta;
  rawSet(*p.I->globals, strV("O"), userV(o));
  auto* bare = new Obj();
  bare->typeName = "nu";
  rawSet(*p.I->globals, strV("N"), userV(bare));
  p.run(
      "? o .. 'x'\n? o.nom\n? o.autre\n? o\n"
      "essayer\n x = #o\ncapturer e\n ? e\nfinessayer\n"
      "essayer\n x = n.champ\ncapturer e\n ? e\nfinessayer\n"
      "essayer\n n.champ = 1\ncapturer e\n ? e\nfinessayer\n"
      "essayer\n x = n + 1\ncapturer e\n ? e\nfinessayer\n");
  EXPECT_EQ(p.out,
            "x\nobjet nommé\n\n\n"
            "« # » : table ou chaîne attendue, objet reçu\n"
            "l'objet nu n'a pas de champ « champ »\n"
            "l'objet nu ne peut pas être modifié (champ « champ »)\n"
            "opération « + » impossible sur une objet (métaméthode __add absente)\n");
}

TEST(InterpOperators, TextFormsOfTheLeftOperandFirst) {
  // $ and the .. of host objects call __tostring on the left operand, then
  // on the right one.
  Prog p;
  struct Obj : HostObject {};
  auto meta = newLTable();
  rawSet(*meta, strV("__tostring"), fnV("txt", [](Interp& I, const ValueList& a) -> ValueList {
    I.writeOut(a[0].u->typeName);
    return {strV(a[0].u->typeName)};
  }));
  for (const char* name : {"A", "B"}) {
    auto* o = new Obj();
    o->typeName = name;
    o->meta = meta;
    rawSet(*p.I->globals, strV(name), userV(o));
  }
  p.run(
      "procedure texte(t)\n ?? t.n\n retourner t.n\nfinprocedure\n"
      "x = {n = 'x'}\ny = {n = 'y'}\nfixermetatable x, {__tostring = @texte}\nfixermetatable y, {__tostring = @texte}\n"
      "? x $ y, a .. b\n");
  EXPECT_EQ(p.out, "xyABfaux AB\n");
}

// ---------------------------------------------------------------------------
// Indexing

TEST(InterpIndex, ErrorMessages) {
  const ExprCase cases[] = {
      {"x = nul\ny = x.nom", "indexation d'une valeur nulle (clef « nom »)"},
      {"y = 5[1]", "indexation impossible d'une valeur de type nombre (clef « 1 »)"},
      {"y = 'abc'[1]", "indexation impossible d'une valeur de type chaine (clef « 1 »)"},
      {"s = 'abc'\ns[1] = 2", "affectation indexée sur une valeur de type chaine (table attendue)"},
      {"y = nul\ny.a = 2", "affectation indexée sur une valeur de type nul (table attendue)"},
      {"t = {}\nt[nul] = 1", "clef de table nulle"},
      {"t = {[nul] = 1}", "clef de table nulle"},
      {"SESSION = {}", "la table SESSION ne peut pas être remplacée"},
      {"liberer SESSION", "la table SESSION ne peut pas être supprimée"},
      {"t = {}\nx = t:rien()", "méthode inconnue : rien"},
      {"t = {5}\nt[1]()", "appel impossible d'une valeur de type nombre"},
      {"x = 5\nx()", "procédure ou fonction inconnue : x"},
      {"inconnue(1)", "procédure ou fonction inconnue : inconnue"},
      {"x = @inconnue", "procédure inconnue : INCONNUE"},
      {"x = zz->nom", "alias inconnu : ZZ"},
  };
  for (const ExprCase& c : cases) {
    std::string src = std::string(c.src) + "\n";
    std::string msg = errorOf(src);
    auto colon = msg.find(": ");
    EXPECT_EQ(colon == std::string::npos ? msg : msg.substr(colon + 2), c.want) << c.src;
  }
}

TEST(InterpIndex, ChainsAndCycles) {
  // A chain of n tables linked by __index, the key held by the last one.
  auto chain = [](int n) {
    std::string src = "t1 = {}\n";
    for (int i = 2; i <= n; ++i) {
      src += "t" + std::to_string(i) + " = {}\n";
      src += "fixermetatable t" + std::to_string(i - 1) + ", {__index = t" + std::to_string(i) + "}\n";
    }
    src += "t" + std::to_string(n) + ".cle = 'trouvee'\n? t1.cle\n";
    return src;
  };
  EXPECT_EQ(output(chain(100)), "trouvee\n");
  EXPECT_EQ(errorOf(chain(101)), "main.prg:203: __index : chaîne de métatables trop longue (cycle ?)");

  EXPECT_EQ(errorOf("t = {}\nu = {}\nfixermetatable t, {__index = u}\nfixermetatable u, {__index = t}\nx = t.rien\n"),
            "main.prg:5: __index : chaîne de métatables trop longue (cycle ?)");
  EXPECT_EQ(errorOf("m = {}\nm.__newindex = m\nfixermetatable m, m\nm.x = 1\n"),
            "main.prg:4: __newindex : chaîne de métatables trop longue (cycle ?)");
}

TEST(InterpIndex, MetamethodsOnReadAndWrite) {
  std::string src =
      "procedure lire(t, k)\n retourner 'lu:' + k\nfinprocedure\n"
      "procedure ecrire(t, k, v)\n ? 'ecrit ' + k\nfinprocedure\n"
      "t = {a = 1}\nfixermetatable t, {__index = @lire, __newindex = @ecrire}\n"
      "? t.a\n? t.b\nt.a = 2\nt.c = 3\n? t.a\n? t.c\n"
      // A table in __newindex receives the write; plain tables without
      // __INDEX give nil.
      "cible = {}\nu = {}\nfixermetatable u, {__newindex = cible}\nu.x = 5\n? u.x, cible.x\n"
      "v = {}\nfixermetatable v, {}\n? v.rien\n"
      // Keys written as strings keep their case; identifiers are upper-cased.
      "w = {}\nw['nom'] = 1\nw.nom = 2\n? w['nom'], w['NOM']\n"
      // SESSION is the globals table.
      "SESSION.g = 7\n? g\n";
  EXPECT_EQ(output(src), "1\nlu:B\necrit C\n2\nlu:C\n 5\n\n1 2\n7\n");
}

TEST(InterpIndex, NativeLowerCaseKeys) {
  Prog p;
  auto mt = newLTable();
  rawSet(*mt, strV("__index"),
         fnV("idx", [](Interp&, const ValueList& a) -> ValueList { return {strV("natif:" + rawToString(a.at(1)))}; }));
  auto t = newLTable();
  t->meta = mt;
  rawSet(*p.I->globals, strV("T"), tableV(t));
  p.run("? t.x\n");
  EXPECT_EQ(p.out, "natif:X\n");
}

// ---------------------------------------------------------------------------
// Names and calls

TEST(InterpCalls, NameResolutionOrder) {
  Prog p;
  p.native("taille", [](Interp&, const ValueList&) -> ValueList { return {strV("intégrée")}; });
  p.I->resolver = [](Interp&, const std::string& name) -> Value { return name == "PAQ" ? strV("paquet") : Value(); };
  p.run(
      "procedure proc\n retourner 'proc'\nfinprocedure\n"
      "local taille = 3\n? taille(1)\n"  // a local number does not hide the built-in
      "nombre = 5\n"
      "essayer\n x = nombre()\ncapturer e\n ? e\nfinessayer\n"
      "? paq, inconnu = nul\n"
      "? typede(proc)\n"                    // a procedure is a value by name
      "proc = 'globale'\n? proc, proc()\n"  // globals first in lookup, procs first in calls
      "g = @proc\n? g()\n");
  EXPECT_EQ(p.out,
            "intégrée\n"
            "procédure ou fonction inconnue : nombre\n"
            "paquet vrai\nprocedure\nglobale proc\nproc\n");
}

TEST(InterpCalls, CallableValues) {
  std::string src =
      "procedure appel(self, a, b)\n retourner typede(self) + ':' + a + b\nfinprocedure\n"
      "procedure trois\n retourner 3\nfinprocedure\n"
      "procedure rien\nfinprocedure\n"
      "procedure nu\n retourner\nfinprocedure\n"
      "o = {}\nfixermetatable o, {__call = @appel}\n? o(1, 2)\n"
      "t = {f = @trois}\n? t.f()\n"
      "? typede(rien()), typede(nu())\n"
      "boucle = {}\nfixermetatable boucle, {__call = boucle}\n"
      "essayer\n boucle()\ncapturer e\n ? e\nfinessayer\n";
  EXPECT_EQ(output(src), "table:12\n3\nnul nul\n__call : chaîne de métatables trop longue (cycle ?)\n");
}

TEST(InterpCalls, ArgumentsAndResults) {
  Prog p;
  p.run(
      "procedure deux(a, b)\n ? typede(a), typede(b)\nfinprocedure\n"
      "procedure tous\n parametres x, y\n ? x, y\nfinprocedure\n"
      "deux(1)\ndeux(1, 2, 3)\ntous(1)\ntous('a', 'b', 'c')\n");
  EXPECT_EQ(p.out, "entier nul\nentier entier\n1 \na b\n");

  load(*p.I, "procedure f(a)\n retourner a * 2\nfinprocedure\nprocedure g\nfinprocedure\n", "lib.prg");
  ValueList r = call(*p.I, rawGetStr(*p.I->procs, "F"), {intV(21)});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].i, 42);
  EXPECT_TRUE(call(*p.I, rawGetStr(*p.I->procs, "G"), {}).empty());
  EXPECT_TRUE(callable(rawGetStr(*p.I->procs, "G")));
  EXPECT_FALSE(callable(intV(1)));
}

TEST(InterpCalls, MethodNotFoundEvaluatesNoArguments) {
  Prog p;
  EXPECT_THROW(p.run("procedure f\n ? 'appelee'\nfinprocedure\no = {}\no:inconnue(f())\n"), VarnoError);
  EXPECT_EQ(p.out, "");
}

TEST(InterpCalls, MethodsThroughIndex) {
  std::string src =
      "Compte = {}\n"
      "procedure deposer(self, n)\n self.solde += n\n retourner self.solde\nfinprocedure\n"
      "Compte:procedure deposer\n"
      "c = {solde = 10}\nfixermetatable c, {__index = Compte}\n"
      "? c:deposer(5), c:deposer(1)\n";
  EXPECT_EQ(output(src), "15 16\n");
}

TEST(InterpCalls, CallSiteFollowsRedefinedProcedure) {
  // A call site keeps the procedure it found until the procedures change
  // (here: a file loaded again); each new one may take the arguments its
  // own way: `parametres` keeps the whole list, a parameter list takes them
  // into its locals.
  Prog p;
  load(*p.I, "procedure f(a, b)\n ? 'liste', a, b\nfinprocedure\n", "lib.prg");
  p.run("procedure appeler\n f(1, 2)\nfinprocedure\nappeler()\n");
  const Value appeler = rawGetStr(*p.I->procs, "APPELER");
  load(*p.I, "procedure f\n parametres x, y\n ? 'parametres', x, y\nfinprocedure\n", "lib.prg");
  call(*p.I, appeler, {});
  load(*p.I, "procedure f(a, b, c)\n ? 'trois', a, b, typede(c)\nfinprocedure\n", "lib.prg");
  call(*p.I, appeler, {});
  EXPECT_EQ(p.out, "liste 1 2\nparametres 1 2\ntrois 1 2 nul\n");
}

TEST(InterpCalls, GuardReturnKeepsItsLine) {
  // si / retourner / finsi: an error in the returned expression names the
  // line of `retourner`, and the value comes back from the guard.
  const std::string f =
      "procedure f(n)\n si n < 0\n  retourner boum('négatif')\n finsi\n si n = 0\n  retourner 'zéro'\n finsi\n "
      "retourner n\nfinprocedure\n";
  EXPECT_EQ(output(f + "? f(0), f(2)\n"), "zéro 2\n");
  EXPECT_EQ(errorOf(f + "f(-1)\n"), "main.prg:3: négatif");
}

TEST(InterpCalls, DepthLimit) {
  std::string rec = "procedure r(n)\n si n > 0\n  r(n - 1)\n finsi\nfinprocedure\n";
  // The main program's frame and 199 frames of r fit; 200 do not.
  EXPECT_EQ(output(rec + "r(198)\n? 'ok'\n"), "ok\n");
  EXPECT_EQ(errorOf(rec + "r(199)\n"), "main.prg:3: profondeur d'appel maximale atteinte (récursion infinie ?)");

  // A built-in called with 200 frames on the stack is refused and pushes nothing.
  std::string viaNative = "procedure r(n)\n si n > 0\n  r(n - 1)\n sinon\n  x = typede(1)\n finsi\nfinprocedure\n";
  EXPECT_EQ(output(viaNative + "r(197)\n? 'ok'\n"), "ok\n");
  EXPECT_EQ(errorOf(viaNative + "r(198)\n"), "main.prg:5: profondeur d'appel maximale atteinte");
}

// ---------------------------------------------------------------------------
// Errors and tracebacks

TEST(InterpErrors, PositionAndTracebackThroughBuiltin) {
  VarnoError e = errorObj("procedure calcul\n\n boum('raté')\nfinprocedure\ncalcul()\n");
  EXPECT_STREQ(e.what(), "main.prg:3: raté");
  EXPECT_EQ(e.file, "main.prg");
  EXPECT_EQ(e.line, 3);
  EXPECT_EQ(e.value.str(), "raté");
  EXPECT_EQ(e.trace,
            "pile d'appels :\n  [intégrée] boum\n  main.prg:3 dans CALCUL\n  main.prg:5 dans programme principal");
}

TEST(InterpErrors, RaisedValues) {
  // The statement raises the text form of nil; raising nil itself shows "nul".
  EXPECT_EQ(errorOf("erreur nul\n"), "main.prg:1: ");
  Prog p;
  p.native("levernul", [](Interp&, const ValueList&) -> ValueList { raiseValue(Value()); });
  try {
    p.run("\nlevernul()\n");
    ADD_FAILURE();
  } catch (const VarnoError& e) {
    EXPECT_STREQ(e.what(), "main.prg:2: nul");
    EXPECT_TRUE(e.value.isNil());
  }
  EXPECT_EQ(errorOf("erreur 12\n"), "main.prg:1: 12");
  std::string t = errorOf("erreur {}\n");
  EXPECT_EQ(t.rfind("main.prg:1: table: 0x", 0), 0u) << t;
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef", 21), std::string::npos) << t;
  // A table with __tostring is raised as the table itself.
  VarnoError e =
      errorObj("procedure s(t)\n retourner 'S'\nfinprocedure\nt = {}\nfixermetatable t, {__tostring = @s}\nerreur t\n");
  EXPECT_EQ(e.value.kind, vkTable);
}

TEST(InterpErrors, TracebackDepthCut) {
  // n frames of r on top of the main program's.
  auto trace = [](int n) {
    Prog p;
    p.run("procedure r(n)\n si n > 1\n  r(n - 1)\n sinon\n  ? pile()\n finsi\nfinprocedure\nr(" + std::to_string(n) +
          ")\n");
    return p.out;
  };
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  // pile() itself is a native frame: r's frames + main + native.
  std::string t28 = trace(28);  // 30 frames: 30 lines, no dots
  EXPECT_EQ(lines(t28), 1 + 30);
  EXPECT_EQ(t28.find("..."), std::string::npos);
  std::string t29 = trace(29);  // 31 frames: 31 lines, then the dots
  EXPECT_EQ(lines(t29), 1 + 32);
  EXPECT_NE(t29.find("programme principal\n  ...\n"), std::string::npos);
  std::string t30 = trace(30);  // 32 frames: the 31 innermost, then the dots
  EXPECT_EQ(lines(t30), 1 + 32);
  EXPECT_NE(t30.find("\n  ...\n"), std::string::npos);
  std::string t40 = trace(40);
  EXPECT_EQ(lines(t40), 1 + 32);
  EXPECT_NE(t40.find("pile d'appels :\n  [intégrée] pile\n  main.prg:5 dans R\n  main.prg:3 dans R\n"),
            std::string::npos);
  EXPECT_EQ(t40.find("programme principal"), std::string::npos);
}

TEST(InterpErrors, NoScriptFrame) {
  setCtx(std::make_shared<ExecCtx>());
  try {
    rtError("hors script");
    FAIL();
  } catch (const VarnoError& e) {
    EXPECT_STREQ(e.what(), "hors script");
    EXPECT_EQ(e.file, "");
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(e.trace, "pile d'appels :");
  }
}

TEST(InterpErrors, EssayerCatchesErrorsButNotStops) {
  std::string src =
      "procedure p\n essayer\n  retourner 'depuis essayer'\n finessayer\n retourner 'apres'\nfinprocedure\n"
      "essayer\n erreur 'texte'\ncapturer e\n ? e\nfinessayer\n"
      "essayer\n erreur {code = 5}\ncapturer e\n ? e.code\nfinessayer\n"
      "essayer\n x = 1 / 0\ncapturer e\n ? e\nfinessayer\n"
      "essayer\n x = 1 / 0\nfinessayer\n"
      "essayer\n boum('natif')\ncapturer\n ? 'sans variable'\nfinessayer\n"
      "? p()\n? pile()\n";
  EXPECT_EQ(output(src),
            "texte\n5\ndivision par zéro\nsans variable\ndepuis essayer\n"
            "pile d'appels :\n  [intégrée] pile\n  main.prg:31 dans programme principal\n");

  Prog p;
  p.native("arreter", [](Interp& I, const ValueList&) -> ValueList {
    I.stop = true;
    return {};
  });
  EXPECT_THROW(p.run("essayer\n arreter()\n ? 'pas ici'\ncapturer e\n ? 'capturé'\nfinessayer\n? 'fin'\n"), VarnoStop);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(ctx().size(), 0u);
}

TEST(InterpErrors, ExitPassesThroughEssayer) {
  Prog p;
  p.native("quitter", [](Interp&, const ValueList&) -> ValueList { throw VarnoExit(3); });
  try {
    p.run("essayer\n quitter()\ncapturer e\n ? 'capturé'\nfinessayer\n");
    FAIL();
  } catch (const VarnoExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(p.out, "");
}

TEST(InterpErrors, StopFlag) {
  Ref<Interp> owner = newInterp();
  Interp& I = *owner;
  EXPECT_FALSE(stopRequested(I));
  std::atomic<bool> parent{false};
  I.stopLink = &parent;
  EXPECT_FALSE(stopRequested(I));
  parent = true;
  EXPECT_TRUE(stopRequested(I));
  EXPECT_THROW(checkStop(I), VarnoStop);
  I.stopLink = nullptr;
  EXPECT_FALSE(stopRequested(I));

  // Another thread stops a running loop, once the loop has started (the
  // native `dedans` tells it so from inside the loop).
  Prog p;
  std::atomic<bool> inLoop{false};
  p.native("dedans", [&](Interp&, const ValueList&) -> ValueList {
    inLoop = true;
    return {};
  });
  std::thread t([&] {
    EXPECT_TRUE(waitUntil([&] { return inLoop.load(); }, std::chrono::seconds(10)));
    p.I->stop = true;
  });
  try {
    p.run("tantque vrai\n x = 1\n dedans()\nfintantque\n");
    ADD_FAILURE();
  } catch (const VarnoStop& e) {
    EXPECT_STREQ(e.what(), "exécution arrêtée");
  }
  t.join();

  // A loop without statements can be stopped too. Its condition tells the
  // stopper the loop runs: the stop then arrives inside the loop, past the
  // test made before each statement, and only the loop's own test sees it.
  Prog q;
  std::atomic<bool> inEmptyLoop{false};
  q.native("encore", [&](Interp&, const ValueList&) -> ValueList {
    inEmptyLoop = true;
    return {boolV(true)};
  });
  std::thread u([&] {
    EXPECT_TRUE(waitUntil([&] { return inEmptyLoop.load(); }, std::chrono::seconds(10)));
    q.I->stop = true;
  });
  EXPECT_THROW(q.run("tantque encore()\nfintantque\n"), VarnoStop);
  u.join();
}

// ---------------------------------------------------------------------------
// Statements

TEST(InterpStatements, Loops) {
  const ExprCase cases[] = {
      {"pour i = 1 a 3\nfinpour\n? i", "4"},
      {"pour i = 3 a 1\nfinpour\n? i", "3"},
      {"pour i = 1 a 2 pas 0.5\n ?? typede(i), i, ''\nfinpour", "reel 1 reel 1.5 reel 2 "},
      {"pour i = 3 a 1 pas -1\n ?? i\nfinpour", "321"},
      {"pour i = 1 a 2.5\n ?? i\nfinpour", "12"},
      {"pour i = 1 a 10\n si i = 3\n  sortir\n finsi\n ?? i\nfinpour\n? '', i", "12 3"},
      {"pour i = 1 a 5\n si i % 2 = 0\n  boucler\n finsi\n ?? i\nfinpour", "135"},
      {"pour i = 1 a 5\n ?? i\n i = '5'\nfinpour\n? '', i, typede(i)", "1 6 entier"},
      {"pour i = 9223372036854775806 a 9223372036854775807\n ?? 'x'\nfinpour", "xx"},
      {"n = 0\ntantque n < 3\n n += 1\nfintantque\n? n", "3"},
      {"t = {1, 2}\npour chaque v dans t\n inserer v * 10 dans t\nfinpour\n? #t", "4"},
      {"t = {'a', 'b', x = 'c'}\npour chaque k, v dans t\n ?? k, v, ''\nfinpour", "1 a 2 b X c "},
      {"pour chaque v dans nul\n ? 'jamais'\nfinpour\n? 'ok'", "ok"},
      {"local a = 1, b\n? a, typede(b)", "1 nul"},
      {"? ", ""},
      {"??", ""},
      {"? nul", ""},
      {"? 1, 'a', vrai, 1.5", "1 a vrai 1.5"},
  };
  for (const ExprCase& c : cases) {
    Prog p;
    p.run(std::string(c.src) + "\n");
    std::string got = p.out;
    if (!got.empty() && got.back() == '\n') got.pop_back();
    EXPECT_EQ(got, c.want) << c.src;
  }
}

TEST(InterpStatements, LoopErrors) {
  EXPECT_EQ(errorOf("pour i = 1 a 3\n i = 'x'\nfinpour\n"),
            "main.prg:1: la variable de « pour » doit rester un nombre");
  EXPECT_EQ(errorOf("pour i = 1 a 3 pas 0\nfinpour\n"), "main.prg:1: pas nul dans « pour »");
  EXPECT_EQ(errorOf("pour i = 'a' a 3\nfinpour\n"),
            "main.prg:1: opération « pour » : nombre attendu, chaine \"a\" reçu");
  EXPECT_EQ(errorOf("pour chaque v dans 5\nfinpour\n"), "main.prg:1: « pour chaque » : table attendue, nombre reçu");
}

TEST(InterpStatements, IteratorFunctionsAndReturnFromLoops) {
  Prog p;
  int n = 0;
  p.native("suivant3", [&n](Interp&, const ValueList&) -> ValueList {
    if (n >= 3) return {};
    ++n;
    return {intV(n), strV("v" + std::to_string(n))};
  });
  p.run(
      "pour chaque a, b dans @suivant3\n ?? a, b, ''\nfinpour\n? ''\n"
      "procedure cherche(t)\n pour chaque v dans t\n  si v > 1\n   retourner v\n  finsi\n finpour\n"
      " retourner 'aucun'\nfinprocedure\n"
      "? cherche({1, 5, 7}), cherche({})\n");
  EXPECT_EQ(p.out, "1 v1 2 v2 3 v3 \n5 aucun\n");
}

TEST(InterpStatements, LocalIsFreshOnEachRun) {
  // Declaring again resets the variable; blocks share the procedure's slots.
  EXPECT_EQ(output("pour i = 1 a 2\n local x\n ?? typede(x), ''\n x = i\nfinpour\n"), "nul nul ");
  EXPECT_EQ(output("si vrai\n local y = 3\nfinsi\n? y\n"), "3\n");
}

TEST(InterpStatements, TableStatements) {
  const ExprCase cases[] = {
      {"t = {1, 2, 3}\ninserer 9 dans t position 2\n? t[1], t[2], t[3], t[4]", "1 9 2 3"},
      {"t = {}\ninserer 'a' dans t\ninserer nul dans t\n? #t", "1"},
      {"t = {}\ninserer 5 dans t clef 'k'\n? t['k']", "5"},
      {"t = {1, 2, 3}\nretirer de t position 1 dans x\n? x, #t, t[1]", "1 2 2"},
      {"t = {1, 2, 3}\nretirer de t dans x\n? x, #t", "3 2"},
      {"t = {a = 1}\nretirer de t clef 'A' dans x\n? x, typede(t.a)", "1 nul"},
      {"t = {1, nul, 3}\n? t[1], typede(t[2]), t[3]", "1 nul 3"},
      {"nouvelle table t\nt.x = 1\n? t.x", "1"},
      {"u = {5}\nnouvelle table t = u\nt[1] = 6\n? u[1]", "6"},
      {"t = {1}\nsupprimer table t\n? typede(t)", "nul"},
      {"x = 1\nliberer x\n? typede(x)", "nul"},
      {"stocker 4 dans a, b\n? a + b", "8"},
      {"t = {n = 1}\nt.n += 2\nt.n -= 1\n? t.n", "2"},
      {"s = 'a'\ns += 'b'\n? s", "ab"},
      {"procedure p\nfinprocedure\nt = {}\nt:procedure p comme 'q'\n? typede(t['q'])", "procedure"},
  };
  for (const ExprCase& c : cases) {
    Prog p;
    p.run(std::string(c.src) + "\n");
    EXPECT_EQ(p.out, std::string(c.want) + "\n") << c.src;
  }
}

TEST(InterpStatements, TableStatementErrors) {
  const ExprCase cases[] = {
      {"t = {}\nretirer de t dans x", "position de retrait hors limites : 0"},
      {"t = {}\nretirer de t position 1", "position de retrait hors limites : 1"},
      {"t = {1}\nretirer de t position 3", "position de retrait hors limites : 3"},
      {"t = {1}\ninserer 2 dans t position 5", "position d'insertion hors limites : 5"},
      {"inserer 1 dans 5", "« inserer » : table attendue, nombre reçu"},
      {"retirer de 'x'", "« retirer » : table attendue, chaine reçu"},
      {"x = 1\nnouvelle table t = 5", "« nouvelle table » : la valeur initiale doit être une table"},
      {"fixermetatable 5, {}", "fixermetatable : table attendue"},
      {"fixermetatable {}, 5", "fixermetatable : la métatable doit être une table ou nul"},
      {"t = 5\nt:procedure p", "association de procédure : table attendue, nombre reçu"},
      {"t = {}\nt:procedure absente", "procédure inconnue : ABSENTE"},
      {"aller haut", "aucune table ouverte dans la zone courante (instruction « utiliser »)"},
      // The language alone has no database: the work areas live in packages/.
      {"utiliser t", "zones de travail indisponibles"},
  };
  for (const ExprCase& c : cases) {
    std::string msg = errorOf(std::string(c.src) + "\n");
    auto colon = msg.find(": ");
    EXPECT_EQ(colon == std::string::npos ? msg : msg.substr(colon + 2), c.want) << c.src;
  }
}

TEST(InterpStatements, GlobalsAndMemoryAlias) {
  std::string src =
      "procedure p\n globale compte = 5\n local m = 1\nfinprocedure\n"
      "p()\n? compte, m->compte, typede(m->absent), typede(M->SESSION)\n"
      "x = nul\n? typede(SESSION['X'])\n";
  EXPECT_EQ(output(src), "5 5 nul table\nnul\n");
}

// ---------------------------------------------------------------------------
// Program loading

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/interp_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string write(const std::string& rel, const std::string& text) const {
    fs::path p = path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }
};

}  // namespace

TEST(InterpLoading, ProjectFilesInByteOrder) {
  TempDir d;
  std::string mainPath = d.write("main.prg", "? 'main'\n");
  d.write("b.prg", "");
  d.write("a.prg", "");
  d.write("sub/c.prg", "");
  d.write(".cache/d.prg", "");
  d.write("sub/.e.prg", "");
  d.write("notes.txt", "");
  d.write("X.PRG", "");
  fs::create_symlink(d.path / "a.prg", d.path / "lien.prg");
  fs::create_directory_symlink(d.path / "sub", d.path / "zlien");
  std::string base = d.path.string();
  std::vector<std::string> want = {base + "/X.PRG", base + "/a.prg", base + "/b.prg", base + "/sub/c.prg"};
  EXPECT_EQ(projectFiles(mainPath), want);
  EXPECT_TRUE(projectFiles(base + "/absent/main.prg").empty());
}

// Embedded sources are named by absolute normalised paths; any spelling of
// the same file finds it: relative to the current folder, with ".", "..",
// doubled or trailing "/". The project's other files are those under the
// main file's folder, the main file left out. (The embedded list lives for
// the process: the folder is one no other test uses.)
TEST(InterpLoading, EmbeddedSourcesFoundByAnySpelling) {
  const std::string root = "/kbvarno-embedded-test";
  addEmbeddedSource(root + "/main.prg", "principal");
  addEmbeddedSource(root + "/sub/b.prg", "b");
  addEmbeddedSource(root + "/a.prg", "a");
  addEmbeddedSource(root + "-voisin/c.prg", "c");
  // From the current folder up to "/" by "..", one per component.
  std::string up;
  for (const auto& part : fs::current_path().relative_path()) {
    (void)part;
    up += "../";
  }
  for (const std::string& spelling :
       {root + "/main.prg", root + "//./sub/../main.prg", "/.." + root + "/main.prg", up + root.substr(1) + "/main.prg",
        "." + root + "/../" + up + root.substr(1) + "/./main.prg"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(embeddedSource(spelling).value_or("(absent)"), "principal");
  }
  EXPECT_EQ(embeddedSource(root + "/sub/").value_or("(absent)"), "(absent)");
  EXPECT_EQ(embeddedSource(root + "/absent.prg").value_or("(absent)"), "(absent)");
  std::vector<std::string> want = {root + "/a.prg", root + "/sub/b.prg"};
  EXPECT_EQ(projectFiles(root + "/sub/../main.prg"), want);
  EXPECT_EQ(projectFiles(up + root.substr(1) + "/main.prg"), want);
}

TEST(InterpLoading, RunFileLoadsTheProject) {
  TempDir d;
  std::string mainPath = d.write("main.prg", "? double(21)\n");
  d.write("lib/outils.prg", "fonction double(x)\n retourner x * 2\nfinfonction\n");
  Prog p;
  runFile(*p.I, mainPath, {});
  EXPECT_EQ(p.out, "42\n");
}

TEST(InterpLoading, Principal) {
  TempDir d;
  std::string mainPath = d.write(
      "main.prg",
      "procedure aide\nfinprocedure\nprocedure principal\n parametres a, b\n ? 'principal', a, b\nfinprocedure\n");
  Prog p;
  runFile(*p.I, mainPath, {strV("x"), strV("y")});
  EXPECT_EQ(p.out, "principal x y\n");

  // Top-level statements win over PRINCIPAL.
  Prog q;
  q.run("procedure principal\n ? 'non'\nfinprocedure\n? 'oui'\n");
  EXPECT_EQ(q.out, "oui\n");

  Prog r;
  try {
    r.run("&& rien\n", "vide.prg");
    FAIL();
  } catch (const VarnoError& e) {
    EXPECT_STREQ(
        e.what(),
        "vide.prg:1: rien à exécuter : écrivez des instructions en tête du fichier principal, ou une procédure "
        "PRINCIPAL");
    EXPECT_TRUE(e.value.isNil());
  }
}

TEST(InterpLoading, DuplicatesAndTopLevelStatements) {
  {
    TempDir d;
    std::string mainPath = d.write("main.prg", "\n\nprocedure total\nfinprocedure\n? 1\n");
    std::string lib = d.write("lib.prg", "\nprocedure TOTAL\nfinprocedure\n");
    Prog p;
    try {
      runFile(*p.I, mainPath, {});
      FAIL();
    } catch (const SyntaxError& e) {
      EXPECT_EQ(e.what(), lib + ":2: procédure TOTAL définie deux fois (" + mainPath + ":3)");
    }
  }
  {
    TempDir d;
    std::string mainPath = d.write("main.prg", "? 1\n");
    std::string lib = d.write("lib.prg", "procedure f\nfinprocedure\n\nx = 1\n");
    Prog p;
    try {
      runFile(*p.I, mainPath, {});
      FAIL();
    } catch (const SyntaxError& e) {
      EXPECT_EQ(
          e.what(),
          lib + ":4: instruction hors procédure : seul le fichier principal peut contenir des instructions en tête");
    }
    EXPECT_FALSE(rawGetStr(*p.I->procs, "F").isNil());  // registered before the error
  }
  // Defined twice in one file: the last definition holds.
  EXPECT_EQ(output("procedure f\n ? 1\nfinprocedure\nprocedure f\n ? 2\nfinprocedure\nf()\n"), "2\n");
}

// A project file's name is whatever its folder holds: errors naming it
// show it as one line of valid UTF-8, controls and invalid bytes escaped.
TEST(InterpLoading, FileNamesInErrorsAreShownEscaped) {
  TempDir d;
  std::string mainPath = d.write("main.prg", "procedure total\nfinprocedure\n? 1\n");
  d.write("b\x1b]0;titre\x07\n\xff.prg", "procedure TOTAL\nfinprocedure\n");
  Prog p;
  try {
    runFile(*p.I, mainPath, {});
    FAIL();
  } catch (const SyntaxError& e) {
    const std::string dir = mainPath.substr(0, mainPath.size() - 8);
    EXPECT_EQ(e.what(),
              dir + "b\\x1B]0;titre\\x07\\n\\xFF.prg:1: procédure TOTAL définie deux fois (" + mainPath + ":1)");
  }
  try {
    readSource(*p.I, "/nulle/part/\x1b[2J.prg");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "impossible de lire « /nulle/part/\\x1B[2J.prg » : fichier introuvable");
  }
}

TEST(InterpLoading, SourceHookAndMissingFiles) {
  Prog p;
  p.I->sourceHook = [](const std::string& path) -> std::optional<std::string> {
    if (path == "/nulle/part/main.prg") return std::string("? 'du crochet'\n");
    return std::nullopt;
  };
  runFile(*p.I, "/nulle/part/main.prg", {});
  EXPECT_EQ(p.out, "du crochet\n");
  try {
    readSource(*p.I, "/nulle/part/autre.prg");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "impossible de lire « /nulle/part/autre.prg » : fichier introuvable");
  }
}

TEST(InterpLoading, ErrorPositionsNameTheirFile) {
  TempDir d;
  std::string mainPath = d.write("main.prg", "x = 1\nf()\n");
  std::string lib = d.write("lib.prg", "procedure f\n\n x = nul + {}\nfinprocedure\n");
  Prog p;
  try {
    runFile(*p.I, mainPath, {});
    FAIL();
  } catch (const VarnoError& e) {
    EXPECT_EQ(e.what(), lib + ":3: opération « + » impossible sur une table (métaméthode __add absente)");
    EXPECT_EQ(e.trace, "pile d'appels :\n  " + lib + ":3 dans F\n  " + mainPath + ":2 dans programme principal");
  }
}

// ---------------------------------------------------------------------------
// Interpreter record

TEST(InterpRecord, LockAndShutdown) {
  Ref<Interp> I = newInterp();
  EXPECT_EQ(count(*I->procs), 0);
  EXPECT_FALSE(I->resolver);
  EXPECT_EQ(I->maxDepth, 200);
  enter(*I);
  std::atomic<bool> entered{false};
  std::atomic<long> tid{0};
  std::thread t([&] {
    tid = callingThreadId();
    enter(*I);
    entered = true;
    leave(*I);
  });
  EXPECT_TRUE(waitThreadAsleep(tid));
  EXPECT_FALSE(entered);
  leave(*I);
  t.join();
  EXPECT_TRUE(entered);

  std::vector<int> ran;
  I->closers.push_back([&] { ran.push_back(1); });
  I->closers.push_back([&] { throw std::runtime_error("échec"); });
  I->closers.push_back([&] { ran.push_back(3); });
  shutdown(*I);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  shutdown(*I);
  EXPECT_EQ(ran.size(), 2u);
}

// ---------------------------------------------------------------------------
// Compiled code and its caches: what a cached lookup answers must stay what
// a fresh lookup would answer.

TEST(InterpCaches, CallSitesSeeRedefinedProcedures) {
  Prog p;
  p.run("procedure f\n retourner 1\nfinprocedure\nprocedure appel\n retourner f()\nfinprocedure\n? appel()\n");
  load(*p.I, "procedure f\n retourner 2\nfinprocedure\n", "main.prg");  // same file: replaces f
  ValueList r = call(*p.I, rawGetStr(*p.I->procs, "APPEL"), {});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].i, 2);
  // A procedure that disappears behind a global of the same name: calls
  // still find the procedure first, reads the global.
  EXPECT_EQ(output("procedure g\n retourner 'proc'\nfinprocedure\npour i = 1 a 2\n ?? g(), ''\n g = 5\nfinpour\n? g\n"),
            "proc proc 5\n");
}

TEST(InterpCaches, MethodSitesFollowTheirReceivers) {
  std::string src =
      "A = {}\nB = {}\n"
      "procedure nomA(self)\n retourner 'A'\nfinprocedure\n"
      "procedure nomB(self)\n retourner 'B'\nfinprocedure\n"
      "A:procedure nomA comme nom\nB:procedure nomB comme nom\n"
      "procedure creer(classe)\n local o = {}\n fixermetatable o, {__index = classe}\n retourner o\nfinprocedure\n"
      "t = {creer(A), creer(B), creer(A)}\n"
      "pour chaque o dans t\n ?? o:nom(), ''\nfinpour\n? ''\n"
      // An own key hides the class's method; removing it shows it again.
      "o = creer(A)\nprocedure propre(self)\n retourner 'propre'\nfinprocedure\n"
      "pour i = 1 a 3\n si i = 2\n  o.nom = @propre\n finsi\n si i = 3\n  o.nom = nul\n finsi\n ?? o:nom(), "
      "''\nfinpour\n? ''\n"
      // The class's entry is replaced between calls.
      "pour i = 1 a 2\n ?? o:nom(), ''\n A.nom = @nomB\nfinpour\n? ''\n";
  EXPECT_EQ(output(src), "A B A \nA propre A \nA B \n");
}

TEST(InterpCaches, ReentrantMethodSiteWithAnotherMethod) {
  // The same call site runs a method that, through the same site, calls a
  // method of another class, and the first method's entry disappears while
  // it runs: it must finish.
  std::string src =
      "A = {}\nB = {}\n"
      "procedure visiter(self, autre, n)\n"
      " si n > 0\n  A.visiter = nul\n  retourner 'A(' + appelle(autre, self, n - 1) + ')'\n finsi\n"
      " retourner 'a'\nfinprocedure\n"
      "procedure visiterB(self, autre, n)\n retourner 'B' + n\nfinprocedure\n"
      "A:procedure visiter\nB:procedure visiterB comme visiter\n"
      "procedure appelle(o, autre, n)\n retourner o:visiter(autre, n)\nfinprocedure\n"
      // (names are case-insensitive: objets, not a, which would be A)
      "oa = {}\nfixermetatable oa, {__index = A}\nob = {}\nfixermetatable ob, {__index = B}\n"
      "? appelle(oa, ob, 1)\n";
  EXPECT_EQ(output(src), "A(B0)\n");
}

TEST(InterpCaches, MethodReceiversKeepTheirCount) {
  // A receiver held in a local goes to a method whose body never writes it
  // without a reference of its own: whatever the method does with it (keep
  // it, return it, fail, recurse through the same call site, reach the
  // depth limit), the table must end with the references its holders have.
  // Methods that write their receiver's slot take a reference.
  Prog p;
  auto t = newLTable();
  rawSet(*p.I->globals, strV("T"), tableV(t));
  p.run(
      "C = {}\nfixermetatable t, {__index = C}\n"
      "procedure lire(self, n)\n retourner n\nfinprocedure\n"
      "procedure garder(self)\n G = self\n retourner self\nfinprocedure\n"
      "procedure casser(self)\n boum('cassé')\nfinprocedure\n"
      "procedure remplacer(self)\n self = nul\n retourner typede(self)\nfinprocedure\n"
      "procedure boucler(self)\n pour self = 1 a 2\n finpour\n retourner self\nfinprocedure\n"
      "procedure compter(self, n)\n si n > 0\n  retourner self:compter(n - 1) + 1\n finsi\n retourner 0\nfinprocedure\n"
      "C:procedure lire\nC:procedure garder\nC:procedure casser\nC:procedure remplacer\n"
      "C:procedure boucler\nC:procedure compter\n"
      "procedure essai\n local o = t\n"
      " pour i = 1 a 3\n"
      "  ?? o:lire(i), o:garder() = t, o:remplacer(), o:boucler(), o:compter(3), ''\n"
      "  G = nul\n"
      "  essayer\n   o:casser()\n  capturer e\n   ?? e, ''\n  finessayer\n"
      "  essayer\n   o:lire(boum('argument'))\n  capturer e\n   ?? e, ''\n  finessayer\n"
      "  essayer\n   o:compter(1000)\n  capturer e\n   ?? 'profondeur', ''\n  finessayer\n"
      " finpour\n"
      " retourner o\n"
      "finprocedure\n"
      "? essai() = t\n");
  EXPECT_EQ(p.out,
            "1 vrai nul 3 3 cassé argument profondeur "
            "2 vrai nul 3 3 cassé argument profondeur "
            "3 vrai nul 3 3 cassé argument profondeur vrai\n");
  EXPECT_EQ(ctx().size(), 0u);
  // The global T and this test's own reference.
  EXPECT_EQ(t->refs.load(), 2);
}

TEST(InterpCaches, SlotHintsSurviveRehashAndCompaction) {
  std::string src =
      "t = {x = 1}\n"
      "procedure lire(t)\n retourner t.x\nfinprocedure\n"
      "procedure ecrire(t, v)\n t.x = v\nfinprocedure\n"
      "? lire(t)\n"
      "pour i = 1 a 100\n t['k' + i] = i\nfinpour\n"
      "ecrire(t, 2)\n? lire(t)\n"
      "pour i = 1 a 100\n t['k' + i] = nul\nfinpour\n"
      "t['nouvelle'] = 1\n"  // may compact: slots move
      "? lire(t), lire({x = 3}), typede(lire({y = 1}))\n"
      "t.x = nul\n? typede(lire(t))\necrire(t, 4)\n? lire(t)\n";
  EXPECT_EQ(output(src), "1\n2\n2 3 nul\nnul\n4\n");

  // A key made by native code (another string object with the same text).
  Prog p;
  auto t = newLTable();
  rawSet(*t, strV("NOM"), strV("natif"));
  rawSet(*p.I->globals, strV("T"), tableV(t));
  p.run("pour i = 1 a 2\n ?? t.nom, ''\n t.nom = 'script'\nfinpour\n? t['NOM']\n");
  EXPECT_EQ(p.out, "natif script script\n");
}

TEST(InterpCaches, LocalsAcrossStackSegments) {
  // Deep recursion with many locals crosses the value stack's segments;
  // a procedure with more locals than a segment holds gets one of its own.
  std::string many = "procedure large(n)\n";
  for (int i = 0; i < 5000; ++i) many += " local v" + std::to_string(i) + " = n + " + std::to_string(i) + "\n";
  many += " retourner v0 + v4999\nfinprocedure\n";
  std::string src = many +
                    "procedure r(n)\n local a = n, b = n * 2, c, d, e, f, g, h\n"
                    " si n > 0\n  c = r(n - 1)\n  si a <> n ou b <> n * 2\n   erreur 'local écrasé'\n  finsi\n"
                    "  retourner c + a\n finsi\n retourner large(1)\nfinprocedure\n"
                    "? r(150)\n? r(150)\n";
  // large(1) = 1 + 5000; r(150) adds 1..150.
  EXPECT_EQ(output(src), "16326\n16326\n");
}

TEST(InterpCaches, ErrorsInArgumentsReleaseTheCalleeLocals) {
  Prog p;
  p.run(
      "procedure f(a, b)\n retourner a + b\nfinprocedure\n"
      "pour i = 1 a 3\n essayer\n  x = f(1, boum('non'))\n capturer e\n  ?? e, ''\n finessayer\nfinpour\n"
      "? f(2, 3)\n");
  EXPECT_EQ(p.out, "non non non 5\n");
  EXPECT_EQ(ctx().size(), 0u);
  ExecCtx& x = ctx();
  EXPECT_EQ(x.seg, 0u);
  EXPECT_EQ(x.used, 0u);
}

TEST(InterpCaches, EntryPointsOverTrees) {
  Prog p;
  Chunk chunk = parseChunk("x = 40 + deux\nsi x > 1\n ? 'oui', x\nfinsi\n", "arbre.prg");
  rawSet(*p.I->globals, strV("DEUX"), intV(2));
  Frame& fr = ctx().push(0);
  fr.line = 1;
  EXPECT_EQ(execBlock(*p.I, fr, chunk.main->body), esNormal);
  EXPECT_EQ(p.out, "oui 42\n");
  const Expr& sum = *chunk.main->body[0]->exprs[1];
  EXPECT_EQ(eval(*p.I, fr, sum).i, 42);
  ctx().pop();
}

// ---------------------------------------------------------------------------
// Host objects whose __INDEX handler describes its lookup

namespace {

const int essaiIndexData = 0;

// The lookup of the test objects past their method table: TAILLE is 7,
// VALEUR 99 (hidden by the method of that name), PANNE raises, any other
// key is nil.
Value essaiIndex(Interp&, const void* data, const Value& self, const Value& key) {
  EXPECT_EQ(data, &essaiIndexData);
  EXPECT_EQ(self.kind, vkUser);
  if (key.kind != vkStr) return Value();
  const std::string k = asciiUpper(key.str());
  if (k == "TAILLE") return intV(7);
  if (k == "VALEUR") return intV(99);
  if (k == "PANNE") rtError("lecture impossible");
  return Value();
}

// A program run against one such object, `objet()`, whose handler is
// described to the interpreter or not: what it prints, else its error
// message and traceback.
std::string hostIndexRun(const std::string& src, bool described) {
  Prog p;
  Ref<LTable> methods = newLTable();
  rawSet(*methods, strV("LIRE"), fnV("lire", [](Interp&, const ValueList& a) -> ValueList {
    return {strV(std::string("lu ") + typeName(a.at(0)))};
  }));
  rawSet(*methods, strV("VALEUR"),
         fnV("valeur", [](Interp&, const ValueList&) -> ValueList { return {strV("méthode")}; }));
  Value handler = fnV("essai.index", [methods](Interp& ctx, const ValueList& a) -> ValueList {
    const Value key = a.size() > 1 ? a[1] : Value();
    if (key.kind == vkStr) {
      Value m = rawGet(*methods, key);
      if (!m.isNil()) return {m};
    }
    return {essaiIndex(ctx, &essaiIndexData, a.at(0), key)};
  });
  if (described) {
    handler.f->indexMethods = methods;
    handler.f->indexFn = essaiIndex;
    handler.f->indexData = &essaiIndexData;
  }
  Ref<LTable> meta = newLTable();
  rawSet(*meta, strV("__INDEX"), handler);
  Ref<HostObject> obj(new HostObject());
  obj->typeName = "essai";
  obj->meta = meta;
  Value ov = userV(obj.get());
  p.native("objet", [ov](Interp&, const ValueList&) -> ValueList { return {ov}; });
  try {
    p.run(src);
  } catch (const VarnoError& e) {
    return p.out + e.what() + "\n" + e.trace;
  }
  return p.out;
}

}  // namespace

TEST(InterpHostIndex, DescribedHandlerAnswersAsItsCall) {
  const ExprCase cases[] = {
      // Methods, properties, unknown and non-text keys, a method hiding a
      // property; each read twice so the node's remembered slots are used.
      {"o = objet()\npour i = 1 a 2\n ? o:lire(), o.taille, o.TAILLE, o.inconnu = nul, o[1] = nul, o[o] = nul\n"
       " ? o:valeur(), typede(o.valeur), typede(o.lire), o['taille']\nfinpour\n",
       "lu objet 7 7 vrai vrai vrai\nméthode procedure procedure 7\n"
       "lu objet 7 7 vrai vrai vrai\nméthode procedure procedure 7\n"},
      // A failing property read, directly and as a method lookup, keeps the
      // handler's frame in the traceback.
      {"procedure lire(o)\n ? o.panne\nfinprocedure\nlire(objet())\n",
       "main.prg:2: lecture impossible\npile d'appels :\n  [intégrée] essai.index\n  main.prg:2 dans LIRE\n"
       "  main.prg:4 dans programme principal"},
      {"o = objet()\n? o:panne()\n",
       "main.prg:2: lecture impossible\npile d'appels :\n  [intégrée] essai.index\n  main.prg:2 dans programme "
       "principal"},
      {"o = objet()\n? o['pa' + 'nne']\n",
       "main.prg:2: lecture impossible\npile d'appels :\n  [intégrée] essai.index\n  main.prg:2 dans programme "
       "principal"},
      // A failed read caught by the program leaves the call stack as it was.
      {"o = objet()\npour i = 1 a 2\n essayer\n  ? o.panne\n capturer e\n  ? e\n finessayer\nfinpour\n"
       "? o.taille\n? pile()\n",
       "lecture impossible\nlecture impossible\n7\npile d'appels :\n  [intégrée] pile\n"
       "  main.prg:10 dans programme principal\n"},
      {"o = objet()\n? o:absente()\n",
       "main.prg:2: méthode inconnue : absente\npile d'appels :\n"
       "  main.prg:2 dans programme principal"},
  };
  for (const ExprCase& c : cases) {
    const std::string plain = hostIndexRun(c.src, false);
    EXPECT_EQ(plain, c.want) << c.src;
    EXPECT_EQ(hostIndexRun(c.src, true), plain) << c.src;
  }
}

// A native registered in its one-result form answers every call form as the
// same native returning a list: expression, the last item of a constructor
// (every result), an error's traceback and a call from C++ (the method
// form: the image class's pixel tests).
namespace {

Value oneResultRecord(Interp&, const ValueList& a) {
  if (!a.empty() && a[0].kind == vkStr) rtError("refusé : " + std::string(a[0].str()));
  static const Value kKeys[2] = {constStrV("X"), constStrV("Y")};
  const Value vals[2] = {a.empty() ? Value() : a[0], intV(int64_t(a.size()))};
  return tableV(newRecord(kKeys, vals, 2));
}

std::string oneResultRun(const std::string& src, bool single) {
  Prog p;
  if (single)
    fn1(*p.I->builtins, "enreg", oneResultRecord);
  else
    fn(*p.I->builtins, "enreg", [](Interp& I, const ValueList& a) -> ValueList { return {oneResultRecord(I, a)}; });
  try {
    p.run(src);
  } catch (const VarnoError& e) {
    return p.out + e.what() + "\n" + e.trace;
  }
  return p.out;
}

}  // namespace

TEST(InterpCaches, OneResultNativesAnswerEveryCallForm) {
  const ExprCase cases[] = {
      {"? enreg(1).x, enreg(1, 2).y, typede(enreg())\n", "1 2 table\n"},
      {"t = {enreg(4), enreg(5, 6)}\n? #t, t[2].x, t[2].y\n", "2 5 2\n"},
      {"procedure p()\n enreg('non')\nfinprocedure\np()\n",
       "main.prg:2: refusé : non\npile d'appels :\n  [intégrée] enreg\n  main.prg:2 dans P\n"
       "  main.prg:4 dans programme principal"},
  };
  for (const ExprCase& c : cases) {
    const std::string listed = oneResultRun(c.src, false);
    EXPECT_EQ(listed, c.want) << c.src;
    EXPECT_EQ(oneResultRun(c.src, true), listed) << c.src;
  }
  Prog p;
  fn1(*p.I->builtins, "enreg", oneResultRecord);
  const Value f = get(*p.I->builtins, "enreg");
  ASSERT_EQ(f.kind, vkFunc);
  EXPECT_EQ(f.f->single, &oneResultRecord);
  const ValueList r = call(*p.I, f, {intV(9)});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(rawGetStr(*r[0].t, "X").i, 9);
}
