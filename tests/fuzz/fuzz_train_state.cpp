// Optimiser states and checkpoints bent by the input, then trained on. The
// input is a list of patches, three bytes each (offset high, offset low,
// value), applied to a valid state or checkpoint file that the trainer
// wrote at start-up; its first byte picks the file:
//   0: the optimiser state, loaded into a fresh AdamW optimiser;
//   1: the same into an SGD optimiser;
//   2: the checkpoint model, loaded for training;
//   3: the input past that byte is the state file itself.
// A refused state leaves the optimiser as it was; an accepted one holds no
// moment that would poison the next update. Every run then trains two
// steps with a checkpoint at each: a checkpoint on disk never holds a
// weight that is not finite, whatever the run did.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "llm/gguf/reader.h"
#include "llm/tokenizer/vocab.h"
#include "tests/fuzz/byte_reader.h"
#include "train/modelfile/modelfile.h"
#include "train/optim.h"
#include "train/train.h"

using namespace varno;
using namespace varno::train;
using fuzz::require;

namespace {

std::string stateFuzzFile(const std::string& name) {
  return "/tmp/fuzz_train_state_" + std::to_string(::getpid()) + name;
}

std::string stateFuzzRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void stateFuzzWrite(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A model small enough for its checkpoint to be patched anywhere: eight
// one-letter tokens, dim 8, one block, feed-forward 16.
struct StateFuzzFiles {
  std::string model = stateFuzzFile("_modele.gguf"), state = stateFuzzFile("_etat.gguf");
  std::string modelBytes, stateBytes;
  StateFuzzFiles() {
    std::vector<std::string> toks;
    for (char c = 'a'; c < 'i'; ++c) toks.emplace_back(1, c);
    llm::TokenizerRef tok =
        llm::newBpeTokenizer(toks, {}, std::vector<uint8_t>(8, llm::ttNormal), llm::PreKind::pkLlamaBpe);
    TransformerRef m = newTransformer(newModelConfig(8, 8, 1, 2, 1, 16, 10000.0, 16, true, "etat"), tok, 5);
    OptimizerRef opt = varno::train::train(
        m, stateFuzzData(), stateFuzzConfig(2, 0), nullptr, nullptr, [](const TrainLog&) {}, [](const std::string&) {});
    saveGguf(*m, model, llm::GgmlType::gtF32, {});
    saveState(*opt, state);
    modelBytes = stateFuzzRead(model);
    stateBytes = stateFuzzRead(state);
  }
  static DatasetRef stateFuzzData() {
    auto d = std::make_shared<Dataset>();
    for (int i = 0; i < 40; ++i) d->tokens.push_back(int64_t(i * 5 % 8));
    d->rng = RandomState::seeded(3);
    return d;
  }
  static TrainConfig stateFuzzConfig(int64_t steps, int64_t saveEvery) {
    TrainConfig c = defaultTrainConfig();
    c.steps = steps;
    c.batch = 2;
    c.seqLen = 6;
    c.warmup = 1;
    c.logEvery = 0;
    c.saveEvery = saveEvery;
    c.path = stateFuzzFile("_ckpt");
    return c;
  }
};

std::string stateFuzzPatched(std::string bytes, fuzz::ByteReader& in) {
  while (in.n >= 3 && !bytes.empty()) {
    const size_t at = (size_t(in.byte()) << 8 | in.byte()) % bytes.size();
    bytes[at] = char(in.byte());
  }
  return bytes;
}

bool stateFuzzSane(const Optimizer& o) {
  if (o.step < 0) return false;
  for (const Floats& m : o.m)
    for (float x : m)
      if (!std::isfinite(x)) return false;
  for (const Floats& v : o.v)
    for (float x : v)
      if (!std::isfinite(x) || x < 0) return false;
  return true;
}

// Every weight of a checkpoint on disk is finite.
void stateFuzzCheckpoint(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return;
  llm::GgufFileRef g = llm::openGguf(path);
  for (const auto& [name, ti] : g->tensors)
    for (float x : llm::tensorF32(*g, name)) require(std::isfinite(x));
  llm::close(*g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const StateFuzzFiles files;
  static const std::string model = stateFuzzFile("_m.gguf"), state = stateFuzzFile("_s.gguf");
  static const TrainConfig cfg = StateFuzzFiles::stateFuzzConfig(2, 1);
  fuzz::ByteReader in{data, size};
  const int mode = in.byte() % 4;
  stateFuzzWrite(model, mode == 2 ? stateFuzzPatched(files.modelBytes, in) : files.modelBytes);
  if (mode != 2)
    stateFuzzWrite(state, mode == 3 ? std::string(reinterpret_cast<const char*>(in.p), in.n)
                                    : stateFuzzPatched(files.stateBytes, in));
  std::remove((cfg.path + ".gguf").c_str());
  std::remove((cfg.path + ".optim.gguf").c_str());

  TransformerRef m;
  try {
    m = loadForTraining(model, TrainMode::tmFull, defaultLora(), 1, 1);
  } catch (const std::exception&) {
    require(mode == 2);
    return 0;
  }
  OptimizerRef opt;
  if (mode != 2) {
    opt = mode == 1 ? newSGD(parameters(*m), 0.01, 0.9, 0.0) : newAdamW(parameters(*m), 0.001, 0.9, 0.95, 1e-8, 0.1);
    opt->m[0].assign(opt->m[0].size(), 0.5f);
    const Optimizer kept = *opt;
    try {
      loadState(*opt, state);
    } catch (const std::exception&) {
      require(opt->step == kept.step && opt->m == kept.m && opt->v == kept.v);
      return 0;
    }
    require(stateFuzzSane(*opt));
  }
  try {
    varno::train::train(
        m, StateFuzzFiles::stateFuzzData(), cfg, nullptr, opt, [](const TrainLog&) {}, [](const std::string&) {});
  } catch (const std::exception&) {
  }
  stateFuzzCheckpoint(cfg.path + ".gguf");
  return 0;
}
