// Package sqlite driven by small programs run in a real interpreter; what
// they write to database files is read back with the sqlite3 command-line
// tool.
#include "packages/db/pkg_sqlite.h"

#include <dlfcn.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lang/interp.h"
#include "lang/number_text.h"
#include "tests/other_user.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

bool haveSqlite() {
  static const bool ok = [] {
    void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    return lib != nullptr && std::system("sqlite3 -version > /dev/null 2>&1") == 0;
  }();
  return ok;
}

// One interpreter holding its lock, with the package registered, a fresh
// temporary folder and the global CHEMIN naming a database file in it.
class Sqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveSqlite()) GTEST_SKIP() << "libsqlite3.so.0 ou l'outil sqlite3 absent";
    initSqlite();
    I = newInterp();
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*I);
    enter(*I);
    std::string tmpl = (fs::temp_directory_path() / "sqlite_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    path = dir + "/base.db";
    global("CHEMIN", strV(path));
  }
  void TearDown() override {
    if (!I) return;
    shutdown(*I);
    leave(*I);
    fs::remove_all(dir);
  }

  void global(const std::string& name, const Value& v) { rawSet(*I->globals, strV(name), v); }
  ValueList run(const std::string& src) { return runMain(*I, {}, load(*I, src, "main.prg")); }
  Value run1(const std::string& src) { return first(run(src)); }
  // The value the program raises (its message without the position).
  std::string raised(const std::string& src) {
    try {
      run(src);
    } catch (const VarnoError& e) {
      return rawToString(e.value);
    }
    return "(aucune erreur)";
  }
  // Output of the sqlite3 tool run on the database file; "ERREUR" when the
  // tool fails.
  std::string cli(const std::string& sql) {
    std::string script = dir + "/cli.sql";
    std::ofstream(script) << sql << "\n";
    FILE* p = popen(("sqlite3 -batch " + path + " < " + script + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    return pclose(p) == 0 ? out : "ERREUR " + out;
  }

  Ref<Interp> I;
  std::string dir;
  std::string path;
};

Value key(const Value& row, const std::string& k) { return rawGetStr(*row.t, k); }

TEST(SqlitePackage, RegisteredWithItsDocumentation) {
  initSqlite();
  initSqlite();  // a second call registers nothing more
  int found = 0;
  for (const PackageDef& def : packages()) {
    if (def.name != "sqlite") continue;
    ++found;
    EXPECT_EQ(def.title, "Bases SQLite");
    EXPECT_FALSE(def.autoOpen);
    ASSERT_EQ(def.docs.size(), 10u);
    std::vector<std::string> names;
    for (const DocEntry& d : def.docs) names.emplace_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ouvrir", "version", "executer", "requete", "premier", "lignes",
                                               "dernierid", "modifications", "transaction", "fermer"}));
    EXPECT_EQ(def.docs[0].description, "Ouvre (ou crée) une base ; \":memoire:\" pour une base en mémoire.");
    EXPECT_EQ(def.docs[2].description,
              "Exécute une instruction avec paramètres « ? » ; renvoie le nombre de lignes modifiées. Sans "
              "paramètre, accepte plusieurs instructions séparées par « ; ».");
    EXPECT_EQ(def.docs[8].signature, "db:transaction(@proc)");
  }
  EXPECT_EQ(found, 1);
}

TEST_F(Sqlite, VersionIsTheLibrarys) {
  Value v = run1("retourner sqlite.version()");
  ASSERT_EQ(v.kind, vkStr);
  std::string tool = cli("SELECT sqlite_version();");
  EXPECT_EQ(std::string(v.str()) + "\n", tool);
}

