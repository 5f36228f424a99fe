// A conversation on a tiny fixture model whose replies are scripted: a
// greedy sampler with falling token biases and a large presence penalty
// emits the biased filler tokens in order, one whole reply per token, and
// the penalty history of the conversation's sampler carries the script
// from one turn to the next.
#pragma once

#include <string>
#include <vector>

#include "tests/llm/conversation/chat_fixture.h"

namespace varno::llm::test {

// Filler ids 256.. get the replies' texts; returns their ids in order.
inline std::vector<int64_t> answerScriptIds(Tokenizer& tok, const std::vector<std::string>& pieces) {
  std::vector<int64_t> ids;
  int64_t next = 256;
  for (const std::string& p : pieces) {
    tok.tokens[size_t(next)] = byteEncode(p);
    ids.push_back(next++);
  }
  rebuild(tok);
  return ids;
}

inline SamplingParams answerScripted(const std::vector<int64_t>& ids, double temperature) {
  SamplingParams p = greedySampling();
  p.temperature = temperature;
  p.presencePenalty = 1000.0;
  for (size_t i = 0; i < ids.size(); ++i) p.logitBias[ids[i]] = 100.0 * double(ids.size() - i);
  return p;
}

// A conversation whose turns give the replies in order, one token each.
struct ScriptedChat {
  TinyModel m{512};
  ChatRef chat;
  explicit ScriptedChat(const std::vector<std::string>& replies, int64_t maxTokens = 1, double temperature = 0.0) {
    const std::vector<int64_t> ids = answerScriptIds(*m.model->tokenizer, replies);
    chat = newChat(m.model, "", 512, ChatTemplate::raw, answerScripted(ids, temperature), maxTokens, "fr");
  }
};

}  // namespace varno::llm::test
