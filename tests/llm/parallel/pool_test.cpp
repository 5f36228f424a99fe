// The worker pool: every item exactly once in the promised chunks, the
// single-call cases, nested calls, restarts; and dotF32's fixed order.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "llm/parallel/dot.h"
#include "llm/parallel/pool.h"

namespace varno::llm {
namespace {

struct Call {
  int64_t lo, hi, worker;
};

struct Recorder {
  std::mutex lock;
  std::vector<Call> calls;
  std::vector<std::atomic<int>> seen;
  explicit Recorder(size_t n) : seen(n) {}
  static void fn(void* c, int64_t lo, int64_t hi, int64_t worker) {
    auto& r = *static_cast<Recorder*>(c);
    for (int64_t i = lo; i < hi; ++i) r.seen[size_t(i)].fetch_add(1);
    std::lock_guard<std::mutex> g(r.lock);
    r.calls.push_back({lo, hi, worker});
  }
};

// The processors this thread may run on: what taskset or a cpuset allow,
// not what the machine has.
int64_t processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

// The chunks of one job over n items on `threads` threads, by their first
// item: every item once, sizes that never grow, none below the smallest
// size but the very last, and the last `threads` chunks (those that decide
// when the job ends) no longer than the smallest size.
void expectFallingChunks(std::vector<Call> calls, int64_t n, int64_t grain, int64_t threads) {
  std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.lo < b.lo; });
  const int64_t smallest = std::max(grain, n / (64 * threads));
  int64_t next = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& k = calls[i];
    const int64_t size = k.hi - k.lo;
    ASSERT_EQ(k.lo, next) << "n " << n << ", chunk " << i;
    next = k.hi;
    if (i + 1 < calls.size()) {
      EXPECT_GE(size, smallest) << "n " << n << ", chunk " << i;
    }
    if (i > 0) {
      EXPECT_LE(size, calls[i - 1].hi - calls[i - 1].lo) << "n " << n << ", chunk " << i;
    }
    if (i + size_t(threads) >= calls.size()) {
      EXPECT_LE(size, smallest) << "n " << n << ", chunk " << i << " of the last round";
    }
    EXPECT_GE(k.worker, 0);
    EXPECT_LT(k.worker, threads);
  }
  EXPECT_EQ(next, n);
  // The first chunks are long streams: a thread's first takes an eighth of
  // its share or more.
  if (!calls.empty()) {
    EXPECT_GE(calls[0].hi - calls[0].lo, std::min(n, std::max(smallest, n / (2 * threads)))) << "n " << n;
  }
}

TEST(Pool, EveryItemOnceInChunksThatShrinkTowardsTheEnd) {
  setThreads(4);
  const struct {
    int64_t n, grain;
  } cases[] = {{1000, 8}, {1000, 100}, {37, 1}, {5, 1}, {160, 1}, {352, 1}, {1000000, 8}};
  for (const auto& c : cases) {
    for (int round = 0; round < 20; ++round) {
      Recorder r{size_t(c.n)};
      parallelFor(c.n, Recorder::fn, &r, c.grain);
      for (int64_t i = 0; i < c.n; ++i) ASSERT_EQ(r.seen[size_t(i)].load(), 1) << "item " << i;
      expectFallingChunks(r.calls, c.n, c.grain, 4);
    }
  }
}

TEST(Pool, SmallRangesOneThreadAndEmptyRangesRunOnTheCaller) {
  setThreads(4);
  Recorder none{1};
  parallelFor(0, Recorder::fn, &none, 1);
  parallelFor(-5, Recorder::fn, &none, 1);
  EXPECT_TRUE(none.calls.empty());

  Recorder small{8};
  parallelFor(8, Recorder::fn, &small, 8);
  ASSERT_EQ(small.calls.size(), 1u);
  EXPECT_EQ(small.calls[0].lo, 0);
  EXPECT_EQ(small.calls[0].hi, 8);
  EXPECT_EQ(small.calls[0].worker, 0);

  setThreads(1);
  EXPECT_EQ(numThreads(), 1);
  Recorder one{1000};
  parallelFor(1000, Recorder::fn, &one, 1);
  ASSERT_EQ(one.calls.size(), 1u);
  EXPECT_EQ(one.calls[0].hi, 1000);
  setThreads(4);
}

