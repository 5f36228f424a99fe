// One encode or decode call of the tokenizer, timed inside the process:
//
//   llm_tokenizer_bench encode|decode VOCAB.gguf TEXT
//
// Prints the milliseconds of the call (decode: of decoding the text's ids)
// and the number of ids. bench/llm_tokenizer.sh runs it as whole processes
// against the reference engine's tokenizer.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "llm/tokenizer/encode.h"

using namespace varno::llm;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage : llm_tokenizer_bench encode|decode VOCAB.gguf TEXTE\n");
    return 2;
  }
  const std::string mode = argv[1];
  auto g = openGguf(argv[2]);
  auto t = tokenizerFromGguf(*g);
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  using Clock = std::chrono::steady_clock;
  std::vector<int64_t> ids;
  double ms;
  if (mode == "encode") {
    const auto t0 = Clock::now();
    ids = encode(*t, text, false, false);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  } else {
    ids = encode(*t, text, false, false);
    const auto t0 = Clock::now();
    const std::string back = decode(*t, ids, false);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (back.empty() && !text.empty()) return 1;
  }
  std::printf("%.3f %zu\n", ms, ids.size());
  return 0;
}
