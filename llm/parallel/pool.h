// The process-wide worker pool on which the numeric kernels (the forward
// pass and the tensor kernels) split ranges of independent items.
//
// There is no queue: one job runs at a time. A call that finds the pool
// busy (a nested call from inside a chunk, or one from another thread)
// runs its whole range on its own thread as fn(ctx, 0, n, 0), so the
// results of a kernel never depend on who ran which chunk.
//
// Invariants:
// - Chunks of max(grain, n / (4 * threads)) items are claimed in increasing
//   order from one atomic counter; only the last may be shorter.
// - Worker 0 is the calling thread; workers 1 .. numThreads() - 1 keep
//   their index for their whole life (kernels may pick scratch by it).
// - A call allocates nothing and takes the mutex once, to publish a job.
// - setThreads is called only between jobs.
#pragma once

#include <cstdint>

namespace varno::llm {

// Does the items lo .. hi - 1 of the job whose context is ctx.
using ChunkFn = void (*)(void* ctx, int64_t lo, int64_t hi, int64_t worker);

// (Re)starts the pool with n threads in all, the caller included; n < 1
// means one per processor (at least 1); at most 4 per processor.
void setThreads(int64_t n);
// The pool's thread count; starts it with one thread per processor when it
// was never started.
int64_t numThreads();
// Runs fn over the items 0 .. n - 1 and returns when all are done; grain
// (at least 1) is both the size at or below which the caller runs the
// whole range alone and the smallest chunk. n <= 0 calls nothing.
void parallelFor(int64_t n, ChunkFn fn, void* ctx, int64_t grain);

}  // namespace varno::llm
