// Package registry, native-function toolkit, host objects and the
// registration of package base with its argument helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/number_text.h"

using namespace varno;

namespace {

// ---------------------------------------------------------------------------
// Test packages. The registry is process-wide and only filled at start-up,
// so base and the test packages are registered once, before any test runs
// (base first, as start-up does).

// Opener calls per interpreter; cleared for each new interpreter since a
// freed interpreter's address may be reused.
std::map<const Interp*, int> openCounts;

Ref<Interp> freshInterp() {
  auto i = newInterp();
  openCounts.erase(i.get());
  return i;
}

// Counts each call under the calling interpreter and builds a new table each time. A test can then
// tell a cached package (same table, count still 1) from a second opening, and one interpreter's
// table from another's.
Value openCounted(Interp& ctx) {
  ++openCounts[&ctx];
  auto lib = newLib();
  set(*lib, "nom", strV("compte"));
  return tableV(lib);
}
// Yields nil, the case where a package has no value of its own. OpenPackageEdgeResults expects
// openPackage to turn this into true, so that the package still counts as loaded.
Value openNil(Interp&) { return Value(); }
Value openAuto(Interp&) { return tableV(newLib()); }
// An auto-opened package whose value is not a table: it ends up in the loaded table but must not
// become a global.
Value openAutoText(Interp&) { return strV("pas une table"); }
int failingCalls = 0;
// The count goes up before the error is raised, so failed openings are counted too. Nothing resets
// failingCalls, which is why the test compares it with the value it had before.
Value openFailing(Interp&) {
  ++failingCalls;
  rtError("ouverture impossible");
}

// Signature and description alternate, so the 4 passed to docs() counts strings and yields two
// entries. The second signature has owner "o" and is a method; the package name comes only from
// docs()'s first argument.
const char* const kCountedDocs[] = {"tcompte.un(a)", "Un.", "o:deux()", "Deux."};

// The order here fixes positions that other tests rely on: base's 89 entries come first in
// allDocs(), then the two of tcompte at 89 and 90. A documented package registered ahead of
// tcompte would shift those indices.
bool registerTestPackages() {
  initFonctions();
  initFonctions();  // a second call registers nothing
  registerPackage({"tcompte", "Compteur", false, openCounted, docs("tcompte", kCountedDocs, 4)});
  registerPackage({"tnul", "Rien", false, openNil, {}});
  registerPackage({"tauto", "Ouvert d'office", true, openAuto, {}});
  registerPackage({"tautotexte", "Ouvert d'office, pas une table", true, openAutoText, {}});
  registerPackage({"techec", "Échoue", false, openFailing, {}});
  return true;
}
// The variable exists for its initialiser, which runs the registration during static
// initialisation, ahead of the tests that main starts.
const bool registered = registerTestPackages();

// The message of the run-time error that f raises ("" when none). Native
// code runs here without script frames, so there is no position prefix.
std::string errorOf(const std::function<void()>& f) {
  // Only VarnoError is turned into text. Another exception type passes through and makes the test
  // fail, and a call that raises nothing gives "", which cannot match an expected message.
  try {
    f();
  } catch (const VarnoError& e) {
    return e.what();
  }
  return "";
}

// Builds the expected text of an argument error: argMsg(2, "mod", "x") gives "argument n°2
// invalide pour « mod » (x)". The position is printed as given, so 0 and negative values show up
// unchanged.
std::string argMsg(int pos, const std::string& fname, const std::string& detail) {
  return "argument n°" + std::to_string(pos) + " invalide pour « " + fname + " » (" + detail + ")";
}

// Wraps a body that returns one value as a native function returning a one-element list. The body
// is captured by copy, so the function stays usable after the helper has returned.
Value nativeV(std::function<Value(const ValueList&)> body) {
  return fnV("f", [body](Interp&, const ValueList& a) -> ValueList { return {body(a)}; });
}

// A table whose metatable has the metamethod `name` returning `result`.
Value tableWithMeta(const char* name, Value result) {
  auto t = newLTable();
  // The metamethod is stored with set(), which upper-cases the key, so callers may write
  // "__tostring" or "__TOSTRING" and get the same entry.
  t->meta = newLTable();
  set(*t->meta, name, nativeV([result](const ValueList&) { return result; }));
  return tableV(t);
}

struct ApiTest : ::testing::Test {
  Ref<Interp> interp = freshInterp();
  Interp& I = *interp;
};

}  // namespace

// ---------------------------------------------------------------------------
// Registry and documentation

TEST(Docs, SplitsHeadsIntoOwnerAndName) {
  // The head is the part of the signature before its "(" or "{", trimmed of white space, and is
  // then split at the last ":" or, failing that, at the last ".". So "a.b:c(x)" has the head
  // "a.b:c" and gives owner "a.b", name "c", method; "g(a.b, c:d)" has the head "g" and no owner.
  struct Case {
    const char* sig;
    const char* owner;
    const char* name;
    bool method;
  };
  const Case cases[] = {
      {"f:lire([format])", "f", "lire", true},
      {"ssh.connecter{hote=, utilisateur=, port=22, clef=, motdepasse=, options={}}", "ssh", "connecter", false},
      {"majuscule(s)", "", "majuscule", false},
      {"pi", "", "pi", false},
      {" \t\r\nes.ecrire \v\f(x)", "es", "ecrire", false},
      {"a.b:c(x)", "a.b", "c", true},   // last ":" wins over any "."
      {"a:b.c(x)", "a", "b.c", true},   // ":" takes precedence over a later "."
      {"x.y.z()", "x.y", "z", false},   // last "."
      {"g(a.b, c:d)", "", "g", false},  // only the head counts
  };
  for (const Case& c : cases) {
    const char* pair[] = {c.sig, "Description."};
    auto d = docs("pq", pair, 2);
    ASSERT_EQ(d.size(), 1u) << c.sig;
    EXPECT_EQ(d[0].owner, c.owner) << c.sig;
    EXPECT_EQ(d[0].name, c.name) << c.sig;
    EXPECT_EQ(d[0].isMethod, c.method) << c.sig;
    // The signature is kept exactly as written, leading blanks included; only owner and name are
    // taken from the trimmed head.
    EXPECT_EQ(d[0].signature, c.sig);
    EXPECT_EQ(d[0].description, "Description.");
    EXPECT_EQ(d[0].package, "pq");
  }
}

