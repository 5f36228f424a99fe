#include "app/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace varno {

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// Address space added to the heap at each growth when nothing limits it;
// the first growth happens here, and the part of it made of whole huge
// pages is the part advised.
const char* terminateWho = nullptr;
std::terminate_handler previousTerminate = nullptr;

void writeStderr(const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, s, n);
    if (w <= 0) return;  // a failing standard error is ignored
    s += w;
    n -= size_t(w);
  }
}

[[noreturn]] void onTerminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      endForWantOfMemory(terminateWho);
    } catch (...) {
    }
  }
  if (previousTerminate) previousTerminate();
  std::abort();
}

constexpr size_t kHeapStep = size_t(256) << 20;

// The step under the process's limits on its address space and data
// (ulimit -v, -d): glibc pads every growth of the heap by the step, and a
// growth the limit refuses fails whole, even for a few bytes, so a step
// near the limit would leave the program no memory at all. Under a limit
// the step is a sixteenth of it, in whole huge pages; 0 when that is less
// than two, and the heap is then left as glibc makes it.
size_t heapStep() {
  size_t step = kHeapStep;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit rl{};
    if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
      step = std::min(step, size_t(rl.rlim_cur / 16) & ~size_t(kHugePage - 1));
  }
  return step >= 2 * kHugePage ? step : 0;
}

}  // namespace

void useHugePageHeap() {
  const size_t step = heapStep();
  if (step == 0) return;
  // Allocations up to 32 MB come from the heap (instead of a mapping of
  // their own each, unadvised and unmapped again when freed), the heap
  // grows by kHeapStep, and freeing never hands the top back (so the
  // advised range stays the heap's).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, int(step));
  mallopt(M_TRIM_THRESHOLD, int(2 * step));
  // Every thread allocates from this heap. A thread of its own arena (a
  // handler filling a grid, a task) grows it a few pages at a time with
  // mprotect, and each call flushes the TLBs of the process's other threads:
  // filling a shown grid from a handler took three times as long as from
  // the main thread. The per-thread caches keep small allocations off the
  // shared lock.
  mallopt(M_ARENA_MAX, 1);
  auto before = uintptr_t(sbrk(0));
  // More than the heap's free top, so that it grows now; volatile, so that
  // the compiler keeps an allocation nothing reads.
  void* volatile p = std::malloc(1 << 20);
  std::free(p);
  auto after = uintptr_t(sbrk(0));
  uintptr_t lo = (before + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t hi = after & ~(kHugePage - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);  // advice only: failure is harmless
}

void endForWantOfMemory(const char* who) noexcept {
  // The buffer of standard output already exists: flushing it takes no
  // memory. Another thread may hold it; its text is then left unwritten
  // rather than waited for.
  if (ftrylockfile(stdout) == 0) {
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }
  writeStderr(who);
  writeStderr(" : mémoire insuffisante\n");
  _exit(1);
}

void endUncaughtOutOfMemory(const char* who) noexcept {
  terminateWho = who;
  previousTerminate = std::set_terminate(onTerminate);
}

}  // namespace varno
