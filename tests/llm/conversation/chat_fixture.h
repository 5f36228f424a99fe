// What the conversation tests share: a byte-level tokenizer with the
// layouts' control tokens, and a tiny model whose replies are scripted by
// token biases.
#pragma once

#include <string>
#include <vector>

#include "llm/model/forward.h"
#include "llm/tokenizer/encode.h"
#include "tests/llm/model/model_fixture.h"

namespace varno::llm::test {

// The 256 byte tokens, then each extra text as a control token.
inline TokenizerRef controlTokenizer(const std::vector<std::string>& extras) {
  std::vector<std::string> tokens;
  for (int b = 0; b < 256; ++b) tokens.push_back(byteEncode(std::string(1, char(b))));
  std::vector<uint8_t> types(tokens.size(), ttNormal);
  for (const std::string& e : extras) {
    tokens.push_back(e);
    types.push_back(ttControl);
  }
  return newBpeTokenizer(tokens, {}, types, PreKind::pkGpt2);
}

// A loaded fixture model (byte tokens, 300 ids, context 64) in its folder.
struct TinyModel {
  TempDir dir;
  InferenceModelRef model;
  explicit TinyModel(int64_t context = 64) {
    FixtureModel s;
    s.context = context;
    writeModel(s, dir.file("m.gguf"));
    model = loadModel(dir.file("m.gguf"), 1, false);
  }
};

}  // namespace varno::llm::test
