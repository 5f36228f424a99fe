// Huge-page blocks for pixel buffers and the allocator SDL is given: sizes
// on both sides of the threshold, reuse of freed blocks within the bound,
// and SDL's functions keeping contents across a move between the two kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gui/page_memory.h"

namespace kbgui {
namespace {

bool hugeAligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0; }

TEST(PageMemory, LargeBlocksAreAlignedWritableAndReusedBySameLength) {
  struct Case {
    std::size_t bytes;
    bool large;
  };
  const Case cases[] = {
      {0, false},
      {100, false},
      {kPageMemoryThreshold - 1, false},
      {kPageMemoryThreshold, true},
      {std::size_t{1275} * 1650 * 4, true},  // a page at 150 dpi: 4 huge pages, the last partly used
  };
  for (const Case& c : cases) {
    void* p = allocatePageMemory(c.bytes);
    ASSERT_NE(p, nullptr) << c.bytes;
    EXPECT_EQ(hugeAligned(p), c.large) << c.bytes;
    if (c.bytes > 0) {
      std::memset(p, 0xAB, c.bytes);  // every byte asked for is there
      EXPECT_EQ(static_cast<unsigned char*>(p)[c.bytes - 1], 0xAB);
    }
    releasePageMemory(p, c.bytes);
    if (!c.large) continue;
    // Freed, the block comes back for a request of the same length.
    void* again = allocatePageMemory(pageMemoryLength(c.bytes));
    EXPECT_EQ(again, p) << c.bytes;
    releasePageMemory(again, pageMemoryLength(c.bytes));
  }
}

TEST(PageMemory, KeptBlocksStayWithinTheirBound) {
  const std::size_t bytes = std::size_t{6} << 20;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 2 * kKeptPageMemory / bytes; ++i) {
    blocks.push_back(allocatePageMemory(bytes));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (void* b : blocks) releasePageMemory(b, bytes);
  EXPECT_LE(keptPageMemory(), kKeptPageMemory);
  EXPECT_GT(keptPageMemory(), 0u);
  // Larger than the whole bound: unmapped at once, nothing else dropped.
  const std::size_t before = keptPageMemory();
  void* huge = allocatePageMemory(kKeptPageMemory + 1);
  ASSERT_NE(huge, nullptr);
  releasePageMemory(huge, kKeptPageMemory + 1);
  EXPECT_EQ(keptPageMemory(), before);
}

TEST(PageMemory, SdlFunctionsKeepContentsAcrossKinds) {
  const SdlMemoryFunctions sdl = sdlMemoryFunctions();
  // Grown from small to huge-page memory and back, the bytes written first
  // stay, whatever kind of block holds them.
  auto* p = static_cast<unsigned char*>(sdl.malloc(64));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  for (int i = 0; i < 64; ++i) p[i] = static_cast<unsigned char>(i);
  const std::size_t sizes[] = {1000, 3 * kPageMemoryThreshold, kPageMemoryThreshold - 8, 32};
  for (std::size_t size : sizes) {
    p = static_cast<unsigned char*>(sdl.realloc(p, size));
    ASSERT_NE(p, nullptr) << size;
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p[i], i) << "after growing to " << size;
  }
  sdl.free(p);

  // calloc clears a reused block that still holds an earlier owner's bytes.
  const std::size_t big = 3 * kPageMemoryThreshold;
  auto* dirty = static_cast<unsigned char*>(sdl.malloc(big));
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xFF, big);
  sdl.free(dirty);
  auto* clean = static_cast<unsigned char*>(sdl.calloc(big / 4, 4));
  ASSERT_NE(clean, nullptr);
  std::vector<unsigned char> zeros(big, 0);
  EXPECT_EQ(std::memcmp(clean, zeros.data(), big), 0);
  sdl.free(clean);

  EXPECT_EQ(sdl.calloc(static_cast<std::size_t>(-1) / 2, 4), nullptr);  // count × size overflows
  EXPECT_EQ(sdl.malloc(static_cast<std::size_t>(-1) - 4), nullptr);

  // Memory the C library made (before SDL was switched over) is freed and
  // resized by the C library.
  void* foreign = std::malloc(40);
  ASSERT_NE(foreign, nullptr);
  foreign = sdl.realloc(foreign, 4000);
  ASSERT_NE(foreign, nullptr);
  sdl.free(foreign);
  sdl.free(nullptr);
}

}  // namespace
}  // namespace kbgui
