// The sampler's pipeline through the choices it makes: each penalty, the
// bias, the greedy path, top-k, top-p and min-p, the draw against the
// generator's own output, and the unseeded generators' base state.
#include "llm/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <unordered_map>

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
      {"repeatLastN 64 sur 10 tokens les prend tous",
       {5.0f, 0.0f, 4.0f},
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       with([](SamplingParams& p) {
         p.presencePenalty = 1.8;
         p.repeatLastN = 64;
       }),
       2},
      {"repeatLastN 2 ne voit que la fin",
       {5.0f, 4.9f},
       {1, 1, 1, 0, 2, 2},
       with([](SamplingParams& p) {
         p.presencePenalty = 1.0;
         p.repeatLastN = 2;
       }),
       0},
      {"repeatLastN 0 voit tout l'historique",
       {5.0f, 4.9f},
       {0, 2, 2, 2, 2, 2, 2, 2, 2},
       with([](SamplingParams& p) { p.presencePenalty = 1.0; }),
       1},
      {"biais -1000 sur le meilleur",
       {3.0f, 1.0f, 2.0f},
       {},
       with([](SamplingParams& p) {
         p.logitBias = {{0, -1000.0}};
       }),
       2},
      {"biais hors vocabulaire ignoré",
       {3.0f, 1.0f},
       {},
       with([](SamplingParams& p) {
         p.logitBias = {{-1, 100.0}, {2, 100.0}};
       }),
       0},
      {"biais appliqué sans historique",
       {3.0f, 1.0f},
       {},
       with([](SamplingParams& p) {
         p.logitBias = {{1, 2.5}};
       }),
       1},
      {"égalité : premier indice", {1.0f, 4.0f, 4.0f}, {}, plain(), 1},
      {"température négative : chemin glouton",
       {1.0f, 4.0f, 2.0f},
       {},
       with([](SamplingParams& p) { p.temperature = -1.0; }),
       1},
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
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> row;
    int64_t best;
  } argmaxCases[] = {
      {{}, 0},
      {{2, 5, 5}, 1},                // the first of equal values
      {{nan, 1, 9}, 0},              // nothing is larger than a NaN at 0
      {{1, nan, 9, nan}, 2},         // a NaN further on is never larger
      {{-inf, -inf, -inf}, 0},       // all equal
      {{-0.0f, 0.0f}, 0},            // signed zeros are equal
      {{-inf, -3, inf, inf, 7}, 2},  // the first infinity
  };
  for (const auto& c : argmaxCases) EXPECT_EQ(llm::argmax(c.row), c.best) << c.row.size() << " values";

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
  std::stable_sort(order.begin(), order.end(),
                   [&](int64_t a, int64_t b) { return probs[size_t(a)] > probs[size_t(b)]; });
  for (int64_t n : {1, 5, 100, 249, 250, 300, 4000, 5000}) {
    const auto top = topTokens(logits, n);
    ASSERT_EQ(top.size(), size_t(std::min<int64_t>(n, 4000))) << n;
    for (size_t j = 0; j < top.size(); ++j) {
      EXPECT_EQ(top[j].first, order[j]) << n << " " << j;
      EXPECT_EQ(top[j].second, probs[size_t(order[j])]) << n << " " << j;
    }
  }
}

// The pipeline written out step by step on a full copy of the row, with the
// generator it draws from: the sampler's shortcuts must give the same token
// and leave the same generator state.
int64_t plainSample(const SamplingParams& p, const std::vector<int64_t>& history, RandomState& rng,
                    const std::vector<float>& logits) {
  std::vector<float> L = logits;
  const int64_t n = int64_t(L.size());
  if (!history.empty() && (p.repeatPenalty != 1.0 || p.presencePenalty != 0.0 || p.frequencyPenalty != 0.0)) {
    const size_t start = p.repeatLastN >= 1 ? size_t(std::max<int64_t>(int64_t(history.size()) - p.repeatLastN, 0)) : 0;
    std::unordered_map<int64_t, int64_t> counts;
    for (size_t i = start; i < history.size(); ++i) ++counts[history[i]];
    for (const auto& [t, count] : counts) {
      if (t < 0 || t >= n) continue;
      float& v = L[size_t(t)];
      if (p.repeatPenalty != 1.0) v = v > 0.0f ? v / float(p.repeatPenalty) : v * float(p.repeatPenalty);
      v = v - float(double(count) * p.frequencyPenalty + p.presencePenalty);
    }
  }
  for (const auto& [t, b] : p.logitBias)
    if (t >= 0 && t < n) L[size_t(t)] = L[size_t(t)] + float(b);
  if (p.temperature <= 0.0) return llm::argmax(L);
  const float inv = float(1.0 / p.temperature);
  for (float& v : L) v = v * inv;
  std::vector<int64_t> cand;
  if (p.topK <= 0 || p.topK >= n) {
    cand.resize(size_t(n));
    std::iota(cand.begin(), cand.end(), int64_t(0));
    std::stable_sort(cand.begin(), cand.end(), [&](int64_t a, int64_t b) { return L[size_t(a)] > L[size_t(b)]; });
  } else {
    using Entry = std::pair<float, int64_t>;
    auto minFirst = [](const Entry& a, const Entry& b) {
      return a.first != b.first ? a.first > b.first : a.second > b.second;
    };
    std::vector<Entry> heap;
    for (int64_t i = 0; i < n; ++i) {
      if (int64_t(heap.size()) < p.topK) {
        heap.emplace_back(L[size_t(i)], i);
        std::push_heap(heap.begin(), heap.end(), minFirst);
      } else if (L[size_t(i)] > heap.front().first) {
        std::pop_heap(heap.begin(), heap.end(), minFirst);
        heap.back() = Entry(L[size_t(i)], i);
        std::push_heap(heap.begin(), heap.end(), minFirst);
      }
    }
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), minFirst);
      cand.push_back(heap.back().second);
      heap.pop_back();
    }
    std::reverse(cand.begin(), cand.end());
  }
  std::vector<float> P;
  for (int64_t id : cand) P.push_back(L[size_t(id)]);
  softmaxInPlace(P);
  size_t k = P.size();
  if (p.topP > 0.0 && p.topP < 1.0) {
    float sum = 0.0f;
    for (size_t j = 0; j < P.size(); ++j) {
      sum += P[j];
      if (double(sum) >= p.topP) {
        k = j + 1;
        break;
      }
    }
  }
  if (p.minP > 0.0)
    for (size_t j = 1; j < k; ++j)
      if (P[j] < float(p.minP) * P[0]) {
        k = j;
        break;
      }
  float total = 0.0f;
  for (size_t j = 0; j < k; ++j) total += P[j];
  float r = float(rng.uniform()) * total;
  for (size_t j = 0; j < k; ++j) {
    r = r - P[j];
    if (r <= 0.0f) return cand[j];
  }
  return cand[k - 1];
}

