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
      if (llm::decode(*t, llm::encode(*t, body, false, false), false) != body) __builtin_trap();
    } else {
      DatasetRef d = newTextDataset(*chatTok, body, knob, knob & 1);
      auto parts = split(*d, double(knob % 5) / 4.0);
      getBatch(*parts.second, knob % 3, knob % 9);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
