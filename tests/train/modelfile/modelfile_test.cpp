// The model files: the full file's keys, tensor order and types as our
// reader and @huggingface/gguf see them; a saved model that loads back
// with equal weights and runs in the inference engine with the same
// logits; LoRA loading, adapters, their file and training on a quantised
// base that stays untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "llm/errors.h"
#include "llm/gguf/reader.h"
#include "llm/gguf/writer.h"
#include "llm/model/forward.h"
#include "llm/tokenizer/encode.h"
#include "train/nn/generate.h"
#include "tests/train/nn/nn_fixtures.h"
#include "train/modelfile/modelfile.h"
#include "train/optim.h"
#include "train/reduce.h"

namespace varno::train {
namespace {

using llm::GgmlType;
using testing::AnchorBatch;
using testing::byteTokenizer;
using TempDir = testing::ModelTempDir;
const auto readAll = testing::fileBytes;

// Joins dimensions with commas, as in "256,261"; the comma is left out only while the text is
// still empty, so an empty list gives an empty string.
std::string dimsText(const std::vector<int64_t>& d) {
  std::string s;
  for (int64_t v : d) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

// Untied, rows that split into 256-value blocks everywhere.
TransformerRef blockModel() {
  // Four heads of 64 and two key/value heads make attn_k and attn_v 256 -> 128. Every matrix row
  // then holds 256 or 512 values, so no tensor has to fall back to another type for want of whole
  // blocks.
  ModelConfig c = newModelConfig(261, 256, 1, 4, 2, 512, 10000.0, 64, false, "blocs");
  return newTransformer(c, byteTokenizer(), 3);
}

// dim 64, 4 heads of 24 (so attn_q is 64 -> 96), 2 key/value heads.
ModelConfig wideHeads(bool tied) {
  ModelConfig c = newModelConfig(261, 64, 2, 4, 2, 0, 10000.0, 64, tied, "lora");
  // 4 * 24 = 96 is not dim, so the head width cannot be worked out as 64 / 4 = 16 and has to
  // travel through the file on its own.
  c.headDim = 24;
  c.ropeDim = 24;
  return c;
}

TEST(ModelFile, KeysTensorsAndTypes) {
  TempDir dir;
  TransformerRef m = blockModel();
  const std::string path = dir.file("q4k.gguf");
  // One type is requested, but the file comes out mixed: the table below expects it on the block
  // matrices only, with other types for the embedding, the output and the norms.
  saveGguf(*m, path, GgmlType::gtQ4_K, {});
  llm::GgufFileRef g = llm::openGguf(path);
  std::vector<std::string> keys;
  for (const auto& [k, v] : g->metadata) keys.push_back(k);
  // These keys must open the metadata in exactly this order. Only the prefix is compared because
  // further tokenizer keys may follow.
  const std::vector<std::string> head = {"general.architecture",
                                         "general.name",
                                         "llama.context_length",
                                         "llama.embedding_length",
                                         "llama.feed_forward_length",
                                         "llama.block_count",
                                         "llama.attention.head_count",
                                         "llama.attention.head_count_kv",
                                         "llama.rope.freq_base",
                                         "llama.rope.dimension_count",
                                         "llama.attention.layer_norm_rms_epsilon",
                                         "llama.vocab_size",
                                         "general.file_type",
                                         "tokenizer.ggml.model"};
  // Has to stop the test here, since the iterator range below would run past the end of a shorter
  // list.
  ASSERT_GE(keys.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + ptrdiff_t(head.size())), head);
  EXPECT_EQ(llm::getInt(*g, "general.file_type", -1), 7);
  // The reader keeps the stored kind, so an integer written in another width, or a frequency
  // written as a double, fails here even if its value is right.
  EXPECT_EQ(g->metadata.find("llama.vocab_size")->get()->kind, llm::GgufValueKind::gvU32);
  EXPECT_EQ(g->metadata.find("llama.rope.freq_base")->get()->kind, llm::GgufValueKind::gvF32);
  std::vector<std::string> tensors;
  for (const auto& [name, t] : g->tensors)
    tensors.push_back(name + " " + dimsText(t.dims) + " " + llm::ggmlTypeName(t.type));
  // Dimensions are innermost first: the 256 -> 128 key matrix reads 256,128, and ffn_down is the
  // only one whose rows are 512 long. Within the block both norms come before the matrices.
  const std::vector<std::string> want = {"token_embd.weight 256,261 gtQ8_0",
                                         "output_norm.weight 256 gtF32",
                                         "output.weight 256,261 gtQ6_K",
                                         "blk.0.attn_norm.weight 256 gtF32",
                                         "blk.0.ffn_norm.weight 256 gtF32",
                                         "blk.0.attn_q.weight 256,256 gtQ4_K",
                                         "blk.0.attn_k.weight 256,128 gtQ4_K",
                                         "blk.0.attn_v.weight 256,128 gtQ4_K",
                                         "blk.0.attn_output.weight 256,256 gtQ4_K",
                                         "blk.0.ffn_gate.weight 256,512 gtQ4_K",
                                         "blk.0.ffn_up.weight 256,512 gtQ4_K",
                                         "blk.0.ffn_down.weight 512,256 gtQ4_K"};
  EXPECT_EQ(tensors, want);

  // The same file as @huggingface/gguf reads it: keys in order with their
  // kinds, dims innermost first and the types of the table.
  const std::string peers = KBVARNO_TEST_PEERS;
  // The skip returns from the test, so only the comparison with the outside reader is lost; the
  // checks above have already run.
  if (!std::filesystem::exists(peers + "/node_modules/@huggingface/gguf") ||
      std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "@huggingface/gguf ou node absent : lancer scripts/setup.sh --linos build/linOS";
  const std::string cmd = "node " + std::string(KBVARNO_TEST_JS_READERS) + " " + peers + " " + path;
  // The deleter pclose ends the pipe and waits for the child on every way out of the test.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  // A read can end in the middle of a line, so the whole output is gathered before it is cut into
  // lines.
  std::string out;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  // Only the part before the hyllama heading is used. If the heading is absent, find gives npos
  // and substr keeps everything.
  std::istringstream lines(out.substr(0, out.find("== hyllama")));
  std::vector<std::string> hfKeys, hfTensors;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string what, a, b, c;
    // A kv line holds a key and its kind, a tensor line a name, dimensions and a type. Fields a
    // line lacks stay empty.
    f >> what >> a >> b >> c;
    if (what == "kv") hfKeys.push_back(a + " " + b);
    if (what == "tensor") hfTensors.push_back(a + " " + b + " " + c);
    EXPECT_NE(what, "erreur") << line;
  }
  std::vector<std::string> ourKeys, ourTensors;
  // Kinds and types are compared as numbers, so the values of our enums must equal the ones the
  // other reader prints; renumbering an enum breaks this.
  for (const auto& [k, v] : g->metadata) ourKeys.push_back(k + " " + std::to_string(int(v->kind)));
  for (const auto& [name, t] : g->tensors)
    ourTensors.push_back(name + " " + dimsText(t.dims) + " " + std::to_string(int(t.type)));
  // Comparing whole vectors makes the order count as well as the content.
  EXPECT_EQ(hfKeys, ourKeys);
  EXPECT_EQ(hfTensors, ourTensors);
}

TEST(ModelFile, FileTypesFallbacksAndHeadWidthKeys) {
  TempDir dir;
  TransformerRef m = blockModel();
  // The three rounds write to the same path, so each must replace the previous file completely.
  for (auto [type, code] : {std::pair{GgmlType::gtF32, 0}, {GgmlType::gtF16, 1}, {GgmlType::gtQ8_0, 7}}) {
    saveGguf(*m, dir.file("t.gguf"), type, {});
    llm::GgufFileRef g = llm::openGguf(dir.file("t.gguf"));
    EXPECT_EQ(llm::getInt(*g, "general.file_type", -1), code);
    EXPECT_EQ(g->tensors.find("blk.0.attn_q.weight")->type, type);
    // Norms stay F32 whatever type is asked for.
    EXPECT_EQ(g->tensors.find("blk.0.ffn_norm.weight")->type, GgmlType::gtF32);
    // Here 256 / 4 = 64 is the real head width, so the key would be redundant and must be left
    // out.
    EXPECT_FALSE(g->metadata.contains("llama.attention.key_length"));
  }
  // Rows of 100 values do not split into Q4_K blocks: F32, not F16.
  TransformerRef odd = newTransformer(newModelConfig(261, 100, 1, 4, 0, 0, 1e4, 16, true, "x"), byteTokenizer(), 1);
  saveGguf(*odd, dir.file("odd.gguf"), GgmlType::gtQ4_K, {});
  llm::GgufFileRef g = llm::openGguf(dir.file("odd.gguf"));
  EXPECT_EQ(g->tensors.find("blk.0.attn_q.weight")->type, GgmlType::gtF32);
  EXPECT_FALSE(g->tensors.contains("output.weight"));  // tied
  // Heads whose widths do not add up to dim write both head widths.
  TransformerRef wide = newTransformer(wideHeads(true), byteTokenizer(), 1);
  saveGguf(*wide, dir.file("wide.gguf"), GgmlType::gtF32, {});
  g = llm::openGguf(dir.file("wide.gguf"));
  // Without these keys a reader would derive 64 / 4 = 16.
  EXPECT_EQ(llm::getInt(*g, "llama.attention.key_length", -1), 24);
  EXPECT_EQ(llm::getInt(*g, "llama.attention.value_length", -1), 24);
}

TEST(ModelFile, FullRoundTripAndTheEngineAgree) {
  TempDir dir;
  // A tied model has no output.weight of its own, so both forms go through saving, loading and the
  // engine.
  for (bool tied : {true, false}) {
    SCOPED_TRACE(tied);
    TransformerRef m = newTransformer(wideHeads(tied), byteTokenizer(), 11);
    const std::string path = dir.file("full.gguf");
    saveGguf(*m, path, GgmlType::gtF32, {});
    TransformerRef back = loadForTraining(path, TrainMode::tmFull, defaultLora(), 11, 1);
    EXPECT_EQ(back->config.headDim, 24);
    EXPECT_EQ(back->config.tied, tied);
    const std::vector<TensorRef> a = parameters(*m), b = parameters(*back);
    // The loop indexes both lists with one counter, so a difference in length must end the test
    // first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i]->name, b[i]->name);
      EXPECT_EQ(a[i]->shape, b[i]->shape) << a[i]->name;
      // F32 storage loses nothing, so the weights must be equal to the bit, without a tolerance.
      EXPECT_EQ(a[i]->data, b[i]->data) << a[i]->name;
    }
    // The inference engine's logits for 8 positions.
    AnchorBatch d;
    const std::vector<int64_t> ids(d.ids.begin(), d.ids.begin() + 8);
    // One batch of 8 positions gives 8 * 261 = 2088 logits, and the engine must return as many, a
    // row for each position and not just the last.
    TensorRef ours = forward(*m, ids, 1, 8);
    llm::InferenceModelRef im = llm::loadModel(path, 1, false);
    llm::InferenceContextRef ctx = llm::newContext(im, 16, 8);
    const std::vector<float> theirs = llm::eval(*ctx, ids, true);
    ASSERT_EQ(theirs.size(), ours->data.size());
    // The two implementations round in different orders, so logits are compared relative to the
    // largest one: with a largest of 5 the allowed gap is 5e-4. A tolerance relative to each value
    // would be too strict for logits near 0.
    float largest = 0;
    for (float v : theirs) largest = std::max(largest, std::fabs(v));
    for (size_t i = 0; i < theirs.size(); ++i) ASSERT_NEAR(ours->data[i], theirs[i], 1e-4 * largest) << i;
  }
}

TEST(ModelFile, TensorFromRefusesAZeroInnerDimension) {
  TempDir dir;
  llm::GgufWriterRef w = llm::newGgufWriter();
  // A dimension of 0 makes zero elements, so the empty data matches the declared shape and the
  // writer accepts it. The refusal has to come from tensorFrom.
  llm::addTensor(*w, "vide", {0, 5}, GgmlType::gtF32, {});
  llm::write(*w, dir.file("z.gguf"));
  llm::InferenceModel base;
  // Only the gguf field is filled in; the lookup by name needs nothing else of the model here.
  base.gguf = llm::openGguf(dir.file("z.gguf"));
  EXPECT_THROW(tensorFrom(base, "vide", false), llm::ModelError);
  // A missing tensor is null and not an error, which lets a caller tell an optional tensor from a
  // damaged one.
  EXPECT_EQ(tensorFrom(base, "absent", false), nullptr);
}

// The output of a shell command.
std::string commandOutput(const std::string& cmd) {
  // Only standard output is captured and the exit status is not passed on, so a command that fails
  // shows up as missing text in the caller's comparison.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

// The greedy answer of llama.cpp to the overfitted model, committed: our
// tokens must be these. With the peer installed (scripts/setup.sh --llama)
// llama.cpp runs the saved file again and must still give them.
TEST(ModelFile, OverfittedModelGeneratesTheSameInLlamaCpp) {
  const std::string peers = std::string(KBVARNO_TEST_PEERS) + "/llama";
  // The live run needs both the installed package and a working node. Without them the committed
  // answer is still checked.
  const bool live = std::filesystem::exists(peers + "/node_modules/node-llama-cpp") &&
                    std::system("node --version >/dev/null 2>&1") == 0;
  std::string fixture;
  {
    // If the file cannot be opened, fixture stays empty and the comparison with our tokens fails
    // rather than passing unnoticed.
    std::ifstream in(std::string(KBVARNO_TEST_TRAIN_REF) + "/../fixtures/llama_greedy.txt");
    std::getline(in, fixture);
  }
  // The fixture holds exact token ids, so the seed, the configuration and the optimiser settings
  // belong to it. Changing one of them, or the initialisation or update arithmetic, can change the
  // answer and call for a new fixture.
  TransformerRef m = newTransformer(testing::anchorConfig(), byteTokenizer(), 42);
  AnchorBatch d;
  OptimizerRef opt = newAdamW(parameters(*m), 3e-3, 0.9, 0.95, 1e-8, 0.0);
  for (int step = 0; step < 300; ++step) {
    zeroGrad(*opt);
    TensorRef l = loss(*m, d.ids, d.targets, 2, 8);
    // Leaves before backward, so the weights that gave this low loss are the ones saved.
    if (item(l) < 0.05f) break;
    backward(l);
    update(*opt);
  }
  TempDir dir;
  saveGguf(*m, dir.file("appris.gguf"), GgmlType::gtF32, {});
  // Our greedy ids, window after window, and generateText's text of them.
  // The prompt: the first two bytes of the training sequence (ASCII).
  const std::string prompt = llm::decode(*m->tok, {d.ids[0], d.ids[1]}, false);
  std::vector<int64_t> ids = llm::encode(*m->tok, prompt, true, true);
  // Encoding puts the start token 256 in front of the two prompt bytes. The ids must be exactly
  // these, since llama.cpp receives them as numbers and does not tokenize the text.
  ASSERT_EQ(ids, (std::vector<int64_t>{256, d.ids[0], d.ids[1]}));
  std::string cmd =
      "node " + std::string(KBVARNO_TEST_LLAMA_GREEDY) + " " + peers + " " + dir.file("appris.gguf") + " 16";
  // Must run before the loop below, which appends to ids; otherwise the command would hand our own
  // answers to llama.cpp as part of the prompt.
  for (int64_t id : ids) cmd += " " + std::to_string(id);
  std::vector<int64_t> ours;
  for (int i = 0; i < 16; ++i) {
    TensorRef lg = forward(*m, ids, 1, int64_t(ids.size()));
    // The logits of the last position predict the next token. With 3 ids that row starts at 2 *
    // 261 = 522.
    const float* row = lg->data.data() + (ids.size() - 1) * 261;
    // The comparison below is strict, so on equal logits the lowest id wins.
    int64_t best = 0;
    for (int64_t j = 1; j < 261; ++j)
      if (row[j] > row[best]) best = j;
    ids.push_back(best);
    ours.push_back(best);
  }
  // A trained model answers with more than one repeated token.
  EXPECT_GE(std::set<int64_t>(ours.begin(), ours.end()).size(), 3u);
  // The loop above always takes 16 tokens, while generateText stops at an end token and leaves it
  // out. The list is cut the same way before the texts are compared.
  std::vector<int64_t> shown;
  for (int64_t t : ours) {
    if (m->tok->eogIds.count(t)) break;
    shown.push_back(t);
  }
  EXPECT_EQ(generateText(*m, prompt, 16, 1, true, 0.0), llm::decode(*m->tok, shown, false));
  std::string want;
  // The ids are joined by single spaces, the form of the fixture's line and of the live output.
  for (int64_t t : ours) want += (want.empty() ? "" : " ") + std::to_string(t);
  EXPECT_EQ(want, fixture);
  if (!live) return;
  std::string got = commandOutput(cmd);
  while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
  EXPECT_EQ(got, want);
}

TEST(ModelFile, LoaderRefusesAVocabularyBeyondTheEmbedding) {
  TempDir dir;
  // 261 tokens for an embedding of 200 rows: ids 200 .. 260 would read
  // beyond the table.
  TransformerRef m = newTransformer(newModelConfig(200, 64, 1, 4, 0, 0, 1e4, 16, true, "x"), byteTokenizer(), 1);
  // Saving such a model is allowed; the mismatch must be caught on loading.
  saveGguf(*m, dir.file("court.gguf"), GgmlType::gtF32, {});
  EXPECT_THROW(loadForTraining(dir.file("court.gguf"), TrainMode::tmFull, defaultLora(), 1, 0), llm::ModelError);
  LoraConfig none = defaultLora();
  none.rank = 0;
  TransformerRef ok = newTransformer(newModelConfig(261, 64, 1, 4, 0, 0, 1e4, 16, true, "x"), byteTokenizer(), 1);
  saveGguf(*ok, dir.file("ok.gguf"), GgmlType::gtF32, {});
  // This model loads with a valid configuration, so rank 0 is the only reason to refuse. It would
  // also make the scale alpha / rank a division by zero.
  EXPECT_THROW(loadForTraining(dir.file("ok.gguf"), TrainMode::tmLora, none, 1, 0), llm::ModelError);
}

// Gives each test its own folder with a small quantised, untied base model. gtest builds a new
// fixture object for every test, so files written by one are not reused by another.
class LoraFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path;
  void SetUp() override {
    TransformerRef m = newTransformer(wideHeads(false), byteTokenizer(), 5);
    path = dir.file("base_q8.gguf");
    saveGguf(*m, path, GgmlType::gtQ8_0, {});
  }
  // Replaces the default target list instead of adding to it. An empty list therefore loads the
  // base without adapters, which one test uses as its reference.
  TransformerRef load(std::vector<std::string> targets) {
    LoraConfig l = defaultLora();
    l.targetNames = std::move(targets);
    return loadForTraining(path, TrainMode::tmLora, l, 7, 0);
  }
};

TEST_F(LoraFile, DefaultsAdaptersAndTheirFile) {
  const LoraConfig d = defaultLora();
  EXPECT_EQ(d.rank, 8);
  EXPECT_EQ(d.alpha, 16.0);
  EXPECT_EQ(d.targetNames, (std::vector<std::string>{"q", "k", "v", "o"}));
  TransformerRef m = loadForTraining(path, TrainMode::tmLora, d, 7, 0);
  EXPECT_EQ(m->tokEmbd, nullptr);
  const TransformerBlock& b = m->blocks[0];
  // A maps the input to the rank and B the rank to the output. For attn_q, 64 -> 96 at rank 8,
  // that is 8 x 64 and 96 x 8.
  EXPECT_EQ(b.wq->loraA->shape, (Shape{8, 64}));
  EXPECT_EQ(b.wq->loraB->shape, (Shape{96, 8}));
  // The scale is alpha / rank = 16 / 8 = 2.
  EXPECT_EQ(b.wq->loraScale, 2.0f);
  // gate and output are not among the default targets, so they stay plain frozen layers.
  EXPECT_EQ(b.wGate->loraA, nullptr);
  EXPECT_EQ(m->output->loraA, nullptr);
  EXPECT_FALSE(b.attnNorm->requiresGrad);
  saveLora(*m, dir.file("a.lora.gguf"));
  llm::GgufFileRef g = llm::openGguf(dir.file("a.lora.gguf"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : g->metadata) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"general.architecture", "general.type", "adapter.type", "adapter.lora.alpha"}));
  EXPECT_EQ(llm::getStr(*g, "general.type", ""), "adapter");
  std::vector<std::string> tensors;
  for (const auto& [name, t] : g->tensors) tensors.push_back(name + " " + dimsText(t.dims));
  // Two blocks, four targets, and an A and a B for each: 16 tensors.
  ASSERT_EQ(tensors.size(), 2u * 4u * 2u);
  // The file lists the innermost dimension first, so the shape 8 x 64 in memory reads 64,8 here.
  EXPECT_EQ(tensors[0], "blk.0.attn_q.weight.lora_a 64,8");
  EXPECT_EQ(tensors[1], "blk.0.attn_q.weight.lora_b 8,96");
  EXPECT_EQ(tensors[2], "blk.0.attn_k.weight.lora_a 64,8");
  // Each target takes two places, so index 6 is the A of the fourth one, o. Its input is the
  // joined heads, 4 * 24 = 96, not dim.
  EXPECT_EQ(tensors[6], "blk.0.attn_output.weight.lora_a 96,8");
  EXPECT_EQ(tensors[8], "blk.1.attn_q.weight.lora_a 64,8");
  // The same file, settings and seed give the same adapters.
  TransformerRef again = loadForTraining(path, TrainMode::tmLora, d, 7, 0);
  EXPECT_EQ(again->blocks[1].wv->loraA->data, m->blocks[1].wv->loraA->data);
  // A full model has no adapters: four keys, no tensors.
  TransformerRef full = loadForTraining(path, TrainMode::tmFull, d, 7, 0);
  saveLora(*full, dir.file("none.lora.gguf"));
  EXPECT_EQ(llm::openGguf(dir.file("none.lora.gguf"))->tensors.size(), 0u);
  try {
    saveGguf(*m, dir.file("no.gguf"), GgmlType::gtF32, {});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "modèle LoRA : utilisez saveLora puis mergeLora");
  }
  // The refusal must come before the file is created, or a useless partial model would stay on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(dir.file("no.gguf")));
}

