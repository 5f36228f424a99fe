// The class framework for native objects and the list conversions shared
// by the packages: field reads and writes through the class metatable, the
// per-thread class cache and what it frees, and the conversion messages.
#include "lang/native_class.h"
#include "lang/native_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/number_text.h"

namespace varno {
namespace {

std::atomic<int> gFrameworkBoxesAlive{0};
std::atomic<int> gFrameworkClassesAlive{0};

struct CompteurBox : HostObject {
  int64_t valeur = 0;
  CompteurBox() { ++gFrameworkBoxesAlive; }
  ~CompteurBox() override { --gFrameworkBoxesAlive; }
};

// Dies with the class's method table, so it tells when the class is freed.
struct ClassSentinel {
  ClassSentinel() { ++gFrameworkClassesAlive; }
  ClassSentinel(const ClassSentinel&) { ++gFrameworkClassesAlive; }
  ~ClassSentinel() { --gFrameworkClassesAlive; }
};

Ref<NativeClass> buildCounterClass() {
  Ref<NativeClass> c = newNativeClass("compteur");
  ClassSentinel sentinel;
  fn(*c->methods, "doubler", [sentinel](Interp& ctx, const ValueList& args) -> ValueList {
    auto& box = checkUser<CompteurBox>(ctx, args, 1, "doubler", "compteur");
    box.valeur *= 2;
    return {intV(box.valeur)};
  });
  // Same name as the method: the method must win.
  getter(*c, "doubler", [](Interp&, HostObject&) { return strV("propriété"); });
  getter(*c, "valeur", [](Interp&, HostObject& o) { return intV(static_cast<CompteurBox&>(o).valeur); });
  setter(*c, "valeur", [](Interp&, HostObject& o, const Value& v) {
    bool ok = false;
    int64_t x = toInteger(v, ok);
    if (!ok) rtError("valeur : entier attendu");
    static_cast<CompteurBox&>(o).valeur = x;
  });
  getter(*c, "taille", [](Interp&, HostObject&) { return intV(42); });
  return c;
}

thread_local NativeClassCache tCompteurCache;

Value compteurV(int64_t v) {
  auto* box = new CompteurBox;
  box->valeur = v;
  return wrapBox(tCompteurCache.get(buildCounterClass), box);
}

struct ScriptFixture : ::testing::Test {
  Ref<Interp> ip = newInterp();
  std::string out;