// Each kind of value bound as a parameter lands in the file as the tool
// sees it; blobs read back as texts holding their bytes.
TEST_F(Sqlite, ParametersAreStoredWithTheirTypes) {
  global("OCTETS", strV(std::string("a\0\xff", 3)));
  run("db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer(\"CREATE TABLE t(k INTEGER PRIMARY KEY, v)\")\n"
      "pour chaque v dans {vrai, faux, 42, -7, 3.5, 'texte é', OCTETS, \"x'00'); DROP TABLE t; --\"}\n"
      " db:executer(\"INSERT INTO t(v) VALUES (?)\", v)\n"
      "finpour\n"
      "db:executer(\"INSERT INTO t(v) VALUES (?)\", nul)\n"
      "db:executer(\"INSERT INTO t(v) VALUES (x'00ff41')\")\n"
      "db:fermer()\n");
  EXPECT_EQ(cli("SELECT typeof(v) || ':' || hex(v) FROM t ORDER BY k;"),
            "integer:31\n"
            "integer:30\n"
            "integer:3432\n"
            "integer:2D37\n"
            "real:332E35\n"
            "text:746578746520C3A9\n"
            "text:6100FF\n"
            "text:7827303027293B2044524F50205441424C4520743B202D2D\n"
            "null:\n"
            "blob:00FF41\n");

  Value rows = run1("db = sqlite.ouvrir(CHEMIN)\nretourner db:requete(\"SELECT v FROM t ORDER BY k\")");
  ASSERT_EQ(rows.kind, vkTable);
  ASSERT_EQ(rawLen(*rows.t), 10);
  auto v = [&](int64_t k) { return key(rawGetInt(*rows.t, k), "V"); };
  EXPECT_EQ(v(1), intV(1));
  EXPECT_EQ(v(2), intV(0));
  EXPECT_EQ(v(5).kind, vkNum);
  EXPECT_EQ(v(5).n, 3.5);
  EXPECT_EQ(v(7).str(), std::string_view("a\0\xff", 3));
  EXPECT_TRUE(v(9).isNil());
  EXPECT_EQ(v(10).str(), std::string_view("\0\xff"
                                          "A",
                                          3));
}

TEST_F(Sqlite, RowTables) {
  Value row = run1(
      "db = sqlite.ouvrir(':memoire:')\n"
      "retourner db:premier(\"SELECT 1 AS id, 2.5 AS réel, 'a' AS txt, x'' AS vide, NULL AS rien, 3 AS a, 4 AS A\")");
  ASSERT_EQ(row.kind, vkTable);
  EXPECT_EQ(key(row, "ID"), intV(1));
  EXPECT_EQ(key(row, "RÉEL"), numV(2.5));
  EXPECT_EQ(key(row, "TXT").str(), "a");
  EXPECT_EQ(key(row, "VIDE"), strV(""));
  EXPECT_TRUE(key(row, "RIEN").isNil());
  EXPECT_EQ(key(row, "A"), intV(4));
  EXPECT_EQ(count(*row.t), 5);  // ID RÉEL TXT VIDE A: no entry for the NULL
  EXPECT_EQ(rawLen(*row.t), 0);
}

TEST_F(Sqlite, StatementsParametersAndCounts) {
  run("db = sqlite.ouvrir(':memoire:')\n"
      "db:executer(\"CREATE TABLE t(a, b)\")\n");
  struct Case {
    const char* src;
    Value want;
  };
  const Case cases[] = {
      {"retourner db:executer('')", intV(0)},
      {"retourner #db:requete('  ')", intV(0)},
      {"retourner db:premier('-- rien')", Value()},
      {"retourner db:executer(\"INSERT INTO t(a) VALUES (?)\", {5})", intV(1)},
      {"retourner db:premier(\"SELECT a FROM t WHERE a = ?\", 5).A", intV(5)},
      {"retourner db:executer(\"INSERT INTO t VALUES (?, ?)\", 6, 7, 8)", intV(1)},
      {"retourner db:premier(\"SELECT b FROM t WHERE a = 6\").B", intV(7)},
      {"retourner db:executer(\"UPDATE t SET b = 0\")", intV(2)},
      {"retourner db:modifications()", intV(2)},
      {"retourner db:dernierid()", intV(2)},
  };
  for (const Case& c : cases) EXPECT_EQ(run1(c.src), c.want) << c.src;
}

