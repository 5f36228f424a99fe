#include "packages/db/duck.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varno {
namespace {

namespace fs = std::filesystem;

// The library the tests load: $KBVARNO_DUCKDB when it names a file, else the
// copy that scripts/setup.sh --linos puts in the build folder's linOS/.
std::string testLibrary() {
  const char* env = std::getenv("KBVARNO_DUCKDB");
  if (env && *env && fs::is_regular_file(env)) return env;
  std::string built = std::string(KBVARNO_TEST_LINOS) + "/libduckdb.so";
  return fs::is_regular_file(built) ? built : "";
}

class Duck : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = testLibrary();
    if (lib_.empty()) {
      GTEST_SKIP() << "libduckdb.so absente : lancer « bash scripts/setup.sh --linos " KBVARNO_TEST_LINOS
                      " » ou définir KBVARNO_DUCKDB";
    }
    setenv("KBVARNO_DUCKDB", lib_.c_str(), 1);
    std::string tmpl = (fs::temp_directory_path() / "duck_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = fs::canonical(tmpl).string();
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string lib_;
  std::string dir_;
};

// Runs `sql` and expects a DuckError with exactly `message`.
void expectError(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params,
                 const std::string& message) {
  try {
    exec(c, sql, params);
    ADD_FAILURE() << sql << " : no error, expected " << message;
  } catch (const DuckError& e) {
    EXPECT_EQ(e.what(), message) << sql;
  }
}

// The message of the DuckError that `sql` raises, or "" when it succeeds.
std::string errorOf(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params = {}) {
  try {
    exec(c, sql, params);
  } catch (const DuckError& e) {
    return e.what();
  }
  return "";
}

void expectCell(const DbCell& got, const DbCell& want, const std::string& what) {
  ASSERT_EQ(int(got.kind), int(want.kind)) << what;
  switch (want.kind) {
    case ckNull: break;
    case ckBool: EXPECT_EQ(got.b, want.b) << what; break;
    case ckInt: EXPECT_EQ(got.i, want.i) << what; break;
    case ckFloat: EXPECT_EQ(got.f, want.f) << what; break;
    case ckText: EXPECT_EQ(got.s, want.s) << what; break;
  }
}

int64_t countRows(const DuckConnRef& c, const std::string& table) {
  QueryResult r = exec(c, "SELECT count(*) FROM " + quoteIdent(table), {});
  return r.rows.at(0).at(0).i;
}

// ------------------------------------------------------------ round trips

TEST_F(Duck, BoundParametersOfEveryKindRoundTrip) {
  DuckConnRef c = openConnection(":memory:", {});
  exec(c, "CREATE TABLE t(n INTEGER, b BOOLEAN, i BIGINT, f DOUBLE, s VARCHAR, x BLOB)", {});

  const std::string text = "l'été \"x\"'); DROP TABLE t; --";  // stays data: it is bound
  const std::string bytes("\xff\x00\x01\xfe", 4);              // not UTF-8: goes in as a BLOB
  QueryResult ins = exec(c, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
                         {DbCell(), DbCell::ofBool(true), DbCell::ofInt(INT64_MIN), DbCell::ofFloat(-0.25),
                          DbCell::ofText(text), DbCell::ofText(bytes)});
  EXPECT_EQ(ins.changed, 1);

  QueryResult r = exec(c, "SELECT * FROM t WHERE s = ? AND x = ?", {DbCell::ofText(text), DbCell::ofText(bytes)});
  EXPECT_EQ(r.columns, (std::vector<std::string>{"n", "b", "i", "f", "s", "x"}));
  ASSERT_EQ(r.rows.size(), 1u);
  const std::vector<DbCell> want = {DbCell(),
                                    DbCell::ofBool(true),
                                    DbCell::ofInt(INT64_MIN),
                                    DbCell::ofFloat(-0.25),
                                    DbCell::ofText(text),
                                    DbCell::ofText(bytes)};
  ASSERT_EQ(r.rows[0].size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) expectCell(r.rows[0][k], want[k], r.columns[k]);

  QueryResult upd = exec(c, "UPDATE t SET n = ? WHERE b", {DbCell::ofInt(7)});
  EXPECT_EQ(upd.changed, 1);
  QueryResult none = exec(c, "SELECT n FROM t WHERE n > ?", {DbCell::ofInt(100)});
  EXPECT_EQ(none.columns, std::vector<std::string>{"n"});
  EXPECT_TRUE(none.rows.empty());
  duck::close(c);
}

TEST_F(Duck, ValueConversions) {
  struct Case {
    const char* expr;
    DbCell want;
  };
  const Case cases[] = {
      {"TRUE", DbCell::ofBool(true)},
      {"FALSE", DbCell::ofBool(false)},
      {"-7::TINYINT", DbCell::ofInt(-7)},
      {"300::SMALLINT", DbCell::ofInt(300)},
      {"70000::INTEGER", DbCell::ofInt(70000)},
      {"9223372036854775807::BIGINT", DbCell::ofInt(INT64_MAX)},
      {"1.5::FLOAT", DbCell::ofFloat(1.5)},
      {"0.1::FLOAT", DbCell::ofFloat(static_cast<double>(0.1f))},  // widened, not re-rounded
      {"2.25::DOUBLE", DbCell::ofFloat(2.25)},
      {"255::UTINYINT", DbCell::ofInt(255)},
      {"65535::USMALLINT", DbCell::ofInt(65535)},
      {"4294967295::UINTEGER", DbCell::ofInt(4294967295)},
      {"12::HUGEINT", DbCell::ofInt(12)},
      {"-12::HUGEINT", DbCell::ofInt(-12)},
      {"5::UHUGEINT", DbCell::ofInt(5)},
      // Whole numbers keep every digit, beyond a float's 53 bits too.
      {"9007199254740993::UBIGINT", DbCell::ofInt(9007199254740993)},
      {"-9223372036854775808::HUGEINT", DbCell::ofInt(INT64_MIN)},
      {"9223372036854775807::HUGEINT", DbCell::ofInt(INT64_MAX)},
      // Outside the 64-bit range: a float.
      {"18446744073709551615::UBIGINT", DbCell::ofFloat(18446744073709551615.0)},
      {"9223372036854775808::HUGEINT", DbCell::ofFloat(9223372036854775808.0)},
      {"-9223372036854775809::HUGEINT", DbCell::ofFloat(-9223372036854775809.0)},
      {"340282366920938463463374607431768211455::UHUGEINT", DbCell::ofFloat(340282366920938463463374607431768211455.0)},
      {"12345678901234567890123::DECIMAL(38,0)", DbCell::ofFloat(12345678901234567890123.0)},
      {"1.50::DECIMAL(5,2)", DbCell::ofFloat(1.5)},
      {"2.00::DECIMAL(5,2)", DbCell::ofFloat(2.0)},
      {"-0.125::DECIMAL(18,3)", DbCell::ofFloat(-0.125)},
      {"-0.50::DECIMAL(4,2)", DbCell::ofFloat(-0.5)},
      {"12::DECIMAL(18,0)", DbCell::ofInt(12)},
      {"'texte'", DbCell::ofText("texte")},
      {"DATE '2024-02-29'", DbCell::ofText("2024-02-29")},
      {"TIME '13:45:07'", DbCell::ofText("13:45:07")},
      {"TIMESTAMP '2024-02-29 13:45:07'", DbCell::ofText("2024-02-29 13:45:07")},
      {"TIMESTAMP '2024-02-29 13:45:07.5'", DbCell::ofText("2024-02-29 13:45:07.5")},
      {"INTERVAL '1 year 2 months 3 days 04:05:06'", DbCell::ofText("1 year 2 months 3 days 04:05:06")},
      {"INTERVAL 3 DAY", DbCell::ofText("3 days")},
      {"'\\xAA\\x00z'::BLOB", DbCell::ofText(std::string("\xaa\x00z", 3))},
      {"''::BLOB", DbCell::ofText("")},
      // Types the library gives no text for (lists here) read as empty text.
      {"[1, 2]", DbCell::ofText("")},
      {"NULL::INTEGER", DbCell()},
      {"NULL::VARCHAR", DbCell()},
      {"NULL::BLOB", DbCell()},
      {"NULL::DECIMAL(5,2)", DbCell()},
      {"NULL::HUGEINT", DbCell()},
      {"NULL::DATE", DbCell()},
  };
  DuckConnRef c = openConnection("", {});
  for (const Case& k : cases) {
    QueryResult r = exec(c, std::string("SELECT ") + k.expr + " AS v", {});
    ASSERT_EQ(r.rows.size(), 1u) << k.expr;
    ASSERT_EQ(r.rows[0].size(), 1u) << k.expr;
    expectCell(r.rows[0][0], k.want, k.expr);
  }
  duck::close(c);
}

// Results of many rows come in several chunks of DuckDB's vectors: every
// row keeps its cells in place, NULLs included, short texts (held inside
// the vector) and long ones alike; a column of another type (a date) makes
// the whole result go cell by cell, with the same rows.
TEST_F(Duck, LargeResultsReadEveryCell) {
  DuckConnRef c = openConnection("", {});
  const int n = 5000;
  QueryResult r = exec(c,
                       "SELECT i::INTEGER, CASE WHEN i % 7 = 0 THEN NULL ELSE repeat('é', i % 20) || i END, "
                       "i % 3 = 0, (i * 0.5)::DOUBLE, CASE WHEN i % 5 = 0 THEN NULL ELSE (i % 256)::UTINYINT END, "
                       "('\\xAA' || (i % 100))::BLOB, ((i % 256) - 128)::TINYINT "
                       "FROM range(?) t(i) ORDER BY i",
                       {DbCell::ofInt(n)});
  QueryResult dated =
      exec(c, "SELECT i::INTEGER, DATE '2024-01-01' + i::INTEGER, repeat('x', i % 30) FROM range(?) t(i) ORDER BY i",
           {DbCell::ofInt(n)});
  ASSERT_EQ(r.rows.size(), size_t(n));
  ASSERT_EQ(dated.rows.size(), size_t(n));
  auto text = [](int i) {
    std::string s;
    for (int k = 0; k < i % 20; ++k) s += "é";
    return s + std::to_string(i);
  };
  for (int i = 0; i < n; ++i) {
    const auto& row = r.rows[size_t(i)];
    ASSERT_EQ(row.size(), 7u);
    std::string at = "ligne " + std::to_string(i);
    expectCell(row[0], DbCell::ofInt(i), at.c_str());
    expectCell(row[1], i % 7 == 0 ? DbCell() : DbCell::ofText(text(i)), at.c_str());
    expectCell(row[2], DbCell::ofBool(i % 3 == 0), at.c_str());
    expectCell(row[3], DbCell::ofFloat(i * 0.5), at.c_str());
    expectCell(row[4], i % 5 == 0 ? DbCell() : DbCell::ofInt(i % 256), at.c_str());
    expectCell(row[5], DbCell::ofText("\xAA" + std::to_string(i % 100)), at.c_str());
    expectCell(row[6], DbCell::ofInt(i % 256 - 128), at.c_str());
    expectCell(dated.rows[size_t(i)][0], DbCell::ofInt(i), at.c_str());
    expectCell(dated.rows[size_t(i)][2], DbCell::ofText(std::string(size_t(i % 30), 'x')), at.c_str());
  }
  expectCell(dated.rows[59][1], DbCell::ofText("2024-02-29"), "date");
  duck::close(c);
}

// A kept statement is prepared once and answers with each run's own
// parameters; a new stamp drops it, so a table made again with other
// columns is read as it now is.
TEST_F(Duck, KeptStatementsFollowTheirStamp) {
  DuckConnRef c = openConnection("", {});
  exec(c, "CREATE TABLE t(k INTEGER, v VARCHAR)", {});
  exec(c, "INSERT INTO t VALUES (1, 'un'), (2, 'deux')", {});
  const std::string sql = "SELECT * FROM t WHERE k = ?";
  for (int k : {1, 2, 1, 3}) {
    QueryResult r = execKept(c, sql, {DbCell::ofInt(k)}, 1);
    ASSERT_EQ(r.rows.size(), k == 3 ? 0u : 1u) << k;
    if (k != 3) expectCell(r.rows[0][1], DbCell::ofText(k == 1 ? "un" : "deux"), "kept");
  }
  EXPECT_EQ(c->kept.size(), 1u);
  exec(c, "DROP TABLE t", {});
  exec(c, "CREATE TABLE t(k INTEGER, w DOUBLE, v VARCHAR)", {});
  exec(c, "INSERT INTO t VALUES (1, 0.5, 'neuf')", {});
  QueryResult r = execKept(c, sql, {DbCell::ofInt(1)}, 2);
  ASSERT_EQ(r.columns.size(), 3u);
  expectCell(r.rows[0][2], DbCell::ofText("neuf"), "after the stamp moved");
  // Parameters are counted and checked as exec does.
  try {
    execKept(c, sql, {DbCell::ofInt(1), DbCell::ofInt(2)}, 2);
    ADD_FAILURE() << "no error";
  } catch (const DuckError& e) {
    EXPECT_STREQ(e.what(), "1 paramètre(s) attendu(s), 2 fourni(s)");
  }
  duck::close(c);
  EXPECT_TRUE(c->kept.empty());
}

// DuckDB plans a statement from what it knows of the data when it is
// prepared (an empty table, a column of one value, the range of a column);
// a kept statement must read the data as it is later.
TEST_F(Duck, KeptStatementsReadDataAddedAfterThem) {
  DuckConnRef c = openConnection("", {});
  exec(c, "CREATE TABLE t(k INTEGER, n INTEGER)", {});
  // The program's own optimizer setting stands before and after.
  exec(c, "SET disabled_optimizers = 'join_order'", {});
  struct Case {
    std::string sql;
    std::vector<DbCell> params;
  };
  const std::vector<Case> cases = {
      {"SELECT k FROM t WHERE n > 1 ORDER BY k", {}},
      {"SELECT k FROM t WHERE k IN (?) ORDER BY k", {DbCell::ofInt(2)}},
      {"SELECT k FROM t ORDER BY n, k", {}},
  };
  auto keys = [&](const Case& cs) {
    std::string out;
    for (const auto& row : execKept(c, cs.sql, cs.params, 7).rows) out += std::to_string(row[0].i) + " ";
    return out;
  };
  for (const Case& cs : cases) EXPECT_EQ(keys(cs), "") << cs.sql;
  exec(c, "INSERT INTO t VALUES (1, 9), (2, 9)", {});
  // What the statements read once rows were added, then once rows outside
  // the range seen were added.
  const std::vector<std::string> filled = {"1 2 ", "2 ", "1 2 "};
  const std::vector<std::string> wider = {"1 2 3 ", "2 ", "4 1 2 3 "};
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(keys(cases[i]), filled[i]) << cases[i].sql;
  exec(c, "INSERT INTO t VALUES (3, 2000000000), (4, -2000000000)", {});
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(keys(cases[i]), wider[i]) << cases[i].sql;
  EXPECT_EQ(exec(c, "SELECT current_setting('disabled_optimizers')", {}).rows.at(0).at(0).s, "join_order");
  duck::close(c);
}

// ------------------------------------------------------------ errors

// The kind DuckDB gives an error travels with it, whichever way the
// statement ran (its text alone, prepared, kept).
TEST_F(Duck, ErrorsCarryDuckDBsKind) {
  DuckConnRef c = openConnection("", {});
  exec(c, "CREATE TABLE t(id INTEGER)", {});
  struct Case {
    std::string sql;
    int kind;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM absente", duckerr::kCatalog},
      {"SELECT * FROM nulle_part.main.absente", duckerr::kBinder},
      {"SELECT colonne_absente FROM t", duckerr::kBinder},
  };
  for (const Case& cs : cases) {
    for (int way = 0; way < 3; ++way) {
      try {
        if (way == 0) exec(c, cs.sql, {});
        if (way == 1) execOne(c, cs.sql, {});
        if (way == 2) execKept(c, cs.sql, {}, 1);
        ADD_FAILURE() << cs.sql << " : no error";
      } catch (const DuckError& e) {
        EXPECT_EQ(e.engineError, cs.kind) << cs.sql << " (way " << way << ") : " << e.what();
      }
    }
  }
  // Errors of this client's own are of no kind of DuckDB's.
  try {
    exec(c, "SELECT ?", {DbCell::ofInt(1), DbCell::ofInt(2)});
    ADD_FAILURE() << "no error";
  } catch (const DuckError& e) {
    EXPECT_EQ(e.engineError, kNoEngineError);
  }
  duck::close(c);
}

// A file named by an "http://" parameter needs an extension the library
// does not hold: the statement fails at once, naming it in French, without
// fetching anything (no connection: the message would be about the
// download) nor writing under HOME.
TEST_F(Duck, MissingExtensionIsNeitherFetchedNorInstalled) {
  const std::string home = dir_ + "/home";
  fs::create_directories(home);
  const char* before = std::getenv("HOME");
  const std::string saved = before ? before : "";
  setenv("HOME", home.c_str(), 1);
  DuckConnRef c = openConnection("", {});
  for (bool prepared : {false, true}) {
    try {
      if (prepared)
        exec(c, "SELECT * FROM read_csv(?)", {DbCell::ofText("http://127.0.0.1:9/donnees.csv")});
      else
        exec(c, "SELECT * FROM read_csv('http://127.0.0.1:9/donnees.csv')", {});
      ADD_FAILURE() << "no error";
    } catch (const DuckError& e) {
      EXPECT_EQ(e.engineError, duckerr::kMissingExtension) << e.what();
      EXPECT_STREQ(e.what(),
                   "fonction indisponible : l'extension DuckDB « httpfs » n'est pas fournie avec ce programme, et "
                   "les extensions ne sont ni téléchargées ni chargées automatiquement");
    }
  }
  // The settings hold on every connection, also to a file database.
  EXPECT_EQ(exec(c, "SELECT current_setting('autoinstall_known_extensions')", {}).rows.at(0).at(0).b, false);
  EXPECT_EQ(exec(c, "SELECT current_setting('autoload_known_extensions')", {}).rows.at(0).at(0).b, false);
  duck::close(c);
  DuckConnRef f = openConnection(dir_ + "/fichier.duckdb", {});
  EXPECT_EQ(exec(f, "SELECT current_setting('autoload_known_extensions')", {}).rows.at(0).at(0).b, false);
  duck::close(f);
  if (before)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(Duck, ErrorsCarryTheirMessages) {
  DuckConnRef c = openConnection("", {});
  exec(c, "CREATE TABLE t(id INTEGER PRIMARY KEY)", {});
  exec(c, "INSERT INTO t VALUES (?)", {DbCell::ofInt(1)});

  expectError(c, "SELECT ?", {DbCell::ofInt(1), DbCell::ofInt(2)}, "1 paramètre(s) attendu(s), 2 fourni(s)");
  expectError(c, "SELECT ?, ?", {DbCell::ofInt(1)}, "2 paramètre(s) attendu(s), 1 fourni(s)");
  expectError(c, "SELECT 1", {DbCell::ofInt(1)}, "0 paramètre(s) attendu(s), 1 fourni(s)");
  expectError(c, std::string("DELETE FROM t\0 WHERE id = 1", 27), {},
              "requête invalide : caractère nul dans le texte SQL");

  // DuckDB's own messages pass through unchanged.
  EXPECT_NE(errorOf(c, "SELECT FROM WHERE ?", {DbCell::ofInt(1)}).find("Parser Error"), std::string::npos);
  EXPECT_NE(errorOf(c, "SELECT * FROM absente").find("absente"), std::string::npos);
  EXPECT_NE(errorOf(c, "INSERT INTO t VALUES (?)", {DbCell::ofInt(1)}).find("Constraint Error"), std::string::npos);
  // "?" without parameters goes to DuckDB as it is: DuckDB answers.
  std::string unbound = errorOf(c, "SELECT ?");
  EXPECT_FALSE(unbound.empty());
  EXPECT_EQ(unbound.find("paramètre(s)"), std::string::npos) << unbound;
  // A failed statement leaves the connection usable.
  EXPECT_EQ(countRows(c, "t"), 1);

  duck::close(c);
  expectError(c, "SELECT 1", {}, "base fermée");
  expectError(nullptr, "SELECT 1", {}, "base fermée");
  duck::close(c);  // already closed: nothing happens
  duck::close(nullptr);
}

// A text of several statements: exec runs it as a script; execOne and
// execKept, with or without parameters, refuse it whole and run none.
TEST_F(Duck, OneStatementTextsRefuseScripts) {
  DuckConnRef c = openConnection("", {});
  exec(c, "CREATE TABLE t(id INTEGER); INSERT INTO t VALUES (1), (2); CREATE TABLE s(x INTEGER)", {});
  EXPECT_EQ(countRows(c, "t"), 2);
  const std::string twoDeletes = "DELETE FROM t WHERE id = 1; DROP TABLE s; --";
  for (int way = 0; way < 3; ++way) {
    try {
      if (way == 0) execOne(c, twoDeletes, {});
      if (way == 1) execKept(c, twoDeletes, {}, 7);
      if (way == 2) execOne(c, "SELECT * FROM t WHERE id = ?; DELETE FROM t", {DbCell::ofInt(1)});
      ADD_FAILURE() << "way " << way << " : no error";
    } catch (const DuckError&) {
    }
    EXPECT_EQ(countRows(c, "t"), 2) << way;
    EXPECT_EQ(countRows(c, "s"), 0) << way;
  }
  EXPECT_EQ(execOne(c, "SELECT count(*) FROM t WHERE id <> ?", {DbCell::ofInt(1)}).rows.at(0).at(0).i, 1);
  EXPECT_EQ(execKept(c, "SELECT count(*) FROM t", {}, 7).rows.at(0).at(0).i, 2);

  EXPECT_EQ(statementCount(c, "SELECT 1"), 1u);
  EXPECT_EQ(statementCount(c, "SELECT ';' -- ; SELECT 2"), 1u);
  EXPECT_EQ(statementCount(c, twoDeletes), 2u);
  EXPECT_EQ(statementCount(c, "SELECT FROM WHERE"), 0u);
  duck::close(c);
  EXPECT_EQ(statementCount(c, "SELECT 1"), 0u);
}

// ------------------------------------------------------------ databases

TEST_F(Duck, ConnectionsToOneFileShareItsDatabase) {
  const std::string file = dir_ + "/base.duckdb";
  DuckConnRef a = openConnection(file, {});
  DuckConnRef b = openConnection(file, {});
  EXPECT_EQ(a->path, file);
  ASSERT_EQ(a->shared, b->shared);
  EXPECT_EQ(a->shared->users, 2);

  exec(a, "CREATE TABLE t(v VARCHAR)", {});
  exec(b, "INSERT INTO t VALUES (?)", {DbCell::ofText("par b")});
  EXPECT_EQ(countRows(a, "t"), 1);

  duck::close(a);
  EXPECT_EQ(b->shared->users, 1);
  EXPECT_EQ(countRows(b, "t"), 1);  // still usable
  duck::close(b);
  EXPECT_EQ(b->shared->users, 0);
  EXPECT_EQ(b->shared->db, nullptr);

  // The last close closed the file and forgot it: a new open reads the file again.
  DuckConnRef c = openConnection(file, {});
  EXPECT_NE(c->shared, b->shared);
  QueryResult r = exec(c, "SELECT v FROM t", {});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].s, "par b");
  duck::close(c);
}

