// What the model tests share: the byte-level tokenizer of 261 tokens (the
// 256 bytes, then five control tokens), the small anchor model and its
// batch.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"
#include "train/nn/model.h"

namespace varno::train::testing {

inline llm::TokenizerRef byteTokenizer() {
  std::vector<std::string> tokens;
  for (int b = 0; b < 256; ++b) tokens.push_back(llm::byteEncode(std::string(1, char(b))));
  std::vector<uint8_t> types(256, llm::ttNormal);
  for (const char* s : {"<|bos|>", "<|eos|>", "<|pad|>", "<|im_start|>", "<|im_end|>"}) {
    tokens.push_back(s);
    types.push_back(llm::ttControl);
  }
  llm::TokenizerRef t = llm::newBpeTokenizer(tokens, {}, types, llm::PreKind::pkLlamaBpe);
  t->bos = 256;
  t->eos = 257;
  t->pad = 258;
  t->addBos = true;
  llm::rebuild(*t);
  return t;
}

// Vocabulary 261, dim 64, 2 layers, 4 heads, 2 key/value heads, hidden
// 192, context 256, tied.
inline ModelConfig anchorConfig() { return newModelConfig(261, 64, 2, 4, 2, 0, 10000.0, 256, true, "ancre"); }

// t[n] = (31 n^2 + 7 n + 3) mod 261; row b: ids t[8b .. 8b+7], targets
// t[8b+1 .. 8b+8].
struct AnchorBatch {
  std::vector<int64_t> ids, targets;
  AnchorBatch() {
    std::vector<int64_t> t;
    for (int64_t n = 0; n <= 16; ++n) t.push_back((31 * n * n + 7 * n + 3) % 261);
    for (int64_t b = 0; b < 2; ++b)
      for (int64_t i = 0; i < 8; ++i) {
        ids.push_back(t[size_t(8 * b + i)]);
        targets.push_back(t[size_t(8 * b + i + 1)]);
      }
  }
};

// A fresh folder, removed with everything in it.
class ModelTempDir {
 public:
  ModelTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "train_model_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~ModelTempDir() { std::filesystem::remove_all(path_); }
  ModelTempDir(const ModelTempDir&) = delete;
  ModelTempDir& operator=(const ModelTempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace varno::train::testing
