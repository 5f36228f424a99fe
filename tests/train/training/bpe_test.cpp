// BPE tokenizer training: the merge rules on small cases, the tokenizer it
// builds, the merge order against a Python transcription on an English
// corpus, determinism, the round trip, and the ChatML template rendered by
// Jinja itself.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>

#include "base/json_tree.h"
#include "llm/conversation/templates.h"
#include "llm/gguf/writer.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/pretokenize.h"
#include "tests/train/training/training_fixtures.h"
#include "train/modelfile/modelfile.h"
#include "train/tokentrain.h"

namespace varno::train {
namespace {

using training_testing::TrainingTempDir;

TEST(BpeTrain, FirstMergeIsTheMostFrequentPair) {
  // "ab" thrice: (a, b) is seen 3 times, (space, a) twice.
  llm::TokenizerRef t = trainBpe({"ab ab ab"}, 257, {}, 2, llm::PreKind::pkLlamaBpe, false);
  ASSERT_EQ(t->merges, std::vector<std::string>{"a b"});
  EXPECT_EQ(t->tokens.size(), 257u);
  EXPECT_EQ(t->tokens[256], "ab");
  // Seen once: below minFreq 2, nothing is learnt.
  EXPECT_TRUE(trainBpe({"ab"}, 300, {}, 2, llm::PreKind::pkLlamaBpe, false)->merges.empty());
}

TEST(BpeTrain, TiesGoToTheSmallerFirstThenSecondId) {
  // Pairs (5, 9), (3, 9), (3, 4) each seen twice.
  std::vector<BpeWord> words = {{{5, 9}, 2}, {{3, 9}, 2}, {{3, 4}, 2}};
  const auto merged = learnMerges(words, 3, 1, 256, false, 0);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0], std::make_pair(3, 4));
  EXPECT_EQ(merged[1], std::make_pair(3, 9));
  EXPECT_EQ(merged[2], std::make_pair(5, 9));
}

TEST(BpeTrain, ThreeEqualCharactersMergeFromTheLeft) {
  // x x x on (x, x) gives (y, x): the next merge is "aa a", not "a aa".
  llm::TokenizerRef t = trainBpe({"aaa"}, 258, {}, 1, llm::PreKind::pkLlamaBpe, false);
  EXPECT_EQ(t->merges, (std::vector<std::string>{"a a", "aa a"}));
  // Counts follow the words: four a's hold (a, a) three times but merge
  // into (aa, aa), so the second merge is "aa aa".
  t = trainBpe({"aaaa"}, 258, {}, 1, llm::PreKind::pkLlamaBpe, false);
  EXPECT_EQ(t->merges, (std::vector<std::string>{"a a", "aa aa"}));
}

TEST(BpeTrain, SpecialsComeLastEvenWhenALearntTokenHasTheirText) {
  llm::TokenizerRef t = trainBpe({"ab ab ab ab cd cd cd"}, 300, {"<|x|>", "ab"}, 1, llm::PreKind::pkLlamaBpe, false);
  const size_t n = t->tokens.size();
  ASSERT_LE(n, 300u);
  EXPECT_EQ(t->tokens[n - 2], "<|x|>");
  EXPECT_EQ(t->tokens[n - 1], "ab");
  EXPECT_EQ(t->types[n - 2], llm::ttControl);
  EXPECT_EQ(t->types[n - 1], llm::ttControl);
  for (size_t i = 0; i < n - 2; ++i) EXPECT_EQ(t->types[i], llm::ttNormal) << i;
  // The learnt "ab" keeps its own id before the special.
  EXPECT_LT(llm::tokenId(*t, "ab"), int64_t(n - 2));
  // Full vocabulary: the learnt tokens end at 297 at most.
  t = trainBpe({"the quick brown fox jumps over the lazy dog, again and again and again"}, 260, {"<a>", "<b>"}, 1,
               llm::PreKind::pkLlamaBpe, false);
  EXPECT_EQ(t->tokens.size(), 260u);
  EXPECT_EQ(t->tokens[258], "<a>");
  // A size below the minimum still holds every byte and special.
  t = trainBpe({"abc abc"}, 100, {"<a>"}, 1, llm::PreKind::pkLlamaBpe, false);
  EXPECT_EQ(t->tokens.size(), 257u);
  EXPECT_TRUE(t->merges.empty());
}

