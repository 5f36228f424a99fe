#include "studio/varnolint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "studio/projectindex.h"
#include "tests/studio/docs_fixture.h"

namespace varno {
namespace {

class VarnoLint : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureDocs(); }
};

struct Lexed {
  std::vector<std::string> lines;
  LexResult lex;
};

Lexed lexed(std::vector<std::string> lines) {
  Lexed l{std::move(lines), {}};
  l.lex = lexAll(l.lines);
  return l;
}

SymbolTable symbols(std::vector<std::string> lines) {
  Lexed l = lexed(std::move(lines));
  return collectSymbols(l.lines, l.lex.tokens);
}

// The outline as "kind label line:col" entries joined by "; ".
std::string outline(const SymbolTable& t) {
  std::string out;
  for (const SymbolEntry& e : t.entries) {
    if (!out.empty()) out += "; ";
    out += std::string(symbolKindText(e.kind)) + " " + e.label + " " + std::to_string(e.line) + ":" +
           std::to_string(e.col);
  }
  return out;
}

std::vector<Diagnostic> check(std::vector<std::string> lines, bool globals = true, bool calls = true,
                              const NameSet* extra = nullptr) {
  Lexed l = lexed(std::move(lines));
  SymbolTable t = collectSymbols(l.lines, l.lex.tokens);
  NameSet known = t.names;
  if (extra) known.insert(extra->begin(), extra->end());
  return lint(l.lines, l.lex.tokens, globals, calls, known, "essai.prg");
}

// The problems as "sev line:col+len" words joined by spaces.
std::string where(const std::vector<Diagnostic>& ds) {
  std::string out;
  for (const Diagnostic& d : ds) {
    if (!out.empty()) out += ' ';
    out += std::to_string(int(d.sev)) + " " + std::to_string(d.line) + ":" + std::to_string(d.col) + "+" +
           std::to_string(d.len);
  }
  return out;
}

TEST_F(VarnoLint, CollectorRules) {
  struct Case {
    std::vector<std::string> lines;
    const char* outline;
    std::vector<const char*> names;  // names that must be in `names`
  } cases[] = {
      // 1: procedures and functions at their keyword, parameters up to ")"
      {{"  fonction somme(a, b)", "finfonction"}, "fonction somme(a, b) 0:2", {"SOMME", "A", "B"}},
      {{"procedure p", "finprocedure"}, "procédure p() 0:0", {"P"}},
      {{"procedure q(x, y", "finprocedure"}, "procédure q(x, y) 0:0", {"Q", "X", "Y"}},
      {{"procedure", "x = 1"}, "", {"X"}},  // no name, yet inside a procedure
      {{"PROCEDURE p()"}, "", {}},          // keywords are lower case only
      // 3: declarations at depth 0, first or after ","
      {{"locale a = f(b, c), d", "globale e"}, "globale a 0:7; globale d 0:20; globale e 1:8", {"A", "D", "E"}},
      {{"procedure p()", "  locale x", "  globale g", "finprocedure"}, "procédure p() 0:0; globale g 2:10", {"X", "G"}},
      // 4: loop variables
      {{"pour i = 1 jusqua 10", "pour chaque k, valeur dans t"}, "", {"I", "K", "VALEUR"}},
      // 5, 6: caught errors, names after "dans"
      {{"capturer e", "stocker 1 dans x, y", "compter dans n", "sql \"s\" dans r", "retirer t dans z"},
       "",
       {"E", "X", "Y", "N", "R", "Z"}},
      // 7: top-level assignments once, "nouvelle table nom"
      {{"x = 1", "x += 2", "nouvelle table t"}, "globale x 0:0", {"X", "T"}},
      {{"procedure p()", "  y = 1", "finprocedure", "z -= 1"}, "procédure p() 0:0; globale z 3:0", {"Y", "Z"}},
  };
  for (const Case& c : cases) {
    SymbolTable t = symbols(c.lines);
    EXPECT_EQ(outline(t), c.outline) << c.lines[0];
    for (const char* n : c.names) EXPECT_TRUE(t.names.count(n)) << c.lines[0] << " : " << n;
  }
  EXPECT_FALSE(symbols({"locale a = b"}).names.count("B"));
}

TEST_F(VarnoLint, SyntaxErrorPosition) {
  // The parser reports line 5 here; the span is the trimmed line.
  std::vector<Diagnostic> d = check({"x = 1", "y = 2", "z = 3", "w = 4", "    ? 1 ) \t", "finsi"});
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0].sev, sevError);
  EXPECT_EQ(d[0].line, 4);
  EXPECT_EQ(d[0].col, 4);
  EXPECT_EQ(d[0].len, 5);

  SyntaxResult ok = syntaxCheck("x = 1\n? x", "a.prg");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.line, 0);
  EXPECT_TRUE(ok.msg.empty());
  SyntaxResult bad = syntaxCheck("? (", "a.prg");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.line, 0);
  EXPECT_EQ(bad.msg.find("a.prg"), std::string::npos);  // the message alone
  EXPECT_FALSE(bad.msg.empty());

  // An error on an empty line (the block left open at the end) spans 0 and 1.
  d = check({"si vrai", ""});
  EXPECT_EQ(where(d), "0 1:0+1");
  // Deep nesting stays a syntax error.
  std::string deep(100000, '(');
  EXPECT_FALSE(syntaxCheck("x = " + deep, "a.prg").ok);
}

