// LoRA adapters: low-rank corrections read from a GGUF adapter file and
// attached in place to a model's weight matrices, and closing a model's
// file.
//
// Invariants:
// - An attached adapter always fits its matrix: `a` holds rank × cols
//   values, `b` rows × rank, rank >= 1. The matrix product trusts these
//   sizes, so applyLora checks and decodes every pair of the file before it
//   attaches any: a file is applied whole or not at all.
// - The token embedding matrix never receives an adapter, nor the output
//   matrix of a tied model (it is the embedding matrix).
// - applyLora, removeLora and close take the forward-pass lock, so none of
//   them changes or unmaps a matrix under a running evaluation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "llm/model/model.h"

namespace varno::llm {

// A low-rank correction scale × B (A x) added to a matrix's product;
// shared by every copy of the matrix's view.
struct LoraAdapter {
  int64_t rank = 0;
  std::vector<float> a;  // rank rows of cols values
  std::vector<float> b;  // rows rows of rank values
  float scale = 0.0f;    // alpha / rank, computed in float64
};

// The adapter file's "adapter.lora.alpha" (16 when absent), or a
// ModelError naming the file for a value that is not a finite positive
// float32: such an alpha turns every adapted product into NaN or inf.
double loraAlpha(const GgufFile& f, const std::string& path);
// A ModelError naming the file and the tensor when values holds a value
// that is not finite.
void requireFiniteLora(const std::vector<float>& values, const std::string& tensor, const std::string& path);

// A ModelError naming the file and the weight when the correction
// scale × B·A of a matrix (B: rows × rank, A: rank × cols) holds a value
// that is not finite: the same sum a merge would add to the weights.
void requireFiniteCorrection(const std::vector<float>& a, const std::vector<float>& b, int64_t rank, int64_t cols,
                             float scale, const std::string& weight, const std::string& path);
// The refusal of an adapter file that covers no matrix of the model named
// model: it tells a model file from an adapter of another model.
std::string loraNoMatchMessage(const GgufFile& f, const std::string& path, const std::string& model);

// Attaches the adapters of the file at path: for every matrix W that has
// both W.lora_a and W.lora_b, replacing the adapter it had; other matrices
// keep theirs. The reader's errors for a missing or invalid file, the
// block formats' errors for a tensor that does not decode, a ModelError
// naming W for a pair whose sizes do not fit W or whose values or
// correction are not all finite, for a refused alpha, for a file that
// covers no matrix of the model, or for a closed model; in every case
// before any matrix changes.
void applyLora(InferenceModel& m, const std::string& path);
// Detaches every adapter (the output's too, tied or not).
void removeLora(InferenceModel& m);
// Unmaps the model's file after any running evaluation; the model can
// still be described and counted, never evaluated again. A second call
// does nothing.
void close(InferenceModel& m);

}  // namespace varno::llm