// Rows: one per function or method (name, documentation, function).
ValueList rowUn(Interp&, const ValueList&) { return {intV(1)}; }
ValueList rowDeux(Interp&, const ValueList&) { return {intV(2)}; }
// The three rows cover the possible combinations: function and documentation, documentation
// without a function, and a function with an empty signature. The first is both registered and
// documented, the second is only documented, the third only registered.
constexpr NativeDef kRowFns[] = {
    {"un", "pr.un(a)", "Un.", rowUn},
    {"valeur", "pr.valeur", "Une valeur, pas une fonction."},
    {"Cache", "", "", rowDeux},
};
constexpr NativeDef kRowMethods[] = {{"deux", "o:deux()", "Deux.", rowDeux}};

// The same rows feed two consumers: fns() fills the library table, and docs() makes the entries.
// The test checks which rows each of them skips, then compares the entries with those made from
// plain string pairs.
TEST(Rows, RegisterTheFunctionsInRowOrderAndDocumentTheSignatures) {
  auto I = newInterp();
  auto lib = newLib();
  fns(*lib, kRowFns);
  // Only rows with a function, under their upper-cased names, in row order;
  // the function keeps the name as written.
  std::vector<std::string> keys;
  for (size_t i = 0; i < lib->slotCount(); ++i) keys.emplace_back(lib->keyAt(i).str());
  EXPECT_EQ(keys, (std::vector<std::string>{"UN", "CACHE"}));
  Value cache = get(*lib, "cache");
  ASSERT_EQ(cache.kind, vkFunc);
  EXPECT_EQ(cache.f->name, "Cache");
  // Calling the entry shows that the row's own function was stored under the key: rowUn returns 1,
  // whereas rowDeux would return 2.
  EXPECT_EQ(first(call(*I, get(*lib, "un"), {})).i, 1);

  // Documented rows only, table after table, as the pairs would give them.
  auto d = docs("pr", {kRowFns, kRowMethods});
  // Three entries: "un" and "valeur" from kRowFns, then "deux" from kRowMethods. "Cache" is left
  // out because its signature is empty.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].name, "un");
  EXPECT_EQ(d[0].owner, "pr");
  EXPECT_EQ(d[1].name, "valeur");
  EXPECT_EQ(d[1].description, "Une valeur, pas une fonction.");
  EXPECT_EQ(d[2].name, "deux");
  EXPECT_TRUE(d[2].isMethod);
  const char* pairs[] = {"pr.un(a)", "Un.", "pr.valeur", "Une valeur, pas une fonction.", "o:deux()", "Deux."};
  auto same = docs("pr", pairs, std::size(pairs));
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].signature, same[i].signature);
    EXPECT_EQ(d[i].owner, same[i].owner);
    EXPECT_EQ(d[i].package, same[i].package);
  }
}

// Every documented built-in of base is a function of the built-ins table
// under its documented name (sisinon, a form of the parser, excepted).
TEST(Rows, EveryDocumentedBuiltinIsRegistered) {
  auto I = newInterp();
  openGlobals(*I);
  size_t documented = 0;
  for (const DocEntry& e : allDocs()) {
    // allDocs() also holds the entries of the test packages, so the loop keeps to those of base.
    if (e.package != "base" || e.name == "sisinon") continue;
    ++documented;
    EXPECT_EQ(get(*I->builtins, e.name).kind, vkFunc) << e.name;
  }
  // The 89 documented names less sisinon. The exact count also keeps the test from passing on an
  // empty list, where the loop would check nothing. It must change whenever a built-in is
  // documented or removed.
  EXPECT_EQ(documented, 88u);
}

// The last argument is a number of strings, not of pairs, and a signature left without a
// description is dropped: 5 strings give 2 entries, 4 give 2, and 1 gives none.
TEST(Docs, CountsPairsOnly) {
  const char* s[] = {"a()", "A.", "b()", "B.", "c()"};
  EXPECT_EQ(docs("p", s, 5).size(), 2u);
  EXPECT_EQ(docs("p", s, 4).size(), 2u);
  EXPECT_EQ(docs("p", s, 1).size(), 0u);
  EXPECT_TRUE(docs("p", s, 0).empty());
}

// A package's list made by its function: made once, on the first read,
// whichever of several threads and copies reads first.
std::atomic<int> lazyBuilds{0};
std::vector<DocEntry> lazyEntries() {
  ++lazyBuilds;
  static const char* const kPairs[] = {"tl.un(a)", "Un.", "o:deux()", "Deux."};
  return docs("tl", kPairs, 4);
}

