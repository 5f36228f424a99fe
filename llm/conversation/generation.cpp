// The generation loop and the conversation; see generation.h.
#include "llm/conversation/generation.h"

#include <algorithm>
#include <chrono>

#include "base/text.h"
#include "llm/conversation/history_fit.h"
#include "llm/tokenizer/encode.h"

namespace varno::llm {

namespace {

// The steady clock is unaffected by changes to the system time, so only the difference between two
// calls means anything.
double genNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool genEndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Zero-width characters such as U+200B and U+FEFF are not listed, so both trimming functions below
// keep them as text.
bool genIsWhite(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// How many bytes at the end of T may still be the start of a stop string:
// the longest proper prefix of any stop string that T ends with, within
// the not yet streamed part.
size_t genHeldBack(std::string_view T, size_t pendingLen, const std::vector<std::string>& stops) {
  size_t held = 0;
  for (const std::string& s : stops) {
    if (s.empty()) continue;
    // A complete stop string is cut off by generate before this runs, so the search starts at one
    // byte less than the full length. With the stop "</s>" and at least three pending bytes ending
    // in "ab<", lengths 3 and 2 fail and 1 matches, so one byte is held. Lengths that could not
    // beat an earlier stop string are not tried.
    for (size_t k = std::min(s.size() - 1, pendingLen); k >= 1 && k > held; --k) {
      if (genEndsWith(T, std::string_view(s).substr(0, k))) {
        held = k;
        break;
      }
    }
  }
  return held;
}

}  // namespace

std::string stopReasonName(StopReason r) {
  switch (r) {
    case StopReason::endOfText: return "fin de texte";
    case StopReason::stopString: return "chaîne d'arrêt";
    case StopReason::tokenLimit: return "limite de tokens";
    case StopReason::contextFull: return "contexte plein";
    case StopReason::interrupted: return "interrompu";
  }
  // A value matching no case gives an empty name.
  return "";
}

GenerateOptions defaultOptions() {
  GenerateOptions o;
  o.maxTokens = 512;
  o.sampling = defaultSampling();
  return o;
}

// Finds where s can be cut without splitting a UTF-8 character at its end. Only lead bytes are
// examined: continuation bytes are not verified, and a stray one counts as a character of length
// 1. For "a" followed by the bytes E2 82, the second character needs 3 bytes, 1 + 3 exceeds 3, and
// the result is 1.
size_t validPrefixLen(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    size_t count = 1;
    if ((c & 0xE0) == 0xC0)
      count = 2;
    else if ((c & 0xF0) == 0xE0)
      count = 3;
    else if ((c & 0xF8) == 0xF0)
      count = 4;
    if (pos + count > s.size()) break;
    pos += count;
  }
  return pos;
}

// Each round samples a token from the current logits, appends its piece to T, streams the part
// that can no longer change, then evaluates the token to get the next logits. The texts are stored
// in result only after the loop, so an exception midway leaves them empty.
void generate(InferenceContext& ctx, const std::vector<int64_t>& prompt, const GenerateOptions& options,
              Sampler* sampler, GenerationResult& result) {
  result = GenerationResult();
  const double start = genNow();
  const Tokenizer& tok = *ctx.model->tokenizer;
  SamplerRef own;
  // A sampler passed in keeps what accept records from one call to the next, and options.sampling
  // is then ignored; without one, a fresh sampler lives for this call only.
  if (!sampler) {
    own = newSampler(options.sampling);
    sampler = own.get();
  }
  const int64_t promptLen = int64_t(prompt.size());
  // Equality is refused as well, since a prompt filling the whole context leaves no room for an
  // answer.
  if (promptLen >= ctx.nCtx)
    throw ChatError("le prompt (" + std::to_string(promptLen) + " tokens) dépasse le contexte (" +
                    std::to_string(ctx.nCtx) + ")");
  // Without a token there is nothing to continue: the context's stored
  // logits would belong to some earlier text.
  if (prompt.empty()) throw ChatError("le prompt est vide");
  result.promptTokens = promptLen;
  std::vector<float> logits = evalPrompt(ctx, prompt);

  result.stopReason = StopReason::tokenLimit;
  // Zero or a negative maxTokens means no limit of its own, so the context size bounds the loop.
  const int64_t limit = options.maxTokens > 0 ? options.maxTokens : ctx.nCtx;
  std::string T;
  size_t emitted = 0;
  int64_t generated = 0;
  const StreamCallback& cb = options.callback;
  for (int64_t step = 0; step < limit; ++step) {
    const int64_t id = sample(*sampler, logits);
    // The end token is neither accepted by the sampler, counted, nor added to the text.
    if (tok.eogIds.count(id)) {
      result.stopReason = StopReason::endOfText;
      break;
    }
    accept(*sampler, id);
    ++generated;
    T += tokenToPiece(tok, id, false);

    bool stopped = false;
    for (const std::string& s : options.stops) {
      if (!s.empty() && genEndsWith(T, s)) {
        // Cutting the stop string here, before streaming, keeps it out of both the callback and
        // the result.
        T.resize(T.size() - s.size());
        stopped = true;
      }
    }
    if (cb && emitted < T.size()) {
      const size_t pending = T.size() - emitted;
      // Once a stop has been found nothing more will follow, so there is no partial match left to
      // wait for.
      const size_t held = stopped ? 0 : genHeldBack(T, pending, options.stops);
      // A character split over two tokens waits here until its remaining bytes arrive. With 10
      // bytes pending and 3 held, 7 are considered, and fewer go out if those end inside a
      // character.
      const size_t valid = validPrefixLen(std::string_view(T).substr(emitted, pending - held));
      if (valid >= 1) {
        if (!cb(std::string_view(T).substr(emitted, valid))) {
          // The refused text stays in T and so in the result, but the final flush below is
          // skipped.
          result.stopReason = StopReason::interrupted;
          break;
        }
        emitted += valid;
      }
    }
    if (stopped) {
      result.stopReason = StopReason::stopString;
      break;
    }
    // Must come before eval, which would otherwise be given a token the context has no room for.
    // The token just sampled still counts in the answer.
    if (nPast(ctx) >= ctx.nCtx) {
      result.stopReason = StopReason::contextFull;
      break;
    }
    logits = eval(ctx, {id}, false);
  }
  // The held-back tail goes out once at the end; the answer no longer
  // matters since nothing is left to stop.
  if (cb && emitted < T.size() && result.stopReason != StopReason::interrupted) cb(std::string_view(T).substr(emitted));

  result.generatedTokens = generated;
  // Generation may end between two tokens of one character; the incomplete tail is dropped from
  // the stored text.
  T.resize(validPrefixLen(T));
  result.raw = T;
  result.text = std::move(T);
  result.seconds = genNow() - start;
  if (result.seconds > 0) result.tokensPerSecond = double(generated) / result.seconds;
}

GenerationResult complete(InferenceContext& ctx, const std::string& text, const GenerateOptions& options) {
  const Tokenizer& tok = *ctx.model->tokenizer;
  GenerationResult r;
  generate(ctx, encode(tok, text, tok.addBos, true), options, nullptr, r);
  return r;
}

ChatRef newChat(const InferenceModelRef& model, const std::string& system, int64_t nCtx, ChatTemplate t,
                const SamplingParams& sampling, int64_t maxTokens, const std::string& language) {
  auto chat = std::make_shared<Chat>();
  chat->model = model;
  chat->context = newContext(model, nCtx, 32);
  chat->system = system;
  // Detection happens once, so every later prompt of this chat uses the same template.
  chat->chatTemplate = t == ChatTemplate::autoDetect ? detectTemplate(*model->tokenizer) : t;
  chat->language = language;
  chat->options = GenerateOptions();
  chat->options.maxTokens = maxTokens;
  chat->options.sampling = sampling;
  chat->sampler = newSampler(sampling);
  return chat;
}

std::vector<ChatMessage> messages(const std::string& system, const std::vector<ChatMessage>& history) {
  std::vector<ChatMessage> out;
  out.reserve(history.size() + 1);
  if (!system.empty()) out.push_back(ChatMessage{ChatRole::system, system});
  out.insert(out.end(), history.begin(), history.end());
  return out;
}

std::vector<ChatMessage> messages(const Chat& chat) { return messages(chat.system, chat.messages); }

std::vector<int64_t> promptTokens(const Chat& chat, bool addGenerationPrompt) {
  return encodeMessages(*chat.model->tokenizer, chat.chatTemplate, messages(chat), addGenerationPrompt);
}

std::vector<int64_t> fitContext(Chat& chat, int64_t reserve) {
  const int64_t nCtx = chat.context->nCtx;
  const size_t drop =
      messagesToDrop(*chat.model->tokenizer, chat.chatTemplate, chat.system, chat.messages, nCtx, reserve);
  // Messages are removed from the oldest end and for good: the chat's own history shrinks, not
  // just this prompt.
  chat.messages.erase(chat.messages.begin(), chat.messages.begin() + std::ptrdiff_t(drop));
  const std::vector<int64_t> ids = promptTokens(chat, true);
  // Even after dropping, the prompt may not fit. With a context of 4096, 4094 tokens pass and 4095
  // are refused.
  if (int64_t(ids.size()) + 1 >= nCtx)
    throw ChatError("message trop long pour le contexte (" + std::to_string(ids.size()) + " tokens, contexte " +
                    std::to_string(nCtx) + ")");
  return ids;
}

std::string trimWhiteSpace(std::string_view text) {
  size_t pos = 0, first = std::string_view::npos, last = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    char32_t cp = 0;
    // A byte that starts no valid sequence is never white space.
    if (!utf8Decode(text, pos, cp)) {
      pos = at + 1;
      cp = 0xFFFD;
    }
    if (!genIsWhite(cp)) {
      // first is the start of the first character that is not white and last the end of the latest
      // one, so blanks inside are kept. If first is never set, the text was all white or empty.
      if (first == std::string_view::npos) first = at;
      last = pos;
    }
  }
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, last - first));
}

