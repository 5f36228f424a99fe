// Text to token ids and back: special tokens cut out of the text when
// asked, byte-level BPE by merge rank over pre-tokens, SentencePiece-style
// merging by token score, byte tokens and then the unknown token for
// symbols without a token.
//
// Invariants: any bytes encode and any ids decode without an error; an id
// outside the vocabulary decodes to nothing. Text segments (anything not
// cut out as a special token) never yield a control token, so typed text
// cannot pose as "</s>" or "<|im_end|>". Encoding only reads the tokenizer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "llm/tokenizer/vocab.h"

namespace varno::llm {

std::vector<int64_t> encode(const Tokenizer& t, std::string_view text, bool addBos, bool parseSpecial);
std::string tokenToPiece(const Tokenizer& t, int64_t id, bool showSpecial);
std::string decode(const Tokenizer& t, const std::vector<int64_t>& ids, bool showSpecial);

std::string byteEncode(std::string_view bytes);
std::string byteDecode(std::string_view text);

// The two merging algorithms; append to out.
void bpeWord(const Tokenizer& t, std::string_view word, std::vector<int64_t>& out);
void spmText(const Tokenizer& t, std::string_view text, std::vector<int64_t>& out);

}  // namespace varno::llm
