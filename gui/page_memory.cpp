// Huge-page blocks for pixel buffers, and SDL's allocations routed to them.
#include "gui/page_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "base/kb_assert.h"

namespace kbgui {

namespace {

// Freed blocks kept for reuse, oldest first. Never destroyed: SDL may free
// memory during the program's exit, after static destructors ran.
struct KeptBlocks {
  std::mutex lock;
  struct Block {
    void* start;
    std::size_t length;
  };
  std::vector<Block> blocks;
  std::size_t total = 0;
};

KeptBlocks& kept() {
  static KeptBlocks* k = new KeptBlocks;
  return *k;
}

void* takeKept(std::size_t length) {
  KeptBlocks& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  for (auto it = k.blocks.end(); it != k.blocks.begin();) {
    --it;
    if (it->length != length) continue;
    void* start = it->start;
    KB_ASSERT(k.total >= length);  // the total counts every kept block
    k.total -= length;
    k.blocks.erase(it);
    return start;
  }
  return nullptr;
}

// Keeps the block when it fits, dropping the oldest kept ones to make room.
bool keep(void* start, std::size_t length) {
  if (length > kKeptPageMemory) return false;
  std::vector<KeptBlocks::Block> dropped;
  {
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    while (k.total + length > kKeptPageMemory) {
      dropped.push_back(k.blocks.front());
      k.total -= k.blocks.front().length;
      k.blocks.erase(k.blocks.begin());
    }
    k.blocks.push_back({start, length});
    k.total += length;
  }
  for (const auto& b : dropped) ::munmap(b.start, b.length);
  return true;
}

void* mapAligned(std::size_t length) {
  KB_ASSERT(length % kHugePageBytes == 0);  // whole huge pages (pageMemoryLength)
  // One huge page more than needed, then the unaligned head and the tail
  // cut off, so that the kernel can back the block with whole huge pages.
  if (length + kHugePageBytes < length) return nullptr;
  void* raw = ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::size_t head = aligned - start;
  if (head > 0) ::munmap(raw, head);
  const std::size_t tail = kHugePageBytes - head;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* block = reinterpret_cast<void*>(aligned);
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint: refused, the block still works
  return block;
}

}  // namespace

std::size_t pageMemoryLength(std::size_t bytes) {
  const std::size_t length = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  return length < bytes ? 0 : length;
}

void* allocatePageMemory(std::size_t bytes) {
  if (bytes < kPageMemoryThreshold) return std::malloc(bytes == 0 ? 1 : bytes);
  const std::size_t length = pageMemoryLength(bytes);
  if (length == 0) return nullptr;
  if (void* block = takeKept(length)) return block;
  return mapAligned(length);
}

void releasePageMemory(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes < kPageMemoryThreshold) {
    std::free(block);
    return;
  }
  const std::size_t length = pageMemoryLength(bytes);
  if (!keep(block, length)) ::munmap(block, length);
}

std::size_t keptPageMemory() {
  KeptBlocks& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  return k.total;
}

// ---------------------------------------------------------------------------
// SDL's allocator. Each allocation starts with a header holding its total
// size, and the address handed out is recorded in a set of our own: a
// pointer not in it was not made here (memory a library allocated with
// malloc before the switch, say) and goes to free. Nothing is ever read
// outside a block before it is known to be ours.

namespace {

struct alignas(16) SdlHeader {
  std::size_t total;
  std::size_t pad;
};

// The addresses handed out and not yet freed. Never destroyed: SDL may
// free memory during the program's exit, after static destructors ran.
struct SdlBlocks {
  std::mutex lock;
  std::unordered_set<void*> live;
};

SdlBlocks& sdlBlocks() {
  static SdlBlocks* b = new SdlBlocks;
  return *b;
}

void* sdlMalloc(std::size_t size) {
  const std::size_t total = size + sizeof(SdlHeader);
  if (total < size) return nullptr;
  auto* h = static_cast<SdlHeader*>(allocatePageMemory(total));
  if (!h) return nullptr;
  h->total = total;
  SdlBlocks& b = sdlBlocks();
  try {
    std::lock_guard<std::mutex> hold(b.lock);
    b.live.insert(h + 1);
  } catch (const std::bad_alloc&) {
    releasePageMemory(h, total);
    return nullptr;
  }
  return h + 1;
}

// The header of a block of ours, taken out of the set when `forget`.
SdlHeader* headerOf(void* p, bool forget) {
  SdlBlocks& b = sdlBlocks();
  std::lock_guard<std::mutex> hold(b.lock);
  auto it = b.live.find(p);
  if (it == b.live.end()) return nullptr;
  if (forget) b.live.erase(it);
  return static_cast<SdlHeader*>(p) - 1;
}

void sdlFree(void* p) {
  if (!p) return;
  SdlHeader* h = headerOf(p, true);
  if (!h) {
    std::free(p);
    return;
  }
  releasePageMemory(h, h->total);
}

void* sdlCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  void* p = sdlMalloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void* sdlRealloc(void* p, std::size_t size) {
  if (!p) return sdlMalloc(size);
  SdlHeader* h = headerOf(p, false);
  if (!h) return std::realloc(p, size);
  const std::size_t total = size + sizeof(SdlHeader);
  if (total < size) return nullptr;
  if (h->total < kPageMemoryThreshold && total < kPageMemoryThreshold) {
    // Forgotten first: once realloc has run, another thread's malloc may be
    // handed the old address.
    SdlBlocks& b = sdlBlocks();
    std::lock_guard<std::mutex> hold(b.lock);
    auto* moved = static_cast<SdlHeader*>(std::realloc(h, total));
    if (!moved) return nullptr;
    moved->total = total;
    // The set's own node moves to the new address: nothing to allocate.
    auto node = b.live.extract(p);
    node.value() = moved + 1;
    b.live.insert(std::move(node));
    return moved + 1;
  }
  void* q = sdlMalloc(size);
  if (!q) return nullptr;
  std::memcpy(q, p, std::min(size, h->total - sizeof(SdlHeader)));
  sdlFree(p);
  return q;
}

}  // namespace

SdlMemoryFunctions sdlMemoryFunctions() { return {sdlMalloc, sdlCalloc, sdlRealloc, sdlFree}; }

void routeSdlMemory(SdlSetMemoryFunctions setMemoryFunctions) {
  static std::once_flag once;
  if (!setMemoryFunctions) return;
  std::call_once(once, [&] { setMemoryFunctions(sdlMalloc, sdlCalloc, sdlRealloc, sdlFree); });
}

}  // namespace kbgui