std::string trimWhiteSpaceEnd(std::string_view text) {
  size_t pos = 0, last = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    char32_t cp = 0;
    if (!utf8Decode(text, pos, cp)) {
      pos = at + 1;
      cp = 0xFFFD;
    }
    if (!genIsWhite(cp)) last = pos;
  }
  return std::string(text.substr(0, last));
}

std::string removeThinking(std::string_view text) {
  std::string s(text);
  for (;;) {
    const size_t open = s.find("<think>");
    if (open == std::string::npos) break;
    const size_t close = s.find("</think>", open);
    // An unclosed block, as when the token limit falls inside it, loses everything from its
    // opening tag.
    if (close == std::string::npos) {
      s.resize(open);
      break;
    }
    // 8 is the length of "</think>". In "a<think>b</think>c", open is 1 and close is 9, so 16
    // bytes go and "ac" remains.
    s.erase(open, close + 8 - open);
  }
  return trimWhiteSpace(s);
}

void runTurn(Chat& chat, const GenerateOptions& options, GenerationResult& result) {
  result = GenerationResult();
  // Caps the room kept for the answer at half the context, so a large maxTokens does not push out
  // the whole history.
  const int64_t reserve = std::min(options.maxTokens, chat.context->nCtx / 2);
  const std::vector<int64_t> ids = fitContext(chat, reserve);
  GenerateOptions withStops = options;
  for (std::string& s : stopStringsFor(chat.chatTemplate)) withStops.stops.push_back(std::move(s));
  generate(*chat.context, ids, withStops, chat.sampler.get(), result);
  // Works from raw, so result.raw keeps the reasoning even when it is stripped from the text and
  // the history.
  result.text = chat.stripThinking ? removeThinking(result.raw) : trimWhiteSpace(result.raw);
  chat.messages.push_back(ChatMessage{ChatRole::assistant, trimWhiteSpace(result.text)});
}

