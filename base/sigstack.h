// Alternate signal stacks for the threads the runtime starts.
//
// The process's fatal-signal handler (installed at start-up) runs on an
// alternate stack so that a stack overflow still gets its call trace. Such
// a stack belongs to one thread: every thread the runtime starts (tasks,
// `fil` threads, handler threads) calls useThreadSignalStack() first thing,
// or a fatal signal in it would kill the process silently.
#pragma once

namespace varno {

// Gives the calling thread an alternate signal stack of its own, freed when
// the thread ends. Does nothing when the thread already has one. Never
// fails loudly: without memory for it the thread simply runs without.
void useThreadSignalStack() noexcept;

}  // namespace varno