TEST(Docs, ListMadeOnceOnFirstRead) {
  // The counter is global, so it is reset here to keep the counts below right when the test is run
  // again in the same process.
  lazyBuilds = 0;
  DocList list(lazyEntries);
  // The copy is taken before anything has been read, so it must share the list still to be made,
  // not receive a finished one. Neither construction nor copying may call lazyEntries, hence the 0
  // expected next.
  DocList copy = list;
  EXPECT_EQ(lazyBuilds, 0);
  std::vector<std::thread> readers;
  std::atomic<size_t> seen{0};
  // Two threads read the original (i = 1 and 3) and two the copy (i = 0 and 2). The index is
  // captured by value because the loop goes on changing it while the threads run.
  for (int i = 0; i < 4; ++i) readers.emplace_back([&, i] { seen += (i % 2 ? list : copy).size(); });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(lazyBuilds, 1);
  // Four readers each see 2 entries, 4 x 2 = 8; a reader that saw an empty or half-made list would
  // lower the sum.
  EXPECT_EQ(seen, 8u);
  // Equal addresses show that both objects refer to one list, not to two equal ones.
  EXPECT_EQ(&list.entries(), &copy.entries());
  EXPECT_EQ(copy[1].name, "deux");
  EXPECT_TRUE(copy[1].isMethod);
  EXPECT_TRUE(DocList().empty());
  EXPECT_EQ(DocList(docs("tl", {})).size(), 0u);
}

TEST(Registry, KeepsRegistrationOrder) {
  auto pk = packages();
  // Base and the five test packages make six; the bound is a minimum, so further registered
  // packages do no harm.
  ASSERT_GE(pk.size(), 6u);
  std::vector<std::string> names;
  for (auto& p : pk) names.push_back(p.name);
  EXPECT_EQ(names[0], "base");
  // A name that is not found gives names.size(), so as the right-hand side of the comparisons
  // below a missing package would look late rather than absent.
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("tcompte"), pos("tnul"));
  EXPECT_LT(pos("tnul"), pos("tauto"));
  // registerTestPackages calls initFonctions twice, and base must still appear once.
  EXPECT_EQ(std::count(names.begin(), names.end(), "base"), 1);

  auto all = allDocs();
  // 89 entries of base plus 2 of tcompte. This is asserted first because the lines below index up
  // to 90.
  ASSERT_GE(all.size(), 91u);
  for (size_t i = 0; i < 89; ++i) EXPECT_EQ(all[i].package, "base") << i;
  EXPECT_EQ(all[89].signature, "tcompte.un(a)");
  EXPECT_EQ(all[90].owner, "o");
  EXPECT_TRUE(all[90].isMethod);
}

TEST_F(ApiTest, OpenPackageOncePerInterpreter) {
  Value a = openPackage(I, "TCOMPTE");
  Value b = openPackage(I, "tcompte");
  ASSERT_EQ(a.kind, vkTable);
  EXPECT_EQ(a.t, b.t);
  EXPECT_EQ(openCounts[&I], 1);
  EXPECT_EQ(rawGetStr(*I.loaded, "tcompte").t, a.t);  // lower-case key, not upper-cased

  // The cache belongs to the interpreter: a second one calls the opener again and gets a table of
  // its own.
  auto other = freshInterp();
  Value c = openPackage(*other, "tCompte");
  EXPECT_EQ(openCounts[other.get()], 1);
  EXPECT_NE(c.t, a.t);
}

TEST_F(ApiTest, OpenPackageEdgeResults) {
  Value v = openPackage(I, "tnul");
  EXPECT_EQ(v.kind, vkBool);
  EXPECT_TRUE(v.b);
  EXPECT_TRUE(rawGetStr(*I.loaded, "tnul").b);

  EXPECT_TRUE(openPackage(I, "inconnu").isNil());
  // Only "tnul" is recorded; asking for an unknown name returned nil and left no entry in the
  // loaded table.
  EXPECT_EQ(count(*I.loaded), 1);

  // An opener that raises leaves nothing behind and is called again.
  int before = failingCalls;
  EXPECT_EQ(errorOf([&] { openPackage(I, "techec"); }), "ouverture impossible");
  EXPECT_TRUE(rawGetStr(*I.loaded, "techec").isNil());
  EXPECT_EQ(errorOf([&] { openPackage(I, "techec"); }), "ouverture impossible");
  // Both attempts reached the opener. Had the failure been remembered, the second would not have
  // raised the count.
  EXPECT_EQ(failingCalls, before + 2);
}

TEST_F(ApiTest, OpenGlobalsBindsAutoPackagesAndInstallsResolver) {
  // The resolver is empty until openGlobals installs it, so the later ASSERT_TRUE shows that this
  // call did so.
  EXPECT_FALSE(I.resolver);
  openGlobals(I);
  ASSERT_TRUE(I.resolver);

  // Auto-open tables become upper-case globals; base only fills builtins.
  EXPECT_EQ(rawGetStr(*I.globals, "TAUTO").kind, vkTable);
  EXPECT_TRUE(rawGetStr(*I.globals, "TAUTOTEXTE").isNil());
  EXPECT_EQ(rawGetStr(*I.loaded, "tautotexte").str(), "pas une table");
  EXPECT_TRUE(rawGetStr(*I.globals, "BASE").isNil());
  // The value recorded for base is the built-ins table itself, not a copy, so both names lead to
  // the same functions.
  EXPECT_EQ(rawGetStr(*I.loaded, "base").t, I.builtins.get());

  // The resolver opens other packages on demand, never base, and binds
  // nothing.
  EXPECT_TRUE(I.resolver(I, "base").isNil());
  EXPECT_TRUE(I.resolver(I, "BASE").isNil());
  EXPECT_TRUE(I.resolver(I, "inconnu").isNil());
  // tcompte was registered without auto-open, so openGlobals must have left it alone; the resolver
  // call that follows is what opens it.
  EXPECT_TRUE(rawGetStr(*I.loaded, "tcompte").isNil());
  Value v = I.resolver(I, "TCompte");
  ASSERT_EQ(v.kind, vkTable);
  EXPECT_EQ(I.resolver(I, "tcompte").t, v.t);
  EXPECT_EQ(openCounts[&I], 1);
  EXPECT_TRUE(rawGetStr(*I.globals, "TCOMPTE").isNil());
}

