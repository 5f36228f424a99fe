// The studio's lexer, highlighter and static checker on arbitrary text:
// the tokens of every line are contiguous and cover each byte, and the
// checker never raises, whatever the bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/fonctions.h"
#include "studio/langdocs.h"
#include "studio/projectindex.h"
#include "studio/varnolint.h"
#include "studio/varnotok.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/fuzz/harness.h"

using namespace varno;
using fuzz::require;

namespace {

// The loop runs one step past the last byte, so the end of the text closes a line just as '\n'
// does. "a\n" gives "a" and "", and an empty text gives one empty line, so the result never comes
// out empty. A '\r' stays in its line.
std::vector<std::string> splitLines(std::string_view src) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= src.size(); ++i)
    if (i == src.size() || src[i] == '\n') {
      lines.emplace_back(src.substr(start, i - start));
      start = i + 1;
    }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initializer of a local static runs once per process, so both tables are set up before the
  // first input is lexed and are not rebuilt for later ones.
  static const bool ready = [] {
    initFonctions();
    initLangDocs();
    return true;
  }();
  (void)ready;
  std::string_view src = fuzz::bytes(data, size);
  std::vector<std::string> lines = splitLines(src);

  LexResult lexed = lexAll(lines);
  // One state for the start of each line, plus the state after the last.
  require(lexed.tokens.size() == lines.size() && lexed.states.size() == lines.size() + 1);
  uint8_t mode = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    int64_t at = 0;
    for (const LexToken& t : lexed.tokens[i]) {
      require(t.start == at && t.len > 0);
      at += t.len;
    }
    require(at == int64_t(lines[i].size()));
    require(lexed.states[i].mode == mode);
    int64_t last = 0;
    // Nothing else in the loop can change mode, so lexLine has to carry it from line to line in
    // step with the states of lexAll. Highlight spans may leave gaps, unlike tokens, but may not
    // overlap.
    for (const HlToken& h : lexLine(lines[i], mode)) {
      require(h.start >= last && h.len > 0 && h.start + h.len <= int64_t(lines[i].size()));
      last = h.start + h.len;
    }
  }
  require(lexed.states.back().mode == mode);

  SymbolTable symbols = collectSymbols(lines, lexed.tokens);
  std::vector<Diagnostic> diags = lint(lines, lexed.tokens, true, true, symbols.names, "fuzz.prg");
  for (size_t i = 0; i < diags.size(); ++i) {
    require(diags[i].len >= 1 && diags[i].line >= 0 && diags[i].col >= 0);
    if (i)
      require(diags[i - 1].line < diags[i].line ||
              (diags[i - 1].line == diags[i].line && diags[i - 1].col <= diags[i].col));
  }
  ProjectIndex index = initProjectIndex();
  indexFile(index, "fuzz.prg", src);
  return 0;
}
