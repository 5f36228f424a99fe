// The text atlas on the recording fake: slots never overlap and stay
// inside their page with their gutter, a full atlas empties its oldest
// page, and an upload sends each page's changed box once.
#include "gui/core/text_atlas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/gui/harness/fake_sdl.h"

namespace kbgui {
namespace {

using ::testing::ElementsAre;

bool apart(const AtlasSlot& a, const AtlasSlot& b) {
  const int g = TextAtlas::kGutter;
  return a.page != b.page || a.x + a.w + g <= b.x || b.x + b.w + g <= a.x || a.y + a.h + g <= b.y ||
         b.y + b.h + g <= a.y;
}

TEST(TextAtlas, SlotsAreApartAndOldestPageIsEmptiedWhenFull) {
  fake::FakeSdl sdl;
  TextAtlas atlas(nullptr);
  std::vector<AtlasSlot> slots;
  int emptied = -1;
  // Texts of a few heights and widths until every page is full.
  const int sizes[][2] = {{40, 12}, {300, 16}, {7, 13}, {1000, 15}, {64, 30}};
  for (int i = 0;; ++i) {
    AtlasSlot s;
    const auto& sz = sizes[i % 5];
    if (!atlas.hasRoom(sz[0], sz[1])) break;
    ASSERT_TRUE(atlas.place(sz[0], sz[1], s, emptied));
    ASSERT_EQ(emptied, -1);
    ASSERT_GE(s.x, 0);
    ASSERT_LE(s.x + s.w + TextAtlas::kGutter, TextAtlas::kPageSide);
    ASSERT_LE(s.y + s.h + TextAtlas::kGutter, TextAtlas::kPageSide);
    slots.push_back(s);
  }
  for (AtlasSlot s; atlas.hasRoom(40, 12);) {  // the last gaps
    ASSERT_TRUE(atlas.place(40, 12, s, emptied));
    slots.push_back(s);
  }
  for (std::size_t i = 0; i < slots.size(); ++i)
    for (std::size_t j = i + 1; j < slots.size() && j < i + 400; ++j) ASSERT_TRUE(apart(slots[i], slots[j]));
  EXPECT_EQ(sdl.count("SDL_CreateTexture"), std::size_t(TextAtlas::kMaxPages));

  // Full: page 0 is emptied, then page 1; no texture is made or lost.
  AtlasSlot s;
  ASSERT_TRUE(atlas.place(40, 12, s, emptied));
  EXPECT_EQ(emptied, 0);
  EXPECT_EQ(s.page, 0);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 0);
  while (atlas.hasRoom(1000, 60)) ASSERT_TRUE(atlas.place(1000, 60, s, emptied));
  ASSERT_TRUE(atlas.place(1000, 60, s, emptied));
  EXPECT_EQ(emptied, 1);
  EXPECT_EQ(sdl.count("SDL_CreateTexture"), std::size_t(TextAtlas::kMaxPages));
  EXPECT_EQ(sdl.count("SDL_DestroyTexture"), 0u);
  // Too large for a slot: the caller keeps a texture of its own.
  EXPECT_FALSE(TextAtlas::fits(TextAtlas::kPageSide, 10));
  EXPECT_FALSE(atlas.place(TextAtlas::kPageSide, 10, s, emptied));
  atlas.clear();
  EXPECT_EQ(sdl.liveTextures(), 0u);
}

TEST(TextAtlas, UploadSendsTheChangedBoxOnce) {
  fake::FakeSdl sdl;
  TextAtlas atlas(nullptr);
  std::vector<std::uint32_t> pixels(100 * 20, 0xffffffffu);
  AtlasSlot a, b;
  int emptied = -1;
  ASSERT_TRUE(atlas.place(30, 10, a, emptied));
  ASSERT_TRUE(atlas.place(50, 20, b, emptied));
  atlas.write(a, pixels.data(), 400);
  atlas.write(b, pixels.data(), 400);
  sdl.clearLog();
  atlas.upload();
  atlas.upload();  // nothing changed since
  EXPECT_THAT(sdl.calls("SDL_UpdateTexture"), ElementsAre("SDL_UpdateTexture t1 0 0 50 31 4096"));
}

}  // namespace
}  // namespace kbgui