GenerationResult regenerate(Chat& chat, const StreamCallback& callback) {
  if (chat.messages.empty() || chat.messages.back().role != ChatRole::assistant)
    throw ChatError("aucune réponse à régénérer");
  // The old answer must leave the history first, or the new prompt would contain it. An
  // interrupted run returns normally, so its partial answer replaces the old one.
  ChatMessage previous = std::move(chat.messages.back());
  chat.messages.pop_back();
  GenerateOptions options = chat.options;
  options.callback = callback;
  GenerationResult result;
  try {
    runTurn(chat, options, result);
  } catch (...) {
    // A failed new answer must not cost the old one.
    if (chat.messages.empty() || chat.messages.back().role != ChatRole::assistant)
      chat.messages.push_back(std::move(previous));
    throw;
  }
  return result;
}

GenerationResult continueReply(Chat& chat, int64_t maxTokens, const StreamCallback& callback) {
  if (chat.messages.empty() || chat.messages.back().role != ChatRole::assistant)
    throw ChatError("aucune réponse à prolonger");
  const Tokenizer& tok = *chat.model->tokenizer;
  const std::string P = chat.messages.back().content;
  std::vector<ChatMessage> M = messages(chat);
  M.pop_back();
  // The prompt is rebuilt without the last reply but with the generation prompt, then the reply's
  // own tokens are appended, so the model resumes inside its turn. No BOS is added to that tail.
  std::vector<int64_t> ids = encodeMessages(tok, chat.chatTemplate, M, true);
  const std::vector<int64_t> tail = encode(tok, P, false, false);
  ids.insert(ids.end(), tail.begin(), tail.end());
  GenerateOptions options = chat.options;
  options.maxTokens = maxTokens;
  options.callback = callback;
  GenerationResult result;
  generate(*chat.context, ids, options, chat.sampler.get(), result);
  // Assigned only after generate succeeds, so an exception leaves the old reply intact. result.raw
  // holds just the new part, result.text the whole reply.
  chat.messages.back().content = P + result.raw;
  result.text = chat.messages.back().content;
  return result;
}

void add(Chat& chat, ChatRole role, const std::string& content) { chat.messages.push_back(ChatMessage{role, content}); }

// Removes one exchange: all trailing replies, then at most one user message before them.
void undo(Chat& chat) {
  while (!chat.messages.empty() && chat.messages.back().role == ChatRole::assistant) chat.messages.pop_back();
  if (!chat.messages.empty() && chat.messages.back().role == ChatRole::user) chat.messages.pop_back();
}

// The system prompt, options and sampler are kept.
void reset(Chat& chat) { chat.messages.clear(); }

void setSampling(Chat& chat, const SamplingParams& params) {
  chat.options.sampling = params;
  // runTurn and continueReply pass this sampler to generate, so changing the options alone would
  // not affect them.
  chat.sampler = newSampler(params);
}

std::string formatInstruction(const Chat& chat, OutputFormat format, const std::string& schema,
                              const std::string& fileName) {
  return formatInstruction(chat.language, chat.imageSize, format, schema, fileName);
}

}  // namespace varno::llm
