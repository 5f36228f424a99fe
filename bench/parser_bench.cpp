// Lexing and parsing speed on a generated 10,000-line program, and the
// memory the syntax tree of a line "x = x + 1" holds (target: under 1 KB,
// the tokens, gone once parsed, left out; bench/lignes.sh measures the
// whole run).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "lang/parser.h"

namespace {

// A program of `lines` lines mixing the usual statement forms: procedures
// with parameters, loops, conditions, assignments, calls, tables, strings
// and comments.
std::string program(int lines) {
  std::string src = "&& programme généré\nlocal total = 0, nom = \"\"\n";
  int n = 2;
  for (int p = 0; n < lines; p++) {
    const std::string i = std::to_string(p);
    src += "procedure calcul" + i +
           "(a, b, liste)\n"
           "  local somme = 0, moyenne\n"
           "  pour k = 1 a #liste\n"
           "    si liste[k].valeur > a et non liste[k].masque\n"
           "      somme += liste[k].valeur * 2 - b / 3\n"
           "    sinonsi liste[k].nom $ 'zz' ou k % 2 = 0\n"
           "      ? 'élément ', k, ' : ' .. liste[k].nom\n"
           "    sinon\n"
           "      fenetre:ajouter{type = \"bouton\", texte = 'ok' .. k, x = 10, y = k * 20}\n"
           "    finsi\n"
           "  suivant k\n"
           "  tantque somme > 1000 // réduit\n"
           "    somme = somme - math.racine(somme) ^ 2 + sisinon(a > b, a, b)\n"
           "  fintantque\n"
           "  pour chaque cle, val dans {1, 2, 3, nom = 'x', [4] = vrai}\n"
           "    total = total + val\n"
           "  finpour\n"
           "  essayer\n"
           "    resultat = f(a, b, \"texte\", 3.25e2, -7):methode(nul)\n"
           "  capturer e\n"
           "    erreur 'échec : ' .. e\n"
           "  finessayer\n"
           "  retourner somme / (#liste + 1)\n"
           "finprocedure\n";
    n += 24;
  }
  return src;
}

const std::string& source() {
  static const std::string src = program(10000);
  return src;
}

void BM_Tokenize(benchmark::State& state) {
  const std::string& src = source();
  for (auto _ : state) benchmark::DoNotOptimize(varno::tokenize(src, "bench.prg"));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_ParseChunk10kLines(benchmark::State& state) {
  const std::string& src = source();
  for (auto _ : state) benchmark::DoNotOptimize(varno::parseChunk(src, "bench.prg"));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_ParseChunk10kLines)->Unit(benchmark::kMillisecond);

// Bytes of heap the tree of a 100,000-line main file of "x = x + 1" holds
// once parseChunk has returned, per line (counter "octets_par_ligne").
void BM_TreeBytesPerLine(benchmark::State& state) {
  const int lines = 100000;
  std::string src = "x = 0\n";
  for (int i = 0; i < lines; i++) src += "x = x + 1\n";
  double perLine = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    varno::Chunk chunk = varno::parseChunk(src, "lignes.prg");
    size_t after = mallinfo2().uordblks;
    perLine = double(after - before) / lines;
    benchmark::DoNotOptimize(chunk);
  }
  state.counters["octets_par_ligne"] = perLine;
}
BENCHMARK(BM_TreeBytesPerLine)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
