// The training loop from C++, as m:entrainer runs it from a script
// (bench/train_entrainer.prg): the same tokenizer, model, data and default
// settings, the log lines printed by the loop itself, and the runtime's
// heap (app/memory.cpp), so that only the script layer differs. Hand-timed;
// prints "train_s X", the time of the training alone.
//
//   train_loop_bench CORPUS STEPS THREADS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/memory.h"
#include "llm/parallel/pool.h"
#include "llm/tokenizer/vocab.h"
#include "train/dataset.h"
#include "train/nn/model.h"
#include "train/tokentrain.h"
#include "train/train.h"

using namespace varno;

int main(int argc, char** argv) {
  useHugePageHeap();
  if (argc != 4) {
    std::fprintf(stderr, "usage : train_loop_bench CORPUS ETAPES FILS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  if (!in || text.empty()) {
    std::fprintf(stderr, "corpus illisible : %s\n", argv[1]);
    return 1;
  }
  // The package's defaults: entrainement.tokeniseur, nouveau and textes.
  const llm::TokenizerRef tok =
      train::trainBpe({text}, 2048, {"<|bos|>", "<|eos|>", "<|pad|>", "<|im_start|>", "<|im_end|>"}, 2,
                      llm::PreKind::pkLlamaBpe, false);
  const llm::ModelConfig cfg =
      train::newModelConfig(llm::vocabSize(*tok), 256, 4, 4, 0, 0, 10000.0, 256, true, "quorex-mini");
  const train::TransformerRef model = train::newTransformer(cfg, tok, 42);
  const train::DatasetRef data = train::newTextDataset(*tok, text, 1, true);
  llm::setThreads(std::atoll(argv[3]));
  train::TrainConfig settings = train::defaultTrainConfig();
  settings.steps = std::atoll(argv[2]);
  const auto t0 = std::chrono::steady_clock::now();
  train::train(model, data, settings, nullptr, nullptr, nullptr, nullptr);
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("train_s %.6f\n", std::chrono::duration<double>(t1 - t0).count());
  return 0;
}
