// Work areas over DuckDB files, checked by an independent reader: python3
// driving libduckdb.so through ctypes reads the file after the program has
// closed it. The cases that matter most: an edit never reaches another row
// than the current record, even when DuckDB gives rows new rowids (an
// update of a key column, a checkpoint after deletes), and records read
// ahead never hide a change made by another statement from a record read
// after it (the current record itself stays as read until the work area
// moves: tests/scripts/zones/cache_enregistrement.prg).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/packages/console_prog.h"
#include "lang/fonctions.h"
#include "lang/zones.h"
#include "packages/db/zones.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

std::string duckLibrary() {
  const char* env = std::getenv("KBVARNO_DUCKDB");
  if (env && *env && fs::is_regular_file(env)) return env;
  std::string built = std::string(KBVARNO_TEST_LINOS) + "/libduckdb.so";
  return fs::is_regular_file(built) ? built : "";
}

// The independent reader: prints each row of the query as its cells (as
// DuckDB's own text) joined by "|", NULL as "NULL", one row per line.
const char* const kReader = R"(
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
class Res(ctypes.Structure):
    _fields_ = [("a", ctypes.c_uint64), ("b", ctypes.c_uint64), ("c", ctypes.c_uint64),
                ("d", ctypes.c_void_p), ("e", ctypes.c_char_p), ("f", ctypes.c_void_p)]
lib.duckdb_value_varchar.restype = ctypes.c_void_p
lib.duckdb_result_error.restype = ctypes.c_char_p
lib.duckdb_row_count.restype = ctypes.c_uint64
lib.duckdb_column_count.restype = ctypes.c_uint64
lib.duckdb_value_is_null.restype = ctypes.c_bool
db, con, res = ctypes.c_void_p(), ctypes.c_void_p(), Res()
assert lib.duckdb_open(sys.argv[2].encode(), ctypes.byref(db)) == 0
assert lib.duckdb_connect(db, ctypes.byref(con)) == 0
if lib.duckdb_query(con, sys.argv[3].encode(), ctypes.byref(res)) != 0:
    print("ERREUR", lib.duckdb_result_error(ctypes.byref(res)).decode()); sys.exit(1)
for i in range(lib.duckdb_row_count(ctypes.byref(res))):
    cells = []
    for j in range(lib.duckdb_column_count(ctypes.byref(res))):
        if lib.duckdb_value_is_null(ctypes.byref(res), j, i):
            cells.append("NULL"); continue
        p = lib.duckdb_value_varchar(ctypes.byref(res), j, i)
        cells.append(ctypes.string_at(p).decode()); lib.duckdb_free(ctypes.c_void_p(p))
    print("|".join(cells))
lib.duckdb_destroy_result(ctypes.byref(res))
lib.duckdb_disconnect(ctypes.byref(con)); lib.duckdb_close(ctypes.byref(db))
)";

class Zones : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = duckLibrary();
    if (lib_.empty()) {
      GTEST_SKIP() << "libduckdb.so absente : lancer « bash scripts/setup.sh --linos " KBVARNO_TEST_LINOS " »";
    }
    setenv("KBVARNO_DUCKDB", lib_.c_str(), 1);
    std::string tmpl = (fs::temp_directory_path() / "zones_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = fs::canonical(tmpl).string();
    initZones();      // the database side of the work areas, as at start-up
    initFonctions();  // package base, which holds the database built-ins
    prog_ = std::make_unique<ConsoleProg>([this](Interp& I) { I.mainPath = dir_ + "/principal.prg"; });
  }
  void TearDown() override {
    prog_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs a program; its database is "donnees.duckdb" in the scratch folder.
  std::string run(const std::string& src) {
    prog_->out.clear();
    prog_->run(src);
    return prog_->out;
  }
  std::string raised(const std::string& src) { return prog_->raised(src); }

  // What the independent reader sees in the database file (the program
  // must have closed it: fermerbase()).
  std::string read(const std::string& sql, const std::string& file = "donnees.duckdb") {
    std::ofstream(dir_ + "/lecteur.py") << kReader;
    std::string cmd =
        "python3 '" + dir_ + "/lecteur.py' '" + lib_ + "' '" + dir_ + "/" + file + "' \"" + sql + "\" 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    return ::pclose(p) == 0 ? out : "ERREUR " + out;
  }

  std::string lib_, dir_;
  std::unique_ptr<ConsoleProg> prog_;
};

