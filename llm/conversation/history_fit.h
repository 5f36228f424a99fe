// How many of the oldest messages a conversation drops so that its prompt
// leaves room for the reply, found in one pass over the history.
//
// The prompt is encoded segment by segment (templates.h), so its length is
// a sum over the messages. Only the first user message of what is kept can
// change with the front: the layouts that write the system text inside it
// (gemma, mistral, llama2) encode it with that text. Every message is
// encoded alone once, that first user message again for each front tried
// that could fit; never the whole history at each step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "llm/conversation/templates.h"

namespace varno::llm {

// The count of messages to erase from the front of history so that the
// prompt (system text, the rest, the generation prompt) plus reserve tokens
// fit nCtx. Drops follow the conversation's rule: the oldest message, and
// the assistant message that it leaves first when two or more remain; one
// message is never dropped, so the result may still not fit.
size_t messagesToDrop(const Tokenizer& tok, ChatTemplate t, const std::string& system,
                      const std::vector<ChatMessage>& history, int64_t nCtx, int64_t reserve);

}  // namespace varno::llm
