// BPE training and text datasets, timed by hand over whole calls (read by
// bench/train_bpe.sh, which also times whole processes):
//   train_bpe_bench bpe VOCAB FILE...   -> "<ms> <merges>"
//   train_bpe_bench dataset FILE...     -> "<dataset ms> <encode ms> <tokens>"
// The dataset row builds a text dataset from the files and, beside it,
// encodes the same text in one call of the tokenizer, with a tokenizer
// trained on the files (vocabulary 8000).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "llm/tokenizer/encode.h"
#include "train/dataset.h"
#include "train/tokentrain.h"

namespace {

std::string benchRead(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage : %s bpe VOCAB FICHIER... | dataset FICHIER...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> specials = {"<|im_start|>", "<|im_end|>", "<|endoftext|>"};
  if (std::strcmp(argv[1], "bpe") == 0) {
    const int64_t vocab = std::atoll(argv[2]);
    std::vector<std::string> texts;
    for (int i = 3; i < argc; ++i) texts.push_back(benchRead(argv[i]));
    kbbench::Stopwatch w;
    varno::llm::TokenizerRef t =
        varno::train::trainBpe(texts, vocab, specials, 2, varno::llm::PreKind::pkLlamaBpe, false);
    std::printf("%.1f %zu\n", w.wallMs(), t->merges.size());
    return 0;
  }
  std::vector<std::string> paths;
  std::string text;
  for (int i = 2; i < argc; ++i) {
    paths.push_back(argv[i]);
    text += benchRead(argv[i]) + "\n\n\n";
  }
  varno::llm::TokenizerRef t =
      varno::train::trainBpe({text}, 8000, specials, 2, varno::llm::PreKind::pkLlamaBpe, false);
  double best[2] = {1e300, 1e300};
  size_t n = 0;
  for (int rep = 0; rep < 3; ++rep) {
    kbbench::Stopwatch a;
    varno::train::DatasetRef d = varno::train::newTextDatasetFromFiles(*t, paths, 1);
    best[0] = std::min(best[0], a.wallMs());
    kbbench::Stopwatch b;
    n = varno::llm::encode(*t, text, true, false).size();
    best[1] = std::min(best[1], b.wallMs());
    if (d->tokens.empty()) return 1;
  }
  std::printf("%.1f %.1f %zu\n", best[0], best[1], n);
  return 0;
}