TEST_F(Zones, EditsOfAProgramAreWhatAnIndependentReaderSees) {
  run(R"P(
sql "create table clients(id integer primary key, nom varchar, ville varchar, solde double)"
utiliser clients ordre 'nom'
ajouter id par 1, nom par "l'Été", ville par 'Paris', solde par 10.5
ajouter id par 2, nom par 'Bob', ville par 'Lyon'
ajouter id par 3, nom par 'Zoé "z"', solde par -2
ajouter id par 4, nom par 'Effacé'
rafraichir
chercher 'Bob'
remplacer solde par 7.25, ville par nul
chercher 'Zoé "z"'
remplacer nom par 'Zoé 2', id par 30
parcourir pour nom = 'Effacé'
 effacer
finparcourir
fermerbase()
)P");
  EXPECT_EQ(read("select id, nom, ville, solde from clients order by id"),
            "1|l'Été|Paris|10.5\n"
            "2|Bob|NULL|7.25\n"
            "30|Zoé 2|NULL|-2.0\n");
}

// The required case: in a table without a one-column primary key, updating
// the key columns gives the row a new rowid; editing the record again must
// change that row and no other.
TEST_F(Zones, RowidTableKeyUpdateThenEditTouchesOnlyThatRow) {
  run(R"P(
sql "create table lignes(cmd integer, pos integer, article varchar, qte integer, primary key (cmd, pos))"
sql "insert into lignes select i // 10, i % 10, 'article ' || i, i from range(200) t(i)"
fermerbase()
)P");
  std::string before = read("select cmd, pos, article, qte from lignes order by article");
  ASSERT_EQ(before.substr(0, 20), "0|0|article 0|0\n0|1|");

  EXPECT_EQ(run(R"P(
utiliser lignes ordre 'cmd, pos'
aller 58
? article, qte
remplacer cmd par 99, pos par 99
remplacer qte par -1
remplacer article par 'déplacé'
? cmd, pos, article, qte, numenr()
sauter
remplacer qte par -2
? article, qte
fermerbase()
)P"),
            "article 57 57\n99 99 déplacé -1 58\narticle 58 -2\n");

  // Every other row is exactly as it was.
  std::string want;
  std::string after = read("select cmd, pos, article, qte from lignes order by article");
  std::istringstream lines(before);
  for (std::string line; std::getline(lines, line);) {
    if (line == "5|7|article 57|57") continue;
    want += line == "5|8|article 58|58" ? "5|8|article 58|-2\n" : line + "\n";
  }
  want += "99|99|déplacé|-1\n";  // "d" sorts after "article"
  EXPECT_EQ(after, want);
  EXPECT_EQ(read("select count(*) from lignes"), "200\n");
}

