// Training data in tokenised form: a text dataset is one long list of ids
// cut into random windows by the training loop; a chat dataset is a list
// of encoded conversations whose mask marks the tokens a model must learn
// (its replies), with the generator that draws the batches.
//
// Invariants:
// - A text dataset has no examples, a chat dataset no tokens.
// - Every example's mask is as long as its ids.
// - `rng` is advanced by every draw (batches, splits) and has no lock: a
//   dataset is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "llm/conversation/templates.h"
#include "llm/tokenizer/vocab.h"

namespace varno::train {

enum class DatasetKind : uint8_t { dkText = 0, dkChat = 1 };

struct ChatExample {
  std::vector<int64_t> ids;
  std::vector<bool> mask;  // true on the tokens of assistant messages
};

struct Dataset {
  DatasetKind kind = DatasetKind::dkText;
  std::vector<int64_t> tokens;
  std::vector<ChatExample> examples;
  int64_t eos = 0;  // the id that pads a short chat example
  RandomState rng;
};
using DatasetRef = std::shared_ptr<Dataset>;

DatasetRef newTextDataset(const llm::Tokenizer& tok, const std::string& text, int64_t seed, bool addBos);
// IOError naming the path for a file that cannot be read.
DatasetRef newTextDatasetFromFiles(const llm::Tokenizer& tok, const std::vector<std::string>& paths, int64_t seed);
DatasetRef newChatDataset(const llm::Tokenizer& tok, llm::ChatTemplate tpl,
                          const std::vector<std::vector<llm::ChatMessage>>& conversations, int64_t seed);
void addChatExample(Dataset& data, const llm::Tokenizer& tok, llm::ChatTemplate tpl,
                    const std::vector<llm::ChatMessage>& messages);
// IOError when the file cannot be opened; JsonError for a line that is not
// JSON; ValueError naming the line for a value of the wrong kind or a
// missing key.
DatasetRef loadChatJsonl(const std::string& path, const llm::Tokenizer& tok, llm::ChatTemplate tpl,
                         const std::string& system, int64_t seed);
// ratio is the validation share. Range fault for a ratio below 0, above 1
// for text, or a chat dataset without examples.
std::pair<DatasetRef, DatasetRef> split(Dataset& data, double ratio);
int64_t len(const Dataset& data);

// The mask of one conversation from its renderings: for message i, before[i]
// is the conversation before it (with the opening of an assistant turn when
// it is the assistant's) and upTo[i] the conversation up to and including
// it. The ids are the last of upTo; message i's tokens are those between
// the common prefix of before[i] with them and the common prefix of upTo[i]
// with them, marked when assistant[i]. When each rendering starts with the
// one before, this is exactly taking the new tokens by position; when a
// template or a merge breaks that, user text is still never marked.
ChatExample chatExampleFromRenderings(const std::vector<std::vector<int64_t>>& before,
                                      const std::vector<std::vector<int64_t>>& upTo,
                                      const std::vector<bool>& assistant);

}  // namespace varno::train