  ScriptFixture() {
    initFonctions();
    ip->writeOut = [this](const std::string& s) { out += s; };
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*ip);
  }
  std::string run(const std::string& src) {
    out.clear();
    Value m = load(*ip, src, "main.prg");
    runMain(*ip, {}, m);
    return out;
  }
  std::string errorOf(const std::string& src) {
    try {
      run(src);
    } catch (const VarnoError& e) {
      return e.message;
    }
    ADD_FAILURE() << "no error from " << src;
    return "";
  }
};

TEST_F(ScriptFixture, FieldsReadThroughMethodsThenGetters) {
  rawSet(*ip->globals, strV("OBJ"), compteurV(5));
  EXPECT_EQ(run("? obj.valeur\n? obj.Taille\n? obj.TAILLE\n? obj.inconnu = nul\n? obj[1] = nul\n"),
            "5\n42\n42\nvrai\nvrai\n");
  // The method is found before the getter of the same name.
  EXPECT_EQ(run("? obj:doubler()\n? obj.valeur\n"), "10\n10\n");
  // A writable property goes through its setter, whose own errors pass.
  EXPECT_EQ(run("obj.valeur = 7\n? obj.valeur\n"), "7\n");
  EXPECT_NE(errorOf("obj.valeur = \"x\"\n").find("valeur : entier attendu"), std::string::npos);
}

// A field read and a method call remember what they found for objects of
// one metatable; another class at the same place, a getter replaced in
// place, a change to the class's method table and one to the metatable
// itself are all seen on the next pass of the same program.
TEST_F(ScriptFixture, CachedLookupsFollowTheClassTables) {
  // A's class serves field reads, C's (another of the same kind, with
  // tables of its own) method calls alone.
  NativeClassCache cache, callCache, otherCache;
  NativeClass& cls = cache.get(buildCounterClass);
  NativeClass& called = callCache.get(buildCounterClass);
  NativeClass& other = otherCache.get([] {
    Ref<NativeClass> c = newNativeClass("autre");
    getter(*c, "valeur", [](Interp&, HostObject&) { return intV(99); });
    fn(*c->methods, "doubler", [](Interp&, const ValueList&) -> ValueList { return {strV("autre")}; });
    return c;
  });
  auto* box = new CompteurBox;
  box->valeur = 3;
  rawSet(*ip->globals, strV("A"), wrapBox(cls, box));
  rawSet(*ip->globals, strV("B"), wrapBox(other, new CompteurBox));
  auto* callBox = new CompteurBox;
  callBox->valeur = 3;
  rawSet(*ip->globals, strV("C"), wrapBox(called, callBox));
  // etape(n): the class changes of pass n, made while the program runs.
  NativeClass* c = &cls;
  NativeClass* d = &called;
  rawSet(*ip->builtins, strV("ETAPE"), fnV("etape", [c, d](Interp&, const ValueList& args) -> ValueList {
    switch (args.at(0).i) {
      case 2: getter(*c, "valeur", [](Interp&, HostObject&) { return strV("nouveau"); }); break;
      case 3:
        fn(*d->methods, "doubler", [](Interp&, const ValueList&) -> ValueList { return {strV("remplacée")}; });
        break;
      case 4:
        // A method of the property's name wins over it.
        fn(*c->methods, "valeur", [](Interp&, const ValueList&) -> ValueList { return {strV("m")}; });
        break;
      default: break;
    }
    return {};
  }));
  EXPECT_EQ(run("procedure lire(o)\n retourner o.valeur\nfinprocedure\n"
                "procedure appel(o)\n retourner o:doubler()\nfinprocedure\n"
                "pour n = 1 a 5\n"
                " etape(n)\n"
                " si n = 5\n  m = obtenirmetatable(a)\n  m.__index = {valeur = 'remplacé'}\n"
                "  m = obtenirmetatable(c)\n  m.__index = {doubler = @lire, valeur = 'remplacé'}\n finsi\n"
                " ?? lire(a), lire(a), lire(b), lire(a), type(lire(a)), appel(c), appel(c), appel(b), appel(c), "
                "appel(c), ''\n"
                "finpour\n"),
            "3 3 99 3 nombre 6 12 autre 24 48 "
            "nouveau nouveau 99 nouveau chaine 96 192 autre 384 768 "
            "nouveau nouveau 99 nouveau chaine remplacée remplacée autre remplacée remplacée "
            "procedure: valeur procedure: valeur 99 procedure: valeur procedure remplacée remplacée autre remplacée "
            "remplacée "
            "remplacé remplacé 99 remplacé chaine remplacé remplacé autre remplacé remplacé ");
}

// A plain getter read from one site: each box's own value, and the
// site follows the property when its reader is replaced, by a getter of
// either kind, while the program runs.
TEST_F(ScriptFixture, PlainGettersFollowTheBoxAndTheirReplacement) {
  NativeClassCache cache;
  NativeClass& cls = cache.get([] {
    Ref<NativeClass> c = newNativeClass("simple");
    plainGetter(*c, "valeur", [](const HostObject& o) { return intV(static_cast<const CompteurBox&>(o).valeur); });
    return c;
  });
  for (int64_t v : {4, 6}) {
    auto* box = new CompteurBox;
    box->valeur = v;
    rawSet(*ip->globals, strV(v == 4 ? "A" : "B"), wrapBox(cls, box));
  }
  NativeClass* c = &cls;
  rawSet(*ip->builtins, strV("ETAPE"), fnV("etape", [c](Interp&, const ValueList& args) -> ValueList {
    if (args.at(0).i == 2) getter(*c, "valeur", [](Interp&, HostObject&) { return strV("lu"); });
    if (args.at(0).i == 3)
      plainGetter(*c, "valeur", [](const HostObject& o) { return intV(-static_cast<const CompteurBox&>(o).valeur); });
    return {};
  }));
  EXPECT_EQ(run("procedure lire(o)\n retourner o.valeur\nfinprocedure\n"
                "pour n = 1 a 3\n etape(n)\n ?? lire(a), lire(b), lire(a), ''\nfinpour\n"
                "? a.hauteur = nul\n"),
            "4 6 4 lu lu lu -4 -6 -4 vrai\n");
}

TEST_F(ScriptFixture, AssigningWithoutSetterIsRefused) {
  rawSet(*ip->globals, strV("OBJ"), compteurV(1));
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      {"obj.inconnu = 1\n", "propriété « inconnu » inconnue ou en lecture seule (compteur)"},
      {"obj.Taille = 1\n", "propriété « taille » inconnue ou en lecture seule (compteur)"},
      {"obj.doubler = 1\n", "propriété « doubler » inconnue ou en lecture seule (compteur)"},
      {"obj[1] = 1\n", "propriété «  » inconnue ou en lecture seule (compteur)"},
  };
  for (const Case& c : cases) EXPECT_NE(errorOf(c.src).find(c.message), std::string::npos) << c.src;
}