// A checkpoint after many deletes renumbers the rowids of the rows kept:
// the work area's rowids then name other rows. Reading and editing must
// still reach the records themselves.
TEST_F(Zones, RowidTableRenumberedByCheckpointStillReachesItsRecords) {
  EXPECT_EQ(run(R"P(
sql "create table mesures(n integer, etiquette varchar)"
sql "insert into mesures select i, 'm' || i from range(300000) t(i)"
utiliser mesures ordre 'n'
aller 200001
? n, etiquette
sql "delete from mesures where n % 2 = 1"
sql "checkpoint"
? valeursql("select rowid from mesures where n = 200000") <> 200000
aller 200001
? n, etiquette
remplacer etiquette par 'modifiée'
aller 200002
? estnul(n)
essayer
 remplacer etiquette par 'fantôme'
capturer e
 ? e
finessayer
total = 0
parcourir
 si non estnul(n)
  total = total + n
 finsi
finparcourir
? total
aller 299999
effacer
? nbenr()
fermerbase()
)P"),
            "200000 m200000\n"
            "vrai\n"
            "200000 m200000\n"
            "vrai\n"
            "« remplacer » impossible : l'enregistrement courant a été modifié ou supprimé dans la table depuis sa "
            "lecture ; rien n'a été écrit (« rafraichir » relit la table)\n"
            "22499850000\n"
            "299999\n");
  EXPECT_EQ(read("select n, etiquette from mesures where etiquette <> 'm' || n order by n"), "200000|modifiée\n");
  EXPECT_EQ(read("select count(*), count(*) filter (where n % 2 = 1) from mesures"), "149999|0\n");
  EXPECT_EQ(read("select count(*) from mesures where n = 299998"), "0\n");
}

// The hard case of renumbering: the record's own row was deleted, and a
// row the work area does not hold (its filter leaves it out) is renumbered
// into the record's rowid. Nothing tells that row from the record changed
// in place: the record shows it, but cannot be edited before a reload.
TEST_F(Zones, RowidTableNeverEditsARowRenumberedIntoADeletedRecord) {
  EXPECT_EQ(run(R"P(
sql "create table t(n integer, etat varchar)"
sql "insert into t select i, 'neuf' from range(400000) r(i)"
utiliser t filtre 'n % 2 = 0' ordre 'n'
aller 100001
? n, nbenr()
sql "delete from t where n < 100000 or n = 200000"
sql "checkpoint"
? valeursql("select n from t where rowid = 200000")
essayer
 remplacer etat par 'touché'
capturer e
 ? gauche(e, 24)
finessayer
essayer
 effacer
capturer e
 ? gauche(e, 22)
finessayer
sauter
? n
remplacer etat par 'voisin'
rafraichir
aller haut
remplacer etat par 'premier'
fermerbase()
)P"),
            "200000 200000\n300001\n« remplacer » impossible\n« effacer » impossible\n200002\n");
  EXPECT_EQ(read("select n, etat from t where etat <> 'neuf' order by n"), "100000|premier\n200002|voisin\n");
  EXPECT_EQ(read("select count(*) from t"), "299999\n");
}

// Keys that a 64-bit number or a text would not name exactly (wider
// numbers, blobs with backslashes) still reach exactly their own row.
TEST_F(Zones, InexactKeyTypesNameTheirOwnRow) {
  EXPECT_EQ(run(R"P(
sql "create table grands(k hugeint primary key, v varchar)"
sql "insert into grands values (170000000000000000001, 'a'), (170000000000000000002, 'b')"
utiliser grands ordre 'k'
? v
remplacer v par 'A'
sauter
effacer
sql "create table octets(k blob primary key, v varchar)"
sql "insert into octets values ('\x5Cx41'::blob, 'barre'), ('A'::blob, 'lettre')"
utiliser octets filtre "v = 'barre'"
? v
remplacer v par 'barre 2'
ajouter k par 'B', v par 'nouveau'
remplacer v par 'nouveau 2'
fermerbase()
)P"),
            "a\nbarre\n");
  EXPECT_EQ(read("select k, v from grands order by k"), "170000000000000000001|A\n");
  EXPECT_EQ(read("select hex(k), v from octets order by v"), "5C783431|barre 2\n41|lettre\n42|nouveau 2\n");
}

