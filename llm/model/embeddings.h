// Numbers that users compare between models: a text's embedding (the
// L2-normalised sum of the final hidden states of its tokens), its
// perplexity, and the cosine similarity of two embeddings.
//
// embed and perplexity evaluate the model on fresh contexts of their own,
// in batches of 32, so they hold the forward-pass lock only while a batch
// runs; like every evaluation, they refuse a closed model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "llm/model/model.h"

namespace varno::llm {

// dim values of unit length, or all zero when the hidden states sum to
// zero (or the text has no token). Only the first nCtx tokens count, nCtx
// being the context's positions (the model's length when nCtx is 0 or not
// below it).
std::vector<float> embed(const InferenceModelRef& m, const std::string& text, int64_t nCtx);
// exp of the mean negative log-likelihood of every token from the second
// on, over windows of the context's positions that overlap by one token;
// 1.0 for a text of at most one token. ModelError when the window would be
// shorter than two tokens (nothing would be predicted and the windows would
// not move forward).
double perplexity(const InferenceModelRef& m, const std::string& text, int64_t nCtx);
// Over the shorter length, in float64; 0.0 for empty or all-zero input.
double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace varno::llm
