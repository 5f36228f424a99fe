// The seven chat layouts: a list of role-tagged messages written out in
// the text form a family of models was trained on, the recognition of
// which layout a model expects, the encoding of a rendered conversation,
// the stop strings of layouts whose turn end is plain text, and the
// instruction that asks for an answer in a given format.
//
// Invariants: pure functions, no state. Template syntax goes into segments
// marked special and message content into plain ones; only special
// segments are encoded with control-token recognition, so a user who types
// "<|im_end|>" gets those characters, never the control token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "llm/tokenizer/vocab.h"

namespace varno::llm {

// `autoDetect` is the layout's "auto": resolved from the model wherever a
// tokenizer is at hand.
enum class ChatTemplate : uint8_t { autoDetect = 0, llama3, chatml, mistral, llama2, gemma, phi3, raw };
enum class ChatRole : uint8_t { system = 0, user, assistant };
enum class OutputFormat : uint8_t { texte = 0, markdown, json, image, audio, fichier };

struct ChatMessage {
  ChatRole role = ChatRole::user;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

struct PromptSegment {
  std::string text;
  bool special = false;
};

std::string chatTemplateName(ChatTemplate t);
std::string chatRoleName(ChatRole r);

// Never autoDetect: raw when nothing else is recognised.
ChatTemplate detectTemplate(const Tokenizer& tok);

// `bos` is the text the per-turn templates (mistral, llama2) and gemma
// write for the beginning-of-sequence token. autoDetect lays out as llama3.
std::vector<PromptSegment> segments(ChatTemplate t, const std::vector<ChatMessage>& messages, bool addGenerationPrompt,
                                    const std::string& bos);
std::string renderPrompt(ChatTemplate t, const std::vector<ChatMessage>& messages, bool addGenerationPrompt,
                         const std::string& bos);
std::vector<int64_t> encodeMessages(const Tokenizer& tok, ChatTemplate t, const std::vector<ChatMessage>& messages,
                                    bool addGenerationPrompt);
std::vector<std::string> stopStringsFor(ChatTemplate t);

// The text appended to a user's prompt to ask for the format: French when
// language is exactly "fr", English otherwise; empty for plain text.
std::string formatInstruction(const std::string& language, int64_t imageSize, OutputFormat format,
                              const std::string& schema, const std::string& fileName);

}  // namespace varno::llm