// The message of a failed open, or "" when it opened.
std::string openError(const std::string& path) {
  try {
    duck::close(openConnection(path, {}));
    return "";
  } catch (const DuckError& e) {
    return e.what();
  }
}

// A failed open says why in French after the path: the file held by
// another program (with its process number), a folder, a file that is no
// database.
TEST_F(Duck, OpenFailureSaysWhy) {
  const std::string held = dir_ + "/tenue.duckdb";
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // Forked before this process loads DuckDB: the child is another program
  // holding the file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go = 0;
    try {
      DuckConnRef c = openConnection(held, {});
      go = 1;
      (void)!write(ready[1], &go, 1);
      (void)!read(release[0], &go, 1);  // until the parent has tried
      duck::close(c);
    } catch (...) {
      (void)!write(ready[1], &go, 1);
    }
    _exit(0);
  }
  char opened = 0;
  ASSERT_EQ(read(ready[0], &opened, 1), 1);
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(openError(held), "ouverture de la base impossible : " + held +
                                 " : fichier verrouillé par un autre programme (pid " + std::to_string(child) + ")");
  ASSERT_EQ(write(release[1], &opened, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  fs::create_directory(dir_ + "/dossier.duckdb");
  std::FILE* text = std::fopen((dir_ + "/texte.duckdb").c_str(), "w");
  ASSERT_NE(text, nullptr);
  std::fputs("ceci n'est pas une base DuckDB, mais un texte assez long pour en avoir l'air\n", text);
  std::fclose(text);
  const std::pair<std::string, std::string> cases[] = {
      {dir_ + "/dossier.duckdb", "c'est un dossier"},
      {dir_ + "/texte.duckdb", "ce fichier n'est pas une base DuckDB"},
  };
  for (const auto& [path, why] : cases)
    EXPECT_EQ(openError(path), "ouverture de la base impossible : " + path + " : " + why);
  // Once the other program has let go, the file opens.
  EXPECT_EQ(openError(held), "");
}

TEST_F(Duck, OpenFailureNamesTheKeyAndLeavesNothingBehind) {
  const std::string missing = dir_ + "/absent/base.duckdb";
  try {
    openConnection(missing, {});
    ADD_FAILURE() << "opened " << missing;
  } catch (const DuckError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ouverture de la base impossible : " + missing + " : fichier ou dossier introuvable");
  }
  // A NUL byte does not cut the path short: no file "a" is made.
  EXPECT_THROW(openConnection(dir_ + std::string("/a\0b.duckdb", 11), {}), DuckError);
  EXPECT_FALSE(fs::exists(dir_ + "/a"));

  fs::create_directory(dir_ + "/absent");
  DuckConnRef c = openConnection(missing, {});
  EXPECT_EQ(c->shared->users, 1);
  duck::close(c);
}

TEST_F(Duck, RelativePathIsMadeAbsoluteFromTheCurrentFolder) {
  std::string before = fs::current_path().string();
  fs::current_path(dir_);
  DuckConnRef a = openConnection("rel.duckdb", {});
  DuckConnRef b = openConnection(dir_ + "/rel.duckdb", {});
  fs::current_path(before);
  EXPECT_EQ(a->path, dir_ + "/rel.duckdb");
  EXPECT_EQ(a->shared, b->shared);
  duck::close(a);
  duck::close(b);
  EXPECT_TRUE(fs::exists(dir_ + "/rel.duckdb"));
}

TEST_F(Duck, MemoryDatabasesArePrivate) {
  DuckConnRef a = openConnection("", {});
  DuckConnRef b = openConnection(":memory:", {});
  DuckConnRef c = openConnection(":memoire:", {});
  for (const DuckConnRef& x : {a, b, c}) EXPECT_EQ(x->path, ":memoire:");
  EXPECT_NE(a->shared, b->shared);
  EXPECT_NE(b->shared, c->shared);

  exec(a, "CREATE TABLE seule(x INTEGER)", {});
  EXPECT_EQ(countRows(a, "seule"), 0);
  EXPECT_NE(errorOf(b, "SELECT * FROM seule").find("seule"), std::string::npos);
  EXPECT_NE(errorOf(c, "SELECT * FROM seule").find("seule"), std::string::npos);
  for (const DuckConnRef& x : {a, b, c}) duck::close(x);
  EXPECT_EQ(a->shared->db, nullptr);
}

TEST_F(Duck, ThreadsOpeningOneFileShareIt) {
  const std::string file = dir_ + "/fils.duckdb";
  DuckConnRef setup = openConnection(file, {});
  exec(setup, "CREATE TABLE t(n INTEGER)", {});
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n) {
    threads.emplace_back([&file, n] {
      DuckConnRef c = openConnection(file, {});
      exec(c, "INSERT INTO t VALUES (?)", {DbCell::ofInt(n)});
      duck::close(c);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(setup->shared->users, 1);
  EXPECT_EQ(countRows(setup, "t"), 8);
  duck::close(setup);
}

// ------------------------------------------------------------ loading

// Path of the C library, a real shared library that has no DuckDB entry point.
std::string libcPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&dlopen), &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

// Runs in a fresh process (the library is loaded once per process): a load
// that fails is retried by the next open.
int loadFailsThenRetries(const std::string& lib, const std::string& dir) {
  auto openError = [](const std::vector<std::string>& extra) -> std::string {
    try {
      duck::close(openConnection("", extra));
      return "";
    } catch (const DuckError& e) {
      return e.what();
    }
  };
  // Nothing else to find: nothing beside the executable nor in the current folder.
  if (chdir(dir.c_str()) != 0) return 10;
  setenv("KBVARNO_DUCKDB", (dir + "/absente/libduckdb.so").c_str(), 1);
  std::string err = openError({});
  if (err !=
      "bibliothèque DuckDB (libduckdb.so) introuvable ; placez-la dans le dossier « linOS » à côté de "
      "l'exécutable ou du programme, ou indiquez son chemin dans la variable KBVARNO_DUCKDB") {
    std::fprintf(stderr, "introuvable : %s\n", err.c_str());
    return 11;
  }
  // The first library that opens is the one used, even when a complete one
  // comes later in the list (here, an extra folder holding the real one).
  std::string libc = libcPath();
  if (libc.empty()) return 12;
  setenv("KBVARNO_DUCKDB", libc.c_str(), 1);
  std::string libDir = fs::path(lib).parent_path().string();
  err = openError({libDir});
  if (err != "symbole DuckDB manquant : duckdb_open") {
    std::fprintf(stderr, "symbole : %s\n", err.c_str());
    return 13;
  }
  // The next call searches again from the start.
  unsetenv("KBVARNO_DUCKDB");
  err = openError({libDir});
  if (!err.empty()) {
    std::fprintf(stderr, "nouvel essai : %s\n", err.c_str());
    return 14;
  }
  return 0;
}

TEST_F(Duck, FailedLoadIsRetried) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(loadFailsThenRetries(lib_, dir_)), ::testing::ExitedWithCode(0), "");
}