TEST(Pool, ZeroOrNegativeMeansOnePerProcessorAndRestartsJoinFirst) {
  setThreads(0);
  EXPECT_EQ(numThreads(), processors());
  setThreads(-3);
  EXPECT_EQ(numThreads(), processors());
  setThreads(3);
  setThreads(3);
  EXPECT_EQ(numThreads(), 3);
  Recorder r{500};
  parallelFor(500, Recorder::fn, &r, 1);
  for (int64_t i = 0; i < 500; ++i) ASSERT_EQ(r.seen[size_t(i)].load(), 1);
}

TEST(Pool, EveryItemOnceForEverySizeAndThreadCount) {
  const int64_t grain = 8;
  for (int64_t threads : {1, 2, 3, 8, 16}) {
    setThreads(threads);
    for (int64_t n : {int64_t(-1), int64_t(0), int64_t(1), grain, grain + 1, int64_t(1000), int64_t(1000000)}) {
      Recorder r{size_t(std::max<int64_t>(n, 1))};
      parallelFor(n, Recorder::fn, &r, grain);
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(r.seen[size_t(i)].load(), 1) << threads << " threads, n " << n;
      if (n <= 0) {
        EXPECT_TRUE(r.calls.empty());
      }
      if (n > 0 && (n <= grain || numThreads() == 1)) {
        ASSERT_EQ(r.calls.size(), 1u);
      }
      // The count the pool took: at most four threads per allowed processor.
      if (r.calls.size() > 1) expectFallingChunks(r.calls, n, grain, numThreads());
    }
  }
  setThreads(4);
}

TEST(Pool, AHugeThreadCountIsClampedToFourPerProcessor) {
  setThreads(1000000000);
  EXPECT_EQ(numThreads(), 4 * processors());
  Recorder r{100};
  parallelFor(100, Recorder::fn, &r, 1);
  for (int64_t i = 0; i < 100; ++i) ASSERT_EQ(r.seen[size_t(i)].load(), 1);
  setThreads(4);
}

struct Nested {
  std::atomic<int> inner{0};
  std::atomic<int> innerNotOnWorker0{0};
  std::atomic<int> innerCalls{0};
  static void innerFn(void* c, int64_t lo, int64_t hi, int64_t worker) {
    auto& n = *static_cast<Nested*>(c);
    n.inner.fetch_add(int(hi - lo));
    n.innerCalls.fetch_add(1);
    if (worker != 0) n.innerNotOnWorker0.fetch_add(1);
  }
  static void outerFn(void* c, int64_t lo, int64_t hi, int64_t) {
    for (int64_t i = lo; i < hi; ++i) parallelFor(100, innerFn, c, 1);
  }
};

TEST(Pool, ANestedCallRunsWholeOnItsOwnThreadAsWorkerZero) {
  setThreads(4);
  Nested n;
  parallelFor(64, Nested::outerFn, &n, 1);
  EXPECT_EQ(n.inner.load(), 64 * 100);
  EXPECT_EQ(n.innerCalls.load(), 64);
  EXPECT_EQ(n.innerNotOnWorker0.load(), 0);
}

// Runs body on a thread restricted to the first processor it may use; the
// pool's workers it starts inherit that restriction.
template <class Body>
void onOneProcessor(Body body) {
  std::thread t([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    body();
  });
  t.join();
}

TEST(Pool, TheDefaultCountAndTheClampFollowTheAffinity) {
  onOneProcessor([] {
    setThreads(0);
    EXPECT_EQ(numThreads(), 1);
    setThreads(1000);
    EXPECT_EQ(numThreads(), 4);
  });
  setThreads(0);
  EXPECT_EQ(numThreads(), processors());
  setThreads(4);
}

