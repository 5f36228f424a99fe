// Small llama-family models written by our GGUF writer from fixed seeds:
// random weights in the chosen block format, and beside each quantised
// file its decoded F32 twin (the same values the engine decodes), which the
// numpy forward pass reads.
#pragma once

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/random.h"
#include "llm/gguf/writer.h"
#include "llm/quant/quantize.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"
#include "tests/llm/test_util.h"

namespace varno::llm::test {

// Turns a description of a tiny model into a GGUF file and, when asked, a second F32 file of the
// same values. writeModel hands the FixtureModel to ModelFixtureWriter, which fills two writers
// side by side from one random stream: metadata first, then the tokenizer, then the tensors.
// Because the stream is shared, the order of the calls in build decides the value of every weight.
// omit drops entries as they are queued, while tweak edits the finished first writer and leaves
// the twin as it was.
struct FixtureModel {
  std::string arch = "llama";
  GgmlType type = GgmlType::gtF32;  // of every weight matrix
  bool tied = false;
  int64_t dim = 64;
  int64_t hidden = 128;
  int64_t nLayers = 2;
  int64_t nHeads = 4;
  int64_t nKvHeads = 2;
  int64_t vocab = 300;
  int64_t context = 64;
  int64_t seed = 7;
  std::set<std::string> omit;              // metadata keys and tensors left out
  std::function<void(GgufWriter&)> tweak;  // runs last, before writing
};

// The byte-level vocabulary of a GPT-2 style tokenizer: the 256 byte
// tokens, then filler tokens up to the wanted size.
inline TokenizerRef fixtureTokenizer(int64_t vocab) {
  // Below 256 only the first byte tokens are kept. The default of 300 adds tok256 to tok299,
  // distinct because each takes its own index as its suffix.
  std::vector<std::string> tokens;
  for (int b = 0; b < 256 && int64_t(tokens.size()) < vocab; ++b) tokens.push_back(byteEncode(std::string(1, char(b))));
  while (int64_t(tokens.size()) < vocab) tokens.push_back("tok" + std::to_string(tokens.size()));
  return newBpeTokenizer(tokens, {}, std::vector<uint8_t>(tokens.size(), ttNormal), PreKind::pkGpt2);
}

class ModelFixtureWriter {
 public:
  explicit ModelFixtureWriter(const FixtureModel& s) : s_(s), rng_(RandomState::seeded(s.seed)) {}

  // The twin is built even when no path is given for it. A second call on the same object would go
  // on from where the random stream stopped and write other weights.
  void write(const std::string& path, const std::string& twinPath = "") {
    auto w = newGgufWriter();
    auto t = newGgufWriter();
    build(*w, *t);
    if (s_.tweak) s_.tweak(*w);
    // Qualified because the member of the same name hides the free function.
    llm::write(*w, path);
    if (!twinPath.empty()) llm::write(*t, twinPath);
  }

 private:
  FixtureModel s_;
  RandomState rng_;

  std::vector<float> random(int64_t n, double scale, double offset = 0.0) {
    std::vector<float> v(static_cast<size_t>(n));
    // A draw u becomes offset + (2u - 1) * scale: with offset 1 and scale 0.2, u = 0.25 gives 0.9.
    for (float& x : v) x = float(offset + (rng_.uniform() * 2.0 - 1.0) * scale);
    return v;
  }

  void key(GgufWriter& w, GgufWriter& t, const std::string& k, GgufValueRef v) {
    if (s_.omit.count(k)) return;
    setKV(w, k, v);
    setKV(t, k, v);
  }

  // A matrix of rows × cols: quantised in the file, decoded in the twin.
  void matrix(GgufWriter& w, GgufWriter& t, const std::string& name, int64_t rows, int64_t cols, double scale) {
    // Drawn before the test of omit, so that leaving a tensor out does not shift the values of
    // those after it.
    std::vector<float> x = random(rows * cols, scale);
    if (s_.omit.count(name)) return;
    // GGUF lists the fastest-running dimension first, hence columns before rows.
    const std::vector<int64_t> dims{cols, rows};
    if (s_.type == GgmlType::gtF32) {
      addTensorF32(w, name, dims, x, GgmlType::gtF32);
      addTensorF32(t, name, dims, x, GgmlType::gtF32);
      return;
    }
    std::vector<uint8_t> bytes = quantize(s_.type, x);
    // The whole matrix is decoded as one long row, which works because cols is a whole number of
    // blocks and the rows follow each other without padding.
    std::vector<float> decoded = dequantRow(s_.type, bytes.data(), rows * cols);
    addTensor(w, name, dims, s_.type, std::move(bytes));
    addTensorF32(t, name, dims, decoded, GgmlType::gtF32);
  }

