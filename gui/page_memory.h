// Large pixel buffers (a page rendered at 150 dpi is 8 MB) taken straight
// from the kernel in 2 MB-aligned blocks advised as huge pages. Fresh memory
// costs a page fault for every 4 KB on first touch, and on a virtual
// machine each fault is dear: 8 MB in small pages is some two thousand
// faults, in huge pages four. A few freed blocks are kept and handed out
// again for the same length, so a texture or buffer made again at the same
// size finds its memory already there. Smaller requests go to malloc.
//
// Invariant: a block of at least kPageMemoryThreshold bytes is an mmap of
// pageMemoryLength(bytes) bytes starting on a 2 MB boundary; anything
// smaller came from malloc. The size given back on release must be the
// size asked for, which tells the two apart. The kept blocks total at most
// kKeptPageMemory bytes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace kbgui {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kPageMemoryThreshold = kHugePageBytes;
constexpr std::size_t kKeptPageMemory = std::size_t{32} << 20;

// Bytes actually mapped for a request of `bytes` (whole huge pages).
std::size_t pageMemoryLength(std::size_t bytes);

// Uninitialised storage of `bytes`; null when the system refuses it.
// Thread-safe, like the release.
void* allocatePageMemory(std::size_t bytes);
// Gives back what allocatePageMemory(bytes) returned; null is ignored.
void releasePageMemory(void* block, std::size_t bytes);

// Bytes of freed blocks kept for reuse.
std::size_t keptPageMemory();

// A standard allocator over allocatePageMemory whose elements are
// default-initialised: resizing a pixel vector leaves the new bytes as they
// are (the renderer overwrites them all) instead of clearing them first.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* p = allocatePageMemory(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { releasePageMemory(p, n * sizeof(T)); }

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }
};

// Makes SDL take its memory here (large surfaces in huge pages, reused when
// freed), with a small header recording each allocation's size. Must run
// before SDL allocates anything: right after the library is opened, with
// its SDL_SetMemoryFunctions (null: nothing done). Once per process; later
// calls do nothing.
using SdlSetMemoryFunctions = bool (*)(void* (*)(std::size_t), void* (*)(std::size_t, std::size_t),
                                       void* (*)(void*, std::size_t), void (*)(void*));
void routeSdlMemory(SdlSetMemoryFunctions setMemoryFunctions);

// The four functions routeSdlMemory gives SDL. The free and the realloc
// hand a pointer they did not make (no header mark) to the C library.
struct SdlMemoryFunctions {
  void* (*malloc)(std::size_t);
  void* (*calloc)(std::size_t, std::size_t);
  void* (*realloc)(void*, std::size_t);
  void (*free)(void*);
};
SdlMemoryFunctions sdlMemoryFunctions();

}  // namespace kbgui
