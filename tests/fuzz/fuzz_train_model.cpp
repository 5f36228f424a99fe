// The trainable transformer on shapes, ids and settings the input chooses:
// a model built from a configuration (head counts, widths, tying, rotation
// kind), a loss and backward pass over any ids and batch split, a save in
// a chosen type, a reload in full or LoRA mode with any targets and rank,
// training of the reloaded model and a short generation from any bytes. A
// refusal is an exception; a crash or an access outside a buffer is a
// finding.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "llm/parallel/pool.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"
#include "train/modelfile/modelfile.h"
#include "train/nn/generate.h"
#include "train/nn/model.h"

using namespace varno;
using namespace varno::train;

namespace {

struct TrainInput {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t byte() { return at < n ? p[at++] : 0; }
  int64_t pick(std::initializer_list<int64_t> options) { return *(options.begin() + byte() % options.size()); }
};

llm::TokenizerRef fuzzTokenizer(int64_t extra) {
  std::vector<std::string> toks;
  for (int b = 0; b < 256; ++b) toks.push_back(llm::byteEncode(std::string(1, char(b))));
  std::vector<uint8_t> types(256, llm::ttNormal);
  for (int64_t i = 0; i < extra; ++i) {
    toks.push_back("<|s" + std::to_string(i) + "|>");
    types.push_back(llm::ttControl);
  }
  llm::TokenizerRef t = llm::newBpeTokenizer(toks, {}, types, llm::PreKind::pkLlamaBpe);
  if (extra > 0) t->eos = 256;
  llm::rebuild(*t);
  return t;
}

// One forward, backward and a plain gradient step.
void trainOnce(Transformer& m, TrainInput& in) {
  const int64_t B = in.pick({1, 2, 0, 3}), T = in.pick({4, 1, 3, 0, 5});
  std::vector<int64_t> ids, targets;
  const int64_t count = in.byte() % 7 == 6 ? B * T + 1 : B * T;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t b = in.byte();
    ids.push_back(b == 255 ? m.config.vocab + int64_t(in.byte() % 3) : b == 254 ? -1 : int64_t(b) % m.config.vocab);
    targets.push_back(b % 5 == 4 ? -1 : int64_t(in.byte()) % m.config.vocab);
  }
  TensorRef l = loss(m, ids, targets, B, T);
  backward(l);
  for (const TensorRef& p : parameters(m))
    for (size_t i = 0; i < p->grad.size(); ++i) p->data[i] -= 0.01f * p->grad[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    llm::setThreads(2);
    started = true;
  }
  TrainInput in{data, size};
  static const std::string path = "/tmp/fuzz_train_" + std::to_string(::getpid()) + ".gguf";
  try {
    const int64_t extra = in.pick({5, 0, 2});
    const int64_t dim = in.pick({32, 64, 16, 24});
    const int64_t heads = in.pick({4, 2, 1, 8, 3});
    ModelConfig c = newModelConfig(256 + extra, dim, in.pick({1, 2, 0}), heads, in.pick({0, 1, 2, 4}),
                                   in.pick({0, 32, 48}), 10000.0, in.pick({8, 4, 1}), in.byte() % 2, "fuzz");
    c.neox = in.byte() % 3 == 2;
    if (in.byte() % 4 == 3) c.ropeDim = in.pick({2, 4, 0});  // fewer turned values than a head
    TransformerRef m = newTransformer(c, fuzzTokenizer(extra), int64_t(in.byte()));
    m->invFreq = computeInvFreq(m->config);
    trainOnce(*m, in);
    const llm::GgmlType type = llm::GgmlType(in.pick({0, 8, 12, 1}));
    saveGguf(*m, path, type, {});
    LoraConfig lora = defaultLora();
    lora.rank = in.pick({8, 1, 2, 0});
    lora.targetNames.clear();
    for (const char* t : {"q", "k", "v", "o", "gate", "up", "down", "output", "Q"})
      if (in.byte() % 2) lora.targetNames.push_back(t);
    const TrainMode mode = in.byte() % 2 ? TrainMode::tmLora : TrainMode::tmFull;
    TransformerRef back = loadForTraining(path, mode, lora, 3, 0);
    trainOnce(*back, in);
    saveLora(*back, path);
    std::string prompt;
    for (int i = in.byte() % 6; i > 0; --i) prompt += char(in.byte());
    (void)generateText(*back, prompt, in.pick({2, 0, 1}), 1, in.byte() % 2, in.pick({0, 1}));
  } catch (const std::exception&) {
  }
  return 0;
}
