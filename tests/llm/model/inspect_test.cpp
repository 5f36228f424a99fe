// describe and paramCount on fixtures, and cosineSimilarity by its table.
#include <gtest/gtest.h>

#include <cmath>

#include "llm/model/inspect.h"
#include "tests/llm/model/model_fixture.h"

namespace varno::llm {
namespace {

using test::FixtureModel;
using test::TempDir;

InferenceModelRef inspectLoad(const TempDir& dir, const FixtureModel& s) {
  test::writeModel(s, dir.file("m.gguf"));
  return loadModel(dir.file("m.gguf"), 0, false);
}

std::string inspectLine(const std::string& text, int n) {
  size_t from = 0;
  for (int i = 0; i < n; ++i) from = text.find('\n', from) + 1;
  return text.substr(from, text.find('\n', from) - from);
}

TEST(Describe, FourLinesAndEveryTensorCounted) {
  TempDir dir;
  FixtureModel s;
  s.type = GgmlType::gtQ8_0;
  s.tied = true;
  // A tensor the model never reads still counts as parameters.
  s.tweak = [](GgufWriter& w) { addTensorF32(w, "extra.unused", {1000}, std::vector<float>(1000), GgmlType::gtF32); };
  InferenceModelRef m = inspectLoad(dir, s);
  // token_embd, output_norm, and per block two norms, q, k, v, o, gate, up, down.
  const int64_t block = 2 * 64 + 64 * 64 + 2 * 32 * 64 + 64 * 64 + 3 * 128 * 64;
  EXPECT_EQ(paramCount(*m), 300 * 64 + 64 + 2 * block + 1000);
  EXPECT_EQ(describe(*m),
            "Modèle fixture-llama [llama]\n"
            "  couches=2 dim=64 ffn=128 têtes=4 têtesKV=2 dimTête=16\n"
            "  vocab=300 contexte=64 rope_base=10000.0 paramètres=0.1 M\n"
            "  poids : gtQ8_0 (attention), gtQ8_0 (sortie)");
}

TEST(Describe, RopeBaseIsTheShortestTextWithAPointZero) {
  TempDir dir;
  FixtureModel s;
  s.tweak = [](GgufWriter& w) { setKV(w, "llama.rope.freq_base", gF32(500000.0)); };
  InferenceModelRef m = inspectLoad(dir, s);
  EXPECT_NE(inspectLine(describe(*m), 2).find(" rope_base=500000.0 "), std::string::npos) << describe(*m);
  const std::pair<double, const char*> cases[] = {
      {10000.0, "10000.0"}, {1000000.0, "1000000.0"}, {0.5, "0.5"},    {10000.5, "10000.5"},
      {1e-05, "1e-05"},     {0.0001, "0.0001"},       {1e16, "1e+16"}, {0.0, "0.0"}};
  for (const auto& [base, text] : cases) {
    m->config.ropeBase = base;
    EXPECT_NE(describe(*m).find(std::string(" rope_base=") + text + " "), std::string::npos) << text;
  }
}

// P in millions with one decimal, as python's "%.1f" writes the quotient.
TEST(Describe, ParametersInMillionsWithOneDecimal) {
  TempDir dir;
  InferenceModelRef m = inspectLoad(dir, FixtureModel{});
  const int64_t own = paramCount(*m);
  for (int64_t total : {int64_t(1235814400), int64_t(6738415616), int64_t(150000), int64_t(249999), own}) {
    // A tensor entry without data: counted, never read.
    GgufTensorInfo fake;
    fake.name = "fake";
    fake.dims = {total - own};
    m->gguf->tensors.set("fake", fake);
    ASSERT_EQ(paramCount(*m), total);
    std::string want = test::commandOutput("python3 -c 'print(\"%.1f\" % (" + std::to_string(total) + " / 1e6))'");
    want.pop_back();
    EXPECT_NE(describe(*m).find(" paramètres=" + want + " M\n"), std::string::npos) << total << " " << want;
  }
}

TEST(Describe, ModelWithoutBlocksSaysSo) {
  TempDir dir;
  FixtureModel s;
  s.nLayers = 0;
  InferenceModelRef m = inspectLoad(dir, s);
  EXPECT_EQ(inspectLine(describe(*m), 1), "  couches=0 dim=64 ffn=128 têtes=4 têtesKV=2 dimTête=16");
  EXPECT_EQ(inspectLine(describe(*m), 3), "  poids : aucune couche (attention), gtF32 (sortie)");
}

TEST(CosineSimilarity, Table) {
  struct Case {
    std::vector<float> a, b;
    double want;
  };
  const Case cases[] = {
      {{1, 0}, {1, 0, 5}, 1.0},  // only the shorter length counts
      {{0, 0}, {1, 1}, 0.0},     // a zero vector gives 0, not NaN
      {{}, {}, 0.0},
      {{}, {1, 2}, 0.0},
      {{1, 2, 3}, {-1, -2, -3}, -1.0},
      {{1, 0}, {0, 1}, 0.0},
      {{3, 4}, {4, 3}, 24.0 / 25.0},
      {{1e30f, 1e30f}, {1e30f, 0}, std::sqrt(0.5)},  // float64 sums: no overflow
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(cosineSimilarity(c.a, c.b), c.want, 1e-15);
    EXPECT_NEAR(cosineSimilarity(c.b, c.a), c.want, 1e-15);
  }
}

}  // namespace
}  // namespace varno::llm
