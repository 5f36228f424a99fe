// What the tokenizer tests share: tokenizers read from GGUF files that our
// writer makes, and small vocabularies built in place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "llm/gguf/writer.h"
#include "llm/tokenizer/vocab.h"
#include "tests/llm/test_util.h"

namespace varno::llm::test {

// Writes the entries that fill sets up to a file and reads the tokenizer
// back from it.
inline TokenizerRef tokenizerFromEntries(const std::function<void(GgufWriter&)>& fill) {
  TempDir dir;
  auto w = newGgufWriter();
  fill(*w);
  write(*w, dir.file("tok.gguf"));
  auto g = openGguf(dir.file("tok.gguf"));
  return tokenizerFromGguf(*g);
}

// A SentencePiece vocabulary: texts with their scores and types.
inline TokenizerRef spmTokenizer(const std::vector<std::string>& tokens, const std::vector<float>& scores,
                                 const std::vector<uint8_t>& types) {
  auto t = std::make_shared<Tokenizer>();
  t->kind = TokenizerKind::tkLlama;
  t->tokens = tokens;
  t->scores = scores;
  t->types = types;
  t->addSpacePrefix = true;
  t->addBos = true;
  rebuild(*t);
  return t;
}

inline std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (size_t k = 0; k < parts.size(); ++k) s += (k ? "|" : "") + parts[k];
  return s;
}

}  // namespace varno::llm::test
