// LoRA adapter files whose tensors (presence, dims, rank, type) and alpha
// are chosen by the input, applied to a small fixed model and evaluated.
// A file may only be refused with an error that leaves every matrix as it
// was; an accepted adapter must fit its matrix, and the forward pass after
// it must stay inside every buffer.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "llm/gguf/writer.h"
#include "llm/model/forward.h"
#include "llm/model/lora.h"
#include "llm/parallel/pool.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"

using namespace varno::llm;

namespace {

// Deals the input out byte by byte; past the end it returns 0, so an empty or short input still
// settles every choice.
struct LoraInput {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t byte() { return at < n ? p[at++] : 0; }
};

// kKvDim must match the header written below: 32 / 2 heads = 16 per head, times 1 key/value head.
const int64_t kDim = 32, kHidden = 64, kVocab = 40, kKvDim = 16;

// Fills the matrix with a repeatable pattern in -0.1..0.1: index 1 gives (80 - 100) / 1000 =
// -0.02. The dims are {cols, rows} because GGUF puts the row length first.
void loraFuzzMatrix(GgufWriter& w, const std::string& name, int64_t rows, int64_t cols) {
  std::vector<float> x(size_t(rows * cols));
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(int64_t(i * 7919 % 201) - 100) / 1000.0f;
  addTensorF32(w, name, {cols, rows}, x, GgmlType::gtF32);
}

// Every dim here must agree with the header keys, since the caller loads the file outside any try.
// The process id keeps fuzzers running side by side off each other's file.
std::string loraFuzzModel() {
  auto w = newGgufWriter();
  setKV(*w, "general.architecture", gStr("llama"));
  setKV(*w, "llama.embedding_length", gU32(kDim));
  setKV(*w, "llama.feed_forward_length", gU32(kHidden));
  setKV(*w, "llama.block_count", gU32(2));
  setKV(*w, "llama.attention.head_count", gU32(2));
  setKV(*w, "llama.attention.head_count_kv", gU32(1));
  setKV(*w, "llama.context_length", gU32(16));
  std::vector<std::string> toks;
  for (int64_t i = 0; i < kVocab; ++i) toks.push_back(byteEncode(std::string(1, char(i))));
  writeToGguf(*newBpeTokenizer(toks, {}, std::vector<uint8_t>(toks.size(), ttNormal), PreKind::pkGpt2), *w);
  loraFuzzMatrix(*w, "token_embd.weight", kVocab, kDim);
  loraFuzzMatrix(*w, "output.weight", kVocab, kDim);
  addTensorF32(*w, "output_norm.weight", {kDim}, std::vector<float>(kDim, 1.0f), GgmlType::gtF32);
  for (int l = 0; l < 2; ++l) {
    const std::string p = "blk." + std::to_string(l) + ".";
    addTensorF32(*w, p + "attn_norm.weight", {kDim}, std::vector<float>(kDim, 1.0f), GgmlType::gtF32);
    addTensorF32(*w, p + "ffn_norm.weight", {kDim}, std::vector<float>(kDim, 1.0f), GgmlType::gtF32);
    loraFuzzMatrix(*w, p + "attn_q.weight", kDim, kDim);
    loraFuzzMatrix(*w, p + "attn_k.weight", kKvDim, kDim);
    loraFuzzMatrix(*w, p + "attn_v.weight", kKvDim, kDim);
    loraFuzzMatrix(*w, p + "attn_output.weight", kDim, kDim);
    loraFuzzMatrix(*w, p + "ffn_gate.weight", kHidden, kDim);
    loraFuzzMatrix(*w, p + "ffn_up.weight", kHidden, kDim);
    loraFuzzMatrix(*w, p + "ffn_down.weight", kDim, kHidden);
  }
  const std::string path = "/tmp/fuzz_lora_model_" + std::to_string(::getpid()) + ".gguf";
  write(*w, path);
  return path;
}

const GgmlType kLoraTypes[] = {GgmlType::gtF32, GgmlType::gtF16, GgmlType::gtI32, GgmlType::gtQ8_0, GgmlType::gtBF16};

// One tensor of about rows × cols values whose dims the input may bend.
void loraFuzzTensor(GgufWriter& w, LoraInput& in, const std::string& name, int64_t inner, int64_t outer) {
  const uint8_t b = in.byte();
  if (b == 255) return;  // left out
  // Bends by -2..2, never below 0: byte 200 turns 32 into 30, byte 204 into 34. The A and B halves
  // are bent separately, so their ranks can disagree.
  if (b >= 200) inner = std::max<int64_t>(0, inner + int64_t(b % 5) - 2);
  const uint8_t c = in.byte();
  if (c >= 220) outer = std::max<int64_t>(0, outer + int64_t(c % 5) - 2);
  GgmlType t = kLoraTypes[in.byte() % 5];
  // A block type stores only whole blocks per row: with Q8_0's 32 values, a row of 32 stays and
  // one of 30 becomes F32. The B halves, whose rows are as short as the rank, never stay Q8_0.
  if (blockSize(t) > 1 && (inner == 0 || inner % blockSize(t) != 0)) t = GgmlType::gtF32;
  std::vector<int64_t> dims{inner, outer};
  const uint8_t shape = in.byte();
  // Both reshapes keep the number of values, so the byte count below holds for every form. Shape
  // byte 220 meets both tests, and the three-dim form wins.
  if (shape % 13 == 12) dims = {inner * outer};
  if (shape % 17 == 16) dims = {inner, outer, 1};
  std::vector<uint8_t> bytes(size_t(rowBytes(t, inner) * outer));
  // The index pattern keeps the data varied once the input has run out. For F32, the next loop
  // sets each top byte to 0x3C or 0xBC, which keeps magnitudes from 2^-7 to below 2^-5.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 37) ^ in.byte());
  // Finite floats mostly: the check is about sizes, not values.
  if (t == GgmlType::gtF32)
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) bytes[i + 3] = uint8_t(0x3C | (bytes[i + 3] & 0x80));
  addTensor(w, name, dims, t, std::move(bytes));
}

