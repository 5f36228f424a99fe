// The lexer and the parser on arbitrary source text: a token list or a
// chunk, else a SyntaxError.
#include "lang/lexer.h"
#include "lang/parser.h"
#include "tests/fuzz/harness.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src = fuzz::bytes(data, size);
  try {
    tokenize(src, "fuzz.prg");
  } catch (const SyntaxError&) {
  }
  try {
    Chunk chunk = parseChunk(src, "fuzz.prg");
  } catch (const SyntaxError&) {
  }
  return 0;
}
