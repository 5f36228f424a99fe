// The tensor core's costs: a long chain of scalings (bookkeeping per
// operation: making, linking, the search and the sweep) and a broadcast
// sum and product on a large matrix (the element loops), each forward and
// backward. bench/train_compare.sh runs the same work in the peer and
// prints the ratios.
#include <benchmark/benchmark.h>

#include "base/random.h"
#include "train/autograd.h"
#include "train/elementwise.h"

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
  st.counters["per_op"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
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

BENCHMARK_MAIN();