// Adapter addresses in a fixed order, for comparison before and after a refused file. An adapter
// added, dropped or replaced shows up; a change made inside one does not.
std::vector<const LoraAdapter*> loraFuzzState(const InferenceModel& m) {
  std::vector<const LoraAdapter*> out;
  for (const LayerWeights& l : m.layers)
    for (const QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) out.push_back(q->lora.get());
  out.push_back(m.output.lora.get());
  out.push_back(m.tokEmbd.lora.get());
  return out;
}

// Name, rows and cols of every matrix, the embedding's included.
std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> loraFuzzTargets(const InferenceModel& m) {
  std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> out;
  for (const LayerWeights& l : m.layers)
    for (const QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown})
      out.push_back({q->name, {q->rows, q->cols}});
  out.push_back({"output.weight", {kVocab, kDim}});
  out.push_back({"token_embd.weight", {kVocab, kDim}});
  return out;
}

// No adapter is fine. Otherwise A must hold rank × cols values and B rows × rank: rank 2 on the 16
// × 32 attn_k needs 64 and 32.
void loraFuzzCheck(const QMat& q) {
  const LoraAdapter* a = q.lora.get();
  if (a && (a->rank < 1 || int64_t(a->a.size()) != a->rank * q.cols || int64_t(a->b.size()) != q.rows * a->rank))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string modelPath = [] {
    setThreads(2);
    return loraFuzzModel();
  }();
  static InferenceModelRef m = loadModel(modelPath, 0, false);
  static const std::string path = "/tmp/fuzz_lora_" + std::to_string(::getpid()) + ".gguf";
  LoraInput in{data, size};
  // The model is loaded once and shared by all inputs, so the previous input's adapters must go
  // first, or a finding would depend on what ran before it.
  removeLora(*m);
  const int files = 1 + in.byte() % 2;
  for (int f = 0; f < files; ++f) {
    // The writer refuses some bent tensors outright: such a file is skipped.
    try {
      auto w = newGgufWriter();
      const uint8_t alpha = in.byte();
      // Alpha byte 5 gives 0.625 as a float and byte 130 the integer 2; a remainder of 0 or 3
      // leaves the key out. Only the integer form reaches negative values.
      if (alpha % 4 == 1) setKV(*w, "adapter.lora.alpha", gF32(double(alpha) / 8.0));
      if (alpha % 4 == 2) setKV(*w, "adapter.lora.alpha", gI32(int64_t(alpha) - 128));
      for (const auto& [name, shape] : loraFuzzTargets(*m)) {
        if (in.byte() % 3 != 0) continue;
        const int64_t rank = int64_t(in.byte() % 5);
        loraFuzzTensor(*w, in, name + ".lora_a", shape.second, rank);
        loraFuzzTensor(*w, in, name + ".lora_b", rank, shape.first);
      }
      write(*w, path);
    } catch (const std::exception&) {
      continue;
    }
    // Taken anew for each file: when the second is refused, the adapters of the first must still
    // be in place.
    const auto before = loraFuzzState(*m);
    try {
      applyLora(*m, path);
    } catch (const std::exception&) {
      if (loraFuzzState(*m) != before) __builtin_trap();
    }
  }
  for (const LayerWeights& l : m->layers)
    for (const QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) loraFuzzCheck(*q);
  loraFuzzCheck(m->output);
  if (m->tokEmbd.lora) __builtin_trap();
  // This runs outside any try, so an exception while evaluating with accepted adapters also ends
  // the run as a finding.
  InferenceContextRef c = newContext(m, 8, 2);
  (void)eval(*c, {1, 2, 3}, in.byte() % 2 == 0);
  return 0;
}
