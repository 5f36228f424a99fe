// Learning a byte-level BPE tokenizer from texts: the 256 byte tokens,
// merges chosen greedily by pair frequency, then the special tokens.
//
// Invariants:
// - The result depends only on the texts and settings: every choice is
//   made on (count, first id, second id), never on the order in which a
//   table is walked, so two runs (or two builds) give the same tokenizer.
// - Ids 0..255 are the byte tokens in byte order, learnt tokens follow in
//   the order they were merged, specials come last in the order given
//   (even when a learnt token has the same text).
// - The result is an ordinary engine tokenizer: it encodes, decodes and is
//   written into model files like one read from a GGUF file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "llm/tokenizer/vocab.h"

namespace varno::train {

// The ChatML layout written into a trained tokenizer that has the ChatML
// markers; template detection recognises it and Jinja renders it the way
// the engine's chatml layout does.
extern const char* const kChatmlTemplate;

// vocabSize counts the specials; training stops early at the first pair
// seen fewer than minFreq times. verbose prints a progress line every 500
// merges on standard output.
llm::TokenizerRef trainBpe(const std::vector<std::string>& texts, int64_t vocabSize,
                           const std::vector<std::string>& specials, int64_t minFreq, llm::PreKind pre, bool verbose);
// Bytes and specials only, no merge.
llm::TokenizerRef byteLevelTokenizer(const std::vector<std::string>& specials);
// The id of the first candidate that is a token's exact text, or -1.
int64_t idOf(const llm::Tokenizer& tok, const std::vector<std::string>& candidates);

// The merge loop alone, on words already cut into byte ids: what trainBpe
// runs after pre-tokenising. Appends the merged pairs in order; stops at
// maxMerges or when the best pair is seen fewer than minFreq times.
struct BpeWord {
  std::vector<int32_t> ids;
  int64_t count = 0;
};
std::vector<std::pair<int32_t, int32_t>> learnMerges(std::vector<BpeWord> words, int64_t maxMerges, int64_t minFreq,
                                                     int64_t firstNewId, bool verbose, int64_t progressTotal);

}  // namespace varno::train
