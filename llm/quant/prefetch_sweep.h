// The software prefetch of the multi-row kernels. Internal to the kernels
// module.
//
// Eight or sixteen rows read side by side are as many streams, more than
// the hardware prefetcher follows: while one group of rows is worked on, a
// later group (groups are contiguous in a matrix) is asked for in one
// forward sweep, an equal slice of whole cache lines per step. The slice is
// worked out once per group: a division per step costs more than the
// arithmetic of a Q4_0 block.
//
// Written in assembly: GCC deletes a loop whose body is only
// __builtin_prefetch, as a loop without effects. A prefetch never faults.
#pragma once

#include <algorithm>
#include <cstdint>

namespace varno::llm::detail {

// How many groups ahead the sweep reads: one when a group alone fills half
// the first-level cache (rows of 2 KiB and more), else two.
inline int64_t sweepGroupsAhead(int64_t rowBytes) { return rowBytes >= 2048 ? 1 : 2; }

// Whether the calling thread's rows are read once (RowsReadOnce, kernels.h).
inline thread_local bool tRowsReadOnce = false;

// The lines of p .. p + n - 1. Rows read once take the non-temporal hint:
// four threads streaming one token ran 0 to 2.7 % faster with it (median
// 2.0 % on Q4_0, 1.4 % on Q4_K; tokens alternated in one process), one
// thread alike. It may keep the lines out of the second-level cache,
// where a batch's later tokens find theirs.
inline void prefetchLines(const uint8_t* p, int64_t n) {
  if (tRowsReadOnce)
    for (int64_t o = 0; o < n; o += 64) asm volatile("prefetchnta %0" : : "m"(*(p + o)));
  else
    for (int64_t o = 0; o < n; o += 64) asm volatile("prefetcht0 %0" : : "m"(*(p + o)));
}

struct PrefetchSweep {
  const uint8_t* at;
  const uint8_t* end;
  int64_t slice;

  // The group of groupRows rows at group, walked in ceil(nb / step) steps.
  // Nothing at or past stop (the end of the caller's rows) is asked for:
  // the rows after them belong to another thread's chunk, and fetching
  // them again only loads the memory bus that every thread shares.
  PrefetchSweep(const uint8_t* group, int64_t groupRows, int64_t rowBytes, int64_t step, int64_t nb,
                const uint8_t* stop)
      : end(stop) {
    const int64_t span = groupRows * rowBytes, steps = (nb + step - 1) / step;
    at = group + sweepGroupsAhead(rowBytes) * span;
    slice = ((span + steps - 1) / steps + 63) & ~int64_t(63);
  }
  void next() {
    if (at >= end) return;
    prefetchLines(at, std::min<int64_t>(slice, end - at));
    at += slice;
  }
};

}  // namespace varno::llm::detail
