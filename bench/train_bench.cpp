// The tensor core's costs: a long chain of scalings (bookkeeping per
// operation: making, linking, the search and the sweep) and a broadcast
// sum and product on a large matrix (the element loops), each forward and
// backward. bench/train_compare.sh runs the same work in the peer and
// prints the ratios.
#include <benchmark/benchmark.h>

#include "app/memory.h"
#include "base/random.h"
#include "train/autograd.h"
#include "train/elementwise.h"
#include "llm/parallel/pool.h"
#include "train/dense.h"
#include "train/losses.h"
#include "train/optim.h"
#include "train/nn/blocks.h"
#include "train/nn/model.h"

using namespace varno;
using namespace varno::train;

// 100,000 scale operations on [64], then backward; time per whole chain.
static void BM_ScaleChain(benchmark::State& st) {
  const int n = int(st.range(0));
  RandomState rng = RandomState::seeded(1);
  TensorRef x = randn({64}, rng, 1.0, true);
  for (auto _ : st) {
    TensorRef t = x;
    for (int i = 0; i < n; ++i) t = scale(t, 1.0001f);
    backward(t);
    benchmark::DoNotOptimize(x->grad.data());
  }
  st.counters["per_op"] =
      benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScaleChain)->Arg(100000)->Unit(benchmark::kMillisecond);

// (a + b) * a with a [512, 256] and b [256], forward and backward.
static void BM_BroadcastAddMul(benchmark::State& st) {
  RandomState rng = RandomState::seeded(2);
  TensorRef a = randn({512, 256}, rng, 1.0, true);
  TensorRef b = randn({256}, rng, 1.0, true);
  for (auto _ : st) {
    TensorRef loss = (a + b) * a;
    backward(loss);
    benchmark::DoNotOptimize(a->grad.data());
  }
}
BENCHMARK(BM_BroadcastAddMul)->Unit(benchmark::kMicrosecond);

// The dense products of the default model's shapes: x [512, K] against
// w [N, K]. Arguments: K, N, pool threads. Counter GFLOP/s = 2 M N K / t.
static void denseArgs(benchmark::internal::Benchmark* b) {
  for (int t : {1, 2})
    for (auto kn : {std::pair{256, 2048}, std::pair{256, 704}, std::pair{704, 256}}) b->Args({kn.first, kn.second, t});
}

