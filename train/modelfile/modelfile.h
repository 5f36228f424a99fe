// The trainable transformer's files: loading a GGUF model for training
// (every weight decoded to a trainable tensor, or left quantised in the
// mapped file behind frozen views with LoRA adapters attached), and writing
// the full model file (which the inference engine and other llama-family
// runtimes load) and the LoRA adapter file.
//
// File layout, fixed because other programs read these files:
// - dimensions are written innermost first: a matrix of m rows of n values
//   is [n, m];
// - the full file holds the architecture keys, general.file_type, the
//   tokenizer's keys, then token_embd, output_norm, output (untied only),
//   and per block the two norms, the seven projections and the optional
//   biases and head norms;
// - the adapter file holds four keys and, per adapted Linear, A
//   ([inFeatures, rank]) before B ([rank, outFeatures]), all F32.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "llm/gguf/writer.h"
#include "train/nn/model.h"

namespace varno::train {

// Rank 8, alpha 16, the targets q, k, v and o.
LoraConfig defaultLora();
// The named tensor of base's file decoded to floats ([d0] for one
// dimension, else rows of the innermost dimension d0), or null when the
// file has no such tensor. A zero innermost dimension is a ModelError.
TensorRef tensorFrom(const llm::InferenceModel& base, const std::string& name, bool requiresGrad);
// A Linear named after q: a trainable copy of the weight, or the frozen
// view itself.
LinearRef linearFrom(const llm::InferenceModel& base, const QMat& q, bool trainable);
// A (param, std 1/sqrt(inFeatures), drawn from rng) and B (zeros): a new
// adapter changes nothing until B is trained. Freezes a dense weight.
void addLora(Linear& l, int64_t rank, RandomState& rng, double alpha);
// The model of the file at path, in the mode asked for. The loader's
// errors pass on unchanged; a file whose shapes do not fit its
// hyper-parameters, a tokenizer larger than the embedding, and the
// target "output" of a tied model in LoRA mode are ModelErrors.
TransformerRef loadForTraining(const std::string& path, TrainMode mode, const LoraConfig& lora, int64_t seed,
                               int64_t threads);

std::vector<int64_t> ggufDims(const Tensor& t);
void writeArchKeys(llm::GgufWriter& w, const Transformer& m);
void saveLora(const Transformer& m, const std::string& path);
// A LoRA model is refused (ValueError): its weights live in the base file.
void saveGguf(const Transformer& m, const std::string& path, llm::GgmlType type,
              const std::vector<std::pair<std::string, llm::GgufValueRef>>& extra);
// The writers the two saves above fill, for callers that stage the file
// with others (a checkpoint).
llm::GgufWriterRef loraWriter(const Transformer& m);
llm::GgufWriterRef modelWriter(const Transformer& m, llm::GgmlType type,
                               const std::vector<std::pair<std::string, llm::GgufValueRef>>& extra);

}  // namespace varno::train
