// LoRA adapter files written by our GGUF writer, as the training side
// writes them: W.lora_a of dims [cols, r] and W.lora_b of dims [r, rows],
// random values from a fixed seed, with or without adapter.lora.alpha.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/random.h"
#include "llm/gguf/writer.h"
#include "llm/model/model.h"

namespace varno::llm::test {

struct AdapterMat {
  std::string name;
  int64_t rows = 0, cols = 0;
};

struct AdapterSpec {
  std::vector<AdapterMat> mats;
  int64_t rank = 4;
  GgmlType type = GgmlType::gtF32;  // of A and B
  GgufValueRef alpha;               // none: the key is left out
  int64_t seed = 11;
  std::function<void(GgufWriter&)> tweak;  // runs last, before writing
};

// Every matrix of the model that can take an adapter, with the output
// (also of a tied model, whose output is the embedding matrix).
inline std::vector<AdapterMat> adapterTargets(const InferenceModel& m) {
  std::vector<AdapterMat> out;
  for (const LayerWeights& l : m.layers)
    for (const QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown})
      out.push_back({q->name, q->rows, q->cols});
  out.push_back({"output.weight", m.output.rows, m.output.cols});
  return out;
}

inline void writeAdapter(const AdapterSpec& s, const std::string& path) {
  auto w = newGgufWriter();
  setKV(*w, "general.type", gStr("adapter"));
  setKV(*w, "adapter.type", gStr("lora"));
  if (s.alpha) setKV(*w, "adapter.lora.alpha", s.alpha);
  RandomState rng = RandomState::seeded(s.seed);
  auto random = [&](int64_t n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = float((rng.uniform() * 2.0 - 1.0) * 0.25);
    return v;
  };
  for (const AdapterMat& m : s.mats) {
    addTensorF32(*w, m.name + ".lora_a", {m.cols, s.rank}, random(s.rank * m.cols), s.type);
    addTensorF32(*w, m.name + ".lora_b", {s.rank, m.rows}, random(m.rows * s.rank), s.type);
  }
  if (s.tweak) s.tweak(*w);
  write(*w, path);
}

// The queued tensor of that name (the writer keeps them in a vector).
inline WriterTensor& queuedTensor(GgufWriter& w, const std::string& name) {
  for (WriterTensor& t : w.tensors)
    if (t.name == name) return t;
  throw std::runtime_error("pas de tenseur " + name);
}

}  // namespace varno::llm::test
