// The front of a history that no longer fits; see history_fit.h.
#include "llm/conversation/history_fit.h"

#include "llm/conversation/generation.h"

namespace varno::llm {

namespace {

int64_t fitCount(const Tokenizer& tok, ChatTemplate t, const std::vector<ChatMessage>& list, bool prompt) {
  return int64_t(encodeMessages(tok, t, list, prompt).size());
}

// The tokens that message m adds when it opens the kept history as its
// first user message, with pending as the system text the layout writes in.
int64_t fitFirstUser(const Tokenizer& tok, ChatTemplate t, const std::string& pending, const ChatMessage& m) {
  const std::vector<ChatMessage> alone = messages(pending, {});
  return fitCount(tok, t, messages(pending, {m}), false) - fitCount(tok, t, alone, false);
}

}  // namespace

size_t messagesToDrop(const Tokenizer& tok, ChatTemplate t, const std::string& system,
                      const std::vector<ChatMessage>& history, int64_t nCtx, int64_t reserve) {
  if (t == ChatTemplate::autoDetect) t = detectTemplate(tok);
  const bool gemma = t == ChatTemplate::gemma;
  const bool inFirstUser = gemma || t == ChatTemplate::mistral || t == ChatTemplate::llama2;
  const size_t n = history.size();

  // plain[i]: message i alone, where it costs the same whatever comes
  // before. inPlace[i]: message i after an earlier user message, where
  // gemma still writes the system text of a system message since then.
  const int64_t empty = fitCount(tok, t, {}, false);
  const int64_t fixed = fitCount(tok, t, messages(system, {}), true);
  // Sums from the front (entry i covers messages before i), grown one
  // message at a time.
  std::vector<int64_t> plainSum{0}, inPlaceSum{0};
  std::vector<std::ptrdiff_t> lastSystem;
  std::ptrdiff_t latest = -1, previousUser = -1;
  for (size_t i = 0; i < n; ++i) {
    const ChatMessage& m = history[i];
    lastSystem.push_back(latest);
    const int64_t plain = fitCount(tok, t, {m}, false) - empty;
    int64_t inPlace = plain;
    if (m.role == ChatRole::system) latest = std::ptrdiff_t(i);
    if (m.role == ChatRole::user) {
      if (gemma && latest > previousUser) inPlace = fitFirstUser(tok, t, history[size_t(latest)].content, m);
      previousUser = std::ptrdiff_t(i);
    }
    plainSum.push_back(plainSum.back() + plain);
    inPlaceSum.push_back(inPlaceSum.back() + inPlace);
  }
  // nextUser[d]: the first user message at or after d, n when none.
  std::vector<size_t> nextUser(plainSum.size(), n);
  for (size_t i = n; i-- > 0;) nextUser[i] = history[i].role == ChatRole::user ? i : nextUser[i + 1];

  size_t cachedUser = n;
  std::ptrdiff_t cachedSystem = -2;
  int64_t cachedCost = 0;
  const auto fits = [&](size_t d) {
    const size_t u = nextUser[d];
    if (u == n) return !(nCtx < fixed + (plainSum[n] - plainSum[d]) + reserve);
    const int64_t rest = fixed + (plainSum[u] - plainSum[d]) + (inPlaceSum[n] - inPlaceSum[u + 1]);
    if (!inFirstUser) return !(nCtx < rest + (plainSum[u + 1] - plainSum[u]) + reserve);
    // No layout makes a message cost less than nothing: a front whose other
    // messages already overflow is passed without encoding the first one.
    if (nCtx < rest + reserve) return false;
    const std::ptrdiff_t s = lastSystem[u] >= std::ptrdiff_t(d) ? lastSystem[u] : -1;
    if (u != cachedUser || s != cachedSystem) {
      cachedUser = u;
      cachedSystem = s;
      cachedCost = fitFirstUser(tok, t, s >= 0 ? history[size_t(s)].content : system, history[u]);
    }
    return !(nCtx < rest + cachedCost + reserve);
  };

  size_t d = 0;
  while (!fits(d) && n - d >= 2) {
    ++d;
    if (n - d >= 2 && history[d].role == ChatRole::assistant) ++d;
  }
  return d;
}

}  // namespace varno::llm