TEST(Pool, ManyShortJobsFinishWithMoreThreadsThanProcessors) {
  onOneProcessor([] {
    setThreads(4);  // three workers sharing the caller's processor
    ASSERT_EQ(numThreads(), 4);
    for (int round = 0; round < 3000; ++round) {
      const int64_t n = 2 + round % 61;
      Recorder r{size_t(n)};
      parallelFor(n, Recorder::fn, &r, 1);
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(r.seen[size_t(i)].load(), 1) << "round " << round;
    }
  });
  setThreads(4);
}

struct Thrower {
  int64_t throwAt;
  std::atomic<int> ran{0};
  static void fn(void* c, int64_t lo, int64_t hi, int64_t) {
    auto& t = *static_cast<Thrower*>(c);
    t.ran.fetch_add(1);
    if (lo <= t.throwAt && t.throwAt < hi) throw std::runtime_error("morceau " + std::to_string(t.throwAt));
  }
};

TEST(Pool, AFailingChunkReachesTheCallerAndReleasesThePool) {
  setThreads(4);
  Recorder plain{1000};
  parallelFor(1000, Recorder::fn, &plain, 8);
  const size_t chunks = plain.calls.size();
  // The first chunk (usually the caller's), one in the middle, the last.
  for (int64_t at : {0, 500, 999}) {
    Thrower t{at};
    try {
      parallelFor(1000, Thrower::fn, &t, 8);
      ADD_FAILURE() << "no failure for " << at;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "morceau " + std::to_string(at));
    }
    EXPECT_LE(size_t(t.ran.load()), chunks);  // never more than the job's chunks
    // A held pool would run the next job whole on the caller.
    Recorder r{1000};
    parallelFor(1000, Recorder::fn, &r, 8);
    EXPECT_EQ(r.calls.size(), chunks);
    for (int64_t i = 0; i < 1000; ++i) ASSERT_EQ(r.seen[size_t(i)].load(), 1);
  }
}

// The fixed order, one addition at a time.
float dotReference(const float* a, const float* b, int64_t n) {
  float s[8] = {};
  int64_t i = 0;
  if (n >= 8)
    for (; i + 8 <= n; i += 8)
      for (int k = 0; k < 8; ++k) s[k] = s[k] + a[i + k] * b[i + k];
  for (; i < n; ++i) s[0] = s[0] + a[i] * b[i];
  return (s[6] + s[7]) + ((s[4] + s[5]) + ((s[2] + s[3]) + (s[1] + s[0])));
}

TEST(DotF32, FixedOrderForEveryLength) {
  std::vector<float> a(300), b(300);
  uint32_t x = 12345;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return float(int32_t(x >> 8) - (1 << 23)) / float(1 << 20);
  };
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = next();
    b[i] = next();
  }
  for (int64_t n = 0; n <= 300; ++n) {
    const float got = dotF32(a.data(), b.data(), n), want = dotReference(a.data(), b.data(), n);
    ASSERT_EQ(std::memcmp(&got, &want, 4), 0) << "n = " << n;
  }
  EXPECT_EQ(dotF32(a.data(), b.data(), 0), 0.0f);
  // n = 3: (a0b0 + a1b1) + a2b2 in s0. n = 9: the ninth product joins s0
  // before the pairwise sums.
  const float p[3] = {1e8f, 1.0f, -1e8f}, q[3] = {1, 1, 1};
  EXPECT_EQ(dotF32(p, q, 3), 0.0f);  // (1e8 + 1) rounds to 1e8
  float nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1e8f}, ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Each 1 is absorbed one at a time by 1e8; adding the eight ones first
  // would give 100000008.
  EXPECT_EQ(dotF32(nine, ones, 9), 1e8f);
}

}  // namespace
}  // namespace varno::llm