TEST_F(LoraFile, ParametersAndCounts) {
  TransformerRef m = load({"q", "v", "Q"});  // "Q" matches nothing
  const std::vector<TensorRef> p = parameters(*m);
  std::vector<std::string> names;
  for (const TensorRef& t : p) names.push_back(t->name);
  EXPECT_EQ(names, (std::vector<std::string>{"blk.0.attn_q.weight.lora_a", "blk.0.attn_q.weight.lora_b",
                                             "blk.0.attn_v.weight.lora_a", "blk.0.attn_v.weight.lora_b",
                                             "blk.1.attn_q.weight.lora_a", "blk.1.attn_q.weight.lora_b",
                                             "blk.1.attn_v.weight.lora_a", "blk.1.attn_v.weight.lora_b"}));
  // attn_v gives 2 key/value heads of 24, hence 48 outputs. Per block that is 512 + 768 + 512 +
  // 384 = 2176, so 4352 in all.
  EXPECT_EQ(parameterCount(*m, true), 2 * (8 * 64 + 96 * 8 + 8 * 64 + 48 * 8));
  int64_t inFile = 0;
  llm::GgufFileRef g = llm::openGguf(path);
  for (const auto& [name, t] : g->tensors) inFile += llm::numElements(t);
  // Without the trainable filter the count covers the weights of the base file and leaves the
  // adapters out.
  EXPECT_EQ(parameterCount(*m, false), inFile);
}

