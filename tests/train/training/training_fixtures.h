// What the tests of the training data, the tokenizer trainer and the loop
// share: the English corpus fixture, temporary folders, command output,
// and a small model to train.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "train/nn/model.h"

namespace varno::train::training_testing {

inline std::string fixturePath(const std::string& name) {
  return std::string(KBVARNO_TEST_TRAIN_REF) + "/../fixtures/" + name;
}
inline std::string refScript(const std::string& name) { return std::string(KBVARNO_TEST_TRAIN_REF) + "/" + name; }

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string corpus() { return readBytes(fixturePath("english_corpus.txt")); }

// The standard output of a shell command.
inline std::string runCommand(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

class TrainingTempDir {
 public:
  TrainingTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "train_loop_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TrainingTempDir() { std::filesystem::remove_all(path_); }
  TrainingTempDir(const TrainingTempDir&) = delete;
  TrainingTempDir& operator=(const TrainingTempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A model small enough that a step takes a fraction of a millisecond.
inline TransformerRef tinyModel(const llm::TokenizerRef& tok, int64_t seed, int64_t context = 64) {
  return newTransformer(newModelConfig(int64_t(tok->tokens.size()), 16, 1, 2, 0, 0, 10000.0, context, true, "mini"),
                        tok, seed);
}

}  // namespace varno::train::training_testing
