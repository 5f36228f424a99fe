// The script class `tokeniseur` over a loaded Tokenizer: encoding,
// decoding, single tokens, and the tokenizer alone saved as a GGUF file.
// Its properties are read-only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lang/api.h"
#include "lang/core.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"
#include "llm/tokenizer/vocab.h"

namespace varno {

struct TokenizerBox : HostObject {
  llm::TokenizerRef tok;
};

// The methods in their documented order; the packages that hand out
// tokenizers document them from these rows.
extern const std::span<const NativeDef> kTokeniseurMethodes;

Ref<NativeClass> buildTokenizerClass();
// A tokeniseur object holding one more reference to tok; nil for none.
Value tokenizerV(const llm::TokenizerRef& tok);
// Argument i as a token id of tok: checkInt, then 0 <= id < vocabSize, else
// fname + " : identifiant de token hors limites (id, vocabulaire de n)".
int64_t checkTokenId(Interp& ctx, const llm::Tokenizer& tok, const ValueList& args, int64_t i, std::string_view fname);

}  // namespace varno
