// The worker pool's cost per job against libgomp's `parallel for`: many
// repetitions of a trivial job of 8 rows (one item each, grain 1: every
// thread of an 8-thread pool gets a row, so the figure is the hand-off
// itself: posting, waking, claiming and waiting for the last row), on
// llm/parallel and in `#pragma omp parallel for` with the same thread
// count, in one process so that both run on the same processors. A second
// line, printed for information, times a matrix-shaped job: 2048 rows with
// the forward pass's grain of 8.
//
//   taskset -c 2-7 build/bench/llm_pool_bench [THREADS ...]   (default 1 2 8)
//
// Each round times a batch of jobs on one side, then on the other, the
// order alternating between rounds, with a pause between batches so that
// the side just measured has put its threads to sleep (both spin for a
// while after a job) and does not take processors from the other; the
// figures are the medians of the rounds' nanoseconds per job. The bar:
// the 8-row job costs at most 1.5× libgomp's at every thread count; exits 2
// otherwise. On a shared machine the figures are "loaded" ones.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/machine_info.h"
#include "llm/parallel/pool.h"

using namespace varno::llm;

namespace {

using Clock = std::chrono::steady_clock;

// One cache line per row, so that neither side pays for false sharing.
struct alignas(64) Slot {
  int64_t value = 0;
};

struct PoolBenchJob {
  std::vector<Slot> slots;
};

void poolBenchRows(void* ctx, int64_t lo, int64_t hi, int64_t) {
  auto& j = *static_cast<PoolBenchJob*>(ctx);
  for (int64_t i = lo; i < hi; ++i) j.slots[size_t(i)].value += i;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Nanoseconds per job of `jobs` jobs of n rows on the pool.
double timePool(PoolBenchJob& j, int64_t n, int64_t grain, int jobs) {
  const auto t0 = Clock::now();
  for (int k = 0; k < jobs; ++k) parallelFor(n, poolBenchRows, &j, grain);
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / jobs;
}

// The same jobs as libgomp's parallel for (static schedule, its default).
double timeOmp(PoolBenchJob& j, int64_t n, int threads, int jobs) {
  const auto t0 = Clock::now();
  for (int k = 0; k < jobs; ++k) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int64_t i = 0; i < n; ++i) poolBenchRows(&j, i, i + 1, 0);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / jobs;
}

struct Figures {
  double pool, omp;
};

Figures measure(int threads, int64_t n, int64_t grain) {
  constexpr int kRounds = 21, kJobs = 2000;
  // Longer than either side's spin before it sleeps (a few milliseconds).
  constexpr auto kSettle = std::chrono::milliseconds(40);
  PoolBenchJob j;
  j.slots.resize(size_t(n));
  timePool(j, n, grain, kJobs);  // warm-up: threads started, pages touched
  timeOmp(j, n, threads, kJobs);
  std::vector<double> pool, omp;
  for (int r = 0; r < kRounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      std::this_thread::sleep_for(kSettle);
      if ((side + r) % 2 == 0)
        pool.push_back(timePool(j, n, grain, kJobs));
      else
        omp.push_back(timeOmp(j, n, threads, kJobs));
    }
  }
  return {median(pool), median(omp)};
}

}  // namespace

int main(int argc, char** argv) {
  kbbench::printMachine();
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 2, 8};
  int status = 0;
  for (int t : counts) {
    if (t < 1) {
      std::fprintf(stderr, "nombre de threads invalide : %d\n", t);
      return 2;
    }
    setThreads(t);
    if (numThreads() != t) std::printf("(le pool limite %d threads à %lld)\n", t, (long long)numThreads());
    const Figures rows8 = measure(t, 8, 1);
    const double ratio = rows8.pool / rows8.omp;
    std::printf("%d thread(s), tâche de 8 lignes : pool %.0f ns, libgomp %.0f ns, rapport %.2f (cible <= 1,5)\n", t,
                rows8.pool, rows8.omp, ratio);
    const Figures matrix = measure(t, 2048, 8);
    std::printf("%d thread(s), 2048 lignes, grain 8 : pool %.0f ns, libgomp %.0f ns, rapport %.2f\n", t, matrix.pool,
                matrix.omp, matrix.pool / matrix.omp);
    std::fflush(stdout);
    if (ratio > 1.5) status = 2;
  }
  return status;
}
