// A conversation's history as a JSON file, and its state in one line.
//
// The document holds what rebuilds the dialogue's text: the system prompt,
// the layout's name and the messages; never the model, the options, the
// sampler or the context.
//
// Invariants: a save replaces the file whole or not at all; a load either
// takes the whole document (system prompt and every message, in one go) or
// refuses it and leaves the conversation exactly as it was.
#pragma once

#include <string>

#include "base/json_tree.h"
#include "llm/conversation/generation.h"

namespace varno::llm {

JsonNode toJson(const Chat& chat);
// IOError "impossible d'écrire <path>" when the file cannot be written.
void saveHistory(const Chat& chat, const std::string& path);
// IOError for a file that cannot be read, is not a regular file or holds
// more than 16 MiB, JsonError for one that does not parse, ChatError for a
// document of another shape.
void loadHistory(Chat& chat, const std::string& path);
std::string stats(const Chat& chat);

}  // namespace varno::llm