// Records are read in pages, but a page never outlives a change made by
// another statement: a record first read after the change sees it.
TEST_F(Zones, PagesNeverHideChangesMadeByOtherStatements) {
  EXPECT_EQ(run(R"P(
ouvrirbase(':memoire:')
sql "create table t(id integer primary key, v integer)"
sql "insert into t select i, 0 from range(1, 301) t(i)"
utiliser t
utiliser t alias autre ordre 'id desc'
selectionner t
total = 0
parcourir
 total = total + v
 sql "update t set v = v + 1 where id = ?" avec id + 1
finparcourir
? total
aller haut
sauter
? id, v
selectionner autre
aller bas
sauter -4
remplacer v par 1000
aller bas
effacer
selectionner t
aller 5
? id, v
aller haut
? estnul(id), nbenr(), nbenr('autre')
)P"),
            "299\n2 1\n5 1000\nvrai 300 299\n");
}

// A work area in another order than its key's keeps its reload's sorted
// result and reads records from it while only its own edits ran since:
// a record it replaced reads as the table holds it now, a delete moves the
// positions (the result then no longer stands, even once an append has
// brought the count back), and so does a change made by another statement.
TEST_F(Zones, TheReloadsRecordsStandOnlyForWhatTheAreaDidNotChange) {
  EXPECT_EQ(run(R"P(
ouvrirbase(':memoire:')
sql "create table t(id integer primary key, nom varchar, v integer)"
sql "insert into t select i, 'n' || (i % 50), i from range(1, 201) t(i)"
utiliser t ordre 'nom'
chercher 'n7'
remplacer v par v + 1000
chercher 'n8'
? id, v
chercher 'n7'
? id, v
chercher 'n10'
effacer
ajouter id par 1000, nom par 'zz', v par 0
chercher 'n11'
? id, v
chercher 'n10'
? id, v
sql "update t set v = -1 where id = 12"
chercher 'n12'
? id, v
)P"),
            "8 8\n7 1007\n11 11\n60 60\n12 -1\n");
}

// A replace that the statement does not return keeps the page from the
// values written: the record must then read as a read of the table gives
// it, whatever the column's type and the value's (an integer written into
// a DOUBLE column reads as a float, a float into an INTEGER column as
// DuckDB rounds it, a number into a text column as DuckDB writes it ...),
// and a column computed from the one written must follow it.
TEST_F(Zones, ReplacedRecordsReadAsTheTableHoldsThem) {
  struct Case {
    const char* column;
    const char* value;
  };
  const Case cases[] = {
      {"d", "3"},     {"d", "2.5"},
      {"d", "-0.0"},  {"d", "nul"},
      {"d", "'4.5'"}, {"d", "9007199254740993"},
      {"i", "7"},     {"i", "2.5"},
      {"i", "-3.5"},  {"i", "'12'"},
      {"i", "vrai"},  {"b", "-9223372036854775807"},
      {"s", "'Zoé'"}, {"s", "12"},
      {"s", "1.0/3"}, {"s", "faux"},
      {"s", "''"},    {"f", "0.1"},
      {"f", "3"},     {"l", "1"},
      {"l", "faux"},  {"l", "'true'"},
      {"m", "1.005"}, {"m", "7"},
      {"u", "200"},   {"j", "'2024-02-29'"},
      {"a", "21"},    {"a", "0.5"},
  };
  const char* const tables[] = {
      "create or replace table t(id integer primary key, d double, i integer, b bigint, s varchar, f float, "
      "l boolean, m decimal(10, 2), u utinyint, j date, a double, g double as (a * 2))",
      "create or replace table t(id integer primary key, d double, i integer, b bigint, s varchar, f float, "
      "l boolean, m decimal(10, 2), u utinyint, j date, a double default 1, g double default 0)",
  };
  for (const char* table : tables) {
    for (const Case& c : cases) {
      std::string prog = std::string("ouvrirbase(':memoire:')\nsql \"") + table +
                         "\"\nsql \"insert into t(id, d, i, s) select r, r, r, 'x' || r from range(1, 6) t(r)\"\n"
                         "utiliser t\naller 3\nx = d\nremplacer " +
                         c.column + " par " + c.value + "\n? type(" + c.column + "), " + c.column + ", type(g), g\n" +
                         "rafraichir\naller 3\n? type(" + c.column + "), " + c.column + ", type(g), g\n";
      std::string out = run(prog);
      size_t nl = out.find('\n');
      ASSERT_NE(nl, std::string::npos) << c.column << " par " << c.value << ": " << out;
      EXPECT_EQ(out.substr(0, nl + 1), out.substr(nl + 1)) << table << " / " << c.column << " par " << c.value;
    }
  }
  // A refused value changes nothing, in the table or in the page.
  EXPECT_EQ(raised(R"P(
ouvrirbase(':memoire:')
sql "create or replace table t(id integer primary key, i integer, d double)"
sql "insert into t select r, r, r from range(1, 6) t(r)"
utiliser t
aller 3
x = i
remplacer d par 0.5, i par 'abc'
)P"),
            "sql : Conversion Error: Could not convert string 'abc' to INT32");
  EXPECT_EQ(run("? i, d\nrafraichir\naller 3\n? i, d\n"), "3 3\n3 3\n");
  // A record that another statement deleted is not written, and says so.
  EXPECT_EQ(raised(R"P(
ouvrirbase(':memoire:')
sql "create or replace table t(id integer primary key, d double)"
sql "insert into t select r, r from range(1, 6) t(r)"
utiliser t
aller 3
x = d
sql "delete from t where id = 3"
remplacer d par 1.5
)P"),
            "« remplacer » impossible : l'enregistrement courant n'existe plus dans la table ; rien n'a été écrit");
}

