// Markdown view speed: parsing of pathological single lines (every "[",
// backtick and "*" asking for a later partner) and of mixed documents, at
// 100 kB and 1 MB, so that the two sizes show how the cost scales.
#include <benchmark/benchmark.h>

#include <string>

#include "gui/controls/markdown/markdown_parse.h"

namespace {

using namespace kbgui::markdown;

// A document of mixed blocks of about `bytes` bytes.
std::string mixedDocument(std::size_t bytes) {
  static const std::string chunk =
      "# Rapport mensuel\n\n"
      "Le **chiffre d'affaires** progresse de *12 %* ; voir [le détail](https://exemple.fr/ca) "
      "et le code `calcul_total()` : les « remises » sont comprises !\n"
      "Une deuxième ligne du même paragraphe, assez longue pour passer à la ligne suivante "
      "dans une vue de largeur ordinaire.\n\n"
      "- premier point\n  - sous-point avec `code`\n- second point\n"
      "1. étape un\n2. étape deux\n\n"
      "> Une citation\n>\n> sur deux paragraphes.\n\n"
      "```\nfonction calcul(a, b)\n\tretourner a + b\nfinfonction\n```\n\n---\n\n";
  std::string doc;
  while (doc.size() < bytes) doc += chunk;
  return doc;
}

void BM_ParseLine(benchmark::State& state, char c) {
  const std::string line(static_cast<std::size_t>(state.range(0)), c);
  for (auto _ : state) benchmark::DoNotOptimize(parseInline(line));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_ParseLine, brackets, '[')->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLine, backticks, '`')->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseLine, stars, '*')->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Alternating patterns where each marker finds its partner far away or
// not at all: "` `` ``` ..." runs of growing length, "[a] " repeated.
void BM_ParseRuns(benchmark::State& state) {
  std::string line;
  for (std::size_t n = 1; line.size() < static_cast<std::size_t>(state.range(0)); n = n % 400 + 1) {
    line.append(n, '`');
    line += ' ';
  }
  for (auto _ : state) benchmark::DoNotOptimize(parseInline(line));
}
BENCHMARK(BM_ParseRuns)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ParseDocument(benchmark::State& state) {
  const std::string doc = mixedDocument(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto blocks = parseBlocks(doc);
    std::size_t spans = 0;
    for (const auto& b : blocks) spans += parseInline(b.text).size();
    benchmark::DoNotOptimize(spans);
  }
}
BENCHMARK(BM_ParseDocument)->Arg(100000)->Arg(200000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
