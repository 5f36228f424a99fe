// Chat history files whose bytes the input is, loaded into a conversation
// and fitted to a context. A refused file leaves the conversation as it
// was; an accepted one saves and loads back the same, and trimming it in
// one pass drops exactly what dropping the oldest message and encoding the
// whole prompt again, until it fits, drops. The input's size picks the
// layout and the context.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "llm/conversation/history.h"
#include "llm/conversation/history_fit.h"
#include "llm/tokenizer/encode.h"
#include "tests/fuzz/byte_reader.h"

using namespace varno;
using namespace varno::llm;
using fuzz::require;

namespace {

// Byte tokens, a few merges and every layout's control tokens.
TokenizerRef historyFuzzTokenizer() {
  std::vector<std::string> tokens;
  for (int b = 0; b < 256; ++b) tokens.push_back(byteEncode(std::string(1, char(b))));
  const std::string sp = byteEncode(" "), nl = byteEncode("\n");
  const std::vector<std::string> merges = {"e s", sp + " es", "o n", nl + " " + nl};
  for (const std::string& m : merges) {
    const size_t at = m.find(' ');
    tokens.push_back(m.substr(0, at) + m.substr(at + 1));
  }
  std::vector<uint8_t> types(tokens.size(), ttNormal);
  for (const char* c : {"<|im_start|>", "<|im_end|>", "<|start_header_id|>", "<|end_header_id|>", "<|eot_id|>",
                        "<|begin_of_text|>", "<start_of_turn>", "<end_of_turn>", "[INST]", "[/INST]", "<s>", "</s>",
                        "<|user|>", "<|assistant|>", "<|end|>"}) {
    tokens.push_back(c);
    types.push_back(ttControl);
  }
  TokenizerRef t = newBpeTokenizer(tokens, merges, types, PreKind::pkGpt2);
  t->bos = tokenId(*t, "<s>");
  t->addBos = true;
  return t;
}

size_t historyFuzzReference(const Tokenizer& tok, ChatTemplate t, const std::string& system, std::vector<ChatMessage> h,
                            int64_t nCtx, int64_t reserve) {
  const size_t n = h.size();
  auto count = [&] { return int64_t(encodeMessages(tok, t, messages(system, h), true).size()); };
  while (nCtx < count() + reserve && h.size() >= 2) {
    h.erase(h.begin());
    if (h.size() >= 2 && h.front().role == ChatRole::assistant) h.erase(h.begin());
  }
  return n - h.size();
}

const ChatTemplate kHistoryFuzzLayouts[] = {ChatTemplate::llama3, ChatTemplate::chatml,    ChatTemplate::mistral,
                                            ChatTemplate::llama2, ChatTemplate::gemma,     ChatTemplate::phi3,
                                            ChatTemplate::raw,    ChatTemplate::autoDetect};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TokenizerRef tok = historyFuzzTokenizer();
  static const std::string pid = std::to_string(::getpid());
  static const std::string path = "/tmp/fuzz_chat_history_" + pid + ".json";
  static const std::string again = "/tmp/fuzz_chat_history_" + pid + "_bis.json";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  Chat chat;
  chat.system = "avant";
  chat.messages = {{ChatRole::user, "un"}, {ChatRole::assistant, "deux"}};
  const Chat before = chat;
  try {
    loadHistory(chat, path);
  } catch (const std::exception&) {
    require(chat.system == before.system && chat.messages == before.messages);
    return 0;
  }
  // Too many messages for the quadratic reference: the load was the test.
  if (chat.messages.size() > 400) return 0;
  chat.chatTemplate = kHistoryFuzzLayouts[size % 8];
  saveHistory(chat, again);
  Chat reread;
  loadHistory(reread, again);
  require(reread.system == chat.system && reread.messages == chat.messages);

  const int64_t whole = int64_t(encodeMessages(*tok, chat.chatTemplate, messages(chat), true).size());
  const int64_t nCtx = 1 + int64_t(size * 7919 % size_t(whole + 16)), reserve = int64_t(size % 9);
  const size_t drop = messagesToDrop(*tok, chat.chatTemplate, chat.system, chat.messages, nCtx, reserve);
  require(drop == historyFuzzReference(*tok, chat.chatTemplate, chat.system, chat.messages, nCtx, reserve));
  return 0;
}
