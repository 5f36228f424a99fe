// The process-wide worker pool on which the numeric kernels (the forward
// pass and the tensor kernels) split ranges of independent items.
//
// There is no queue: one job runs at a time. A call that finds the pool
// busy (a nested call from inside a chunk, or one from another thread)
// runs its whole range on its own thread as fn(ctx, 0, n, 0), so the
// results of a kernel never depend on who ran which chunk.
//
// Invariants:
// - Chunks are claimed in increasing order from one atomic counter. Their
//   sizes fall from n / (2 * threads) items down to max(grain,
//   n / (64 * threads)): the last chunks, which decide when all threads are
//   done, are short, and the first are long streams.
// - Worker 0 is the calling thread; workers 1 .. numThreads() - 1 keep
//   their index for their whole life (kernels may pick scratch by it).
// - A call allocates nothing, and takes a mutex only to wake a sleeping
//   worker (or, when it must sleep itself, to wait for the last chunk).
// - Completion is counted on chunks: a worker that the system has not
//   scheduled delays nothing, and no chunk procedure of a job runs after its
//   parallelFor has returned.
// - A restart (setThreads) waits for the running job; a chunk procedure
//   must never call it.
#pragma once

#include <cstdint>

namespace varno::llm {

// Does the items lo .. hi - 1 of the job whose context is ctx.
using ChunkFn = void (*)(void* ctx, int64_t lo, int64_t hi, int64_t worker);

// (Re)starts the pool with n threads in all, the caller included; n < 1
// means one per processor the process may run on (its affinity, at least
// 1); at most 4 per such processor.
void setThreads(int64_t n);
// The pool's thread count; starts it as setThreads(0) when it was never
// started.
int64_t numThreads();
// Runs fn over the items 0 .. n - 1 and returns when all are done; grain
// (at least 1) is both the size at or below which the caller runs the
// whole range alone and the smallest chunk. n <= 0 calls nothing. Should a
// chunk procedure throw, the rest of the job is skipped, the pool released,
// and the first failure rethrown here.
void parallelFor(int64_t n, ChunkFn fn, void* ctx, int64_t grain);

// One step of a wait inside a chunk procedure for what another chunk of
// the same job is doing (spins: the steps taken so far): a pause while
// every thread has a processor of its own, else, or once the wait grows
// long, a yield to the thread being waited for.
void waitStep(uint32_t spins);

}  // namespace varno::llm
