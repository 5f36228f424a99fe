// The sampler's fixed pipeline; see sampler.h for the rules it keeps.
#include "llm/sampler.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>

#include "llm/errors.h"

namespace varno::llm {

namespace {

// The base state of unseeded generators, filled from the system's random
// source on first need.
std::mutex samplerBaseMutex;
RandomState samplerBase;
bool samplerBaseReady = false;

bool samplerFillRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(buf + got, n - got, 0);
    if (r > 0) {
      got += size_t(r);
    } else if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void samplerSeedBase() {
  for (int tries = 0; tries < 8; ++tries) {
    unsigned char buf[16];
    if (!samplerFillRandom(buf, sizeof buf)) break;
    std::memcpy(&samplerBase.s0, buf, 8);
    std::memcpy(&samplerBase.s1, buf + 8, 8);
    if (samplerBase.s0 != 0 || samplerBase.s1 != 0) return;
  }
  // Without a random source the clock still keeps two runs apart; the
  // seeding rule never gives two zero words.
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  samplerBase = RandomState::seeded(int64_t(ticks) ^ int64_t(reinterpret_cast<uintptr_t>(&samplerBase)));
}

// Penalties over the window of the history; only the distinct tokens of
// the window are touched.
void samplerPenalise(const Sampler& s, std::vector<float>& L) {
  const SamplingParams& p = s.params;
  if (s.history.empty() || (p.repeatPenalty == 1.0 && p.presencePenalty == 0.0 && p.frequencyPenalty == 0.0)) return;
  const size_t len = s.history.size();
  size_t start = 0;
  if (p.repeatLastN >= 1 && uint64_t(p.repeatLastN) < len) start = len - size_t(p.repeatLastN);
  std::unordered_map<int64_t, int64_t> counts;
  for (size_t i = start; i < len; ++i) ++counts[s.history[i]];
  const int64_t n = int64_t(L.size());
  const float rp = float(p.repeatPenalty);
  for (const auto& [t, count] : counts) {
    if (t < 0 || t >= n) continue;
    float& v = L[size_t(t)];
    if (p.repeatPenalty != 1.0) v = v > 0.0f ? v / rp : v * rp;
    v = v - float(double(count) * p.frequencyPenalty + p.presencePenalty);
  }
}

// The candidates best first: the k best through a bounded min-heap (ties
// broken towards the higher id), or every id by a stable sort.
std::vector<int64_t> samplerCandidates(const std::vector<float>& L, int64_t topK) {
  const int64_t n = int64_t(L.size());
  std::vector<int64_t> cand;
  if (topK <= 0 || topK >= n) {
    cand.resize(size_t(n));
    std::iota(cand.begin(), cand.end(), int64_t(0));
    std::stable_sort(cand.begin(), cand.end(), [&](int64_t a, int64_t b) { return L[size_t(a)] > L[size_t(b)]; });
    return cand;
  }
  using Entry = std::pair<float, int64_t>;
  // std heaps keep the comparator's largest on top: "greater" puts the
  // smallest (logit, id) there.
  auto minFirst = [](const Entry& a, const Entry& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  };
  std::vector<Entry> heap;
  heap.reserve(size_t(topK));
  for (int64_t i = 0; i < n; ++i) {
    const float v = L[size_t(i)];
    if (int64_t(heap.size()) < topK) {
      heap.emplace_back(v, i);
      std::push_heap(heap.begin(), heap.end(), minFirst);
    } else if (v > heap.front().first) {
      std::pop_heap(heap.begin(), heap.end(), minFirst);
      heap.back() = Entry(v, i);
      std::push_heap(heap.begin(), heap.end(), minFirst);
    }
  }
  // Emptied minimum first: each pop puts the smallest pair left at the end
  // of the shrinking range, so the array ends sorted from the best down
  // (falling logit, then falling id), which is the emptied list reversed.
  for (size_t j = heap.size(); j > 1; --j) std::pop_heap(heap.begin(), heap.begin() + ptrdiff_t(j), minFirst);
  cand.resize(heap.size());
  for (size_t j = 0; j < heap.size(); ++j) cand[j] = heap[j].second;
  return cand;
}

}  // namespace

SamplingParams greedySampling() {
  SamplingParams p;
  p.temperature = 0.0;
  p.topK = 0;
  p.topP = 1.0;
  p.minP = 0.0;
  p.repeatPenalty = 1.0;
  p.repeatLastN = 0;
  p.presencePenalty = 0.0;
  p.frequencyPenalty = 0.0;
  p.seed = 0;
  return p;
}

SamplingParams defaultSampling() { return SamplingParams{}; }

RandomState unseededState() {
  std::lock_guard<std::mutex> lock(samplerBaseMutex);
  if (!samplerBaseReady) {
    samplerSeedBase();
    samplerBaseReady = true;
  }
  RandomState taken = samplerBase;
  samplerBase.jump();
  return taken;
}

SamplerRef newSampler(const SamplingParams& p) {
  auto s = std::make_shared<Sampler>();
  s->params = p;
  s->rng = p.seed >= 0 ? RandomState::seeded(p.seed) : unseededState();
  return s;
}

void accept(Sampler& s, int64_t id) { s.history.push_back(id); }

int64_t argmax(std::span<const float> x) {
  int64_t best = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i] > x[size_t(best)]) best = int64_t(i);
  return best;
}