TEST_F(LoraFile, FreshAdaptersChangeNothingThenTrainOnAnUntouchedBase) {
  // Taken before the file is first loaded, so a write at any point of loading or training would
  // show.
  const std::string before = sha256(readAll(path));
  AnchorBatch d;
  TransformerRef plain = load({});
  TransformerRef m = load({"q", "k", "v", "o", "gate", "up", "down", "output"});
  // Exact equality is possible because B starts at zero: the scaled product B * A adds 0 to every
  // output, whatever random values A holds.
  EXPECT_EQ(forward(*m, d.ids, 2, 8)->data, forward(*plain, d.ids, 2, 8)->data);
  OptimizerRef opt = newAdamW(parameters(*m), 1e-2, 0.9, 0.95, 1e-8, 0.0);
  float first = 0, last = 0;
  for (int step = 0; step < 50; ++step) {
    zeroGrad(*opt);
    // The lock covers the forward and backward passes and is given back before the optimiser step.
    // Keep both passes inside it.
    auto lock = llm::lockForwardPass();
    TensorRef l = loss(*m, d.ids, d.targets, 2, 8);
    (step == 0 ? first : last) = item(l);
    backward(l);
    lock.unlock();
    if (step == 0) {
      float g = 0;
      for (float v : m->blocks[0].wq->loraB->grad) g = std::max(g, std::fabs(v));
      // While B is zero, A gets no gradient, since its own is multiplied by B. B's depends on A
      // and must be non-zero, or neither half would ever move.
      EXPECT_GT(g, 0.0f);  // the gradient reaches B through a zero product
    }
    update(*opt);
  }
  EXPECT_LT(last, first - 0.5f);
  EXPECT_EQ(sha256(readAll(path)), before);
}

