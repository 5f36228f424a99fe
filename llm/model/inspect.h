// What a loaded model is: its parameter count and a four-line description.
// Both read only the configuration, the tensor table and the matrices'
// types, which stay in memory after close, so they work on a closed model.
// The numbers computed by running the model (embeddings, perplexity) are
// in llm/model/embeddings.h, included here for the callers that want both.
#pragma once

#include <cstdint>
#include <string>

#include "llm/model/embeddings.h"
#include "llm/model/model.h"

namespace varno::llm {

// The elements of every tensor of the model's file, used by the model or not.
int64_t paramCount(const InferenceModel& m);
// "Modèle <name> [<arch>]", then the shape, the vocabulary, context, rotary
// base and parameters in millions, then the attention and output weight
// types; lines joined by a line feed, none at the end.
std::string describe(const InferenceModel& m);

}  // namespace varno::llm
