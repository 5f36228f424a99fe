// Replies token by token, and the conversation that asks for them.
//
// `generate` runs on a bare context: it evaluates the prompt (only what
// differs from what the context holds), then samples, accepts, decodes and
// evaluates one token at a time until an end-of-generation token, a stop
// string, the token limit, a full context or the callback's refusal. The
// callback gets the text as it grows, less whatever could still turn out
// to be the start of a stop string or an unfinished UTF-8 sequence.
//
// A `Chat` keeps a system prompt, a history, a layout, default options, a
// sampler whose penalty history spans its turns and one context reused
// turn after turn; each turn renders the whole conversation again, drops
// the oldest messages when it no longer fits and appends the cleaned reply.
//
// Invariants:
// - No lock is held here: each evaluation takes the forward-pass lock for
//   its own run (eval), so generations on different contexts share the
//   engine token by token, and the callback runs with no lock held. A
//   callback may therefore wait for a generation that another thread runs
//   on another context without hanging the process.
// - A chat, its context and its sampler serve one generation at a time, and
//   nothing changes them while it runs: their owner keeps to that (the llm
//   package refuses a second call on a busy conversation or context).
// - Whatever the callback throws (a script's error or stop request) passes
//   through unchanged, and no reply is appended to the history then.
// - `chatTemplate` of a chat is never autoDetect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/json_tree.h"
#include "llm/conversation/templates.h"
#include "llm/errors.h"
#include "llm/model/forward.h"
#include "llm/sampler.h"

namespace varno::llm {

enum class StopReason : uint8_t { endOfText = 0, stopString, tokenLimit, contextFull, interrupted };
std::string stopReasonName(StopReason r);

// A piece of the reply; false stops the generation.
using StreamCallback = std::function<bool(std::string_view piece)>;

struct GenerateOptions {
  int64_t maxTokens = 512;  // 0 or less: up to the context size
  SamplingParams sampling;
  std::vector<std::string> stops;
  StreamCallback callback;
};
GenerateOptions defaultOptions();

struct GenerationResult {
  std::string text;
  std::string raw;
  std::vector<std::string> files;
  std::optional<JsonNode> json;
  int64_t promptTokens = 0;
  int64_t generatedTokens = 0;
  StopReason stopReason = StopReason::tokenLimit;
  double seconds = 0.0;
  double tokensPerSecond = 0.0;
};

struct Chat {
  InferenceModelRef model;
  InferenceContextRef context;
  std::string system;
  std::vector<ChatMessage> messages;
  ChatTemplate chatTemplate = ChatTemplate::raw;
  GenerateOptions options;
  bool stripThinking = true;
  std::string language;
  int64_t imageSize = 512;
  int64_t jsonRetries = 2;
  double voicePitch = 115.0;
  SamplerRef sampler;
};
using ChatRef = std::shared_ptr<Chat>;

// sampler may be null: a fresh one from options.sampling for this call.
void generate(InferenceContext& ctx, const std::vector<int64_t>& prompt, const GenerateOptions& options,
              Sampler* sampler, GenerationResult& result);
// The longest prefix of s that does not end inside a multi-byte sequence.
size_t validPrefixLen(std::string_view s);
GenerationResult complete(InferenceContext& ctx, const std::string& text, const GenerateOptions& options);

ChatRef newChat(const InferenceModelRef& model, const std::string& system, int64_t nCtx, ChatTemplate t,
                const SamplingParams& sampling, int64_t maxTokens, const std::string& language);
std::vector<ChatMessage> messages(const Chat& chat);
// The same over a history kept elsewhere (a copy taken earlier).
std::vector<ChatMessage> messages(const std::string& system, const std::vector<ChatMessage>& history);
std::vector<int64_t> promptTokens(const Chat& chat, bool addGenerationPrompt);
std::vector<int64_t> fitContext(Chat& chat, int64_t reserve);
std::string removeThinking(std::string_view text);
// The 25 white-space code points removed from both ends.
std::string trimWhiteSpace(std::string_view text);
// The same code points removed from the end only.
std::string trimWhiteSpaceEnd(std::string_view text);
void runTurn(Chat& chat, const GenerateOptions& options, GenerationResult& result);
GenerationResult regenerate(Chat& chat, const StreamCallback& callback);
GenerationResult continueReply(Chat& chat, int64_t maxTokens, const StreamCallback& callback);
void add(Chat& chat, ChatRole role, const std::string& content);
void undo(Chat& chat);
void reset(Chat& chat);
void setSampling(Chat& chat, const SamplingParams& params);
std::string formatInstruction(const Chat& chat, OutputFormat format, const std::string& schema,
                              const std::string& fileName);

}  // namespace varno::llm
