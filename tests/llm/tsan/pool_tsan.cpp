// The worker pool under ThreadSanitizer: jobs of every size on several
// thread counts, restarts between jobs, nested calls, two threads that
// start jobs at once (one gets the pool, the other runs alone), many short
// jobs of two kinds in turn with more threads than processors (late workers
// must never run a chunk with another job's descriptor, nor after their
// job returned), and failing chunks. Any race report stops the program with
// a failure (halt_on_error).
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "llm/parallel/pool.h"

using varno::llm::parallelFor;
using varno::llm::setThreads;

namespace {

struct Job {
  std::vector<int64_t> out;  // each item written by exactly one chunk
  std::atomic<int64_t> calls{0};
};

void fill(void* ctx, int64_t lo, int64_t hi, int64_t) {
  auto& j = *static_cast<Job*>(ctx);
  for (int64_t i = lo; i < hi; ++i) j.out[size_t(i)] += i;
  j.calls.fetch_add(1);
}

void nested(void* ctx, int64_t lo, int64_t hi, int64_t) {
  for (int64_t i = lo; i < hi; ++i) {
    Job inner;
    inner.out.assign(20, 0);
    parallelFor(20, fill, &inner, 1);
    static_cast<Job*>(ctx)->calls.fetch_add(inner.out[19] == 19 ? 1 : 1000);
  }
}

bool runOnce(int64_t n, int64_t grain) {
  Job j;
  j.out.assign(size_t(n > 0 ? n : 0), 0);
  parallelFor(n, fill, &j, grain);
  for (int64_t i = 0; i < n; ++i)
    if (j.out[size_t(i)] != i) return false;
  return true;
}

// Two job kinds with their own procedure, context layout and sizes: a
// chunk run with one kind's procedure on the other's context, or after its
// parallelFor returned (the main thread then rewrites the items without
// synchronisation), is caught by the checks or by TSan.
struct KindA {
  int magic = 0xA;
  std::atomic<bool> live{false};
  std::vector<int32_t> out;
  std::atomic<int> faults{0};
};
struct KindB {
  double scale = 2.0;
  int magic = 0xB;
  std::atomic<bool> live{false};
  std::vector<int64_t> out;
  std::atomic<int> faults{0};
};

void fillA(void* ctx, int64_t lo, int64_t hi, int64_t) {
  auto& a = *static_cast<KindA*>(ctx);
  if (a.magic != 0xA || !a.live.load() || hi > int64_t(a.out.size())) {
    a.faults.fetch_add(1);
    return;
  }
  for (int64_t i = lo; i < hi; ++i) a.out[size_t(i)] += int32_t(i) + 1;
}

void fillB(void* ctx, int64_t lo, int64_t hi, int64_t) {
  auto& b = *static_cast<KindB*>(ctx);
  if (b.magic != 0xB || !b.live.load() || hi > int64_t(b.out.size())) {
    b.faults.fetch_add(1);
    return;
  }
  for (int64_t i = lo; i < hi; ++i) b.out[size_t(i)] += int64_t(double(i) * b.scale);
}

// Many short jobs in turn; true when every item was done once, by the
// right procedure, within its call.
bool alternate(int rounds) {
  KindA a;
  KindB b;
  for (int r = 0; r < rounds; ++r) {
    const int64_t na = 9 + r % 50, nb = 17 + (r * 7) % 90;
    a.out.assign(size_t(na), 0);
    a.live = true;
    parallelFor(na, fillA, &a, 1);
    a.live = false;
    for (int64_t i = 0; i < na; ++i)
      if (a.out[size_t(i)] != i + 1) return false;
    b.out.assign(size_t(nb), 0);
    b.live = true;
    parallelFor(nb, fillB, &b, 2);
    b.live = false;
    for (int64_t i = 0; i < nb; ++i)
      if (b.out[size_t(i)] != 2 * i) return false;
  }
  return a.faults.load() == 0 && b.faults.load() == 0;
}

struct Failing {
  std::atomic<int> calls{0};
  int64_t throwAt = 0;
};

void failAt(void* ctx, int64_t lo, int64_t hi, int64_t) {
  auto& f = *static_cast<Failing*>(ctx);
  f.calls.fetch_add(1);
  if (lo <= f.throwAt && f.throwAt < hi) throw std::runtime_error("chunk failed");
}

// A failing chunk anywhere in the range: the failure reaches the caller and
// the pool is free again (the next job is cut into chunks, not run whole).
bool failuresReleaseThePool() {
  for (int64_t at : {0, 37, 999}) {
    Failing f;
    f.throwAt = at;
    bool caught = false;
    try {
      parallelFor(1000, failAt, &f, 1);
    } catch (const std::runtime_error&) {
      caught = true;
    }
    Job j;
    j.out.assign(1000, 0);
    parallelFor(1000, fill, &j, 1);
    if (!caught || j.calls.load() < 2) return false;
    for (int64_t i = 0; i < 1000; ++i)
      if (j.out[size_t(i)] != i) return false;
  }
  return true;
}

}  // namespace

int main() {
  for (int64_t threads : {1, 2, 3, 8}) {
    setThreads(threads);
    setThreads(threads);
    for (int64_t n : {-1, 0, 1, 8, 9, 1000, 100000})
      if (!runOnce(n, 8)) {
        std::fprintf(stderr, "items lost: %lld threads, n %lld\n", (long long)threads, (long long)n);
        return 1;
      }
  }
  setThreads(4);
  Job outer;
  parallelFor(64, nested, &outer, 1);
  if (outer.calls.load() != 64) return 1;
  std::atomic<bool> ok{true};
  std::thread a([&] {
    for (int r = 0; r < 200; ++r) ok = ok && runOnce(5000, 8);
  });
  std::thread b([&] {
    for (int r = 0; r < 200; ++r) ok = ok && runOnce(5000, 8);
  });
  a.join();
  b.join();
  if (!ok) return 1;

  setThreads(8);
  if (!alternate(2000)) {
    std::fprintf(stderr, "a job ran with another's descriptor or after its end (8 threads)\n");
    return 1;
  }
  if (!failuresReleaseThePool()) {
    std::fprintf(stderr, "a failing chunk kept the pool or lost its failure\n");
    return 1;
  }
  // Four pool threads (the most allowed) on one processor: workers are late
  // for most jobs.
  std::thread narrow([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) return;
    setThreads(8);  // the workers inherit the one processor
    ok = alternate(2000) && failuresReleaseThePool();
  });
  narrow.join();
  setThreads(2);
  return ok ? 0 : 1;
}
