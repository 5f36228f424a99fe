// Work areas over DuckDB: walking 100,000 records with parcourir and
// seeking 10,000 times, each next to the same work done by one SQL query.
// Items are records (or seeks) per second. DuckDB is taken from
// $KBVARNO_DUCKDB, else from the build's linOS/ beside bench/.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "base/paths.h"
#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "packages/db/zones.h"

using namespace varno;

namespace {

constexpr int64_t kRows = 100000;
constexpr int64_t kSeeks = 10000;

// One interpreter holding the tables, made once for every benchmark.
Interp& bench() {
  static Ref<Interp> ip = [] {
    if (!getenv("KBVARNO_DUCKDB")) {
      std::string dir = executableDir().value_or("");
      setenv("KBVARNO_DUCKDB", (dir + "/../linOS/libduckdb.so").c_str(), 1);
    }
    initZones();
    initFonctions();
    Ref<Interp> I = newInterp();
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*I);
    std::string n = std::to_string(kRows);
    std::string setup =
        "ouvrirbase(':memoire:')\n"
        "sql \"create table ventes(id integer primary key, client varchar, montant double)\"\n"
        "sql \"insert into ventes select i, 'c' || i, (i % 100) * 1.5 from range(" +
        n +
        ") t(i)\"\n"
        "sql \"create table journal as select * from ventes\"\n";  // no primary key: rowid
    runMain(*I, {}, load(*I, setup, "mise_en_place.prg"));
    return I;
  }();
  return *ip;
}

// Runs `src` once per iteration; `items` records (or seeks) each time.
void runProgram(benchmark::State& st, const std::string& src, int64_t items) {
  Interp& I = bench();
  Value main = load(I, src, "bench.prg");
  for (auto _ : st) runMain(I, {}, main);
  st.SetItemsProcessed(st.iterations() * items);
}

// The seeks: keys spread over the table, most of them present.
const std::string kSeekKeys = "'c' || ((i * 7919) % " + std::to_string(kRows + kRows / 10) + ")";

}  // namespace

static void BM_ParcourirSomme(benchmark::State& st) {
  runProgram(st,
             "utiliser ventes\n"
             "s = 0\n"
             "parcourir\n s = s + montant\nfinparcourir\n",
             kRows);
}
BENCHMARK(BM_ParcourirSomme)->Unit(benchmark::kMillisecond);

static void BM_ParcourirSommeRowid(benchmark::State& st) {
  runProgram(st,
             "utiliser journal\n"
             "s = 0\n"
             "parcourir\n s = s + montant\nfinparcourir\n",
             kRows);
}
BENCHMARK(BM_ParcourirSommeRowid)->Unit(benchmark::kMillisecond);

// Walking in another order than the key's: records are read by key lists.
static void BM_ParcourirSommeAutreOrdre(benchmark::State& st) {
  runProgram(st,
             "utiliser ventes ordre 'client'\n"
             "s = 0\n"
             "parcourir\n s = s + montant\nfinparcourir\n",
             kRows);
}
BENCHMARK(BM_ParcourirSommeAutreOrdre)->Unit(benchmark::kMillisecond);

static void BM_SommeEnUneRequete(benchmark::State& st) {
  runProgram(st, "s = valeursql(\"select sum(montant) from ventes\")\n", kRows);
}
BENCHMARK(BM_SommeEnUneRequete)->Unit(benchmark::kMillisecond);

static void BM_Chercher(benchmark::State& st) {
  runProgram(st,
             "utiliser ventes ordre 'client'\n"
             "s = 0\n"
             "pour i = 0 a " +
                 std::to_string(kSeeks - 1) +
                 "\n"
                 " chercher 'c' + ((i * 7919) % " +
                 std::to_string(kRows + kRows / 10) +
                 ")\n"
                 " si trouve()\n  s = s + montant\n finsi\n"
                 "finpour\n",
             kSeeks);
}
BENCHMARK(BM_Chercher)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_ChercherEnUneRequete(benchmark::State& st) {
  runProgram(st,
             "s = valeursql(\"select sum(v.montant) from range(" + std::to_string(kSeeks) +
                 ") t(i) join ventes v on v.client = " + kSeekKeys + "\")\n",
             kSeeks);
}
BENCHMARK(BM_ChercherEnUneRequete)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