// A statement after the first is never dropped: without parameters the
// text runs as a script, whatever its count of ";"; with parameters, or in
// a query, it is refused before anything runs. Blanks, comments and ";"
// after the one statement are nothing more.
TEST_F(Sqlite, NoStatementIsDropped) {
  run("db = sqlite.ouvrir(':memoire:')\n"
      "db:executer(\"CREATE TABLE a(x); CREATE TABLE b(x)\")\n"
      "db:executer(\"CREATE TABLE c(x);  CREATE TABLE d(x); \")\n");
  auto tables = [&] {
    return rawToString(run1(
        "n = ''\n"
        "pour chaque r dans db:lignes(\"SELECT name FROM sqlite_master ORDER BY name\")\n n = n + r.NAME\nsuivant\n"
        "retourner n"));
  };
  EXPECT_EQ(tables(), "abcd");
  struct Case {
    const char* src;
    const char* want;  // the error, or "" for none
  };
  const Case cases[] = {
      {"db:executer(\"INSERT INTO a VALUES (?); INSERT INTO b VALUES (2)\", 1)",
       "sqlite : une seule instruction attendue (utilisez le mode script sans paramètre)"},
      {"db:executer(\"INSERT INTO a VALUES (?); INSERT INTO b VALUES (?);\", 1, 2)",
       "sqlite : une seule instruction attendue (utilisez le mode script sans paramètre)"},
      {"db:executer(\"INSERT INTO a VALUES (?); nimporte quoi\", 1)",
       "sqlite : une seule instruction attendue (utilisez le mode script sans paramètre)"},
      {"db:requete(\"SELECT 1; DELETE FROM a\")", "sqlite : une seule instruction attendue"},
      {"db:premier(\"SELECT 1; DELETE FROM a\")", "sqlite : une seule instruction attendue"},
      {"db:lignes(\"SELECT 1; DELETE FROM a\")", "sqlite : une seule instruction attendue"},
      {"db:executer(\"INSERT INTO c VALUES (?);\", 1)", ""},
      {"db:executer(\"INSERT INTO c VALUES (?) ; -- fin\\n ; /* rien */ ;\", 2)", ""},
      {"db:executer(\"INSERT INTO c VALUES (3); INSERT INTO d VALUES (4)\")", ""},
  };
  for (const Case& c : cases) {
    std::string got = raised(c.src);
    EXPECT_EQ(got, *c.want ? c.want : "(aucune erreur)") << c.src;
  }
  // The refused texts ran nothing, not even their first statement.
  EXPECT_EQ(rawToString(run1("retourner db:premier('SELECT (SELECT count(*) FROM a) || \"/\" || (SELECT count(*) FROM "
                             "b) || \"/\" || (SELECT group_concat(x) FROM c) || \"/\" || (SELECT group_concat(x) "
                             "FROM d) AS n').N")),
            "0/0/1,2,3/4");
}

