// What the llm, gguf and training packages read from scripts and hand back
// to them: the tokenizer argument, sampling tables, chat templates, roles
// and messages, weight type names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/api.h"
#include "lang/core.h"
#include "lang/interp.h"
#include "llm/conversation/generation.h"
#include "llm/conversation/templates.h"
#include "llm/quant/formats.h"
#include "llm/sampler.h"
#include "llm/tokenizer/vocab.h"

namespace varno {

// Names given by scripts are compared after
// trimming the six ASCII blanks and lowering ASCII letters; messages quote
// the name as the script gave it.

// The tokenizer of argument i ("tokeniseur" object), with a new reference.
llm::TokenizerRef checkTok(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname);

// base overridden by a sampling table (glouton, temperature, topk, topp,
// minp, repetition, fenetre, presence, frequence, graine, biais); values
// that do not convert are ignored, so it never fails. A non-table gives base.
llm::SamplingParams toSampling(const llm::SamplingParams& base, const Value& v);
// The ten written keys of the sampling table; "biais" is always a table.
Value samplingV(const llm::SamplingParams& p);
// A template name; "" and "auto" give the tokenizer's detected template, or
// autoDetect without one. Else "gabarit inconnu : « name » (...)".
llm::ChatTemplate templateOf(std::string_view name, const llm::Tokenizer* tok);
// A role name (French or English); else "rôle inconnu : « name » (...)".
llm::ChatRole roleOf(std::string_view name);
// {role = "user"|"system"|"assistant", contenu = text}.
Value messageV(const llm::ChatMessage& m);
// A list of message tables ({role, contenu|content} or {question,
// reponse}); a non-table gives no messages.
std::vector<llm::ChatMessage> toMessages(Interp& ctx, const Value& v);
// "q4_k", "bf16", "f32": the type's name without "gt", in lower case; ""
// for an unnamed value.
std::string weightTypeName(llm::GgmlType t);
// The weight type a script names; "type de poids inconnu : « name » (...)".
llm::GgmlType weightTypeOf(std::string_view name);

}  // namespace varno