// The pages of a filtered work area in key order come from DuckDB in the
// table's order, unsorted: a table whose rows lie against the key's order,
// or a scan free to reorder them, must still walk in key order, every
// record once, as the ordered SQL lists them.
TEST_F(Zones, FilteredWalkInKeyOrderWhateverTheTablesOrder) {
  const char* const settings[] = {"", "sql \"set preserve_insertion_order = false\"\n"};
  for (const char* setting : settings) {
    std::string prog = std::string("ouvrirbase(':memoire:')\n") + setting +
                       "sql \"create table t(id integer primary key, v integer)\"\n"
                       "sql \"insert into t select 3000 - i, i % 7 from range(3000) t(i)\"\n"
                       "sql \"insert into t select 3001 + (i * 37) % 2000, i % 5 from range(2000) t(i)\"\n"
                       "utiliser t filtre 'v = 3'\n"
                       "s = 0\nn = 0\nprecedent = -1\nbon = vrai\n"
                       "parcourir\n bon = bon et id > precedent\n precedent = id\n n += 1\n s += id\nfinparcourir\n"
                       "? n, bon, s, valeursql(\"select count(*) from t where v = 3\"), "
                       "valeursql(\"select sum(id) from t where v = 3\")\n";
    std::string out = run(prog);
    std::istringstream in(out);
    std::string n, ok, sum, count, sqlSum;
    in >> n >> ok >> sum >> count >> sqlSum;
    EXPECT_EQ(ok, "vrai") << setting << out;
    EXPECT_EQ(n, count) << setting << out;
    EXPECT_EQ(sum, sqlSum) << setting << out;
  }
}

