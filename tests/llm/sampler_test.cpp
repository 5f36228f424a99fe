// The sampler's pipeline through the choices it makes: each penalty, the
// bias, the greedy path, top-k, top-p and min-p, the draw against the
// generator's own output, and the unseeded generators' base state.
#include "llm/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "llm/errors.h"

namespace varno::llm {
namespace {

SamplingParams plain() {
  SamplingParams p = greedySampling();
  p.seed = 5;
  return p;
}

struct GreedyCase {
  const char* what;
  std::vector<float> logits;
  std::vector<int64_t> history;
  SamplingParams params;
  int64_t want;
};

TEST(Sampler, PenaltiesBiasAndGreedyChoices) {
  auto with = [](auto change) {
    SamplingParams p = plain();
    change(p);
    return p;
  };
  auto repeat = with([](SamplingParams& p) { p.repeatPenalty = 1.1; });
  auto freq = with([](SamplingParams& p) {
    p.frequencyPenalty = 0.5;
    p.presencePenalty = 0.25;
  });
  const GreedyCase cases[] = {
      // 2.0 / 1.1 = 1.818: below 1.85, above 1.80.
      {"pénalité divise un logit positif", {2.0f, 1.85f}, {0}, repeat, 1},
      {"pénalité divise un logit positif (reste devant)", {2.0f, 1.80f}, {0}, repeat, 0},
      // -2.0 × 1.1 = -2.2: below -2.1, above -2.3.
      {"pénalité multiplie un logit négatif", {-2.0f, -2.1f}, {0}, repeat, 1},
      {"pénalité multiplie un logit négatif (reste devant)", {-2.0f, -2.3f}, {0}, repeat, 0},
      {"zéro reste zéro", {0.0f, -0.0001f}, {0}, repeat, 0},
      {"historique vide : rien ne change", {2.0f, 1.85f}, {}, repeat, 0},
      {"réglages neutres : rien ne change", {2.0f, 1.99f}, {0, 0, 0}, plain(), 0},
      // Three occurrences: 3 × 0.5 + 0.25 = 1.75 off 5.0 leaves 3.25.
      {"fréquence et présence", {5.0f, 3.3f}, {0, 0, 0}, freq, 1},
      {"fréquence et présence (reste devant)", {5.0f, 3.2f}, {0, 0, 0}, freq, 0},
      {"identifiants hors vocabulaire ignorés", {1.0f, 0.5f}, {-1, 7, 2}, freq, 0},
      {"repeatLastN 64 sur 10 tokens les prend tous", {5.0f, 0.0f, 4.0f}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       with([](SamplingParams& p) {
         p.presencePenalty = 1.8;
         p.repeatLastN = 64;
       }),
       2},
      {"repeatLastN 2 ne voit que la fin", {5.0f, 4.9f}, {1, 1, 1, 0, 2, 2},
       with([](SamplingParams& p) {
         p.presencePenalty = 1.0;
         p.repeatLastN = 2;
       }),
       0},
      {"repeatLastN 0 voit tout l'historique", {5.0f, 4.9f}, {0, 2, 2, 2, 2, 2, 2, 2, 2},
       with([](SamplingParams& p) { p.presencePenalty = 1.0; }), 1},
      {"biais -1000 sur le meilleur", {3.0f, 1.0f, 2.0f},
       {},
       with([](SamplingParams& p) { p.logitBias = {{0, -1000.0}}; }),
       2},
      {"biais hors vocabulaire ignoré", {3.0f, 1.0f},
       {},
       with([](SamplingParams& p) { p.logitBias = {{-1, 100.0}, {2, 100.0}}; }),
       0},
      {"biais appliqué sans historique", {3.0f, 1.0f}, {}, with([](SamplingParams& p) { p.logitBias = {{1, 2.5}}; }),
       1},
      {"égalité : premier indice", {1.0f, 4.0f, 4.0f}, {}, plain(), 1},
      {"température négative : chemin glouton", {1.0f, 4.0f, 2.0f}, {},
       with([](SamplingParams& p) { p.temperature = -1.0; }), 1},
      {"glouton sur une rangée vide", {}, {}, plain(), 0},
  };
  for (const GreedyCase& c : cases) {
    SCOPED_TRACE(c.what);
    SamplerRef s = newSampler(c.params);
    for (int64_t id : c.history) accept(*s, id);
    const RandomState before = s->rng;
    const std::vector<float> copy = c.logits;
    EXPECT_EQ(sample(*s, c.logits), c.want);
    EXPECT_EQ(s->rng.s0, before.s0) << "le chemin glouton ne tire rien";
    EXPECT_EQ(s->rng.s1, before.s1);
    EXPECT_EQ(c.logits, copy);
    EXPECT_EQ(s->history, c.history);
  }
}

std::vector<float> logsOf(std::vector<double> probs) {
  std::vector<float> l;
  for (double p : probs) l.push_back(float(std::log(p)));
  return l;
}

// The ids a sampler picks over many draws.
std::set<int64_t> drawn(const SamplingParams& p, const std::vector<float>& logits, int n = 400) {
  SamplerRef s = newSampler(p);
  std::set<int64_t> ids;
  for (int i = 0; i < n; ++i) ids.insert(sample(*s, logits));
  return ids;
}

TEST(Sampler, CandidateFilters) {
  SamplingParams p = plain();
  p.temperature = 1.0;
  // top-k 1: the lowest id among the best, and still one output drawn.
  p.topK = 1;
  SamplerRef s = newSampler(p);
  RandomState expect = s->rng;
  EXPECT_EQ(sample(*s, std::vector<float>{1.0f, 7.0f, 2.0f, 7.0f, 7.0f}), 1);
  expect.next();
  EXPECT_EQ(s->rng.s0, expect.s0);
  EXPECT_EQ(s->rng.s1, expect.s1);

  // top-k 2 keeps the two best; among equal logits the first met stay
  // (a later equal one never displaces the heap's minimum).
  p.topK = 2;
  EXPECT_EQ(drawn(p, {5.0f, 1.0f, 5.0f, 5.0f, 0.0f}), (std::set<int64_t>{0, 2}));
  p.topK = 3;
  EXPECT_EQ(drawn(p, {5.0f, 1.0f, 4.0f, 0.0f, 4.5f}), (std::set<int64_t>{0, 2, 4}));

  p.topK = 0;
  const auto three = logsOf({0.6, 0.3, 0.1});
  for (double topP : {1.0, 0.0}) {
    p.topP = topP;
    EXPECT_EQ(drawn(p, three), (std::set<int64_t>{0, 1, 2})) << "topP " << topP << " ne coupe rien";
  }
  p.topP = 0.5;
  EXPECT_EQ(drawn(p, three), (std::set<int64_t>{0}));
  p.topP = 0.85;
  EXPECT_EQ(drawn(p, three), (std::set<int64_t>{0, 1}));

  p.topP = 1.0;
  p.minP = 0.05;  // threshold 0.045: keeps 0.06, drops 0.04
  EXPECT_EQ(drawn(p, logsOf({0.9, 0.06, 0.04}), 2000), (std::set<int64_t>{0, 1}));
  p.minP = 0.99;  // threshold 0.495: all but the best go
  EXPECT_EQ(drawn(p, logsOf({0.5, 0.3, 0.2})), (std::set<int64_t>{0}));
  p.minP = 5.0;  // a threshold above every probability still keeps the best
  EXPECT_EQ(drawn(p, logsOf({0.5, 0.3, 0.2})), (std::set<int64_t>{0}));
}

TEST(Sampler, DrawFollowsTheGeneratorOutput) {
  // Four equal candidates: the pick is the quarter of [0, 1) where the
  // generator's uniform value falls.
  SamplingParams p = plain();
  p.temperature = 0.8;
  p.topP = 1.0;
  for (int64_t seed : {0, 1, 42, 2024}) {
    p.seed = seed;
    SamplerRef s = newSampler(p);
    RandomState mirror = RandomState::seeded(seed);
    for (int i = 0; i < 200; ++i) {
      const double u = mirror.uniform();
      // Quarters are closed above: r = 0.5 is spent by the second candidate.
      const int64_t want = std::clamp<int64_t>(int64_t(std::ceil(double(float(u)) * 4.0)) - 1, 0, 3);
      ASSERT_EQ(sample(*s, std::vector<float>(4, 0.5f)), want) << "graine " << seed << " tirage " << i;
    }
  }
}

TEST(Sampler, SeedsAndUnseededGenerators) {
  SamplingParams p = defaultSampling();
  EXPECT_EQ(p.temperature, 0.7);
  EXPECT_EQ(p.topK, 40);
  EXPECT_EQ(p.seed, -1);
  p.seed = 11;
  std::vector<float> logits(50);
  for (size_t i = 0; i < logits.size(); ++i) logits[i] = float(std::sin(double(i)) * 3.0);
  SamplerRef a = newSampler(p), b = newSampler(p);
  for (int i = 0; i < 100; ++i) {
    const int64_t x = sample(*a, logits), y = sample(*b, logits);
    ASSERT_EQ(x, y);
    accept(*a, x);
    accept(*b, y);
  }
  EXPECT_EQ(a->history.size(), 100u);

  p.seed = 0;
  SamplerRef zero = newSampler(p);
  p.seed = 2147483647;
  SamplerRef big = newSampler(p);
  EXPECT_EQ(zero->rng.s0, big->rng.s0);
  EXPECT_EQ(zero->rng.s1, big->rng.s1);
  EXPECT_EQ(zero->rng.s0, RandomState::seeded(0).s0);

  p.seed = -1;
  SamplerRef u1 = newSampler(p), u2 = newSampler(p);
  EXPECT_FALSE(u1->rng.s0 == u2->rng.s0 && u1->rng.s1 == u2->rng.s1);
  RandomState jumped = u1->rng;
  jumped.jump();
  EXPECT_EQ(jumped.s0, u2->rng.s0) << "le tronc commun avance d'un saut par générateur";
  EXPECT_EQ(jumped.s1, u2->rng.s1);
}

TEST(Sampler, EmptyRowWithTemperatureIsRefused) {
  SamplingParams p = plain();
  p.temperature = 0.5;
  SamplerRef s = newSampler(p);
  EXPECT_THROW(sample(*s, std::vector<float>{}), ModelError);
}

TEST(Sampler, ArgmaxSoftmaxAndTopTokens) {
  EXPECT_EQ(llm::argmax(std::vector<float>{}), 0);
  EXPECT_EQ(llm::argmax(std::vector<float>{2, 5, 5}), 1);

  std::vector<float> x{1.0f, 2.0f, 3.0f};
  softmaxInPlace(x);
  const double e1 = std::exp(-2.0), e2 = std::exp(-1.0), sum = e1 + e2 + 1.0;
  EXPECT_NEAR(x[0], e1 / sum, 1e-7);
  EXPECT_NEAR(x[2], 1.0 / sum, 1e-7);
  std::vector<float> none;
  softmaxInPlace(none);

  const std::vector<float> logits{1, 3, 3, 0};
  const auto top = topTokens(logits, 3);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].first, 1);
  EXPECT_EQ(top[1].first, 2);
  EXPECT_EQ(top[2].first, 0);
  EXPECT_EQ(top[0].second, top[1].second);
  EXPECT_GT(top[1].second, top[2].second);
  EXPECT_TRUE(topTokens(logits, 0).empty());
  EXPECT_TRUE(topTokens(logits, -2).empty());
  EXPECT_EQ(topTokens(logits, 10).size(), 4u);
}

// topTokens keeps only its first n entries of the stable order; a row with
// many equal values across the cut shows whether ties still go by id.
TEST(Sampler, TopTokensIsTheHeadOfTheStableOrder) {
  std::vector<float> logits(4000);
  for (size_t i = 0; i < logits.size(); ++i) logits[i] = float((i * 7919) % 13) * 0.5f;
  std::vector<float> probs = logits;
  softmaxInPlace(probs);
  std::vector<int64_t> order(probs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int64_t(i);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return probs[size_t(a)] > probs[size_t(b)]; });
  for (int64_t n : {1, 5, 100, 249, 250, 300, 4000, 5000}) {
    const auto top = topTokens(logits, n);
    ASSERT_EQ(top.size(), size_t(std::min<int64_t>(n, 4000))) << n;
    for (size_t j = 0; j < top.size(); ++j) {
      EXPECT_EQ(top[j].first, order[j]) << n << " " << j;
      EXPECT_EQ(top[j].second, probs[size_t(order[j])]) << n << " " << j;
    }
  }
}

}  // namespace
}  // namespace varno::llm