// ---------------------------------------------------------------------------
// Tables of functions

TEST(Lib, FunctionsAndFields) {
  auto t = newLib();
  EXPECT_FALSE(t->meta);
  fn(*t, "Ecrire", [](Interp&, const ValueList&) -> ValueList { return {intV(1)}; });
  // Both names become the key "ECRIRE", so this registration replaces the previous one and the
  // count stays at 1.
  fn(*t, "ecrire", [](Interp&, const ValueList&) -> ValueList { return {intV(2)}; });
  EXPECT_EQ(count(*t), 1);
  Value f = get(*t, "ECRIRE");
  ASSERT_EQ(f.kind, vkFunc);
  EXPECT_EQ(f.f->name, "ecrire");  // keeps its case; the key is upper-cased
  EXPECT_TRUE(f.f->native);
  EXPECT_EQ(snapshotPairs(*t)[0].first.str(), "ECRIRE");

  set(*t, "clé", intV(7));
  EXPECT_EQ(rawGetStr(*t, "CLÉ").i, 7);
  EXPECT_EQ(get(*t, "Clé").i, 7);
  EXPECT_TRUE(get(*t, "absent").isNil());
  // field() accepts a null table and reads it as nil, so an optional table needs no check of its
  // own before its fields are read.
  EXPECT_EQ(field(t.get(), "clé").i, 7);
  EXPECT_TRUE(field(nullptr, "clé").isNil());

  Value r = record({{"nom", strV("x")}, {"age", intV(3)}});
  ASSERT_EQ(r.kind, vkTable);
  auto pairs = snapshotPairs(*r.t);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first.str(), "NOM");
  EXPECT_EQ(pairs[1].first.str(), "AGE");

  EXPECT_EQ(rawLen(*toV({}).t), 0);
  EXPECT_EQ(count(*toV({}).t), 0);
  Value l = toV({"a", "b", "c"});
  EXPECT_EQ(rawLen(*l.t), 3);
  // The items sit in the array part at positions counted from 1, so "c" is read at 3.
  EXPECT_EQ(l.t->arr.size(), 3u);
  EXPECT_EQ(rawGetInt(*l.t, 3).str(), "c");
}

// ---------------------------------------------------------------------------
// Argument checks

TEST_F(ApiTest, ArgumentMessageForm) {
  ValueList args{strV("abc"), strV("x")};
  EXPECT_EQ(errorOf([&] { checkInt(I, args, 2, "gauche"); }),
            "argument n°2 invalide pour « gauche » (nombre attendu, chaine reçu)");
  EXPECT_EQ(errorOf([&] { argError(-3, "car", "code de caractère invalide"); }),
            "argument n°-3 invalide pour « car » (code de caractère invalide)");
  EXPECT_EQ(errorOf([&] { fail("tout va mal"); }), "tout va mal");
}

// Accepts integers, reals with a whole value, booleans as 1 or 0, and text that reads as a whole
// number, with a decimal comma too: "3,0" gives 3. The refusals have two messages: a real that
// does not fit an integer gets "nombre entier attendu", while text that fails, even "3.5", is
// reported by its type.
TEST_F(ApiTest, CheckIntAcceptsAndRefuses) {
  const std::pair<Value, int64_t> good[] = {
      {intV(-4), -4}, {numV(3.0), 3}, {strV("12"), 12}, {strV("3,0"), 3}, {boolV(true), 1}, {boolV(false), 0},
  };
  for (auto& [v, want] : good) EXPECT_EQ(checkInt(I, {v}, 1, "f"), want) << display(v);

  const std::pair<Value, const char*> bad[] = {
      {numV(3.5), "nombre entier attendu"},          {numV(1e19), "nombre entier attendu"},
      {numV(std::nan("")), "nombre entier attendu"}, {numV(INFINITY), "nombre entier attendu"},
      {strV("3.5"), "nombre attendu, chaine reçu"},  {strV("abc"), "nombre attendu, chaine reçu"},
      {Value(), "nombre attendu, nul reçu"},         {tableV(newLTable()), "nombre attendu, table reçu"},
  };
  for (auto& [v, detail] : bad)
    EXPECT_EQ(errorOf([&] { checkInt(I, {v}, 1, "f"); }), argMsg(1, "f", detail)) << display(v);
  EXPECT_EQ(errorOf([&] { checkInt(I, {}, 1, "f"); }), argMsg(1, "f", "nombre attendu, nul reçu"));
}