// Boxes in kinds with open-ended properties: a kind's own method wins over
// the class's, both are found under the key as given only, and whatever
// names no method goes to the fallbacks (a setter first for a write).
struct FormeBox : HostObject {
  std::string kind;
  std::string written;  // what the write fallback was given
};

Ref<NativeClass> buildShapeClass() {
  static const Ref<LTable> square = [] {
    Ref<LTable> t = newLib();
    fn(*t, "nom", [](Interp&, const ValueList&) -> ValueList { return {strV("carré")}; });
    fn(*t, "cote", [](Interp&, const ValueList&) -> ValueList { return {intV(4)}; });
    return t;
  }();
  Ref<NativeClass> c = newNativeClass("forme");
  fn(*c->methods, "nom", [](Interp&, const ValueList&) -> ValueList { return {strV("forme")}; });
  c->kindMethods = [](const HostObject& o) -> const LTable* {
    return static_cast<const FormeBox&>(o).kind == "carre" ? square.get() : nullptr;
  };
  c->indexFallback = [](Interp&, HostObject&, const Value& key) {
    return strV("propriété " + (key.kind == vkStr ? std::string(key.str()) : std::string("?")));
  };
  c->newIndexFallback = [](Interp&, HostObject& o, const Value& key, const Value& v) {
    static_cast<FormeBox&>(o).written = (key.kind == vkStr ? std::string(key.str()) : "?") + "=" + rawToString(v);
  };
  setter(*c, "pris", [](Interp&, HostObject& o, const Value&) { static_cast<FormeBox&>(o).written = "setter"; });
  return c;
}

TEST_F(ScriptFixture, KindsAndFallbacks) {
  NativeClassCache cache;
  NativeClass& cls = cache.get(buildShapeClass);
  auto box = [&](const char* kind) {
    auto* b = new FormeBox;
    b->kind = kind;
    return wrapBox(cls, b);
  };
  Value carre = box("carre"), rond = box("rond");
  rawSet(*ip->globals, strV("CARRE"), carre);
  rawSet(*ip->globals, strV("ROND"), rond);
  EXPECT_EQ(run("? carre:nom(), rond:nom(), carre:cote()\n"), "carré forme 4\n");
  // Only the key as given names a method; any other key is a property.
  EXPECT_EQ(run("? rond.cote\n? carre[\"cote\"]\n? carre[1] = nul\n"), "propriété COTE\npropriété cote\nvrai\n");
  // The explicit call of __INDEX looks the kind up first too.
  Value index = rawGetStr(*carre.u->meta, "__INDEX");
  ValueList r = call(*ip, index, {carre, strV("NOM")});
  ASSERT_EQ(r.size(), 1u);
  ValueList name = call(*ip, r[0], {carre});
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(rawToString(name[0]), "carré");

  auto written = [&](const Value& v) { return static_cast<FormeBox*>(v.u)->written; };
  run("rond.largeur = 3\n");
  EXPECT_EQ(written(rond), "LARGEUR=3");
  run("rond[2] = 5\n");
  EXPECT_EQ(written(rond), "?=5");
  run("rond.pris = 1\n");
  EXPECT_EQ(written(rond), "setter");
}

