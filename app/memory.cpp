#include "app/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace varno {

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// Address space added to the heap at each growth; the first growth happens
// here, and the part of it made of whole huge pages is the part advised.
constexpr size_t kHeapStep = size_t(256) << 20;

}  // namespace

void useHugePageHeap() {
  // Allocations up to 32 MB come from the heap (instead of a mapping of
  // their own each, unadvised and unmapped again when freed), the heap
  // grows by kHeapStep, and freeing never hands the top back (so the
  // advised range stays the heap's).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, int(kHeapStep));
  mallopt(M_TRIM_THRESHOLD, int(2 * kHeapStep));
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

}  // namespace varno
