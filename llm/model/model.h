// A llama-family transformer read from a GGUF file: its hyper-parameters,
// its tokenizer and a view of every weight matrix straight into the mapped
// file (no quantised weight is copied, though Q4_0 rows may be re-laid in
// place in the private mapping; only the small norm and bias vectors are
// decoded to floats).
//
// Invariants, once loadModel has returned:
// - every matrix and vector has exactly the shape the hyper-parameters
//   give it (the forward pass sizes its buffers and loops from the
//   configuration alone, so a file that disagrees is refused here);
// - nHeads >= 1, nKvHeads >= 1, nHeads is a multiple of nKvHeads, ropeDim
//   is even and at most headDim, and every buffer size the forward pass
//   derives from them fits 64 bits;
// - with streamLayout, the Q4_0, Q4_K and Q6_K matrices of the blocks and an untied output
//   are re-laid eight rows by eight in the (private) mapping, where the
//   processor's generation kernels read that layout fastest;
// - the model is read-only afterwards (only adapters are attached later,
//   and close unmaps it for good), so any number of contexts and threads
//   may share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "llm/errors.h"
#include "llm/gguf/mapping.h"
#include "llm/gguf/reader.h"
#include "llm/quant/formats.h"
#include "llm/tokenizer/vocab.h"

namespace varno::llm {

struct ModelConfig {
  std::string arch;
  std::string name;
  int64_t dim = 0;
  int64_t hidden = 0;
  int64_t nLayers = 0;
  int64_t nHeads = 0;
  int64_t nKvHeads = 0;
  int64_t headDim = 0;
  int64_t vocab = 0;
  int64_t context = 0;
  double ropeBase = 10000.0;
  int64_t ropeDim = 0;
  bool neox = false;
  double eps = 1e-5;
  bool tied = false;
};

// Defined in llm/model/lora.h with the operations that attach it.
struct LoraAdapter;
using LoraAdapterRef = std::shared_ptr<LoraAdapter>;

// A view of one weight matrix: rows of rowBytes bytes from data on.
// With interleaved8 (Q4_0, Q4_K and Q6_K), the rows are stored eight by eight as
// interleaveRowsX8 lays them out; read single rows through qmatRow.
struct QMat {
  std::string name;
  GgmlType type = GgmlType::gtF32;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t rowBytes = 0;
  const uint8_t* data = nullptr;
  std::vector<uint8_t> own;  // storage when data points into no file
  bool interleaved8 = false;
  LoraAdapterRef lora;
};

struct LayerWeights {
  std::vector<float> attnNorm, ffnNorm;
  QMat wq, wk, wv, wo, wGate, wUp, wDown;
  std::vector<float> bq, bk, bv;
  std::vector<float> qNorm, kNorm;
};

struct InferenceModel {
  std::string path;
  ModelConfig config;
  GgufFileRef gguf;
  TokenizerRef tokenizer;
  QMat tokEmbd;
  QMat output;
  std::vector<float> outputNorm;
  std::vector<LayerWeights> layers;
  std::vector<float> ropeFreqs;
  // The matrices laid out eight by eight for generation, when they were
  // copied out of the file mapping (their views point here).
  AnonymousPages relaid;
  // Set once by close (llm/model/lora.h) under the forward-pass lock: the
  // weight views then point into unmapped memory, so every evaluation
  // refuses to start. Atomic because newContext reads it without the lock.
  std::atomic<bool> closed{false};
};
using InferenceModelRef = std::shared_ptr<InferenceModel>;

// Reads the file, checks every shape against the hyper-parameters, and
// sets the pool's threads (nThreads 0 keeps a pool of several threads).
// ModelError for an unsupported architecture, a missing, misshapen or
// refused tensor, or invalid hyper-parameters; the reader's, the block
// formats' and the tokenizer's errors pass on. streamLayout false keeps
// every matrix in the file's layout (for readers that take rows from the
// file itself).
InferenceModelRef loadModel(const std::string& path, int64_t nThreads, bool verbose, bool streamLayout = true);

// Row r of w in the file's block layout: in place, or put back into
// scratch (rowBytes bytes) when w is interleaved.
const uint8_t* qmatRow(const QMat& w, int64_t r, uint8_t* scratch);
// Rows r0 .. r0 + n - 1 of w in the file's layout, rowBytes apart: in
// place, or put back into scratch (grown as needed) when w is interleaved.
const uint8_t* qmatRows(const QMat& w, int64_t r0, int64_t n, std::vector<uint8_t>& scratch);

// The integer metadata value arch.key, or def.
int64_t archKey(const GgufFile& g, const std::string& arch, const std::string& key, int64_t def);
// The view of a tensor; an optional absent one has only its name.
QMat qmat(const GgufFile& g, const std::string& name, bool optional);
// The whole tensor decoded to floats; empty when optional and absent.
std::vector<float> vec(const GgufFile& g, const std::string& name, bool optional);
inline bool isEmpty(const QMat& q) { return q.data == nullptr; }
// ModelError "modèle fermé : <name>" once the model has been closed.
void requireOpen(const InferenceModel& m);

}  // namespace varno::llm