TEST_F(Sqlite, Errors) {
  const std::string prelude =
      "db = sqlite.ouvrir(':memoire:')\n"
      "db:executer(\"CREATE TABLE t(a UNIQUE, b)\")\n"
      "db:executer(\"INSERT INTO t VALUES (1, 1)\")\n";
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"db:executer(\"INSERT INTO t VALUES (?, ?)\", 1)", "sqlite : 2 paramètre(s) attendu(s), 1 fourni(s)"},
      {"db:executer(\"INSERT INTO t VALUES (?, ?)\", 2, {})", "sqlite : type de paramètre non pris en charge (table)"},
      {"db:executer(\"INSERT INTO t VALUES (?, ?)\", 2, sqlite.version)",
       "sqlite : type de paramètre non pris en charge (procedure)"},
      {"db:requete(\"SELECT * FROM absente\")", "sqlite : requête invalide : no such table: absente"},
      {"db:premier(\"SELECT * FROM absente\")", "sqlite : requête invalide : no such table: absente"},
      {"db:executer(\"INSERT INTO t VALUES (1, 2)\")", "sqlite : exécution : UNIQUE constraint failed: t.a"},
      {"db:executer(\"INSERT INTO t VALUES (1, 2); SELECT 1;\")", "sqlite : exécution : UNIQUE constraint failed: t.a"},
      {"db:requete(\"SELECT abs(-9223372036854775807 - 1)\")", "sqlite : lecture : integer overflow"},
      {"db:premier(\"SELECT abs(-9223372036854775807 - 1)\")", "sqlite : lecture : integer overflow"},
      {"pour chaque r dans db:lignes(\"SELECT abs(-9223372036854775807 - 1)\")\nsuivant",
       "sqlite : lecture : integer overflow"},
      {"db:executer(\"DELETE FROM t\" + chr(0) + \" WHERE a = 2\")",
       "sqlite : requête invalide : octet nul dans le texte SQL"},
      {"db.executer('SELECT 1')",
       "argument n°1 invalide pour « executer » (base sqlite attendu (appelez la méthode avec « : »))"},
      {"db:executer(nul)", "argument n°2 invalide pour « executer » (chaîne attendue, nul reçu)"},
      {"db:transaction(5)", "argument n°2 invalide pour « transaction » (procédure attendue (@NOM), nombre reçu)"},
      {"sqlite.ouvrir('/inexistant/dossier/x.db')",
       "/inexistant/dossier/x.db : unable to open database file : fichier ou dossier introuvable"},
      {"db:fermer()\ndb:requete('SELECT 1')", "base sqlite fermée"},
  };
  global("CHR",
         fnV("chr", [](Interp&, const ValueList& a) -> ValueList { return {strV(std::string(1, char(a.at(0).i)))}; }));
  for (const Case& c : cases) EXPECT_EQ(raised(prelude + c.src), c.want) << c.src;
  // The failed statements left the table as it was.
  EXPECT_EQ(run1(prelude + "retourner db:premier('SELECT count(*) AS n FROM t').N"), intV(1));
}

// What a child process writes to a pipe before it ends, and its exit code.
std::pair<std::string, int> inChild(const std::function<std::string()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = f();
    if (::write(fds[1], out.data(), out.size()) != ssize_t(out.size())) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A folder the user may read but not write in: the library's text, then
// the system's reason in French.
TEST_F(Sqlite, OpenRefusedSaysWhy) {
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  const auto [message, code] = inChild([&] {
    if (!varno::becomeOtherUser()) return std::string("setuid");
    return raised("sqlite.ouvrir(CHEMIN)");
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(message, path + " : unable to open database file : accès refusé");
}

// With no descriptor left, the library cannot be loaded: said as such, not
// as a library that is not there; the next call, descriptors back, loads
// it.
TEST(SqliteLoad, DescriptorExhaustionIsSaid) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check a type the first time they meet it through a
  // pipe of their own: with no descriptor left they report every such
  // check as a fault.
  GTEST_SKIP() << "sans descripteur libre, les vérifications des sanitizers échouent elles-mêmes";
#endif
  if (dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD)) {
    // Loaded by an earlier test of this process: the test runs alone in a
    // fresh one.
    const std::string cmd =
        "/proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=SqliteLoad.DescriptorExhaustionIsSaid 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return;
  }
  const auto [out, code] = inChild([] {
    // A library this process loaded already needs no descriptor.
    if (dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD)) return std::string("déjà chargée");
    initSqlite();
    Ref<Interp> I = newInterp();
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*I);
    enter(*I);
    auto attempt = [&] {
      try {
        return rawToString(first(runMain(*I, {}, load(*I, "retourner sqlite.version()", "main.prg"))));
      } catch (const VarnoError& e) {
        return "erreur : " + rawToString(e.value);
      }
    };
    rlimit was{};
    ::getrlimit(RLIMIT_NOFILE, &was);
    rlimit none = was;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_NOFILE, &none);
    std::string starved = attempt();
    ::setrlimit(RLIMIT_NOFILE, &was);
    std::string out = starved + "\n" + attempt();
    shutdown(*I);
    leave(*I);
    return out;
  });
  ASSERT_EQ(code, 0);
  if (out == "déjà chargée") GTEST_SKIP() << "libsqlite3 chargée par ce processus avant le test";
  const size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, nl),
            "erreur : bibliothèque SQLite impossible à charger (libsqlite3.so.0, libsqlite3.so) : trop de fichiers "
            "ouverts par le programme");
  if (out.substr(nl + 1).starts_with("erreur : bibliothèque SQLite introuvable")) GTEST_SKIP() << "libsqlite3 absente";
  EXPECT_EQ(out.substr(nl + 1).find("erreur"), std::string::npos) << out;
}