// A seek is answered from the first ordering column held in memory while
// the table is as the last reload read it. For every key it must land on
// the record the seek's own SQL finds: duplicates (the ordering's later
// columns decide), NULLs, case, accents (composed or not), trailing
// spaces, numbers against texts and texts against numbers (which DuckDB
// answers itself), with and without a filter.
TEST_F(Zones, SeeksFromMemoryFindWhatTheSqlFinds) {
  run(R"P(
ouvrirbase(':memoire:')
sql "create table t(id integer primary key, nom varchar, n integer)"
sql "insert into t values (1,'Zoé',5),(2,'zoé',3),(3,'Zoe',5),(4,null,null),(5,'a',-1),(6,'Zoé',7),(7,'10',10),(8,'',0),(9,'é',5),(10,'zoé ',3),(11,'e' || chr(769),5),(12,'Zoé',null),(13,'b',-1)"
)P");
  struct Area {
    const char* order;
    const char* expr;  // what the seek compares: the ordering's first column
    const char* filter;
    int64_t fromMemory;  // the keys memory answers: the texts, or the integers
  };
  const Area areas[] = {
      {"nom, id", "nom", "", 14}, {"nom desc, id desc", "nom", "", 14},   {"NOM asc, id desc", "NOM", "id > 2", 14},
      {"n, id", "n", "", 6},      {"n desc, id desc", "n", "id <> 3", 6},
  };
  const char* keys =
      "{'Zoé', 'zoé', 'Zoe', 'ZOÉ', 'a', 'A', '10', 10, '', 'é', 'e\xCC\x81', 'zoé ', 'zoé  ', 5, -1, 7, 0, 99, 'x', "
      "'b'}";
  for (const Area& a : areas) {
    std::string filter = a.filter[0] ? std::string(" and (") + a.filter + ")" : "";
    std::string use = std::string("utiliser t ordre '") + a.order + "'" +
                      (a.filter[0] ? std::string(" filtre '") + a.filter + "'" : "");
    // Every seek first, then the SQL: a statement run through sql or
    // valeursql may change the table, which sends seeks back to DuckDB.
    std::string out = run(use + R"P(
requeteSql = "select id from t where ()P" +
                          a.expr + ") = ?" + filter + " order by " + a.order + R"P( limit 1"
cles = )P" + keys + R"P(
fonction vu(k)
 local r = 'erreur'
 essayer
  chercher k
  r = 'absent'
  si trouve()
   r = id
  finsi
 finessayer
 retourner chaine(r)
finfonction
fonction attendu(k)
 local r = 'erreur'
 essayer
  r = valeursql(requeteSql, k)
  si r = nul
   r = 'absent'
  finsi
 finessayer
 retourner chaine(r)
finfonction
vus = {}
pour i = 1 a #cles
 vus[i] = vu(cles[i])
finpour
vuNul = vu(nul)
pour i = 1 a #cles
 si vus[i] <> attendu(cles[i])
  ? 'clef', cles[i], ':', vus[i], 'au lieu de', attendu(cles[i])
 finsi
finpour
? vuNul, attendu(nul)
)P");
    EXPECT_EQ(out, "absent absent\n") << a.order << " / " << a.filter;
    auto& z = static_cast<zones::DuckZone&>(requireZone(*prog_->I));
    EXPECT_EQ(z.seek.answered, a.fromMemory) << a.order;
  }
  // After an edit the table may differ from what was read: the SQL answers
  // again, and finds the record as it now is.
  std::string out = run(R"P(
utiliser t ordre 'nom, id'
chercher 'b'
remplacer nom par 'bb'
chercher 'bb'
? trouve(), id
rafraichir
chercher 'bb'
? trouve(), id
)P");
  EXPECT_EQ(out, "vrai 13\nvrai 13\n");
}