TEST_F(ApiTest, CheckNumStrTableFunc) {
  EXPECT_DOUBLE_EQ(checkNum(I, {strV("2,5")}, 1, "f"), 2.5);
  EXPECT_DOUBLE_EQ(checkNum(I, {boolV(true)}, 1, "f"), 1.0);
  EXPECT_DOUBLE_EQ(checkNum(I, {intV(7)}, 1, "f"), 7.0);
  EXPECT_EQ(errorOf([&] { checkNum(I, {tableV(newLTable())}, 1, "f"); }), argMsg(1, "f", "nombre attendu, table reçu"));

  EXPECT_EQ(checkStr(I, {intV(12)}, 1, "f"), "12");
  EXPECT_EQ(checkStr(I, {boolV(true)}, 1, "f"), "vrai");
  EXPECT_EQ(checkStr(I, {numV(2.5)}, 1, "f"), "2.5");
  EXPECT_EQ(checkStr(I, {strV("")}, 1, "f"), "");
  // A table counts as text when its metatable has __tostring, and the result is what that
  // metamethod returns.
  EXPECT_EQ(checkStr(I, {tableWithMeta("__tostring", strV("moi"))}, 1, "f"), "moi");
  EXPECT_EQ(errorOf([&] { checkStr(I, {}, 1, "f"); }), argMsg(1, "f", "chaîne attendue, nul reçu"));
  EXPECT_EQ(errorOf([&] { checkStr(I, {nativeV([](auto&) { return Value(); })}, 1, "f"); }),
            argMsg(1, "f", "chaîne attendue, procedure reçu"));

  Value t = tableV(newLTable());
  EXPECT_EQ(&checkTable(I, {t}, 1, "f"), t.t);
  auto obj = makeRef<HostObject>();
  EXPECT_EQ(errorOf([&] { checkTable(I, {userV(obj.get())}, 1, "f"); }), argMsg(1, "f", "table attendue, objet reçu"));

  // Having __call is enough to pass. The metamethod is not run by the check, and checkFunc hands
  // back the table itself, not the function behind it.
  Value callableTable = tableWithMeta("__call", Value());
  EXPECT_EQ(checkFunc(I, {callableTable}, 1, "f").t, callableTable.t);
  Value f = nativeV([](auto&) { return Value(); });
  EXPECT_EQ(checkFunc(I, {f}, 1, "f").f, f.f);
  EXPECT_EQ(errorOf([&] { checkFunc(I, {strV("g")}, 1, "f"); }),
            argMsg(1, "f", "procédure attendue (@NOM), chaine reçu"));
  EXPECT_EQ(errorOf([&] { checkFunc(I, {tableV(newLTable())}, 1, "f"); }),
            argMsg(1, "f", "procédure attendue (@NOM), table reçu"));
}

// Positions count from 1. Those outside the list, 0 and negatives included, read as nil, so the
// optional forms return their default and the required ones report "nul reçu" with the position
// they were given.
TEST_F(ApiTest, PositionsOutsideTheListReadAsNil) {
  ValueList args{intV(5)};
  EXPECT_TRUE(arg(args, 0).isNil());
  EXPECT_TRUE(arg(args, -1).isNil());
  EXPECT_TRUE(arg(args, 2).isNil());
  EXPECT_EQ(arg(args, 1).i, 5);
  EXPECT_EQ(optInt(I, args, 0, "f", 10), 10);
  EXPECT_EQ(optInt(I, args, 1, "f", 10), 5);
  EXPECT_EQ(errorOf([&] { checkInt(I, args, 0, "f"); }), argMsg(0, "f", "nombre attendu, nul reçu"));
  EXPECT_EQ(errorOf([&] { checkInt(I, args, -1, "f"); }), argMsg(-1, "f", "nombre attendu, nul reçu"));
}

// The default stands in only for a missing or nil argument. A value that is present but unsuitable
// still raises, as "abc" and 2.5 do for optInt.
TEST_F(ApiTest, OptionalForms) {
  ValueList args{Value(), strV("abc"), numV(2.5), nativeV([](auto&) { return Value(); })};
  EXPECT_EQ(optInt(I, args, 1, "f", 10), 10);
  EXPECT_EQ(errorOf([&] { optInt(I, args, 2, "f", 10); }), argMsg(2, "f", "nombre attendu, chaine reçu"));
  EXPECT_EQ(errorOf([&] { optInt(I, args, 3, "f", 10); }), argMsg(3, "f", "nombre entier attendu"));
  EXPECT_DOUBLE_EQ(optNum(I, args, 1, "f", 1.5), 1.5);
  EXPECT_DOUBLE_EQ(optNum(I, args, 3, "f", 1.5), 2.5);
  EXPECT_EQ(optStr(I, args, 1, "f", "déf"), "déf");
  EXPECT_EQ(optStr(I, args, 3, "f", "déf"), "2.5");
  EXPECT_EQ(errorOf([&] { optStr(I, args, 4, "f", "déf"); }), argMsg(4, "f", "chaîne attendue, procedure reçu"));

  // optBool does not read text or numbers: a value other than nil counts as true unless it is the
  // boolean false, so both "faux" and 0 give true.
  EXPECT_TRUE(optBool({strV("faux")}, 1, false));
  EXPECT_TRUE(optBool({intV(0)}, 1, false));
  EXPECT_FALSE(optBool({boolV(false)}, 1, true));
  EXPECT_TRUE(optBool({Value()}, 1, true));
  EXPECT_FALSE(optBool({}, 1, false));
}

