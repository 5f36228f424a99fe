// Model loading and three tokens of forward pass on models whose
// hyper-parameters, tensor dims, types and presence are chosen by the
// input, written by our GGUF writer (so the file itself is well formed and
// every check of loading is reached). A model may only be refused with an
// error; a crash or an access outside a buffer is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "llm/gguf/writer.h"
#include "llm/model/forward.h"
#include "llm/parallel/pool.h"
#include "llm/quant/quantize.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"

using namespace varno::llm;

namespace {

// Deals the input out byte by byte, then zeros. pick spends one byte, taken modulo the list's
// length, so the list must not be empty; an exhausted input gets the first option.
struct Input {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t byte() { return at < n ? p[at++] : 0; }
  int64_t pick(std::initializer_list<int64_t> options) {
    const uint8_t b = byte();
    return *(options.begin() + b % options.size());
  }
};

const GgmlType kTypes[] = {GgmlType::gtF32, GgmlType::gtQ8_0, GgmlType::gtQ4_0, GgmlType::gtQ4_K, GgmlType::gtQ6_K,
                           GgmlType::gtF16, GgmlType::gtQ5_K, GgmlType::gtQ8_1, GgmlType::gtI32,  GgmlType::gtQ2_K};

// A dim as expected, or nudged by the input.
int64_t nudge(Input& in, int64_t v) {
  const uint8_t b = in.byte();
  if (b < 200) return v;
  // Bytes from 200 up move the dim by -4..4, never below 0: 200 % 9 - 4 = -2 turns 64 into 62.
  return std::max<int64_t>(0, v + int64_t(b % 9) - 4);
}

// Writes one tensor or none. The payload is sized after the nudges, so a tensor agrees with its
// own dims and can only contradict the header's hyper-parameters or the other tensors.
void tensor(GgufWriter& w, Input& in, const std::string& name, int64_t rows, int64_t cols, GgmlType t) {
  if (in.byte() == 255) return;  // left out
  cols = nudge(in, cols);
  rows = nudge(in, rows);
  // Empty tensors and those over 131072 values are dropped as well: with dim 256, 1 head and 4
  // key/value heads, attn_k would need 1024 × 256 = 262144 values and is left out.
  if (cols <= 0 || rows <= 0 || rows * cols > (1 << 17)) return;
  // Rows must be whole blocks: Q8_0 packs 32 values, so 64 columns keep the type and 62 fall back
  // to F32.
  if (blockSize(t) > 1 && cols % blockSize(t) != 0) t = GgmlType::gtF32;
  std::vector<uint8_t> bytes(size_t(rowBytes(t, cols) * rows));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(in.byte() ^ (i * 37));
  // Half-precision scales of random bytes may be NaN or infinite: the
  // engine must survive them, but most runs get finite ones.
  if (t == GgmlType::gtF32)
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) bytes[i + 3] = uint8_t(0x3C | (bytes[i + 3] & 0x80));
  // The extra byte is read only for a single row, which is then stored either as {cols} or as
  // {cols, 1}.
  rows == 1 && in.byte() % 2 ? addTensor(w, name, {cols}, t, std::move(bytes))
                             : addTensor(w, name, {cols, rows}, t, std::move(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    setThreads(2);
    started = true;
  }
  Input in{data, size};
  const std::string arch =
      std::vector<std::string>{"llama", "qwen2", "qwen3", "granite", "mistral", "gpt2"}[in.byte() % 6];
  const int64_t dim = in.pick({64, 32, 16, 8, 256, 0, 7});
  const int64_t nHeads = in.pick({4, 2, 1, 8, 0, 3, -1});
  const int64_t nKv = in.pick({2, 4, 1, 0, 3});
  const int64_t layers = in.pick({1, 2, 0, 3});
  const int64_t hidden = in.pick({64, 32, 128, 0, 256});
  const int64_t vocab = in.pick({40, 1, 300, 64});
  const GgmlType type = kTypes[in.byte() % (sizeof kTypes / sizeof kTypes[0])];
  // The test avoids dividing by zero or by a negative head count. Dim 64 with 4 heads and 2
  // key/value heads gives headDim 16, qDim 64 and kvDim 32; dim 32 with 3 heads gives headDim 10
  // and qDim 30, which no longer equals dim.
  const int64_t headDim = nHeads > 0 ? dim / nHeads : dim;
  const int64_t qDim = std::max<int64_t>(0, nHeads) * headDim, kvDim = std::max<int64_t>(0, nKv) * headDim;

  auto w = newGgufWriter();
  if (in.byte() % 8 != 7) setKV(*w, "general.architecture", gStr(arch));
  // Writes one header key, usually with the value given. Byte 10 leaves it out; byte 12 swaps the
  // value for a shifted byte, such as 3 << 4 = 48, clamped to the 32-bit range. The tensors below
  // keep the dims picked earlier, so header and tensors can contradict each other.
  auto key = [&](const std::string& k, int64_t v) {
    const uint8_t b = in.byte();
    if (b % 11 == 10) return;  // absent
    if (b % 13 == 12) v = int64_t(in.byte()) << (in.byte() % 62);
    setKV(*w, arch + "." + k, gI32(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))));
  };
  key("embedding_length", dim);
  key("feed_forward_length", hidden);
  key("block_count", layers);
  key("attention.head_count", nHeads);
  key("attention.head_count_kv", nKv);
  key("context_length", in.pick({16, 4, 1, 0, -5}));
  if (in.byte() % 4 == 3) key("attention.key_length", headDim);
  if (in.byte() % 4 == 3) key("rope.dimension_count", in.pick({headDim, headDim / 2, headDim + 2, 3, 0}));
  // Set whatever the architecture, so a llama file may carry it as a stray key.
  if (in.byte() % 16 == 15) setKV(*w, "granite.logit_scale", gF32(2.0));
  if (in.byte() % 2) setKV(*w, arch + ".attention.layer_norm_rms_epsilon", gF32(1e-5));

  std::vector<std::string> toks;
  // Ids below 256 are single bytes; a vocabulary of 300 adds t256 to t299, so every token's text
  // stays distinct.
  for (int64_t i = 0; i < std::max<int64_t>(vocab, 1); ++i)
    toks.push_back(i < 256 ? byteEncode(std::string(1, char(i))) : "t" + std::to_string(i));
  writeToGguf(*newBpeTokenizer(toks, {}, std::vector<uint8_t>(toks.size(), ttNormal), PreKind::pkGpt2), *w);

  tensor(*w, in, "token_embd.weight", vocab, dim, type);
  if (in.byte() % 2 == 0) tensor(*w, in, "output.weight", vocab, dim, type);
  tensor(*w, in, "output_norm.weight", 1, dim, GgmlType::gtF32);
  if (in.byte() % 5 == 4) tensor(*w, in, "rope_freqs.weight", 1, headDim / 2, GgmlType::gtF32);
  // Follows the layers picked, not the block_count written, so a file can hold fewer or more
  // blocks than it declares.
  for (int64_t l = 0; l < layers; ++l) {
    const std::string p = "blk." + std::to_string(l) + ".";
    tensor(*w, in, p + "attn_norm.weight", 1, dim, GgmlType::gtF32);
    tensor(*w, in, p + "ffn_norm.weight", 1, dim, GgmlType::gtF32);
    tensor(*w, in, p + "attn_q.weight", qDim, dim, type);
    tensor(*w, in, p + "attn_k.weight", kvDim, dim, type);
    tensor(*w, in, p + "attn_v.weight", kvDim, dim, type);
    tensor(*w, in, p + "attn_output.weight", dim, qDim, type);
    tensor(*w, in, p + "ffn_gate.weight", hidden, dim, type);
    tensor(*w, in, p + "ffn_up.weight", hidden, dim, type);
    tensor(*w, in, p + "ffn_down.weight", dim, hidden, type);
    if (in.byte() % 3 == 2) {
      tensor(*w, in, p + "attn_q.bias", 1, qDim, GgmlType::gtF32);
      tensor(*w, in, p + "attn_k.bias", 1, kvDim, GgmlType::gtF32);
      tensor(*w, in, p + "attn_v.bias", 1, kvDim, GgmlType::gtF32);
    }
    if (in.byte() % 3 == 2) {
      tensor(*w, in, p + "attn_q_norm.weight", 1, headDim, GgmlType::gtF32);
      tensor(*w, in, p + "attn_k_norm.weight", 1, headDim, GgmlType::gtF32);
    }
  }

  static const std::string path = "/tmp/fuzz_model_" + std::to_string(::getpid()) + ".gguf";
  try {
    // Any std::exception from writing, loading or evaluating counts as a refusal. The writer is
    // filled before this try, so an exception there would end the run instead.
    write(*w, path);
    InferenceModelRef m = loadModel(path, 0, false);
    InferenceContextRef c = newContext(m, in.pick({8, 0, 2}), in.pick({2, 1, 3}));
    std::vector<int64_t> tokens;
    // Ids run from 0 to 255, which can exceed a vocabulary of 40, or from -300 to -45 when the 300
    // is taken off.
    for (int i = 0; i < 3; ++i) tokens.push_back(int64_t(in.byte()) - (in.byte() == 7 ? 300 : 0));
    (void)eval(*c, tokens, in.byte() % 2 == 0);
    (void)evalPrompt(*c, {tokens[0], 1});
  } catch (const std::exception&) {
  }
  return 0;
}