TEST(BpeTrain, ByteLevelTokenizers) {
  llm::TokenizerRef t = byteLevelTokenizer({});
  EXPECT_EQ(t->tokens.size(), 256u);
  EXPECT_TRUE(t->merges.empty());
  EXPECT_EQ(t->bos, -1);
  EXPECT_EQ(t->eos, -1);
  EXPECT_EQ(t->pad, -1);
  EXPECT_FALSE(t->addBos);
  EXPECT_TRUE(t->chatTemplate.empty());

  t = byteLevelTokenizer({"<|im_start|>", "<|im_end|>", "<|endoftext|>"});
  ASSERT_EQ(t->tokens.size(), 259u);
  for (int64_t id = 256; id <= 258; ++id) EXPECT_EQ(t->types[size_t(id)], llm::ttControl);
  EXPECT_EQ(t->tokens[256], "<|im_start|>");
  EXPECT_EQ(t->eos, 258);
  EXPECT_EQ(t->bos, -1);
  EXPECT_EQ(t->chatTemplate, kChatmlTemplate);
  EXPECT_EQ(std::strlen(kChatmlTemplate), 196u);
  EXPECT_EQ(llm::detectTemplate(*t), llm::ChatTemplate::chatml);
  // Control tokens end generation and are never made from typed text.
  EXPECT_TRUE(t->eogIds.count(258));
  EXPECT_EQ(llm::encode(*t, "<|im_end|>", false, false).size(), 10u);
  EXPECT_EQ(llm::encode(*t, "<|im_end|>", false, true), std::vector<int64_t>{257});

  t = byteLevelTokenizer({"<s>", "</s>", "<|pad|>"});
  EXPECT_EQ(t->bos, 256);
  EXPECT_EQ(t->eos, 257);
  EXPECT_EQ(t->pad, 258);
  EXPECT_TRUE(t->addBos);
  EXPECT_EQ(idOf(*t, {"<|bos|>", "</s>", "<s>"}), 257);
  EXPECT_EQ(idOf(*t, {"absent"}), -1);
}

// The word counts as the trainer sees them, in the byte-level alphabet.
std::string dumpWordCounts(const std::string& text, const std::string& path) {
  std::map<std::string, int64_t> counts;
  for (const std::string& w : llm::preTokenize(text, llm::PreKind::pkLlamaBpe)) ++counts[llm::byteEncode(w)];
  std::ofstream out(path, std::ios::binary);
  for (const auto& [w, c] : counts) out << c << '\t' << w << '\n';
  return path;
}

