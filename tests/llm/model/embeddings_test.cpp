// embed and perplexity against the numpy forward pass of forward_numpy.py
// (embeddings_numpy.py pools, normalises and windows independently), on
// F32 fixtures whose numbers numpy reads straight from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "llm/model/embeddings.h"
#include "llm/model/forward.h"
#include "llm/tokenizer/encode.h"
#include "tests/llm/model/model_fixture.h"

namespace varno::llm {
namespace {

using test::FixtureModel;
using test::TempDir;

constexpr int64_t kEmbBos = 7;

// An F32 fixture whose tokenizer adds BOS id 7.
InferenceModelRef embLoad(const TempDir& dir, FixtureModel s, bool bos = true) {
  if (bos) s.tweak = [](GgufWriter& w) { setKV(w, "tokenizer.ggml.bos_token_id", gU32(kEmbBos)); };
  test::writeModel(s, dir.file("m.gguf"));
  return loadModel(dir.file("m.gguf"), 0, false);
}

std::string embIds(const std::vector<int64_t>& t) {
  std::string s;
  for (int64_t v : t) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

std::string embNumpy(const std::string& args) {
  return test::commandOutput("/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/model/embeddings_numpy.py' " +
                             args);
}

std::string embText(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('a' + (i * 7 + i / 26) % 26);
  return s;
}

TEST(Embed, UnitLengthAndEqualToNumpyPooling) {
  TempDir dir;
  InferenceModelRef m = embLoad(dir, FixtureModel{});
  // Texts of one batch and of two, then cut to the model's 64 positions
  // and to a context of 40.
  const struct {
    std::string text;
    int64_t nCtx;
    size_t used;
  } cases[] = {{"Bonjour", 512, 8}, {embText(50), 0, 51}, {embText(100), 0, 64}, {embText(100), 40, 40}};
  for (const auto& c : cases) {
    std::vector<int64_t> ids = encode(*m->tokenizer, c.text, true, false);
    ASSERT_EQ(ids.front(), kEmbBos);
    ids.resize(std::min(ids.size(), c.used));
    ASSERT_EQ(ids.size(), c.used);
    const std::vector<float> got = embed(m, c.text, c.nCtx);
    ASSERT_EQ(int64_t(got.size()), m->config.dim);
    std::istringstream want(embNumpy("embed '" + dir.file("m.gguf") + "' " + embIds(ids)));
    double norm = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      double w = NAN;
      ASSERT_TRUE(want >> w) << c.text;
      EXPECT_NEAR(got[i], w, 1e-5) << c.text << " " << i;
      norm += double(got[i]) * double(got[i]);
    }
    EXPECT_NEAR(norm, 1.0, 1e-6);
  }
}

TEST(Embed, HiddenStatesSummingToZeroGiveZeros) {
  TempDir dir;
  FixtureModel s;
  s.omit = {"output_norm.weight"};
  s.tweak = [](GgufWriter& w) { addTensorF32(w, "output_norm.weight", {64}, std::vector<float>(64), GgmlType::gtF32); };
  test::writeModel(s, dir.file("z.gguf"));
  InferenceModelRef zero = loadModel(dir.file("z.gguf"), 0, false);
  EXPECT_EQ(embed(zero, "du texte", 0), std::vector<float>(64, 0.0f));
  // Without BOS an empty text has no token at all.
  TempDir dir2;
  InferenceModelRef plain = embLoad(dir2, FixtureModel{}, false);
  EXPECT_EQ(embed(plain, "", 0), std::vector<float>(64, 0.0f));
}

struct EmbPpl {
  std::string windows;
  double value = NAN;
};

EmbPpl embNumpyPerplexity(const std::string& model, const std::vector<int64_t>& ids, int64_t nCtx) {
  std::istringstream out(embNumpy("perplexity '" + model + "' '" + embIds(ids) + "' " + std::to_string(nCtx)));
  EmbPpl r;
  std::getline(out, r.windows);
  out >> r.value;
  return r;
}

TEST(Perplexity, EqualToNumpyOverOverlappingWindows) {
  TempDir dir;
  FixtureModel s;
  s.context = 1024;
  InferenceModelRef m = embLoad(dir, s);
  const struct {
    size_t chars;
    int64_t nCtx;
    const char* windows;
  } cases[] = {
      {20, 512, "starts 0 lengths 21 count 20"},
      {999, 512, "starts 0,511 lengths 512,489 count 999"},
      {30, 8, "starts 0,7,14,21,28 lengths 8,8,8,8,3 count 30"},
  };
  for (const auto& c : cases) {
    const std::string text = embText(c.chars);
    const std::vector<int64_t> ids = encode(*m->tokenizer, text, true, false);
    ASSERT_EQ(ids.size(), c.chars + 1);
    const EmbPpl want = embNumpyPerplexity(dir.file("m.gguf"), ids, c.nCtx);
    EXPECT_EQ(want.windows, c.windows);
    const double got = perplexity(m, text, c.nCtx);
    EXPECT_NEAR(got, want.value, 1e-6 * want.value) << c.chars << " tokens, nCtx " << c.nCtx;
  }
}

// Windows of 512 and 1,000 tokens, batches and log-sum-exps spread over one
// thread or eight: the same value to the last bit, Q8_0 rows included.
TEST(Perplexity, SameBitsOnAnyThreadCount) {
  for (GgmlType type : {GgmlType::gtF32, GgmlType::gtQ8_0}) {
    TempDir dir;
    FixtureModel s;
    s.context = 1024;
    s.type = type;
    InferenceModelRef m = embLoad(dir, s);
    const std::string text = embText(999);
    for (int64_t nCtx : {int64_t(512), int64_t(1000)}) {
      setForwardThreads(1);
      const double one = perplexity(m, text, nCtx);
      setForwardThreads(8);
      EXPECT_EQ(perplexity(m, text, nCtx), one) << ggmlTypeName(type) << " nCtx " << nCtx;
    }
  }
  setForwardThreads(4);
}

// A model trained on 256 positions asked for windows of 512 gets windows of
// 256: every window fits its context.
TEST(Perplexity, WindowFollowsTheModelsShorterContext) {
  TempDir dir;
  FixtureModel s;
  s.context = 256;
  InferenceModelRef m = embLoad(dir, s);
  const std::string text = embText(400);
  const std::vector<int64_t> ids = encode(*m->tokenizer, text, true, false);
  const EmbPpl want = embNumpyPerplexity(dir.file("m.gguf"), ids, 512);
  EXPECT_EQ(want.windows, "starts 0,255 lengths 256,146 count 400");
  EXPECT_NEAR(perplexity(m, text, 512), want.value, 1e-6 * want.value);
}

TEST(Perplexity, ShortTextsGiveOneAndTooSmallWindowsAreRefused) {
  TempDir dir, dir2;
  InferenceModelRef withBos = embLoad(dir, FixtureModel{});
  InferenceModelRef noBos = embLoad(dir2, FixtureModel{}, false);
  EXPECT_EQ(perplexity(withBos, "", 512), 1.0);
  EXPECT_EQ(perplexity(noBos, "", 512), 1.0);
  EXPECT_EQ(perplexity(noBos, "a", 512), 1.0);
  for (int64_t n : {1, 0, -5}) {
    EXPECT_THROW(perplexity(withBos, "abc", n), ModelError) << n;
    EXPECT_NE(test::errorOf([&] { perplexity(withBos, "", n); }).find("au moins 2"), std::string::npos) << n;
  }
  // A window too long for the context cannot happen: the context decides.
  EXPECT_GT(perplexity(withBos, embText(100), 4096), 1.0);
}

}  // namespace
}  // namespace varno::llm