TEST_F(LoraFile, TiedOutputTargetIsRefused) {
  TransformerRef tiedModel = newTransformer(wideHeads(true), byteTokenizer(), 5);
  saveGguf(*tiedModel, dir.file("tied.gguf"), GgmlType::gtQ8_0, {});
  LoraConfig l = defaultLora();
  // Added to the four defaults, so taking it off again below restores a list that a tied model
  // accepts.
  l.targetNames.push_back("output");
  try {
    loadForTraining(dir.file("tied.gguf"), TrainMode::tmLora, l, 1, 0);
    ADD_FAILURE();
  } catch (const llm::ModelError& e) {
    EXPECT_STREQ(e.what(), "cible « output » impossible : la sortie de ce modèle est liée à token_embd.weight");
  }
  // Without that target the tied output is a frozen view of the embedding.
  l.targetNames.pop_back();
  TransformerRef m = loadForTraining(dir.file("tied.gguf"), TrainMode::tmLora, l, 1, 0);
  ASSERT_NE(m->output, nullptr);
  // The name shows which tensor serves as output: the embedding, under its own name and without an
  // adapter.
  EXPECT_EQ(m->output->name, "token_embd.weight");
  EXPECT_EQ(m->output->loraA, nullptr);
}

}  // namespace
}  // namespace varno::train
