// How the process's main heap takes its memory, and how the process ends
// when there is none left.
#pragma once

namespace varno {

// Reserves the main heap in one large step and asks the kernel to back it
// with huge pages where it allows them (transparent huge pages in
// "madvise" mode). Programs that build many values (texts, tables) touch
// fresh memory all the time, and a page fault every 4 KB costs more than
// the work itself; with huge pages there is one per 2 MB. Only reserves
// address space: memory is still taken as it is touched. Does nothing
// where the kernel has no huge pages. Called first thing in main, on the
// main thread, before any other thread exists.
void useHugePageHeap();

// Ends the process for want of memory: what standard output still buffers
// is flushed when no other thread holds it, `who` + " : mémoire
// insuffisante" goes to standard error, and the status is 1. Allocates
// nothing and runs no destructor (they could need memory too).
[[noreturn]] void endForWantOfMemory(const char* who) noexcept;

// From here on, a std::bad_alloc that escapes a thread of the process (or
// a static initialiser) ends it by endForWantOfMemory(who) instead of an
// abort; any other uncaught exception keeps the default. `who` must live
// as long as the process. For executables only: a library leaves the
// process's terminate handler to its host.
void endUncaughtOutOfMemory(const char* who) noexcept;

}  // namespace varno