// A work area's own edits keep its seeks in memory: after each sequence of
// edits below, every seek must land where the seek's SQL lands (which reads
// the table as it now is), and memory must still answer most of them. The
// edits reach the key column, the seek column, another ordering column, a
// column the filter reads, added records that sort first, last or among
// equals, and deleted records.
TEST_F(Zones, SeeksAfterOwnEditsFindWhatTheSqlFinds) {
  struct Area {
    const char* order;
    const char* filter;
    bool text;  // the seek column holds texts
  };
  const Area areas[] = {
      {"nom", "", true},          {"nom desc", "", true}, {"nom, n desc", "", true},
      {"nom", "n > 0", true},     {"n", "", false},       {"n desc, nom", "id <> 3", false},
      {"n", "nom <> 'b'", false},
  };
  const char* const edits[] = {
      "aller 5\nremplacer id par 100",                                // the key
      "aller 2\nremplacer n par 42",                                  // another column (an ordering one for some)
      "aller 7\nremplacer nom par 'Zoé'",                             // the seek column: a new duplicate
      "aller 4\nremplacer nom par 'Zoé', n par 5, id par 0",          // the key and the seek column at once
      "ajouter id par 0, nom par 'Zoé', n par 5",                     // sorts before its equals by key
      "ajouter id par 50, nom par '', n par -9",                      // sorts first; fails a filter
      "ajouter id par 51, nom par 'zzz', n par 99",                   // sorts last
      "aller haut\neffacer",                                          // the first record
      "aller 3\neffacer\naller 3\neffacer",                           // two in the middle
      "aller 1\nremplacer n par -1\naller 2\nremplacer nom par 'b'",  // now failing the filters
      "ajouter id par 60, nom par 'Zoé', n par -9\nremplacer n par 9\nremplacer nom par 'a'",  // added, then passing
      "aller bas\neffacer\najouter id par 70, nom par 'Zoé', n par 1\naller 2\nremplacer id par 71\naller 6\neffacer",
  };
  const std::vector<Value> textKeys = {strV("Zoé"), strV("zoé"), strV("Zoe"), strV("a"),  strV("b"),
                                       strV(""),    strV("zzz"), strV("é"),   strV("10"), strV("x")};
  const std::vector<Value> intKeys = {intV(5), intV(3),  intV(-1), intV(-9), intV(9),
                                      intV(1), intV(42), intV(99), intV(7),  intV(0)};
  auto answer = [](zones::DuckZone& z, bool sql, Interp& I, const Value& k) -> std::string {
    try {
      if (sql)
        zones::seekRecordSql(I, z, k);
      else
        zones::seekRecord(I, z, k);
    } catch (const ZoneError& e) {
      return std::string("erreur ") + e.what();
    }
    return z.found ? std::to_string(z.pos) : "absent";
  };
  for (const Area& a : areas) {
    for (const char* edit : edits) {
      run(R"P(
ouvrirbase(':memoire:')
sql "create or replace table t(id integer primary key, nom varchar, n integer)"
sql "insert into t values (1,'Zoé',5),(2,'zoé',3),(3,'Zoe',5),(4,null,null),(5,'a',-1),(6,'Zoé',7),(7,'10',10),(8,'',0),(9,'é',5),(10,'zoé ',3),(12,'Zoé',null),(13,'b',-1),(14,'a',9)"
)P");
      std::string use = std::string("utiliser t ordre '") + a.order + "'" +
                        (a.filter[0] ? std::string(" filtre \"") + a.filter + "\"" : "");
      // A first seek reads the index before the edits, which then keep it.
      run(use + (a.text ? "\nchercher 'a'\n" : "\nchercher 5\n") + edit + "\n");
      Interp& I = *prog_->I;
      auto& z = static_cast<zones::DuckZone&>(requireZone(I));
      const int64_t before = z.seek.answered;
      for (const Value& k : a.text ? textKeys : intKeys) {
        std::string mem = answer(z, false, I, k), sql = answer(z, true, I, k);
        EXPECT_EQ(mem, sql) << a.order << " / " << a.filter << " / " << edit << " / " << rawToString(k);
      }
      EXPECT_GE(z.seek.answered - before, 7) << a.order << " / " << a.filter << " / " << edit;
    }
  }
  // A write by another statement puts the SQL back in charge until the
  // work area reads the table again.
  run(R"P(
utiliser t ordre 'nom'
chercher 'b'
sql "update t set nom = 'b' where id = 1"
)P");
  auto& z = static_cast<zones::DuckZone&>(requireZone(*prog_->I));
  const int64_t before = z.seek.answered;
  EXPECT_EQ(answer(z, false, *prog_->I, strV("b")), answer(z, true, *prog_->I, strV("b")));
  EXPECT_EQ(z.seek.answered, before);
  run("rafraichir\nchercher 'b'\n");
  EXPECT_EQ(z.seek.answered, 1);  // counted from the reload
}