TEST(NativeClassFramework, ObjectsOfOneThreadShareTheClassMetatable) {
  Value a = compteurV(1), b = compteurV(2);
  ASSERT_EQ(a.kind, vkUser);
  EXPECT_EQ(a.u->meta.get(), b.u->meta.get());
  EXPECT_EQ(a.u->typeName, "compteur");
  NativeClass* cls = tCompteurCache.peek();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(meta(*cls).get(), a.u->meta.get());
  EXPECT_EQ(rawGetStr(*a.u->meta, "__NAME").str(), "compteur");
}

// Each thread builds its own class; the cache slot ending with the thread
// must not keep the class group alive, and a box that outlives its thread
// keeps the class usable until it goes.
TEST(NativeClassFramework, ThreadsLeaveNoClassBehind) {
  int before = gFrameworkClassesAlive.load();
  for (int i = 0; i < 1000; ++i) {
    std::thread t([] { Value v = compteurV(3); });
    t.join();
  }
  EXPECT_EQ(gFrameworkClassesAlive.load(), before);

  Value survivor;
  std::thread t([&survivor] { survivor = compteurV(4); });
  t.join();
  EXPECT_EQ(gFrameworkClassesAlive.load(), before + 1);  // held by the box
  Ref<Interp> ip = newInterp();
  Value index = rawGetStr(*survivor.u->meta, "__INDEX");
  ValueList r = call(*ip, index, {survivor, strV("valeur")});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].i, 4);
  index = Value();  // the native holds the class too
  int boxes = gFrameworkBoxesAlive.load();
  survivor = Value();
  EXPECT_EQ(gFrameworkBoxesAlive.load(), boxes - 1);
  EXPECT_EQ(gFrameworkClassesAlive.load(), before);
}

TEST(NativeClassFramework, FailedBuildLeavesTheSlotEmpty) {
  static int calls = 0;
  NativeClassCache cache;
  auto failing = []() -> Ref<NativeClass> {
    ++calls;
    throw std::runtime_error("échec");
  };
  EXPECT_THROW(cache.get(failing), std::runtime_error);
  EXPECT_EQ(cache.peek(), nullptr);
  EXPECT_THROW(cache.get(failing), std::runtime_error);
  EXPECT_EQ(calls, 2);
}

struct SansMessage : std::exception {
  const char* what() const noexcept override { return ""; }
};