// Statements run again come from the connection's cache: the results stay
// those of the statement's text after a schema change, after an error and
// beyond the cache's bound, and a statement given back holds no read of
// the file (another connection can still commit).
TEST_F(Sqlite, CachedStatementsStayFresh) {
  run("db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer('CREATE TABLE t(a UNIQUE)')\n"
      "db:executer('INSERT INTO t VALUES (?)', 1)\n");
  auto row = [&] {
    run("r = db:premier('SELECT * FROM t')\n");
    return std::make_pair(run1("retourner r.A"), run1("retourner r.B"));
  };
  EXPECT_EQ(row(), std::make_pair(intV(1), Value()));
  EXPECT_EQ(cli("INSERT INTO t VALUES (2);"), "");  // nothing of the premier holds the file
  run("db:executer('ALTER TABLE t ADD COLUMN b DEFAULT 7')\n");
  EXPECT_EQ(row(), std::make_pair(intV(1), intV(7)));
  EXPECT_EQ(raised("db:executer('DROP TABLE t')\nretourner db:premier('SELECT * FROM t')"),
            "sqlite : lecture : no such table: t");
  run("db:executer('CREATE TABLE t(a UNIQUE, b)')\ndb:executer('INSERT INTO t VALUES (?, ?)', 5, 6)\n");
  EXPECT_EQ(row(), std::make_pair(intV(5), intV(6)));
  EXPECT_EQ(raised("db:executer('INSERT INTO t VALUES (?, ?)', 5, 0)"),
            "sqlite : exécution : UNIQUE constraint failed: t.a");
  EXPECT_EQ(run1("retourner db:executer('INSERT INTO t VALUES (?, ?)', 8, 9)"), intV(1));
  // 300 texts in turn, twice: the first ones were let go, and come back.
  EXPECT_EQ(run1("s = 0\npour tour = 1 a 2\n pour k = 1 a 300\n"
                 "  s = s + db:premier('SELECT ? + ' + k + ' AS v', tour).V\n suivant\nsuivant\nretourner s"),
            intV(2 * (300 * 301 / 2) + 300 * 3));
  EXPECT_EQ(cli("INSERT INTO t VALUES (3, 3); SELECT count(*) FROM t;"), "3\n");
}

// Closing the database finalizes its cached statements: the process keeps
// nothing of the file open.
TEST_F(Sqlite, ClosingFinalizesTheCache) {
  auto openFds = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(e.path(), ec) == fs::path(path)) ++n;
    }
    return n;
  };
  run("db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer('CREATE TABLE t(x)')\n"
      "db:executer('INSERT INTO t VALUES (?)', 1)\n"
      "db:premier('SELECT x FROM t WHERE x = ?', 1)\n"
      "db:requete('SELECT x FROM t')\n");
  EXPECT_EQ(openFds(), 1);
  run("db:fermer()\n");
  EXPECT_EQ(openFds(), 0);
}

