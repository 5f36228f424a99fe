// Whole-file conversions of GGUF models, run without loading a model:
// re-quantising every matrix to another element type, and folding a LoRA
// adapter into its base so that the result loads without the adapter.
//
// Invariants:
// - The inputs are never written. Unconverted tensors are streamed from
//   the inputs' mappings into a temporary file that replaces the output
//   only once complete, so an output that names an input (the same path,
//   a hard link, a symbolic link) replaces it safely, and a failure leaves
//   whatever file was there untouched and writes nothing.
// - Every adapter pair is checked against its matrix before anything is
//   decoded: the merge loop trusts the sizes it reads.
#pragma once

#include <string>

#include "llm/quant/formats.h"

namespace varno::llm {

// Writes src to dst with every tensor of two or more dimensions decoded
// and re-encoded as type; with keepSensitive, token_embd.weight and
// output.weight keep F32, F16, Q8_0 or BF16 and take Q8_0 otherwise. Rows
// that do not split into blocks of the chosen type are written as F16.
// Vectors and the metadata (but general.alignment) are copied as they are.
void quantizeModel(const std::string& src, const std::string& dst, GgmlType type, bool keepSensitive);

// Writes base with W + (alpha / r)·B·A folded into every matrix W for which
// the adapter holds W.lora_a ([cols, r]) and W.lora_b ([r, rows]); alpha
// is adapter.lora.alpha, 16 when absent. Merged matrices are written as
// type when a merged matrix may keep it and their rows split into its
// blocks, else as F16; other tensors and the base's metadata are copied.
// ModelError naming the tensor for a pair that does not fit its matrix,
// and for an adapter of token_embd.weight (the engine never applies one,
// so the merged model would not be the trained one); ModelError for an
// alpha or adapter values that are not finite, and for a merged matrix
// that is not, with nothing written.
void mergeLora(const std::string& base, const std::string& adapter, const std::string& dst, GgmlType type);

}  // namespace varno::llm