// The type of the default selects the conversion, and a field that cannot be converted gives the
// default instead of an error, unlike the argument checks above. Thus "texte" = "2,5" read with an
// int default gives 80, and with a double default gives 2.5.
TEST(Options, FieldsFallBackToTheirDefaults) {
  auto opts = newLTable();
  set(*opts, "port", intV(21));
  rawSet(*opts, strV("hote"), strV("ici"));  // lower-case string key: not an option
  set(*opts, "delai", numV(2.5));
  set(*opts, "texte", strV("2,5"));
  set(*opts, "liste", tableV(newLTable()));
  set(*opts, "zero", intV(0));
  set(*opts, "non", boolV(false));

  EXPECT_EQ(optField(opts.get(), "port", 80), 21);
  EXPECT_EQ(optField(opts.get(), "Port", int64_t(80)), 21);
  EXPECT_EQ(optField(opts.get(), "hote", "défaut"), "défaut");
  EXPECT_EQ(optField(opts.get(), "delai", 80), 80);  // 2.5 is no integer
  EXPECT_EQ(optField(opts.get(), "texte", 80), 80);
  EXPECT_DOUBLE_EQ(optField(opts.get(), "texte", 0.0), 2.5);
  EXPECT_DOUBLE_EQ(optField(opts.get(), "liste", 1.0), 1.0);
  // With a text default, numbers and booleans are turned into text: 21 becomes "21" and false
  // becomes "faux". A table is not, and gives the default.
  EXPECT_EQ(optField(opts.get(), "port", "x"), "21");
  EXPECT_EQ(optField(opts.get(), "delai", std::string("x")), "2.5");
  EXPECT_EQ(optField(opts.get(), "non", "x"), "faux");
  EXPECT_EQ(optField(opts.get(), "liste", "x"), "x");
  EXPECT_TRUE(optField(opts.get(), "zero", false));
  EXPECT_FALSE(optField(opts.get(), "non", true));
  EXPECT_TRUE(optField(opts.get(), "absent", true));

  // A null table acts as one with no fields, whatever the type of the default, so a function can
  // pass on asTable()'s result, which is null for a value that is not a table.
  EXPECT_EQ(optField(nullptr, "port", 80), 80);
  EXPECT_EQ(optField(nullptr, "port", "x"), "x");
  EXPECT_TRUE(optField(nullptr, "port", true));
  EXPECT_DOUBLE_EQ(optField(nullptr, "port", 0.5), 0.5);
  EXPECT_EQ(asTable(strV("t")), nullptr);
  EXPECT_EQ(asTable(tableV(opts)), opts.get());
}

// ---------------------------------------------------------------------------
// Host objects

namespace {

// The 42 is the value the script-side method "lire" must bring back, which proves that the call
// reached this very C++ object.
struct Fichier : HostObject {
  int handle = 42;
};
// FichierTampon derives from Fichier and must pass a check for it; Canal is also a HostObject but
// unrelated, and must be refused.
struct FichierTampon : Fichier {};
struct Canal : HostObject {};

}  // namespace

TEST_F(ApiTest, UserMetaOnePerTypeAndInterpreter) {
  auto methods = newLib();
  auto meta = userMeta(I, "fichier", methods);
  EXPECT_EQ(rawGetStr(*I.registry, "meta:fichier").t, meta.get());
  EXPECT_EQ(rawGetStr(*meta, "__INDEX").t, methods.get());
  EXPECT_EQ(rawGetStr(*meta, "__NAME").str(), "fichier");
  EXPECT_EQ(count(*meta), 2);

  // The first call for a type name decides its metatable. A later call gets the same one, and the
  // methods table it passes is ignored, as the unchanged __INDEX shows.
  EXPECT_EQ(userMeta(I, "fichier", newLib()).get(), meta.get());
  EXPECT_EQ(rawGetStr(*meta, "__INDEX").t, methods.get());

  auto other = newInterp();
  EXPECT_NE(userMeta(*other, "fichier", methods).get(), meta.get());

  // No case change in the registry key; no methods table leaves __INDEX out.
  auto bare = userMeta(I, "Fichier");
  EXPECT_NE(bare.get(), meta.get());
  EXPECT_TRUE(rawGetStr(*bare, "__INDEX").isNil());
}

TEST_F(ApiTest, WrapSharesTheTypeMetatable) {
  auto methods = newLib();
  fn(*methods, "lire", [](Interp& ctx, const ValueList& a) -> ValueList {
    return {intV(checkUser<Fichier>(ctx, a, 1, "lire", "fichier").handle)};
  });
  auto meta = userMeta(I, "fichier", methods);

  auto* raw = new Fichier();
  // The metatable for "fichier" already exists, so the empty library passed here has no effect and
  // "lire" remains reachable.
  Value v = wrap(I, raw, "fichier", newLib());
  ASSERT_EQ(v.kind, vkUser);
  EXPECT_EQ(v.u, raw);
  EXPECT_EQ(raw->typeName, "fichier");
  EXPECT_EQ(raw->meta.get(), meta.get());
  // The value v holds the only reference, so raw may be used only as long as v or a copy of it
  // lives.
  EXPECT_EQ(raw->refs.load(), 1);
  // Two type names coexist: scripts see the general "objet" for the value, while the object's own
  // typeName says "fichier".
  EXPECT_EQ(typeName(v), std::string("objet"));

  // A method reached through __INDEX, as obj:lire() does.
  Value lire = index(I, v, strV("LIRE"));
  ASSERT_EQ(lire.kind, vkFunc);
  // The object is passed explicitly as argument 1, the place where checkUser looks for it.
  EXPECT_EQ(first(call(I, lire, {v})).i, 42);
}

