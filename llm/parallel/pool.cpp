// The worker pool; see pool.h for the contract.
//
// Sharing a job
// -------------
// The current job is one descriptor (procedure, context, chunk bounds,
// chunk count) and one 64-bit claim word: the job's tag (the low 40
// bits of its generation) above the index of the next chunk to hand out.
// A thread takes chunk k by a compare-and-swap of the word from (tag, k) to
// (tag, k + 1), so chunks still go out in ascending order.
//
// Chunk sizes fall as the job goes: each is the larger of the smallest
// chunk and the items left over twice the thread count. With one size for
// all, the threads ended a job up to one whole chunk apart (an eighth of a
// one-token product at four threads), three of them idle meanwhile; the
// falling sizes leave them at most one small chunk apart while the first
// chunks stay long. The bounds are written with the descriptor and read
// after a successful claim, when the job cannot end before that chunk is.
//
// Completion is counted on chunks, not on workers: the caller returns once
// every chunk is finished (`doneChunks` reaches the chunk count), whether or
// not each worker woke up for the job. A worker that the system has not
// scheduled costs nothing: the caller and the other workers take its share.
// Only a worker descheduled in the middle of a chunk is waited for, and the
// caller then yields or sleeps rather than burn the processor it needs.
//
// A late worker, one that wakes after its job ended and perhaps after the
// next job was posted, must never run a chunk of one job with the descriptor
// of another. The caller therefore posts a job in three steps: it stores the
// new tag with a closed index (no chunk can be claimed, and a swap attempted
// with the old tag fails from then on), writes the descriptor, then opens the
// index at 0. A thread reads the claim word, then the descriptor, then
// claims by a swap on the word it read: when the swap succeeds, the word has
// not been closed since, so the descriptor it read is that tag's. All of
// these are sequentially consistent atomics, which makes the argument hold
// (and lets ThreadSanitizer check it). Chunks are claimed only while their
// job is open and the job completes only when every claimed chunk is done, so
// no chunk procedure runs after its parallelFor has returned. Tags wrap after
// 2^40 jobs; a worker would have to stall through exactly that many to be
// fooled.
//
// Waiting
// -------
// A waiting thread (a worker between jobs, the caller for the last chunks)
// first polls with the pause instruction for a short while: a forward pass
// posts one short job per matrix product, and a sleep and wake per job would
// cost more than the job. It then polls with sched_yield, which hands the
// processor to a descheduled pool thread (or another process) on a busy
// machine, and at last sleeps on a condition variable. A waker takes the
// mutex only when a sleeper has registered, so a quiet machine's hot path
// takes no lock. When the pool has more threads than the processors it may
// run on, the pause phase is skipped: spinning there only keeps the thread
// being waited for off the processor.
//
// Failures: chunk procedures do not throw, but should one, the rest of its
// job is cancelled (claimed and counted as done without running), the job is
// waited for, the pool released, and the first failure rethrown by the
// caller, whichever thread it happened on.
#include "llm/parallel/pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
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

// Claim word: tag in the high 40 bits, next chunk index in the low 24. The
// closed index is above any chunk count (at most about 8 per thread).
constexpr int kIndexBits = 24;
constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;
constexpr uint64_t kClosed = kIndexMask;
constexpr uint64_t kTagMask = (uint64_t(1) << (64 - kIndexBits)) - 1;

uint64_t claimTag(uint64_t word) { return word >> kIndexBits; }
uint64_t claimIndex(uint64_t word) { return word & kIndexMask; }
uint64_t claimWord(uint64_t tag, uint64_t index) { return ((tag & kTagMask) << kIndexBits) | index; }

// The smallest chunk is n / (kTailShare * threads) items (or the grain).
// At sixteen, the last chunks of a one-token product at four threads were
// five units of rows, ~14 us of streaming, and the threads ended the job
// ~9 us apart on average; at sixty-four they are single units.
constexpr int64_t kTailShare = 64;

// The most chunks a job cuts for `threads` threads (see writeChunkBounds):
// the falling sizes take fewer than 2 * threads * ln 32 + 1 chunks to bring
// what is left below n / 32, the smallest size fewer than 2 * threads + 1
// after that.
int64_t maxChunks(int64_t threads) { return 10 * threads + 8; }

// Pause polling, then yield polling up to this long, then sleep.
constexpr auto kSpinFor = std::chrono::microseconds(50);
constexpr auto kYieldUntil = std::chrono::microseconds(2000);

// A condition to sleep on, with a count of sleepers so that wakers skip the
// mutex when nobody sleeps. The sleeper registers before it checks the
// condition and the waker publishes the condition before it reads the count
// (both sequentially consistent), so one of them always sees the other.
struct Sleeper {
  std::atomic<int> sleeping{0};
  std::mutex lock;
  std::condition_variable cv;

