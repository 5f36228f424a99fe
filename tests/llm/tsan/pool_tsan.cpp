// The worker pool under ThreadSanitizer: jobs of every size on several
// thread counts, restarts between jobs, nested calls, and two threads
// that start jobs at once (one gets the pool, the other runs alone). Any
// race report stops the program with a failure (halt_on_error).
#include <atomic>
#include <cstdio>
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
  return ok ? 0 : 1;
}
