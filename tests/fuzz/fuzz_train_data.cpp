// Training data from hostile bytes: the input is read as a JSONL dialogue
// file (in a chat layout it chooses), as texts a BPE tokenizer is trained
// on, and as a text dataset that is split and drawn from. A refusal is an
// exception; a crash, a leak or an access outside a buffer is a finding.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "llm/tokenizer/encode.h"
#include "train/dataset.h"
#include "train/tokentrain.h"
#include "train/train.h"

using namespace varno;
using namespace varno::train;

namespace {

const std::string& fuzzDataPath() {
  static const std::string path = "/tmp/fuzz_train_data." + std::to_string(::getpid()) + ".jsonl";
  return path;
}

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool wellFormed(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0], knob = data[1];
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  static const llm::TokenizerRef chatTok = byteLevelTokenizer({"<|im_start|>", "<|im_end|>", "<|endoftext|>"});
  try {
    if (mode % 3 == 0) {
      { std::ofstream(fuzzDataPath(), std::ios::binary) << body; }
      const auto tpl = static_cast<llm::ChatTemplate>(knob % 8);
      DatasetRef d = loadChatJsonl(fuzzDataPath(), *chatTok, tpl, knob & 8 ? "système" : "", knob);
      for (const ChatExample& e : d->examples)
        if (e.ids.size() != e.mask.size()) __builtin_trap();
      if (!d->examples.empty()) {
        auto parts = split(*d, double(knob % 5) / 4.0);
        getBatch(*parts.first, 2, knob % 7 + 1);
      }
    } else if (mode % 3 == 1) {
      // Split the body into texts at NUL bytes.
      std::vector<std::string> texts(1);
      for (char c : body) {
        if (c == '\0')
          texts.emplace_back();
        else
          texts.back() += c;
      }
      llm::TokenizerRef t =
          trainBpe(texts, 256 + knob % 64, {"<s>", "</s>"}, (mode >> 2) % 3, llm::PreKind(knob % 3), false);
      // Well-formed UTF-8 comes back byte for byte (other bytes may be cut
      // into pre-tokens differently, so only the call is exercised).
      const std::string back = llm::decode(*t, llm::encode(*t, body, false, false), false);
      if (wellFormed(body) && back != body) __builtin_trap();
    } else {
      DatasetRef d = newTextDataset(*chatTok, body, knob, knob & 1);
      auto parts = split(*d, double(knob % 5) / 4.0);
      getBatch(*parts.second, knob % 3, knob % 9);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