  template <class Ready>
  void sleepUntil(Ready ready) {
    sleeping.fetch_add(1);
    {
      std::unique_lock<std::mutex> g(lock);
      while (!ready()) cv.wait(g);
    }
    sleeping.fetch_sub(1);
  }
  void wake() {
    if (sleeping.load() == 0) return;
    // Taking the mutex orders this wake after a sleeper's last check.
    { std::lock_guard<std::mutex> g(lock); }
    cv.notify_all();
  }
};

struct Pool {
  std::vector<std::thread> workers;
  std::atomic<int64_t> threadCount{1};
  std::atomic<bool> ready{false};
  // The pool holds more threads than the processors it may run on.
  std::atomic<bool> oversubscribed{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> busy{false};
  int64_t generation = 0;  // written by the holder of `busy` only

  // The descriptor of the current job (see the top of this file).
  alignas(64) std::atomic<ChunkFn> jobFn{nullptr};
  std::atomic<void*> jobCtx{nullptr};
  std::atomic<int64_t> jobChunks{0};
  // Chunk k holds items chunkStart[k] .. chunkStart[k + 1] - 1; room for
  // chunkRoom bounds, sized by restart for the thread count.
  std::unique_ptr<std::atomic<int64_t>[]> chunkStart;
  int64_t chunkRoom = 0;
  // The first failure of the job; written once per job (`failed` elects the
  // writer) before its chunk is counted, read by the caller after the last.
  std::atomic<bool> failed{false};
  std::exception_ptr failure;

  alignas(64) std::atomic<uint64_t> claim{claimWord(0, kClosed)};
  alignas(64) std::atomic<int64_t> doneChunks{0};

  Sleeper workersIdle;  // workers waiting for a job or the stop
  Sleeper callerWait;   // the caller waiting for the last chunks
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: workers may still read it at exit
  return *p;
}

// Waits until ready() holds: pause polling (unless the pool is
// oversubscribed), yield polling, then sleeping on s.
template <class Ready>
void waitUntil(Ready ready, Sleeper& s) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  if (!pool().oversubscribed.load(std::memory_order_relaxed)) {
    for (uint32_t i = 1;; ++i) {
      if (ready()) return;
      VARNO_PAUSE();
      if (i % 64 == 0 && Clock::now() - start > kSpinFor) break;
    }
  }
  for (uint32_t i = 1;; ++i) {
    if (ready()) return;
    std::this_thread::yield();
    if (i % 8 == 0 && Clock::now() - start > kYieldUntil) break;
  }
  s.sleepUntil(ready);
}

// Counts k chunks of a job of `chunks` chunks as finished; the one that
// finishes the job wakes a sleeping caller.
void finishChunks(int64_t k, int64_t chunks) {
  Pool& p = pool();
  if (p.doneChunks.fetch_add(k) + k == chunks) p.callerWait.wake();
}

// Claims every chunk of job `tag` not yet handed out and counts them done.
void cancelRest(uint64_t tag, int64_t chunks) {
  Pool& p = pool();
  uint64_t word = p.claim.load();
  while (claimTag(word) == (tag & kTagMask) && int64_t(claimIndex(word)) < chunks) {
    if (p.claim.compare_exchange_weak(word, claimWord(tag, uint64_t(chunks)))) {
      finishChunks(chunks - int64_t(claimIndex(word)), chunks);
      return;
    }
  }
}

// Runs chunks of the job whose claim word was read as `word` (open) until
// none is left or the job is no longer current.
void runChunks(uint64_t word, int64_t worker) {
  Pool& p = pool();
  // Read after `word`; valid for its tag as long as a swap on it succeeds.
  const ChunkFn fn = p.jobFn.load();
  void* const ctx = p.jobCtx.load();
  const int64_t chunks = p.jobChunks.load();
  const uint64_t tag = claimTag(word);
  // Chunks finished here are counted once, on the way out: the job cannot
  // complete (nor the tag change) before they are, and one shared addition
  // per thread and job costs less than one per chunk.
  int64_t finished = 0;
  for (;;) {
    if (claimTag(word) != tag || int64_t(claimIndex(word)) >= chunks) break;
    if (!p.claim.compare_exchange_weak(word, word + 1)) continue;  // word now holds the current value
    const auto k = int64_t(claimIndex(word));
    ++finished;
    try {
      fn(ctx, p.chunkStart[k].load(), p.chunkStart[k + 1].load(), worker);
    } catch (...) {
      if (!p.failed.exchange(true)) p.failure = std::current_exception();
      cancelRest(tag, chunks);
      break;
    }
    word = p.claim.load();
  }
  if (finished > 0) finishChunks(finished, chunks);
}

void workerLoop(int64_t worker) {
  Pool& p = pool();
  uint64_t seen = 0;  // tag of the last job this worker looked at
  for (;;) {
    uint64_t word = 0;
    waitUntil(
        [&] {
          if (p.stopping.load()) return true;
          word = p.claim.load();
          return claimTag(word) != seen && claimIndex(word) != kClosed;
        },
        p.workersIdle);
    if (p.stopping.load()) return;
    seen = claimTag(word);
    runChunks(word, worker);
  }
}