// The one-line description the debugger shows, and what it needs: no
// work-area state is made just to describe it.
TEST_F(Zones, CurrentZoneInfoDescribesTheCurrentArea) {
  EXPECT_EQ(currentZoneInfo(*prog_->I), "");
  EXPECT_EQ(prog_->I->ext.count("zones"), 0u);
  run(R"P(
ouvrirbase(':memoire:')
sql "create table clients(id integer primary key)"
sql "insert into clients values (1), (2), (3)"
utiliser clients alias cl
sauter
)P");
  EXPECT_EQ(currentZoneInfo(*prog_->I), "CL : clients, enregistrement 2 / 3");
  run("aller bas\nsauter\n");
  EXPECT_EQ(currentZoneInfo(*prog_->I), "CL : clients, enregistrement fin de fichier / 3");
  run("fermer cl\n");
  EXPECT_EQ(currentZoneInfo(*prog_->I), "");
}

// checkZone stops the program on each broken invariant of a work area (in a
// build with checks: Debug, the sanitizer twins), and lets a sound one
// through. The work area is made by hand: no database is needed.
TEST(ZoneChecks, EachBrokenInvariantStopsTheProgram) {
  if (!KBVARNO_CHECKS) GTEST_SKIP() << "construction sans vérifications (KBVARNO_CHECKS=0)";
  auto sound = [] {
    zones::DuckZone z;
    z.columns = {"id", "nom"};
    z.upperColumns = {"ID", "NOM"};
    z.fieldMap = {{"ID", 0}, {"NOM", 1}};
    z.keys = {intV(1), intV(2), intV(3)};
    z.order = "nom";
    z.syncGen = z.seek.gen = zones::writeGeneration();
    z.seek.usable = true;
    z.seek.text = true;
    z.seek.texts = {{"a", 0}, {"b", 2}};
    z.moved = {1};
    z.seek.movedTexts = {{"c", 1}};
    zones::buildKeyIndex(z);
    return z;
  };
  const zones::DuckZone ok = sound();
  zones::checkZone(ok);
  const std::pair<const char*, std::function<void(zones::DuckZone&)>> broken[] = {
      {"position past the end", [](zones::DuckZone& z) { z.pos = 4; }},
      {"fingerprints of a keyed area", [](zones::DuckZone& z) { z.marks = {7}; }},
      {"fewer fingerprints than keys",
       [](zones::DuckZone& z) {
         z.keyMode = zones::KeyMode::Rowid;
         z.marks = {1, 2};
         z.sure = {true, true, true};
       }},
      {"moved position past the end",
       [](zones::DuckZone& z) {
         z.moved = {1, 3};
       }},
      {"moved positions out of order",
       [](zones::DuckZone& z) {
         z.moved = {2, 1};
       }},
      {"stamp ahead of the count", [](zones::DuckZone& z) { z.syncGen = z.seek.gen = zones::writeGeneration() + 1; }},
      {"page of the wrong size",
       [](zones::DuckZone& z) {
         z.page.reset(0, 2, 2);
         z.page.cells.pop_back();
       }},
      {"key index naming another record", [](zones::DuckZone& z) { z.keyIndex[intV(2)] = 0; }},
      {"seek entries out of order", [](zones::DuckZone& z) { std::swap(z.seek.texts[0], z.seek.texts[1]); }},
      {"seek entry of a moved record among the others",
       [](zones::DuckZone& z) {
         z.seek.texts.push_back({"d", 1});
       }},
  };
  for (const auto& [what, breakIt] : broken) {
    SCOPED_TRACE(what);
    zones::DuckZone z = sound();
    breakIt(z);
    EXPECT_DEATH(zones::checkZone(z), "invariant non respect") << what;
  }
}

}  // namespace
}  // namespace varno
