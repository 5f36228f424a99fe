// The training loop's ways out on errors, run under LeakSanitizer as well
// (train/asan): a callback, a batch, the model or a reader that fails
// leaves no graph, batch, optimiser or file behind, and evaluation gives
// the gradient switch back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/fault.h"
#include "train/dataset.h"
#include "train/tokentrain.h"
#include "train/train.h"

namespace varno::train {
namespace {

DatasetRef leakText(const llm::Tokenizer& tok) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "Une phrase, puis une autre. ";
  return newTextDataset(tok, text, 1, true);
}

TransformerRef leakModel(const llm::TokenizerRef& tok, int64_t vocab) {
  return newTransformer(newModelConfig(vocab, 16, 1, 2, 0, 0, 10000.0, 32, true, "fuite"), tok, 5);
}

TEST(LoopLeaks, EveryFailureLeavesNothingBehind) {
  llm::TokenizerRef tok = byteLevelTokenizer({"<|endoftext|>"});
  TrainConfig cfg = defaultTrainConfig();
  cfg.steps = 4;
  cfg.batch = 2;
  cfg.seqLen = 8;
  cfg.logEvery = 1;
  cfg.sampleEvery = 2;
  cfg.evalEvery = 2;
  cfg.evalBatches = 1;
  auto quiet = [](const TrainLog&) {};
  auto fails = [](auto&&...) { throw std::runtime_error("rappel"); };

  // The callbacks.
  EXPECT_THROW(train(leakModel(tok, 257), leakText(*tok), cfg, nullptr, nullptr, fails, nullptr), std::runtime_error);
  EXPECT_THROW(train(leakModel(tok, 257), leakText(*tok), cfg, nullptr, nullptr, quiet, fails), std::runtime_error);
  EXPECT_THROW(train(leakModel(tok, 257), leakText(*tok), cfg, nullptr, nullptr, quiet, nullptr, fails),
               std::runtime_error);
  // The batches: an empty chat set, a text too short for validation.
  auto noExample = std::make_shared<Dataset>();
  noExample->kind = DatasetKind::dkChat;
  EXPECT_THROW(train(leakModel(tok, 257), noExample, cfg, nullptr, nullptr, quiet, nullptr), ValueError);
  auto tiny = std::make_shared<Dataset>();
  tiny->tokens = {1, 2};
  EXPECT_THROW(train(leakModel(tok, 257), leakText(*tok), cfg, tiny, nullptr, quiet, nullptr), ValueError);
  EXPECT_TRUE(gradEnabled);
  // The model: ids beyond its vocabulary fail in the middle of the graph.
  EXPECT_THROW(train(leakModel(tok, 100), leakText(*tok), cfg, nullptr, nullptr, quiet, nullptr), RuntimeFault);
  EXPECT_THROW(evaluate(*leakModel(tok, 100), *leakText(*tok), 2, 2, 8), RuntimeFault);
  EXPECT_TRUE(gradEnabled);
  // The writer: a checkpoint into a folder that does not exist.
  cfg.saveEvery = 1;
  cfg.path = "/nonexistent-folder/cp";
  EXPECT_ANY_THROW(train(leakModel(tok, 257), leakText(*tok), cfg, nullptr, nullptr, quiet, nullptr));
}

TEST(LoopLeaks, AFailingJsonlLineClosesTheFile) {
  llm::TokenizerRef tok = byteLevelTokenizer({"<|im_start|>", "<|im_end|>"});
  const std::string path = (std::filesystem::temp_directory_path() / "loop_leaks.jsonl").string();
  std::ofstream(path) << "{\"prompt\": \"a\", \"answer\": \"b\"}\n{\"messages\": [{\"role\": \"user\"}]}\n";
  auto openFiles = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
  const auto before = openFiles();
  for (int i = 0; i < 3; ++i) EXPECT_THROW(loadChatJsonl(path, *tok, llm::ChatTemplate::chatml, "", 1), ValueError);
  EXPECT_EQ(openFiles(), before);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace varno::train
