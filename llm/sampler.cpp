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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The logits that the penalties and the bias change, as (id, new value)
// pairs in increasing id order, before any temperature. Only the distinct
// tokens of the history's window and the bias table's ids can change, so
// the rest of the row is never copied for them.
std::vector<std::pair<int64_t, float>> samplerAdjusted(const Sampler& s, std::span<const float> logits) {
  const SamplingParams& p = s.params;
  const int64_t n = int64_t(logits.size());
  std::vector<std::pair<int64_t, float>> changed;
  if (!s.history.empty() && (p.repeatPenalty != 1.0 || p.presencePenalty != 0.0 || p.frequencyPenalty != 0.0)) {
    const size_t len = s.history.size();
    size_t start = 0;
    if (p.repeatLastN >= 1 && uint64_t(p.repeatLastN) < len) start = len - size_t(p.repeatLastN);
    // Sorting the window groups each token's occurrences into one run; each
    // token is penalised once, from its own logit, so the order of the
    // tokens changes nothing.
    std::vector<int64_t> window(s.history.begin() + ptrdiff_t(start), s.history.end());
    std::sort(window.begin(), window.end());
    const float rp = float(p.repeatPenalty);
    for (size_t i = 0; i < window.size();) {
      const int64_t t = window[i];
      size_t j = i + 1;
      while (j < window.size() && window[j] == t) ++j;
      const auto count = int64_t(j - i);
      i = j;
      if (t < 0 || t >= n) continue;
      float v = logits[size_t(t)];
      if (p.repeatPenalty != 1.0) v = v > 0.0f ? v / rp : v * rp;
      v = v - float(double(count) * p.frequencyPenalty + p.presencePenalty);
      changed.emplace_back(t, v);
    }
  }
  // The bias comes after the penalties, on the value they left.
  for (const auto& [t, b] : p.logitBias) {
    if (t < 0 || t >= n) continue;
    auto at = std::lower_bound(changed.begin(), changed.end(), t,
                               [](const std::pair<int64_t, float>& e, int64_t id) { return e.first < id; });
    if (at != changed.end() && at->first == t)
      at->second = at->second + float(b);
    else
      changed.insert(at, {t, logits[size_t(t)] + float(b)});
  }
  return changed;
}

// The row the candidates are chosen from: every logit times inv (the
// changed ones from their new value), written into L on demand so that the
// top-k scan reads each value right after it is made, in one pass.
struct ScaledRow {
  std::span<const float> logits;
  const std::vector<std::pair<int64_t, float>>& changed;  // increasing ids
  float inv;
  std::vector<float>& L;
  size_t filled = 0, nextChange = 0;

  ScaledRow(std::span<const float> lg, const std::vector<std::pair<int64_t, float>>& ch, float by,
            std::vector<float>& row)
      : logits(lg), changed(ch), inv(by), L(row) {
    L.resize(lg.size());
  }

  // L[0 .. end - 1] are final.
  void fillTo(size_t end) {
    const float* in = logits.data();
    float* out = L.data();
    size_t i = filled;
#if defined(__SSE2__)
    const __m128 f = _mm_set1_ps(inv);
    for (; i + 4 <= end; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(in + i), f));
#endif
    for (; i < end; ++i) out[i] = in[i] * inv;
    for (; nextChange < changed.size() && size_t(changed[nextChange].first) < end; ++nextChange)
      out[size_t(changed[nextChange].first)] = changed[nextChange].second * inv;
    filled = end;
  }
};

// Whether any of the 16 values at x is greater than m.
bool samplerAnyAbove(const float* x, float m) {
#if defined(__SSE2__)
  const __m128 mv = _mm_set1_ps(m);
  const __m128 a = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(x), mv), _mm_cmpgt_ps(_mm_loadu_ps(x + 4), mv));
  const __m128 b = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(x + 8), mv), _mm_cmpgt_ps(_mm_loadu_ps(x + 12), mv));
  return _mm_movemask_ps(_mm_or_ps(a, b)) != 0;
#else
  bool any = false;
  for (int j = 0; j < 16; ++j) any |= x[j] > m;
  return any;
#endif
}

// The candidates best first: the k best through a bounded min-heap (ties
// broken towards the higher id), or every id by a stable sort.
std::vector<int64_t> samplerCandidates(ScaledRow& row, int64_t topK) {
  const std::vector<float>& L = row.L;
  const int64_t n = int64_t(L.size());
  std::vector<int64_t> cand;
  if (topK <= 0 || topK >= n) {
    row.fillTo(size_t(n));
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
  int64_t i = 0;
  row.fillTo(size_t(topK));
  for (; i < topK; ++i) {
    heap.emplace_back(L[size_t(i)], i);
    std::push_heap(heap.begin(), heap.end(), minFirst);
  }
  auto offer = [&](int64_t id) {
    const float v = L[size_t(id)];
    if (v > heap.front().first) {
      std::pop_heap(heap.begin(), heap.end(), minFirst);
      heap.back() = Entry(v, id);
      std::push_heap(heap.begin(), heap.end(), minFirst);
    }
  };
  // Most of a row is below the heap's minimum and changes nothing. A
  // group of 16 values none of which is above the minimum now leaves the
  // heap as it is: the first is refused, so the minimum stays, so the next
  // is refused too, and so on. Such a group is passed over whole; any other
  // is offered value by value, as always.
  for (; i + 16 <= n; i += 16) {
    row.fillTo(size_t(i + 16));
    if (samplerAnyAbove(L.data() + i, heap.front().first))
      for (int64_t j = i; j < i + 16; ++j) offer(j);
  }
  row.fillTo(size_t(n));
  for (; i < n; ++i) offer(i);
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

// The first index of the largest value; a NaN is never larger, and a NaN
// at 0 stays the answer. The best value is held apart from its index: read
// again through the index, each comparison waited on a load (a third of the
// time over a 32,000-token row).
int64_t argmax(std::span<const float> x) {
  if (x.empty()) return 0;
  int64_t best = 0;
  float top = x[0];
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i] > top) {
      top = x[i];
      best = int64_t(i);
    }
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
  const int64_t n = int64_t(logits.size());
  const std::vector<std::pair<int64_t, float>> changed = samplerAdjusted(s, logits);
  if (p.temperature <= 0.0) {
    if (changed.empty()) return argmax(logits);
    std::vector<float> L(logits.begin(), logits.end());
    for (const auto& [t, v] : changed) L[size_t(t)] = v;
    return argmax(L);
  }
  if (n == 0) throw ModelError("échantillonnage impossible : aucun logit");

  // The scaled row is kept from one call to the next: a fresh row of a
  // large vocabulary costs its allocation and first touch on every token.
  thread_local std::vector<float> L;
  ScaledRow row(logits, changed, float(1.0 / p.temperature), L);
  const std::vector<int64_t> cand = samplerCandidates(row, p.topK);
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