// checkUser goes by the C++ class of the object, not by its metatable or type name. A missing
// argument, nil, another kind of value and an object of another class all give the same message,
// with the hint to call the method with ":".
TEST_F(ApiTest, CheckUserTestsTheClass) {
  auto f = makeRef<FichierTampon>();
  Value fv = wrap(I, f.get(), "fichier");
  EXPECT_EQ(&checkUser<Fichier>(I, {fv}, 1, "lire", "fichier"), f.get());  // derived class passes

  const std::string wantFichier =
      "argument n°1 invalide pour « lire » (fichier attendu (appelez la méthode avec « : »))";
  EXPECT_EQ(errorOf([&] { checkUser<Fichier>(I, {}, 1, "lire", "fichier"); }), wantFichier);
  EXPECT_EQ(errorOf([&] { checkUser<Fichier>(I, {Value()}, 1, "lire", "fichier"); }), wantFichier);
  EXPECT_EQ(errorOf([&] { checkUser<Fichier>(I, {strV("f")}, 1, "lire", "fichier"); }), wantFichier);

  // A table that imitates the object, metatable included, is refused.
  auto fake = newLTable();
  fake->meta = f->meta;
  EXPECT_EQ(errorOf([&] { checkUser<Fichier>(I, {tableV(fake)}, 1, "lire", "fichier"); }), wantFichier);

  // An object of another class.
  auto c = makeRef<Canal>();
  Value cv = wrap(I, c.get(), "canal");
  EXPECT_EQ(errorOf([&] { checkUser<Fichier>(I, {cv}, 1, "lire", "fichier"); }), wantFichier);
  EXPECT_EQ(errorOf([&] {
              checkUser<Canal>(I, {fv, cv}, 1, "envoyer", "canal");
            }),
            "argument n°1 invalide pour « envoyer » (canal attendu (appelez la méthode avec « : »))");
  // The same list passes at position 2: only the argument at the given position is tested.
  EXPECT_EQ(&checkUser<Canal>(I, {fv, cv}, 2, "envoyer", "canal"), c.get());
}

// ---------------------------------------------------------------------------
// Package base

namespace {

// The index of a name is its position in base's documentation, and two tests rely on that. A new
// or moved built-in must be entered here at the same place, and the counts 89 and 88 in the tests
// adjusted.
const char* const kBaseNames[] = {
    "majuscule",
    "minuscule",
    "rogner",
    "rognerg",
    "rognerd",
    "longueur",
    "souschaine",
    "gauche",
    "droite",
    "position",
    "chaine",
    "texte",
    "valeur",
    "nombre",
    "espace",
    "repliquer",
    "remplacertexte",
    "contient",
    "commencepar",
    "finitpar",
    "decouper",
    "joindre",
    "html",
    "url",
    "car",
    "code",
    "abs",
    "entier",
    "arrondi",
    "plancher",
    "plafond",
    "racine",
    "mod",
    "max",
    "min",
    "aleatoire",
    "sin",
    "cos",
    "tan",
    "asin",
    "acos",
    "atan",
    "exp",
    "log",
    "pi",
    "type",
    "estnul",
    "vide",
    "sisinon",
    "date",
    "heure",
    "maintenant",
    "horodatage",
    "taille",
    "nbelements",
    "clefs",
    "valeurs",
    "aclef",
    "copier",
    "fixermetatable",
    "obtenirmetatable",
    "lirebrut",
    "ecrirebrut",
    "inserer",
    "retirer",
    "trier",
    "appeler",
    "json",
    "dejson",
    "requete",
    "valeursql",
    "ouvrirbase",
    "fermerbase",
    "base",
    "hachage",
    "hachermdp",
    "verifiermdp",
    "mdpaleatoire",
    "uuid",
    "fdf",
    "ddf",
    "numenr",
    "nbenr",
    "trouve",
    "alias",
    "champ",
    "enregistrement",
    "paquet",
    "saisir",
};

}  // namespace

TEST(Base, RegisteredRecord) {
  auto pk = packages();
  // The reference points into the local pk, which must therefore outlive it.
  const PackageDef& base = pk.at(0);
  EXPECT_EQ(base.name, "base");
  EXPECT_EQ(base.title, "Fonctions intégrées de Varno+");
  EXPECT_TRUE(base.autoOpen);
  PackageOpener opener = &openBase;
  EXPECT_EQ(base.opener, opener);
  ASSERT_EQ(base.docs.size(), 89u);
  // Checked before the loop, which indexes both lists up to 88.
  ASSERT_EQ(std::size(kBaseNames), 89u);
  for (size_t i = 0; i < 89; ++i) {
    const DocEntry& d = base.docs[i];
    EXPECT_EQ(d.name, kBaseNames[i]);
    EXPECT_EQ(d.owner, "");
    EXPECT_FALSE(d.isMethod);
    EXPECT_EQ(d.package, "base");
  }
  // Texts are kept byte for byte, quotes included.
  EXPECT_EQ(base.docs[10].signature, "chaine(v, [largeur], [decimales])");
  EXPECT_EQ(base.docs[22].description, "Échappe < > & \" ' pour le HTML.");
  EXPECT_EQ(base.docs[45].description,
            "\"nul\", \"logique\", \"nombre\", \"chaine\", \"table\", \"procedure\", \"objet\" ou \"tache\".");
  EXPECT_EQ(base.docs[48].signature, "sisinon(condition, si_vrai, si_faux)");
  EXPECT_EQ(base.docs[73].description, "Chemin de la base ouverte (\"\" si aucune).");
  EXPECT_EQ(base.docs[88].description,
            "Lit une ligne saisie (console de l'atelier ou terminal) ; nul en fin d'entrée.");
}