// Rows of every shape the shortcuts treat apart: small and vocabulary-sized
// rows, few distinct values (ties across the top-k cut and across groups of
// sixteen), rising rows (the heap's minimum moves all along), infinities and
// NaN, penalised and biased ids inside and outside the row, every top-k
// regime, greedy and drawn.
TEST(Sampler, ShortcutsGiveThePlainPipelinesTokenAndState) {
  RandomState gen = RandomState::seeded(77);
  const int64_t sizes[] = {1, 3, 16, 17, 40, 41, 255, 1000, 32000};
  int checked = 0;
  for (int round = 0; round < 600; ++round) {
    const int64_t n = sizes[gen.intUpTo(round % 20 == 0 ? 8 : 7)];
    std::vector<float> logits(static_cast<size_t>(n));
    const int64_t shape = gen.intUpTo(4);
    for (int64_t i = 0; i < n; ++i) {
      const double u = gen.uniform();
      if (shape == 0)
        logits[size_t(i)] = float(u * 20.0 - 10.0);
      else if (shape == 1)
        logits[size_t(i)] = float(std::floor(u * 4.0)) * 0.75f;  // many ties
      else if (shape == 2)
        logits[size_t(i)] = float(i) * 0.01f + float(u) * 0.001f;  // rising
      else if (shape == 3)
        logits[size_t(i)] = float(u * 6.0 - 3.0);
      else
        logits[size_t(i)] = -float(i % 37);  // ties, the best early
    }
    if (n > 4 && gen.intUpTo(5) == 0) logits[size_t(gen.intUpTo(n - 1))] = -std::numeric_limits<float>::infinity();
    if (n > 4 && gen.intUpTo(5) == 0) logits[size_t(gen.intUpTo(n - 1))] = std::numeric_limits<float>::infinity();
    // A NaN among the first values lands in a top-k heap, whose order it
    // breaks; the shortcuts must still follow the plain loop.
    if (n > 4 && gen.intUpTo(5) == 0)
      logits[size_t(gen.intUpTo(std::min<int64_t>(n - 1, 50)))] = std::numeric_limits<float>::quiet_NaN();

    SamplingParams p = defaultSampling();
    p.seed = int64_t(gen.intUpTo(1000));
    const double temps[] = {0.0, 0.3, 0.7, 1.0, 2.5};
    p.temperature = temps[gen.intUpTo(4)];
    const int64_t ks[] = {0, 1, 2, 40, n - 1, n, n + 3};
    p.topK = ks[gen.intUpTo(6)];
    p.topP = gen.intUpTo(2) == 0 ? 1.0 : 0.2 + 0.79 * gen.uniform();
    p.minP = gen.intUpTo(2) == 0 ? 0.0 : 0.3 * gen.uniform();
    p.repeatPenalty = gen.intUpTo(2) == 0 ? 1.0 : 0.8 + 0.6 * gen.uniform();
    p.presencePenalty = gen.intUpTo(2) == 0 ? 0.0 : gen.uniform();
    p.frequencyPenalty = gen.intUpTo(2) == 0 ? 0.0 : gen.uniform();
    const int64_t lastN[] = {0, 1, 3, 64};
    p.repeatLastN = lastN[gen.intUpTo(3)];
    for (int64_t b = int64_t(gen.intUpTo(4)); b > 0; --b)
      p.logitBias[int64_t(gen.intUpTo(n + 2)) - 1] = gen.uniform() * 10.0 - 5.0;

    SamplerRef s = newSampler(p);
    RandomState rng = s->rng;
    std::vector<int64_t> history;
    for (int64_t h = int64_t(gen.intUpTo(90)); h > 0; --h) {
      // Mostly ids of the row, a few repeated, now and then one outside it.
      const int64_t id =
          gen.intUpTo(9) == 0 ? n + int64_t(gen.intUpTo(3)) : int64_t(gen.intUpTo(std::min<int64_t>(n - 1, 50)));
      history.push_back(id);
      accept(*s, id);
    }
    for (int draw = 0; draw < 3; ++draw) {
      const int64_t want = plainSample(p, history, rng, logits);
      ASSERT_EQ(sample(*s, logits), want)
          << "tour " << round << ", tirage " << draw << ", n " << n << ", topK " << p.topK;
      ASSERT_EQ(s->rng.s0, rng.s0) << "tour " << round;
      ASSERT_EQ(s->rng.s1, rng.s1) << "tour " << round;
      ++checked;
      history.push_back(want);
      accept(*s, want);
    }
  }
  EXPECT_EQ(checked, 1800);
}

}  // namespace
}  // namespace varno::llm