TEST_F(Sqlite, MemoireIsPrivateAndExact) {
  fs::path before = fs::current_path();
  fs::current_path(dir);
  Value v = run1(
      "a = sqlite.ouvrir(':memoire:')\n"
      "a:executer('CREATE TABLE t(x)')\n"
      "b = sqlite.ouvrir(':memoire:')\n"
      "c = sqlite.ouvrir(':MEMOIRE:')\n"
      "c:executer('CREATE TABLE t(x)')\n"
      "c:fermer()\n"
      "retourner #b:requete('SELECT name FROM sqlite_master')");
  fs::current_path(before);
  EXPECT_EQ(v, intV(0));
  EXPECT_TRUE(fs::is_regular_file(dir + "/:MEMOIRE:"));
}

// Closing a database or finishing an iteration takes its closer back out of
// the interpreter's list; an iteration left early keeps its statement (and
// the file's read lock) until shutdown.
TEST_F(Sqlite, ClosersDoNotPileUp) {
  run("pour i = 1 a 50\n"
      " db = sqlite.ouvrir(CHEMIN)\n"
      " db:fermer()\n"
      " db:fermer()\n"
      "finpour\n"
      "db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer('CREATE TABLE t(x)')\n"
      "db:executer('INSERT INTO t VALUES (1), (2), (3)')\n"
      "pour i = 1 a 50\n"
      " s = 0\n"
      " pour chaque r dans db:lignes('SELECT x FROM t')\n"
      "  s = s + r.X\n"
      " suivant\n"
      "finpour\n"
      "pour chaque r dans db:lignes('SELECT x FROM t WHERE x > ?', 10)\n"
      "suivant\n");
  EXPECT_EQ(I->closers.size(), 1u);
  run("pour chaque r dans db:lignes('SELECT x FROM t')\n"
      " sortir\n"
      "suivant\n");
  EXPECT_EQ(I->closers.size(), 2u);
  EXPECT_NE(cli("INSERT INTO t VALUES (4);").find("database is locked"), std::string::npos);
  shutdown(*I);
  EXPECT_EQ(cli("INSERT INTO t VALUES (4); SELECT count(*) FROM t;"), "4\n");
  EXPECT_EQ(raised("db:executer('SELECT 1')"), "base sqlite fermée");
  EXPECT_EQ(run1("retourner db:fermer()"), boolV(true));
}

// Closing the database during a lignes loop leaves its statement working to
// the end; the connection itself goes once that statement is finished.
TEST_F(Sqlite, LoopOutlivesFermer) {
  Value seen = run1(
      "db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer('CREATE TABLE t(x)')\n"
      "db:executer('INSERT INTO t VALUES (1), (2), (3)')\n"
      "s = ''\n"
      "pour chaque r dans db:lignes('SELECT x FROM t ORDER BY x')\n"
      " s = s + r.X\n"
      " si r.X = 1\n  db:fermer()\n finsi\n"
      "suivant\n"
      "retourner s");
  EXPECT_EQ(seen.str(), "123");
  EXPECT_EQ(raised("db:premier('SELECT 1')"), "base sqlite fermée");
  EXPECT_EQ(I->closers.size(), 0u);
  EXPECT_EQ(cli("INSERT INTO t VALUES (4); SELECT count(*) FROM t;"), "4\n");
}

TEST_F(Sqlite, TransactionCommitsOrRollsBack) {
  run("db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer('CREATE TABLE t(x)')\n"
      "procedure ajoute(d)\n d:executer('INSERT INTO t VALUES (?)', 'ok')\n retourner 42\nfinprocedure\n"
      "procedure echoue(d)\n d:executer('INSERT INTO t VALUES (?)', 'perdu')\n erreur 'boum'\nfinprocedure\n");
  EXPECT_EQ(run1("retourner db:transaction(@ajoute)"), intV(42));
  EXPECT_EQ(raised("db:transaction(@echoue)"), "boum");
  EXPECT_EQ(cli("SELECT x FROM t;"), "ok\n");
}

