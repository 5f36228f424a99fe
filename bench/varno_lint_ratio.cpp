// The static checker against the language's parser on the same text: the
// median time of lint (which parses once itself, then walks the tokens)
// over the median time of parseChunk, in interleaved rounds. The whole
// verifier pipeline (lexing, outline, lint) is shown beside it.
//
//   varno_lint_ratio FILE.prg [ROUNDS]
//
// Prints the ratios; exit status 2 when lint takes more than 3 times the
// parse. Not part of the test suite (bench/verifier_bench.py runs it).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "lang/fonctions.h"
#include "lang/parser.h"
#include "studio/langdocs.h"
#include "studio/varnolint.h"

using namespace varno;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage : varno_lint_ratio FICHIER.prg [TOURS]\n";
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 9;
  initFonctions();
  initLangDocs();

  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  const LexResult lexed = lexAll(lines);
  const NameSet known = collectSymbols(lines, lexed.tokens).names;

  std::vector<double> parse, lintMs, whole;
  size_t problems = 0;
  for (int r = 0; r < rounds; ++r) {
    {
      kbbench::Stopwatch w;
      Chunk c = parseChunk(text, "bench.prg");
      parse.push_back(w.cpuMs());
    }
    {
      kbbench::Stopwatch w;
      problems = lint(lines, lexed.tokens, true, true, known, "bench.prg").size();
      lintMs.push_back(w.cpuMs());
    }
    {
      kbbench::Stopwatch w;
      LexResult l = lexAll(lines);
      SymbolTable s = collectSymbols(lines, l.tokens);
      problems = lint(lines, l.tokens, true, true, s.names, "bench.prg").size();
      whole.push_back(w.cpuMs());
    }
  }
  const double p = kbbench::Percentiles(parse).median();
  const double l = kbbench::Percentiles(lintMs).median();
  const double w = kbbench::Percentiles(whole).median();
  std::cout << lines.size() << " lignes, " << problems << " problèmes\n"
            << "parseChunk " << p << " ms, lint " << l << " ms, lexAll+collectSymbols+lint " << w << " ms\n"
            << "lint / parseChunk = " << l / p << " (cible <= 3)\n"
            << "chaîne complète / parseChunk = " << w / p << "\n";
  return l / p <= 3.0 ? 0 : 2;
}