  void addVector(GgufWriter& w, GgufWriter& t, const std::string& name, int64_t n, double scale, double offset) {
    std::vector<float> x = random(n, scale, offset);
    if (s_.omit.count(name)) return;
    addTensorF32(w, name, {n}, x, GgmlType::gtF32);
    addTensorF32(t, name, {n}, x, GgmlType::gtF32);
  }

  void build(GgufWriter& w, GgufWriter& t) {
    const std::string& a = s_.arch;
    const int64_t headDim = s_.dim / s_.nHeads;
    // With the defaults a head is 64 / 4 = 16 wide, so queries take 64 rows and keys and values 2
    // * 16 = 32.
    const int64_t qDim = s_.nHeads * headDim, kvDim = s_.nKvHeads * headDim;
    key(w, t, "general.architecture", gStr(a));
    key(w, t, "general.name", gStr("fixture-" + a));
    key(w, t, a + ".embedding_length", gU32(s_.dim));
    key(w, t, a + ".feed_forward_length", gU32(s_.hidden));
    key(w, t, a + ".block_count", gU32(s_.nLayers));
    key(w, t, a + ".attention.head_count", gU32(s_.nHeads));
    key(w, t, a + ".attention.head_count_kv", gU32(s_.nKvHeads));
    key(w, t, a + ".context_length", gU32(s_.context));
    key(w, t, a + ".rope.freq_base", gF32(10000.0));
    key(w, t, a + ".attention.layer_norm_rms_epsilon", gF32(1e-5));
    TokenizerRef tok = fixtureTokenizer(s_.vocab);
    // Written past key(), so omit has no effect on the tokenizer's entries.
    writeToGguf(*tok, w);
    writeToGguf(*tok, t);

    // A sum of dim random products grows like the square root of dim; this scale, 0.125 for 64,
    // offsets that growth.
    const double ws = 1.0 / std::sqrt(double(s_.dim));
    matrix(w, t, "token_embd.weight", s_.vocab, s_.dim, 1.0);
    // A tied model draws nothing here, so its later tensors differ from those of the untied model
    // with the same seed.
    if (!s_.tied) matrix(w, t, "output.weight", s_.vocab, s_.dim, ws);
    addVector(w, t, "output_norm.weight", s_.dim, 0.2, 1.0);
    for (int64_t i = 0; i < s_.nLayers; ++i) {
      const std::string p = "blk." + std::to_string(i) + ".";
      addVector(w, t, p + "attn_norm.weight", s_.dim, 0.2, 1.0);
      addVector(w, t, p + "ffn_norm.weight", s_.dim, 0.2, 1.0);
      matrix(w, t, p + "attn_q.weight", qDim, s_.dim, ws * 2);
      matrix(w, t, p + "attn_k.weight", kvDim, s_.dim, ws * 2);
      matrix(w, t, p + "attn_v.weight", kvDim, s_.dim, ws);
      matrix(w, t, p + "attn_output.weight", s_.dim, qDim, ws);
      matrix(w, t, p + "ffn_gate.weight", s_.hidden, s_.dim, ws);
      matrix(w, t, p + "ffn_up.weight", s_.hidden, s_.dim, ws);
      matrix(w, t, p + "ffn_down.weight", s_.dim, s_.hidden, 1.0 / std::sqrt(double(s_.hidden)));
      if (a == "qwen2") {
        addVector(w, t, p + "attn_q.bias", qDim, 0.3, 0.0);
        addVector(w, t, p + "attn_k.bias", kvDim, 0.3, 0.0);
        addVector(w, t, p + "attn_v.bias", kvDim, 0.3, 0.0);
      }
      if (a == "qwen3") {
        // One head wide, not qDim: the same 16 weights serve each head.
        addVector(w, t, p + "attn_q_norm.weight", headDim, 0.2, 1.0);
        addVector(w, t, p + "attn_k_norm.weight", headDim, 0.2, 1.0);
      }
    }
  }
};

inline void writeModel(const FixtureModel& s, const std::string& path, const std::string& twinPath = "") {
  ModelFixtureWriter(s).write(path, twinPath);
}

}  // namespace varno::llm::test