// A nested call is a savepoint: it never commits the outer transaction,
// and an error in it undoes only its own part.
TEST_F(Sqlite, NestedTransactions) {
  run("db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer('CREATE TABLE t(x)')\n"
      "procedure interne(d)\n d:executer(\"INSERT INTO t VALUES ('interne')\")\nfinprocedure\n"
      "procedure interneEchoue(d)\n d:executer(\"INSERT INTO t VALUES ('perdu')\")\n erreur 'interne'\nfinprocedure\n"
      "procedure externeEchoue(d)\n"
      " d:executer(\"INSERT INTO t VALUES ('externe')\")\n"
      " d:transaction(@interne)\n"
      " erreur 'externe'\n"
      "finprocedure\n"
      "procedure externeRattrape(d)\n"
      " d:executer(\"INSERT INTO t VALUES ('garde')\")\n"
      " essayer\n  d:transaction(@interneEchoue)\n capturer e\n finessayer\n"
      "finprocedure\n");
  EXPECT_EQ(raised("db:transaction(@externeEchoue)"), "externe");
  EXPECT_EQ(cli("SELECT count(*) FROM t;"), "0\n");
  run("db:transaction(@externeRattrape)");
  EXPECT_EQ(cli("SELECT x FROM t;"), "garde\n");
  // Inside a transaction the program began itself, nothing is committed
  // before its own COMMIT.
  run("db:executer('BEGIN')\ndb:transaction(@interne)\n");
  EXPECT_EQ(cli("SELECT x FROM t;"), "garde\n");
  run("db:executer('COMMIT')");
  EXPECT_EQ(cli("SELECT x FROM t ORDER BY rowid;"), "garde\ninterne\n");
}

// A COMMIT refused because a second connection holds a read lock is a
// failure: the work is rolled back, the error raised, and the connection
// left usable.
TEST_F(Sqlite, FailedCommitRollsBackAndRaises) {
  run("db = sqlite.ouvrir(CHEMIN)\n"
      "db:executer('CREATE TABLE t(x)')\n"
      "procedure ajoute(d)\n d:executer(\"INSERT INTO t VALUES ('perdu')\")\n retourner 'fini'\nfinprocedure\n"
      "lecteur = sqlite.ouvrir(CHEMIN)\n"
      "lecteur:executer('BEGIN')\n"
      "lecteur:premier('SELECT count(*) FROM t')\n"
      // The commit waits this long for the reader, not the usual 5 s.
      "db:executer('pragma busy_timeout = 20')\n");
  EXPECT_EQ(raised("db:transaction(@ajoute)"), "sqlite : base verrouillée par une autre connexion");
  run("lecteur:executer('COMMIT')\n"
      "db:executer(\"INSERT INTO t VALUES ('apres')\")\n"
      "db:transaction(@ajoute)\n"
      "db:fermer()\n");
  EXPECT_EQ(cli("SELECT x FROM t ORDER BY rowid;"), "apres\nperdu\n");
}

TEST_F(Sqlite, ClosingInsideTransactionIsAnError) {
  EXPECT_EQ(raised("db = sqlite.ouvrir(CHEMIN)\n"
                   "db:executer('CREATE TABLE t(x)')\n"
                   "procedure ferme(d)\n d:executer('INSERT INTO t VALUES (1)')\n d:fermer()\nfinprocedure\n"
                   "db:transaction(@ferme)\n"),
            "base sqlite fermée");
  EXPECT_EQ(cli("SELECT count(*) FROM t;"), "0\n");
}

// A long step runs without the interpreter lock: another thread gets in
// while it runs. This thread holds the lock until then, and the step is the
// only call of the run that lends it.
TEST_F(Sqlite, StepReleasesTheInterpreterLock) {
  run("db = sqlite.ouvrir(':memoire:')\n");
  std::string seen;
  std::thread other([&] {
    enter(*I);
    seen = rawToString(rawGetStr(*I->globals, "PHASE"));
    leave(*I);
  });
  run("PHASE = 'pendant'\n"
      "db:premier('WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
      "SELECT count(*) FROM n')\n"
      "PHASE = 'apres'\n");
  other.join();
  EXPECT_EQ(seen, "pendant");
}

}  // namespace
}  // namespace varno
