// The script package `llm`: loading GGUF models (the way to the model,
// context, logits and conversation objects), the worker pool's size,
// sampling settings and a manual sampler, attachments, helpers for model
// replies, chat-template rendering and a tokenizer read on its own.
//
// Invariants:
// - Every model loaded by `charger` gets one closer: the interpreter keeps
//   the model object until shutdown and closes it then, unless the program
//   closed it first; a failed load adds none.
#pragma once

namespace varno {

// Registers the package (start-up only).
void initLlm();

}  // namespace varno
