// Trimming a history to the context in one pass gives what dropping the
// oldest message and encoding the whole prompt again, until it fits, gives:
// every layout, system messages anywhere, a tokenizer with merges.
#include "llm/conversation/history_fit.h"

#include <gtest/gtest.h>

#include "base/random.h"
#include "llm/conversation/generation.h"
#include "llm/tokenizer/encode.h"

namespace varno::llm {
namespace {

using R = ChatRole;

// Byte tokens, a few merges (so a text's tokens are not its bytes), and
// the control tokens of every layout.
TokenizerRef mergingTokenizer() {
  std::vector<std::string> tokens;
  for (int b = 0; b < 256; ++b) tokens.push_back(byteEncode(std::string(1, char(b))));
  const std::string sp = byteEncode(" "), nl = byteEncode("\n");
  const std::vector<std::string> merges = {"b o", "bo n", sp + " bon", "j o", "jo u", "jou r", nl + " " + nl};
  for (const std::string& m : merges) {
    const size_t at = m.find(' ');
    tokens.push_back(m.substr(0, at) + m.substr(at + 1));
  }
  std::vector<uint8_t> types(tokens.size(), ttNormal);
  for (const char* c : {"<|im_start|>", "<|im_end|>", "<|start_header_id|>", "<|end_header_id|>", "<|eot_id|>",
                        "<|begin_of_text|>", "<start_of_turn>", "<end_of_turn>", "[INST]", "[/INST]", "<s>", "</s>",
                        "<|user|>", "<|assistant|>", "<|system|>", "<|end|>"}) {
    tokens.push_back(c);
    types.push_back(ttControl);
  }
  TokenizerRef t = newBpeTokenizer(tokens, merges, types, PreKind::pkGpt2);
  t->bos = tokenId(*t, "<s>");
  t->addBos = true;
  return t;
}

// The trimming as a loop: drop, encode everything again, test.
size_t dropByReencoding(const Tokenizer& tok, ChatTemplate t, const std::string& system,
                        std::vector<ChatMessage> history, int64_t nCtx, int64_t reserve) {
  const size_t n = history.size();
  auto count = [&] { return int64_t(encodeMessages(tok, t, messages(system, history), true).size()); };
  while (nCtx < count() + reserve && history.size() >= 2) {
    history.erase(history.begin());
    if (history.size() >= 2 && history.front().role == R::assistant) history.erase(history.begin());
  }
  return n - history.size();
}

TEST(HistoryFit, OnePassDropsWhatReencodingDrops) {
  const TokenizerRef tok = mergingTokenizer();
  RandomState rng = RandomState::seeded(5);
  const char* words[] = {"bon", "jour", " bon", "\n\n", "x", " ", "é", "<|im_end|>", "[INST]"};
  auto text = [&](int64_t most) {
    std::string s;
    for (int64_t k = rng.intUpTo(most); k > 0; --k) s += words[rng.intUpTo(8)];
    return s;
  };
  int trimmed = 0;
  for (ChatTemplate t : {ChatTemplate::autoDetect, ChatTemplate::llama3, ChatTemplate::chatml, ChatTemplate::mistral,
                         ChatTemplate::llama2, ChatTemplate::gemma, ChatTemplate::phi3, ChatTemplate::raw}) {
    for (int round = 0; round < 120; ++round) {
      const std::string system = round % 3 == 0 ? std::string() : text(6);
      std::vector<ChatMessage> history;
      for (int64_t k = rng.intUpTo(12); k > 0; --k) {
        const int64_t r = rng.intUpTo(9);
        history.push_back({r == 0 ? R::system : r <= 5 ? R::user : R::assistant, text(8)});
      }
      const int64_t whole = int64_t(encodeMessages(*tok, t, messages(system, history), true).size());
      const int64_t reserve = rng.intUpTo(8);
      const int64_t nCtx = 1 + rng.intUpTo(whole + 9);
      const size_t want = dropByReencoding(*tok, t, system, history, nCtx, reserve);
      ASSERT_EQ(messagesToDrop(*tok, t, system, history, nCtx, reserve), want)
          << chatTemplateName(t) << " round " << round;
      trimmed += want > 0;
    }
  }
  EXPECT_GT(trimmed, 300) << "trop peu de cas où l'historique est raccourci";
}

}  // namespace
}  // namespace varno::llm