TEST_F(ApiTest, BaseFillsBuiltinsInDocumentedOrder) {
  Value v = openPackage(I, "base");
  ASSERT_EQ(v.kind, vkTable);
  EXPECT_EQ(v.t, I.builtins.get());
  // Whatever families are present register lower-case names under
  // upper-case keys, in documentation order, and never sisinon.
  size_t next = 0;
  // The cursor next only moves forward through kBaseNames. After "majuscule" (0), finding "rogner"
  // moves it to 2 and skips "minuscule"; if "minuscule" then came later, the search would run to
  // 89 and the assertion would fail. Names not registered are thus allowed, but not names out of
  // order.
  for (auto& [k, f] : snapshotPairs(*I.builtins)) {
    ASSERT_EQ(f.kind, vkFunc);
    while (next < 89 && f.f->name != kBaseNames[next]) ++next;
    ASSERT_LT(next, 89u) << f.f->name << " out of order or undocumented";
    EXPECT_EQ(k.str(), cle(kBaseNames[next]));
    EXPECT_NE(f.f->name, "sisinon");
  }
  EXPECT_LE(count(*I.builtins), 88);
}

// numOf keeps the kind of number: " 7 " gives the integer 7, "12,5" a real, and the real 2.0 stays
// a real although it is whole. This is why the kind is compared as well as the value.
TEST_F(ApiTest, NumOf) {
  const std::pair<Value, Value> good[] = {
      {strV("12,5"), numV(12.5)}, {strV(" 7 "), intV(7)}, {boolV(true), intV(1)},
      {boolV(false), intV(0)},    {intV(-3), intV(-3)},   {numV(2.0), numV(2.0)},
  };
  for (auto& [in, want] : good) {
    Value got = numOf(I, {in}, 1, "abs");
    EXPECT_EQ(got.kind, want.kind) << display(in);
    EXPECT_TRUE(rawEquals(got, want)) << display(in);
  }
  EXPECT_EQ(errorOf([&] { numOf(I, {strV("x")}, 1, "abs"); }),
            "argument n°1 invalide pour « abs » (nombre attendu, chaine reçu)");
  EXPECT_EQ(errorOf([&] { numOf(I, {}, 1, "abs"); }), argMsg(1, "abs", "nombre attendu, nul reçu"));
  EXPECT_EQ(errorOf([&] {
              numOf(I, {intV(1), tableV(newLTable())}, 2, "mod");
            }),
            argMsg(2, "mod", "nombre attendu, table reçu"));
  EXPECT_DOUBLE_EQ(fl(intV(3)), 3.0);
  EXPECT_DOUBLE_EQ(fl(numV(2.5)), 2.5);
}

// Whole results strictly within plus or minus 9e15 become integers; the limits themselves,
// fractions, infinities and NaN stay reals. 9e15 - 1 lies below 2^53, so a double holds it exactly
// and the case really tests the neighbour of the limit.
TEST(Base, NumResult) {
  struct Case {
    double in;
    bool isInt;
  };
  const Case cases[] = {
      {3.0, true},    {-0.0, true}, {9e15 - 1, true},  {-(9e15 - 1), true}, {9e15, false},         {-9e15, false},
      {1e300, false}, {2.5, false}, {INFINITY, false}, {-INFINITY, false},  {std::nan(""), false},
  };
  for (const Case& c : cases) {
    Value v = numResult(c.in);
    EXPECT_EQ(v.kind, c.isInt ? vkInt : vkNum) << c.in;
    if (c.isInt) {
      EXPECT_EQ(v.i, int64_t(c.in));
    }
  }
  // Negative zero becomes the plain integer 0, so its sign is lost.
  EXPECT_EQ(numResult(-0.0).i, 0);
}

TEST(Base, HtmlEscape) {
  EXPECT_EQ(htmlEscape("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
  EXPECT_EQ(htmlEscape("élève abc"), "élève abc");
  // Text that is already escaped is escaped again, so htmlEscape must be applied exactly once.
  EXPECT_EQ(htmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(htmlEscape(""), "");
  // The length is given explicitly because a plain literal would stop at the zero byte; the
  // function must keep that byte and what follows it.
  EXPECT_EQ(htmlEscape(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST_F(ApiTest, TostrAndTableArgs) {
  // A missing argument gives empty text here, whereas checkStr raises an error for it.
  EXPECT_EQ(tostrArg(I, {}, 1), "");
  EXPECT_EQ(tostrArg(I, {intV(12), numV(0.5)}, 2), "0.5");
  EXPECT_EQ(tostrArg(I, {tableWithMeta("__TOSTRING", strV("moi"))}, 1), "moi");
  Value t = tableV(newLTable());
  // The reference returned is to the caller's own table, so a built-in that changes it changes the
  // script's table.
  EXPECT_EQ(&tableArg(I, {t}, 1, "taille"), t.t);
  EXPECT_EQ(errorOf([&] { tableArg(I, {strV("x")}, 1, "taille"); }),
            argMsg(1, "taille", "table attendue, chaine reçu"));
}
