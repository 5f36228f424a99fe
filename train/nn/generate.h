// Text generation from a trainable model, for samples during training and
// the script objects: each step evaluates the whole window again (the
// model keeps no key/value cache) with recording off.
#pragma once

#include <cstdint>
#include <string>

#include "train/nn/model.h"

namespace varno::train {

// Up to maxNew tokens after prompt (encoded with the beginning-of-sequence
// id when addBos and the tokenizer has one, special texts recognised), each
// drawn from the last row of forward over the last `context` ids. An
// end-of-generation token stops and is not kept. temperature <= 0 takes
// the highest logit. gradEnabled is restored on every way out; the
// forward-pass lock is held around each forward only.
std::string generateText(const Transformer& m, const std::string& prompt, int64_t maxNew, int64_t seed, bool addBos,
                         double temperature);

}  // namespace varno::train