TEST(NativeClassFramework, OptionsAndNativeErrors) {
  Value opts = tableV(newLTable());
  set(*opts.t, "taille", intV(3));
  set(*opts.t, "vide", Value());
  ValueList args = {intV(1), opts};
  EXPECT_EQ(optsArg(args, 2), opts.t);
  EXPECT_EQ(optsArg(args, 1), nullptr);  // a number
  EXPECT_EQ(optsArg(args, 3), nullptr);  // beyond the arguments
  EXPECT_EQ(optsArg(args, 0), nullptr);
  EXPECT_TRUE(has(opts.t, "Taille"));
  EXPECT_FALSE(has(opts.t, "vide"));
  EXPECT_FALSE(has(nullptr, "taille"));

  EXPECT_EQ(nativeErrorText(std::runtime_error("disque plein")), "disque plein");
  EXPECT_EQ(nativeErrorText(SansMessage()), "SansMessage");
  EXPECT_EQ(nativeErrorText(std::runtime_error("")), "runtime_error");
  // The C++ library's system errors reach programs in French, after the
  // path a file system error names; another category keeps its text.
  EXPECT_EQ(nativeErrorText(std::system_error(ENOSPC, std::generic_category())), "plus de place sur le disque");
  EXPECT_EQ(nativeErrorText(std::system_error(EAGAIN, std::system_category(), "thread")),
            "ressource momentanément indisponible");
  EXPECT_EQ(nativeErrorText(
                std::filesystem::filesystem_error("copy", "/a/b", std::make_error_code(std::errc::is_a_directory))),
            "/a/b : c'est un dossier");
  EXPECT_EQ(nativeErrorText(std::system_error(std::make_error_code(std::future_errc::no_state))),
            std::make_error_code(std::future_errc::no_state).message());
}

// ---------------------------------------------------------------------------
// Lists

Value listOf(const ValueList& items) {
  Ref<LTable> t = newLTable();
  int64_t k = 0;
  for (const Value& v : items) rawSet(*t, intV(++k), v);
  return tableV(t);
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const VarnoError& e) {
    return e.message;
  }
  return "(aucune erreur)";
}

TEST(ListConversions, IntsAndFloats) {
  EXPECT_EQ(toInts("f", intV(7)), std::vector<int64_t>{7});
  EXPECT_EQ(toInts("f", numV(7.0)), std::vector<int64_t>{7});
  EXPECT_EQ(toInts("f", Value()), std::vector<int64_t>{});
  EXPECT_EQ(toInts("f", listOf({intV(1), numV(2.0), strV("3"), boolV(true)})), (std::vector<int64_t>{1, 2, 3, 1}));
  EXPECT_THAT(errorOf([] { toInts("f", numV(7.5)); }), ::testing::EndsWith("f : liste d'entiers attendue"));
  EXPECT_THAT(errorOf([] { toInts("f", listOf({numV(1.5)})); }), ::testing::EndsWith("f : liste d'entiers attendue"));
  EXPECT_THAT(errorOf([] { toInts("f", strV("7")); }),
              ::testing::EndsWith("f : liste d'entiers attendue, chaine reçu"));

  EXPECT_EQ(toFloats("g", listOf({intV(1), numV(2.5)})), (std::vector<float>{1.0f, 2.5f}));
  EXPECT_EQ(toFloats("g", numV(0.1)), std::vector<float>{0.1f});  // narrowed
  EXPECT_THAT(errorOf([] { toFloats("g", listOf({strV("abc")})); }),
              ::testing::EndsWith("g : liste de nombres attendue"));
  EXPECT_THAT(errorOf([] { toFloats("g", fnV("h", nullptr)); }),
              ::testing::EndsWith("g : liste de nombres attendue, procedure reçu"));
}

TEST(ListConversions, ItemsAndBuiltLists) {
  Value named = tableV(newLTable());
  set(*named.t, "a", intV(1));
  EXPECT_TRUE(listItems(named).empty());
  EXPECT_TRUE(listItems(intV(3)).empty());
  EXPECT_EQ(listItems(listOf({intV(4), intV(5)})).size(), 2u);

  Value s = stringsV({"a", "b"});
  ASSERT_EQ(s.kind, vkTable);
  EXPECT_EQ(rawLen(*s.t), 2);
  EXPECT_EQ(rawGetInt(*s.t, 2).str(), "b");
  Value f = floatsV({});
  ASSERT_EQ(f.kind, vkTable);  // an empty table, not nil
  EXPECT_EQ(rawLen(*f.t), 0);
  EXPECT_EQ(rawGetInt(*intsV({9}).t, 1).i, 9);
  EXPECT_EQ(rawGetInt(*floatsV({0.5f}).t, 1).n, 0.5);
}

}  // namespace
}  // namespace varno