static void setFlops(benchmark::State& st, int64_t M, int64_t K, int64_t N) {
  st.counters["GFLOPs"] =
      benchmark::Counter(2.0 * double(M * K * N) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// linear forward: out = x . w^T.
static void BM_LinearForward(benchmark::State& st) {
  const int64_t M = 512, K = st.range(0), N = st.range(1);
  llm::setThreads(st.range(2));
  RandomState rng = RandomState::seeded(3);
  TensorRef x = randn({M, K}, rng, 1.0), w = randn({N, K}, rng, 1.0);
  Floats out(size_t(M * N));
  for (auto _ : st) {
    linearRaw(x->data.data(), w->data.data(), out.data(), M, K, N, false);
    benchmark::DoNotOptimize(out.data());
  }
  setFlops(st, M, K, N);
}
BENCHMARK(BM_LinearForward)->Apply(denseArgs)->Unit(benchmark::kMicrosecond);

// linear backward for x: x.grad += g . w (g [512, N], w [N, K]).
static void BM_GemmInput(benchmark::State& st) {
  const int64_t M = 512, K = st.range(0), N = st.range(1);
  llm::setThreads(st.range(2));
  RandomState rng = RandomState::seeded(4);
  TensorRef g = randn({M, N}, rng, 1.0), w = randn({N, K}, rng, 1.0);
  Floats xg(size_t(M * K));
  for (auto _ : st) {
    gemmAcc(g->data.data(), w->data.data(), xg.data(), M, N, K, false);
    benchmark::DoNotOptimize(xg.data());
  }
  setFlops(st, M, K, N);
}
BENCHMARK(BM_GemmInput)->Apply(denseArgs)->Unit(benchmark::kMicrosecond);

// linear backward for w: w.grad += g^T . x (transposed A).
static void BM_GemmWeight(benchmark::State& st) {
  const int64_t M = 512, K = st.range(0), N = st.range(1);
  llm::setThreads(st.range(2));
  RandomState rng = RandomState::seeded(5);
  TensorRef g = randn({M, N}, rng, 1.0), x = randn({M, K}, rng, 1.0);
  Floats wg(size_t(N * K));
  for (auto _ : st) {
    gemmAcc(g->data.data(), x->data.data(), wg.data(), N, M, K, true);
    benchmark::DoNotOptimize(wg.data());
  }
  setFlops(st, M, K, N);
}
BENCHMARK(BM_GemmWeight)->Apply(denseArgs)->Unit(benchmark::kMicrosecond);

// crossEntropy forward and backward on [512, 2048], one thread.
static void BM_CrossEntropy(benchmark::State& st) {
  llm::setThreads(1);
  RandomState rng = RandomState::seeded(6);
  TensorRef x = randn({512, 2048}, rng, 1.0, true);
  std::vector<int64_t> t(512);
  for (int64_t& v : t) v = rng.intUpTo(2047);
  for (auto _ : st) {
    TensorRef l = crossEntropy(x, t);
    backward(l);
    benchmark::DoNotOptimize(x->grad.data());
  }
}
BENCHMARK(BM_CrossEntropy)->Unit(benchmark::kMillisecond);

// One AdamW update over 3.74 M parameters (seven matrices [512, 1044]).
static void BM_AdamW(benchmark::State& st) {
  RandomState rng = RandomState::seeded(7);
  std::vector<TensorRef> params;
  for (int i = 0; i < 7; ++i) {
    params.push_back(randn({512, 1044}, rng, 1.0, true));
    params.back()->grad = randn({512, 1044}, rng, 1.0)->data;
  }
  OptimizerRef o = newAdamW(params, 1e-3, 0.9, 0.95, 1e-8, 0.1);
  for (auto _ : st) {
    update(*o);
    benchmark::DoNotOptimize(params[0]->data.data());
  }
}
BENCHMARK(BM_AdamW)->Unit(benchmark::kMillisecond);

// One training step (loss, backward, AdamW) of the default model of the
// training package: vocabulary 2048, dim 256, 4 layers, 4 heads, hidden
// 704, tied (3.74 M parameters), on a batch of 8 x 64 tokens. Argument:
// pool threads. Counter: tokens per second.
static void BM_TrainStep(benchmark::State& st) {
  llm::setThreads(st.range(0));
  const ModelConfig c = newModelConfig(2048, 256, 4, 4, 0, 0, 10000.0, 256, true, "banc");
  TransformerRef m = newTransformer(c, nullptr, 1);
  const int64_t B = 8, T = 64;
  RandomState rng = RandomState::seeded(8);
  std::vector<int64_t> ids(size_t(B * T)), targets(size_t(B * T));
  for (size_t i = 0; i < ids.size(); ++i) {
    ids[i] = rng.intUpTo(2047);
    targets[i] = rng.intUpTo(2047);
  }
  OptimizerRef o = newAdamW(parameters(*m), 1e-3, 0.9, 0.95, 1e-8, 0.1);
  for (auto _ : st) {
    zeroGrad(*o);
    TensorRef l = loss(*m, ids, targets, B, T);
    backward(l);
    update(*o);
    benchmark::DoNotOptimize(l->data.data());
  }
  st.counters["tokens_s"] = benchmark::Counter(double(B * T), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TrainStep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// causalAttention forward and backward at B 8, H 4, T 256, head 64, one
// thread.
static void BM_Attention(benchmark::State& st) {
  llm::setThreads(1);
  const int64_t B = 8, H = 4, T = 256, hd = 64;
  RandomState rng = RandomState::seeded(9);
  TensorRef q = randn({B * T, H * hd}, rng, 1.0, true), k = randn({B * T, H * hd}, rng, 1.0, true),
            v = randn({B * T, H * hd}, rng, 1.0, true);
  TensorRef g = randn({B * T, H * hd}, rng, 1.0);
  for (auto _ : st) {
    TensorRef o = causalAttention(q, k, v, B, T, H, H, hd);
    o->grad = g->data;
    // The output's own step, without the seed of ones backward would add.
    o->backwardFn(*o);
    o->parents.clear();
    o->backwardFn = nullptr;
    benchmark::DoNotOptimize(q->grad.data());
  }
}
BENCHMARK(BM_Attention)->Unit(benchmark::kMillisecond);

// The heap as kbvarno's main sets it up first thing: freed tensors stay in
// the heap instead of going back to the kernel, so a step does not pay a
// page fault every 4 KB of its activations.
int main(int argc, char** argv) {
  varno::useHugePageHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