void softmaxInPlace(std::span<float> x) {
  if (x.empty()) return;
  float m = -std::numeric_limits<float>::infinity();
  for (float v : x) m = std::max(m, v);
  float sum = 0.0f;
  for (float& v : x) {
    v = std::exp(v - m);
    sum += v;
  }
  for (float& v : x) v = v / sum;
}

int64_t sample(Sampler& s, std::span<const float> logits) {
  const SamplingParams& p = s.params;
  std::vector<float> L(logits.begin(), logits.end());
  const int64_t n = int64_t(L.size());
  samplerPenalise(s, L);
  for (const auto& [t, b] : p.logitBias)
    if (t >= 0 && t < n) L[size_t(t)] = L[size_t(t)] + float(b);
  if (p.temperature <= 0.0) return argmax(L);
  if (n == 0) throw ModelError("échantillonnage impossible : aucun logit");

  const float inv = float(1.0 / p.temperature);
  for (float& v : L) v = v * inv;
  const std::vector<int64_t> cand = samplerCandidates(L, p.topK);
  std::vector<float> P(cand.size());
  for (size_t j = 0; j < cand.size(); ++j) P[j] = L[size_t(cand[j])];
  softmaxInPlace(P);

  size_t k = cand.size();
  if (p.topP > 0.0 && p.topP < 1.0) {
    float sum = 0.0f;
    for (size_t j = 0; j < cand.size(); ++j) {
      sum += P[j];
      if (double(sum) >= p.topP) {
        k = j + 1;
        break;
      }
    }
  }
  if (p.minP > 0.0) {
    const float threshold = float(p.minP) * P[0];
    for (size_t j = 1; j < k; ++j) {
      if (P[j] < threshold) {
        k = j;
        break;
      }
    }
  }
  float total = 0.0f;
  for (size_t j = 0; j < k; ++j) total += P[j];

  const double u = s.rng.uniform();
  float r = float(u) * total;
  for (size_t j = 0; j < k; ++j) {
    r = r - P[j];
    if (r <= 0.0f) return cand[j];
  }
  return cand[k - 1];
}

std::vector<std::pair<int64_t, float>> topTokens(std::span<const float> logits, int64_t n) {
  std::vector<std::pair<int64_t, float>> out;
  if (n <= 0) return out;
  std::vector<float> probs(logits.begin(), logits.end());
  softmaxInPlace(probs);
  const size_t len = probs.size(), m = std::min(size_t(n), len);
  // A stable sort by decreasing probability is the order of (probability
  // down, id up); only its first m entries are wanted, and sorting the
  // whole vocabulary cost a row of 32,000 logits twenty times the softmax.
  if (m * 16 < len) {
    // One pass keeping the best m so far in that order. Ids come rising,
    // so a probability equal to the last kept one never displaces it.
    out.reserve(m + 1);
    for (size_t i = 0; i < len; ++i) {
      const float p = probs[i];
      if (out.size() == m && !(p > out.back().second)) continue;
      auto at = std::find_if(out.begin(), out.end(), [p](const auto& e) { return e.second < p; });
      out.insert(at, {int64_t(i), p});
      if (out.size() > m) out.pop_back();
    }
    return out;
  }
  std::vector<int64_t> ids(len);
  std::iota(ids.begin(), ids.end(), int64_t(0));
  std::partial_sort(ids.begin(), ids.begin() + ptrdiff_t(m), ids.end(), [&](int64_t a, int64_t b) {
    const float pa = probs[size_t(a)], pb = probs[size_t(b)];
    return pa > pb || (pa == pb && a < b);
  });
  out.reserve(m);
  for (size_t j = 0; j < m; ++j) out.emplace_back(ids[j], probs[size_t(ids[j])]);
  return out;
}

}  // namespace varno::llm