TEST_F(VarnoLint, UndeclaredVariables) {
  std::vector<Diagnostic> d =
      check({"procedure p(a)", "  x = 1", "  x = 2", "  a = 3", "  locale y", "  y = 4", "  locale b = c", "  c = 5",
             "  pour i = 1 jusqua 2", "    i += 1", "  suivant", "finprocedure", "z = 1"});
  EXPECT_EQ(where(d), "2 1:2+1");
  EXPECT_EQ(d[0].msg,
            "« x » n'est pas déclarée dans la procédure : c'est une variable globale (« locale x » pour une variable "
            "locale, « globale x » pour l'assumer)");
  // Each procedure starts afresh; off, the check reports nothing.
  EXPECT_EQ(where(check({"procedure p()", "x = 1", "finprocedure", "procedure q()", "X = 1", "finprocedure"})),
            "2 1:0+1 2 4:0+1");
  EXPECT_EQ(where(check({"procedure p()", "x = 1", "finprocedure"}, false)), "");
}

TEST_F(VarnoLint, UndefinedCalls) {
  EXPECT_EQ(where(check({"obj.calcul(1)", "obj:calcul(1)", "obj->calcul(1)"})), "");
  std::vector<Diagnostic> d = check({"calcul(1)", "faire calcul", "x = calcul(1) + calcul(2)"});
  EXPECT_EQ(where(d), "1 0:0+6 1 1:6+6 1 2:4+6 1 2:16+6");
  EXPECT_EQ(d[0].msg, "« calcul » n'est défini ni dans le projet, ni parmi les fonctions intégrées et les paquets");
  // Defined by the text (any kind of name), built in, or given as known.
  EXPECT_EQ(
      where(check({"procedure p(f)", "  f(1)", "finprocedure", "p(2)", "longueur(\"a\")", "Fichier(1)", "ÉTÉ()"})), "");
  NameSet extra{"CALCUL"};
  EXPECT_EQ(where(check({"Calcul(1)"}, true, true, &extra)), "");
  EXPECT_EQ(where(check({"calcul(1)"}, true, false)), "");
  // No call check after a syntax error.
  EXPECT_EQ(where(check({"calcul(1)", "? ("})), "0 1:0+3");
}

TEST(Severity, Labels) {
  EXPECT_EQ(severityLabel(sevError), "Erreur");
  EXPECT_EQ(severityLabel(sevWarning), "Avertissement");
  EXPECT_EQ(severityLabel(sevInfo), "Info");
  EXPECT_EQ(severityLabel(Severity(7)), "");
}

TEST_F(VarnoLint, OrderIsLineThenColumn) {
  // A syntax error and an undeclared variable at the same place: the syntax
  // error stays first.
  std::vector<Diagnostic> d = check({"procedure p()", "x = ("});
  ASSERT_GE(d.size(), 2u);
  EXPECT_EQ(where(d).substr(0, 15), "0 1:0+5 2 1:0+1");
  d = check({"procedure p()", "  x = f(1) + g(2)", "finprocedure"});
  EXPECT_EQ(where(d), "2 1:2+1 1 1:6+1 1 1:13+1");
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/varnolint_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
  void write(const std::string& rel, const std::string& text) const { std::ofstream(path + "/" + rel) << text; }
  std::string path;
};

TEST_F(VarnoLint, ProjectIndex) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path + "/sous").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir.path + "/sous/bas").c_str(), 0755), 0);
  dir.write("a.prg", "procedure Calcul(a, b)\rfinprocedure\r\n");
  dir.write("sous/bas/X.PRG", "fonction Profond()\nfinfonction\n");
  dir.write("notes.txt", "procedure Ignoree()\n");
  dir.write("sous/cache.prg", "procedure Cachee()\n");
  chmod((dir.path + "/sous/cache.prg").c_str(), 0);
  // Links are neither followed nor indexed: a loop, the root, a file.
  ASSERT_EQ(symlink(dir.path.c_str(), (dir.path + "/sous/boucle").c_str()), 0);
  ASSERT_EQ(symlink("/", (dir.path + "/racine").c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "/a.prg").c_str(), (dir.path + "/lien.prg").c_str()), 0);

  ProjectIndex ix = indexProject(dir.path);
  EXPECT_TRUE(ix.names.count("CALCUL"));
  EXPECT_TRUE(ix.names.count("A"));
  EXPECT_TRUE(ix.names.count("PROFOND"));
  EXPECT_FALSE(ix.names.count("IGNOREE"));
  if (geteuid() != 0) {
    EXPECT_FALSE(ix.names.count("CACHEE"));
  }
  ASSERT_EQ(ix.procs["CALCUL"].size(), 1u);  // not again through the link
  EXPECT_EQ(ix.procs["CALCUL"][0].file, dir.path + "/a.prg");
  ASSERT_EQ(ix.procs["PROFOND"].size(), 1u);
  EXPECT_EQ(ix.procs["PROFOND"][0].file, dir.path + "/sous/bas/X.PRG");
  EXPECT_EQ(ix.procs["PROFOND"][0].line, 0);

  NameSet known = knownNamesFor(ix, NameSet{"MIEN"});
  EXPECT_TRUE(known.count("MIEN"));
  EXPECT_TRUE(known.count("CALCUL"));
  EXPECT_EQ(where(check({"calcul(1)"}, true, true, &known)), "");

  EXPECT_TRUE(indexProject(dir.path + "/absent").names.empty());
  EXPECT_TRUE(indexProject("").names.empty());

  ProjectIndex one = initProjectIndex();
  indexFile(one, "f.prg", "procedure a()\nfinprocedure\nprocedure a()\n");
  EXPECT_EQ(one.procs["A"].size(), 2u);
  EXPECT_EQ(one.procs["A"][1].line, 2);
}

}  // namespace
}  // namespace varno