TEST_F(Duck, CandidatesInOrder) {
  unsetenv("KBGUI_PATH");
  std::vector<std::string> got = candidates({"/a", "", "/b"});
  std::string exeDir = fs::read_symlink("/proc/self/exe").parent_path().string();
  // Never the working directory: a library planted there would run.
  std::vector<std::string> want = {lib_,
                                   exeDir + "/linOS/libduckdb.so",
                                   exeDir + "/libduckdb.so",
                                   "/a/linOS/libduckdb.so",
                                   "/a/libduckdb.so",
                                   "/b/linOS/libduckdb.so",
                                   "/b/libduckdb.so",
                                   "libduckdb.so",
                                   "/usr/local/lib/libduckdb.so",
                                   "/usr/lib/libduckdb.so"};
  EXPECT_EQ(got, want);
  setenv("KBVARNO_DUCKDB", "", 1);
  EXPECT_EQ(candidates({}).front(), exeDir + "/linOS/libduckdb.so");
}

// ------------------------------------------------------------ identifiers

TEST(DuckIdent, QuoteDoublesQuotes) {
  EXPECT_EQ(quoteIdent("clients"), "\"clients\"");
  EXPECT_EQ(quoteIdent("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quoteIdent(""), "\"\"");
  EXPECT_EQ(quoteIdent("l'été x"), "\"l'été x\"");
}

TEST(DuckIdent, ValidNames) {
  for (const std::string& ok :
       std::vector<std::string>{"clients", "schema.table", "t2024", "_x", "élèves", "\x80", std::string(128, 'a')}) {
    EXPECT_TRUE(validIdent(ok)) << ok;
  }
  for (const std::string& bad : std::vector<std::string>{"", "a b", "a\"b", "a'b", "a-b", "a;b", "a/b", "a$b", "\x7f",
                                                         std::string(129, 'a'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(validIdent(bad)) << bad;
  }
}

}  // namespace
}  // namespace varno
