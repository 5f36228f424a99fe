// The worker pool; see pool.h for the contract.
//
// Workers spin briefly on `generation` before they sleep on the condition
// variable, and the caller waits for completion by spinning: a forward pass
// starts one short job per matrix product, and a sleep and wake per job
// would cost more than the job.
#include "llm/parallel/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNO_PAUSE() _mm_pause()
#else
#define VARNO_PAUSE() std::this_thread::yield()
#endif

namespace varno::llm {

namespace {

constexpr int64_t kMaxThreadsPerProcessor = 4;

struct Pool {
  std::vector<std::thread> workers;
  int64_t threadCount = 1;
  bool ready = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> busy{false};
  // The job: written by parallelFor before it raises `generation`, read by
  // the workers only after they see the new generation.
  ChunkFn jobFn = nullptr;
  void* jobCtx = nullptr;
  int64_t jobCount = 0;
  int64_t jobChunk = 1;
  std::atomic<int64_t> nextIndex{0};
  std::atomic<int64_t> doneCount{0};
  std::atomic<int64_t> generation{0};
  std::mutex lock;
  std::condition_variable wake;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: workers may still read it at exit
  return *p;
}

void runChunks(int64_t worker) {
  Pool& p = pool();
  const int64_t n = p.jobCount, chunk = p.jobChunk;
  const ChunkFn fn = p.jobFn;
  void* const ctx = p.jobCtx;
  for (;;) {
    const int64_t lo = p.nextIndex.fetch_add(chunk);
    if (lo >= n) break;
    fn(ctx, lo, std::min(lo + chunk, n), worker);
  }
}

void workerLoop(int64_t worker) {
  Pool& p = pool();
  int64_t seen = 0;
  for (;;) {
    for (int spin = 0; spin < 20000; ++spin) {
      if (p.generation.load() != seen || p.stopping.load()) break;
      VARNO_PAUSE();
    }
    if (p.generation.load() == seen && !p.stopping.load()) {
      std::unique_lock<std::mutex> g(p.lock);
      p.wake.wait(g, [&] { return p.generation.load() != seen || p.stopping.load(); });
    }
    if (p.stopping.load()) return;
    seen = p.generation.load();
    runChunks(worker);
    p.doneCount.fetch_add(1);
  }
}

void shutdownPool() {
  Pool& p = pool();
  if (p.workers.empty()) return;
  p.stopping.exchange(true);
  {
    std::lock_guard<std::mutex> g(p.lock);
    p.wake.notify_all();
  }
  for (std::thread& t : p.workers) t.join();
  p.workers.clear();
  p.stopping.exchange(false);
}

}  // namespace

void setThreads(int64_t n) {
  Pool& p = pool();
  p.ready = true;
  shutdownPool();
  const unsigned hw = std::thread::hardware_concurrency();
  const int64_t processors = hw < 2 ? 1 : int64_t(hw);
  if (n < 1) n = processors;
  // A script may ask for any count; more threads than four per processor
  // only add contention, and a billion would exhaust the process.
  n = std::min(n, kMaxThreadsPerProcessor * processors);
  p.threadCount = n;
  p.generation.store(0);
  p.workers.reserve(size_t(n - 1));
  for (int64_t i = 0; i + 1 < n; ++i) p.workers.emplace_back(workerLoop, i + 1);
}

int64_t numThreads() {
  if (!pool().ready) setThreads(0);
  return pool().threadCount;
}

void parallelFor(int64_t n, ChunkFn fn, void* ctx, int64_t grain) {
  if (n <= 0) return;
  Pool& p = pool();
  if (!p.ready) setThreads(0);
  grain = std::max<int64_t>(grain, 1);
  bool expected = false;
  if (n <= grain || p.threadCount == 1 || !p.busy.compare_exchange_strong(expected, true)) {
    fn(ctx, 0, n, 0);
    return;
  }
  p.jobFn = fn;
  p.jobCtx = ctx;
  p.jobCount = n;
  p.jobChunk = std::max(grain, n / (4 * p.threadCount));
  p.nextIndex.store(0);
  p.doneCount.store(0);
  {
    std::lock_guard<std::mutex> g(p.lock);
    p.generation.fetch_add(1);
    p.wake.notify_all();
  }
  // The chunks do not throw (the kernels check their input before they
  // start a job); should one, the workers are still waited for and the
  // pool released before the failure leaves.
  struct Finish {
    Pool& p;
    ~Finish() {
      while (p.doneCount.load() < p.threadCount - 1) VARNO_PAUSE();
      p.busy.store(false);
    }
  } finish{p};
  runChunks(0);
}

}  // namespace varno::llm