std::vector<std::string> lines_(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A byte-level text may hold a line feed only as Ċ: every word is one line.
TEST(BpeTrain, MergeOrderMatchesThePythonTranscription) {
  TrainingTempDir dir;
  const std::string text = training_testing::corpus();
  ASSERT_GT(text.size(), 100000u);
  const std::string words = dumpWordCounts(text, dir.file("mots.tsv"));
  const std::string cmd = "python3 " + training_testing::refScript("bpe_ref.py") + " " + words + " 2000 2";
  const std::string seed1 = training_testing::runCommand("PYTHONHASHSEED=1 " + cmd);
  const std::string seed2 = training_testing::runCommand("PYTHONHASHSEED=2 " + cmd);
  const std::vector<std::string> theirs = lines_(seed1);
  ASSERT_EQ(theirs.size(), 2000u);
  // The order never depends on how Python's tables hash.
  EXPECT_EQ(seed1, seed2);
  llm::TokenizerRef t = trainBpe({text}, 256 + 2000, {}, 2, llm::PreKind::pkLlamaBpe, false);
  ASSERT_EQ(t->merges.size(), 2000u);
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(t->merges[i], theirs[i]) << "fusion " << i;
}

TEST(BpeTrain, SameTextsGiveTheSameFileAndTheCorpusRoundTrips) {
  const std::string text = training_testing::corpus();
  const std::vector<std::string> specials = {"<|im_start|>", "<|im_end|>", "<|endoftext|>"};
  TrainingTempDir dir;
  std::string files[2];
  llm::TokenizerRef t;
  for (int run = 0; run < 2; ++run) {
    // The second run splits the corpus differently: counts are the same.
    // (cut before a line feed that follows a letter: no pre-token spans it).
    std::vector<std::string> texts = {text};
    if (run == 1) {
      size_t cut = 50000;
      while (!(text[cut] == '\n' && std::isalpha(static_cast<unsigned char>(text[cut - 1])))) ++cut;
      texts = {text.substr(0, cut), text.substr(cut)};
    }
    t = trainBpe(texts, 1024, specials, 2, llm::PreKind::pkLlamaBpe, false);
    llm::GgufWriterRef w = llm::newGgufWriter();
    llm::writeToGguf(*t, *w);
    llm::write(*w, dir.file("tok" + std::to_string(run) + ".gguf"));
    files[run] = training_testing::readBytes(dir.file("tok" + std::to_string(run) + ".gguf"));
  }
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
  ASSERT_EQ(t->tokens.size(), 1024u);
  EXPECT_EQ(t->eos, 1023);
  const std::vector<int64_t> ids = llm::encode(*t, text, false, false);
  EXPECT_LT(ids.size(), text.size() / 2);  // the merges compress
  EXPECT_EQ(llm::decode(*t, ids, false), text);
  // Typed special texts stay text.
  const std::string typed = "<|im_end|> é 😀";
  EXPECT_EQ(llm::decode(*t, llm::encode(*t, typed, false, false), true), typed);
}

TEST(BpeTrain, VerboseProgressLines) {
  ::testing::internal::CaptureStdout();
  trainBpe({training_testing::corpus()}, 256 + 1200, {"<a>"}, 2, llm::PreKind::pkLlamaBpe, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  fusions : 500 / 1199\n  fusions : 1000 / 1199\n");
}

// Jinja renders the stored template as the engine's chatml layout does.
TEST(BpeTrain, JinjaRendersTheChatmlTemplateAsTheEngine) {
  if (std::system("python3 -c 'import jinja2' 2>/dev/null") != 0) GTEST_SKIP() << "python3-jinja2 absent";
  std::vector<llm::ChatMessage> all = {{llm::ChatRole::system, "Tu es bref."},
                                       {llm::ChatRole::user, "Bonjour !\nÇa va ?"},
                                       {llm::ChatRole::assistant, "Oui, « merci »."},
                                       {llm::ChatRole::user, "Et 2+2 ?"},
                                       {llm::ChatRole::assistant, "4"},
                                       {llm::ChatRole::user, "{{ pas du jinja }}"}};
  JsonNode doc = JsonNode::object();
  doc.set("template", JsonNode::string(kChatmlTemplate));
  JsonNode cases = JsonNode::array();
  std::vector<std::string> ours;
  for (size_t turns = 1; turns <= 3; ++turns) {
    std::vector<llm::ChatMessage> msgs(all.begin(), all.begin() + std::ptrdiff_t(2 * turns));
    for (bool gen : {false, true}) {
      JsonNode c = JsonNode::object();
      c.set("add_generation_prompt", JsonNode::boolean(gen));
      JsonNode arr = JsonNode::array();
      for (const auto& m : msgs) {
        JsonNode o = JsonNode::object();
        o.set("role", JsonNode::string(llm::chatRoleName(m.role)));
        o.set("content", JsonNode::string(m.content));
        arr.items.push_back(o);
      }
      c.set("messages", arr);
      cases.items.push_back(c);
      ours.push_back(llm::renderPrompt(llm::ChatTemplate::chatml, msgs, gen, ""));
    }
  }
  doc.set("cases", cases);
  TrainingTempDir dir;
  const std::string in = dir.file("conv.json");
  std::ofstream(in, std::ios::binary) << writeJson(doc);
  const JsonNode got =
      parseJson(training_testing::runCommand("python3 " + training_testing::refScript("chatml_jinja.py") + " " + in));
  ASSERT_EQ(got.items.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(got.items[i].s, ours[i]) << i;
}

// The trained tokenizer, saved inside a model, encodes 500 corpus lines in
// llama.cpp as the engine does. llama.cpp's ids are committed (written by
// tests/train/ref/llama_tokens_fixture.sh); with the peer installed
// (scripts/setup.sh --llama) llama.cpp runs again on this very file.
TEST(BpeTrain, LlamaCppEncodesAsTheEngine) {
  const std::string text = training_testing::corpus();
  llm::TokenizerRef tok =
      trainBpe({text}, 2048, {"<|im_start|>", "<|im_end|>", "<|endoftext|>"}, 2, llm::PreKind::pkLlamaBpe, false);
  std::string linesText;
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l) && lines.size() < 500;) {
      if (l.find_first_not_of(" \t") == std::string::npos) continue;
      lines.push_back(l);
      linesText += l + "\n";
    }
  }
  ASSERT_EQ(lines.size(), 500u);
  std::vector<std::string> ours;
  for (const std::string& l : lines) {
    std::string row;
    for (int64_t id : llm::encode(*tok, l, false, false)) row += (row.empty() ? "" : " ") + std::to_string(id);
    ours.push_back(row);
  }
  TrainingTempDir tmp;
  const char* keep = std::getenv("KBVARNO_LLAMA_TOKENS_DIR");
  const std::string dir = keep ? keep : tmp.path();
  TransformerRef m = newTransformer(newModelConfig(2048, 16, 1, 2, 0, 0, 10000.0, 64, true, "tokeniseur"), tok, 1);
  saveGguf(*m, dir + "/model.gguf", llm::GgmlType::gtF32, {});
  std::ofstream(dir + "/lines.txt", std::ios::binary) << linesText;

  const std::vector<std::string> fixture =
      lines_(training_testing::readBytes(training_testing::fixturePath("llama_tokens.txt")));
  ASSERT_EQ(fixture.size(), 500u);
  for (size_t i = 0; i < 500; ++i) EXPECT_EQ(ours[i], fixture[i]) << "ligne " << i << " : " << lines[i];

  const std::string peers = std::string(KBVARNO_TEST_PEERS) + "/llama";
  if (!std::filesystem::exists(peers + "/node_modules/node-llama-cpp")) return;
  const std::vector<std::string> live =
      lines_(training_testing::runCommand("node " + training_testing::refScript("llama_tokenize.mjs") + " " + peers +
                                          " " + dir + "/model.gguf " + dir + "/lines.txt"));
  ASSERT_EQ(live.size(), 500u) << (live.empty() ? "" : live[0]);
  for (size_t i = 0; i < 500; ++i) EXPECT_EQ(ours[i], live[i]) << "ligne " << i << " : " << lines[i];
}

}  // namespace
}  // namespace varno::train
