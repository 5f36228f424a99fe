// How the process's main heap takes its memory.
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

}  // namespace varno