// The processors this process may run on (its affinity, which taskset and
// cpusets restrict), at least 1.
int64_t allowedProcessors() {
  for (size_t cpus = 1024; cpus <= 65536; cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return std::max(count, 1);
    if (errno != EINVAL) break;  // EINVAL: more processors than the set holds
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw < 2 ? 1 : int64_t(hw);
}

void shutdownPool() {
  Pool& p = pool();
  if (p.workers.empty()) return;
  p.stopping.exchange(true);
  p.workersIdle.wake();
  for (std::thread& t : p.workers) t.join();
  p.workers.clear();
  p.stopping.exchange(false);
}

// Holds `busy` for a restart: waits for the running job, if any, to end.
void acquireForRestart() {
  Pool& p = pool();
  for (;;) {
    bool expected = false;
    if (p.busy.compare_exchange_strong(expected, true)) return;
    std::this_thread::yield();
  }
}

void restart(int64_t n) {
  Pool& p = pool();
  shutdownPool();
  const int64_t processors = allowedProcessors();
  if (n < 1) n = processors;
  // A script may ask for any count; more threads than four per processor
  // only add contention, and a billion would exhaust the process.
  n = std::min(n, kMaxThreadsPerProcessor * processors);
  p.threadCount.store(n);
  p.oversubscribed.store(n > processors);
  p.generation = 0;
  p.claim.store(claimWord(0, kClosed));
  p.chunkRoom = maxChunks(n) + 1;
  p.chunkStart.reset(new std::atomic<int64_t>[size_t(p.chunkRoom)]);
  p.workers.reserve(size_t(n - 1));
  for (int64_t i = 0; i + 1 < n; ++i) p.workers.emplace_back(workerLoop, i + 1);
  p.ready.store(true);
}

}  // namespace

void setThreads(int64_t n) {
  // Holding `busy` keeps a restart from tearing a job started by another
  // thread, and two restarts from racing on the worker list.
  acquireForRestart();
  restart(n);
  pool().busy.store(false);
}

int64_t numThreads() {
  Pool& p = pool();
  if (!p.ready.load()) {
    acquireForRestart();
    if (!p.ready.load()) restart(0);
    p.busy.store(false);
  }
  return p.threadCount.load();
}

namespace {

// Writes the bounds of the chunks of n items for `threads` threads into
// the pool (see "Chunk sizes" above) and returns their count.
int64_t writeChunkBounds(int64_t n, int64_t grain, int64_t threads) {
  Pool& p = pool();
  const int64_t smallest = std::max(grain, n / (kTailShare * threads)), share = 2 * threads;
  int64_t k = 0;
  for (int64_t lo = 0; lo < n; ++k) {
    p.chunkStart[k].store(lo);
    // Never more bounds than there is room for (the count above is a
    // bound, not a target).
    const int64_t size = k + 2 < p.chunkRoom ? std::max(smallest, (n - lo + share - 1) / share) : n - lo;
    lo += std::min(size, n - lo);
  }
  p.chunkStart[k].store(n);
  return k;
}

}  // namespace

void waitStep(uint32_t spins) {
  if (spins < 4096 && !pool().oversubscribed.load(std::memory_order_relaxed))
    VARNO_PAUSE();
  else
    std::this_thread::yield();
}

void parallelFor(int64_t n, ChunkFn fn, void* ctx, int64_t grain) {
  if (n <= 0) return;
  Pool& p = pool();
  grain = std::max<int64_t>(grain, 1);
  bool expected = false;
  if (n <= grain || numThreads() == 1 || !p.busy.compare_exchange_strong(expected, true)) {
    fn(ctx, 0, n, 0);
    return;
  }
  const int64_t threads = p.threadCount.load();
  if (threads == 1) {  // restarted with one thread since the check above
    p.busy.store(false);
    fn(ctx, 0, n, 0);
    return;
  }
  // Post: close under the new tag, write the descriptor, open.
  const uint64_t tag = uint64_t(++p.generation);
  p.claim.store(claimWord(tag, kClosed));
  p.jobFn.store(fn);
  p.jobCtx.store(ctx);
  const int64_t chunks = writeChunkBounds(n, grain, threads);
  p.jobChunks.store(chunks);
  p.doneChunks.store(0);
  const uint64_t open = claimWord(tag, 0);
  p.claim.store(open);
  p.workersIdle.wake();

  runChunks(open, 0);
  waitUntil([&] { return p.doneChunks.load() >= chunks; }, p.callerWait);

  std::exception_ptr failure;
  if (p.failed.load()) {
    failure = std::move(p.failure);
    p.failure = nullptr;
    p.failed.store(false);
  }
  p.busy.store(false);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace varno::llm
