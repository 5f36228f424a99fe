// Fonts and text of the drawing context, on the recording SDL fake (8 pixels
// a character, 16 high).
#include "gui/core/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "gui/core/drawing.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

const Color kInk = rgb(10, 20, 30, 200);

// Two files that exist, for the font search (the fake opens any file).
struct FontFiles {
  fs::path dir, first, second;
  FontFiles() {
    std::string tmpl = (fs::temp_directory_path() / "kbgui-fonts-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    first = dir / "premiere.ttf";
    second = dir / "seconde.ttf";
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
  }
  ~FontFiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

struct TextFixture : ::testing::Test {
  fake::FakeSdl sdl;
  Drawing d{nullptr};
  TextFixture() { sdl.recordBlendModes = false; }
  FontFiles files;
  Theme withFonts(std::vector<std::string> fonts, bool dark = false) {
    Theme t = themeLinux(dark);
    t.fonts = std::move(fonts);
    return t;
  }
};

TEST(Utf8, DecodeAndLength) {
  EXPECT_EQ(utf8Length("abc"), 3u);
  EXPECT_EQ(utf8Length("été"), 3u);
  EXPECT_EQ(utf8Length("\xE9t\xE9"), 3u);                                    // Latin-1 bytes: one character each
  EXPECT_EQ(utf8Decode("\xE9t"), (std::vector<char32_t>{0xE9, 't'}));        // begins no sequence
  EXPECT_EQ(utf8Decode("\xE9"), std::vector<char32_t>{0xFFFD});              // cut short
  EXPECT_EQ(utf8Decode("a\xE2\x82"), (std::vector<char32_t>{'a', 0xFFFD}));  // cut short
  EXPECT_EQ(utf8Decode("\xC0\xAF"), (std::vector<char32_t>{0xC0, 0xAF}));    // overlong
  EXPECT_EQ(utf8Decode("€😀"), (std::vector<char32_t>{0x20AC, 0x1F600}));
  std::string out;
  for (char32_t c : utf8Decode("é€😀")) utf8Append(out, c);
  EXPECT_EQ(out, "é€😀");
}

TEST_F(TextFixture, BitmapFontMetrics) {
  d.configure(withFonts({}));
  EXPECT_EQ(d.font, nullptr);
  EXPECT_EQ(d.textWidth("abc"), 48);
  EXPECT_EQ(d.textWidth("été"), 48);
  EXPECT_EQ(d.textWidth(""), 0);
  EXPECT_EQ(d.textHeight(), 16);
  for (double scale : {0.5, std::nan(""), -3.0, double(INFINITY), 1.0}) {
    Theme t = withFonts({});
    t.bitmapScale = scale;
    t.name = "autre " + std::to_string(scale);
    d.configure(t);
    EXPECT_EQ(d.bitmapScale, 1) << scale;
  }
}

TEST_F(TextFixture, BitmapTextScalesTheClip) {
  d.configure(withFonts({}));
  d.pushClip({3, 5, 41, 20});
  sdl.clearLog();
  d.text("Aé", 10.5, -0.5, kInk);
  EXPECT_THAT(sdl.log, ElementsAre("SDL_SetRenderDrawColor 10 20 30 200", "SDL_SetRenderScale 2 2",
                                   "SDL_SetRenderClipRect 1 2 21 10", "SDL_RenderDebugText 5.5 -0.5 Aé",
                                   "SDL_SetRenderScale 1 1", "SDL_SetRenderClipRect 3 5 41 20"));
  Theme one = withFonts({});
  one.bitmapScale = 1;
  d.configure(one);
  sdl.clearLog();
  d.text("x", 1.5, 2.4, kInk);
  EXPECT_THAT(sdl.log, ElementsAre("SDL_SetRenderDrawColor 10 20 30 200", "SDL_RenderDebugText 2 2 x"));
  sdl.clearLog();
  d.text("", 0, 0, kInk);
  d.text("x", 0, 0, rgb(1, 1, 1, 0));
  d.text("x", std::nan(""), 0, kInk);
  EXPECT_TRUE(sdl.log.empty());
}

TEST_F(TextFixture, FontChoiceAndReloading) {
  sdl.refusedFonts.insert(files.first.string());
  const Theme light = withFonts({"/pas/de/police.ttf", files.first.string(), files.second.string()});
  d.configure(light);
  EXPECT_THAT(sdl.calls("TTF_OpenFont"), ElementsAre("TTF_OpenFont " + files.first.string() + " 14",
                                                     "TTF_OpenFont " + files.second.string() + " 14"));
  EXPECT_NE(d.font, nullptr);
  EXPECT_EQ(d.fontHeight, 16);
  EXPECT_EQ(d.textHeight(), 16);
  d.configure(light);  // same key: nothing reopens
  EXPECT_EQ(sdl.count("TTF_OpenFont"), 2u);
  d.text("bonjour", 0, 0, kInk);
  EXPECT_EQ(d.textCache.size(), 1u);

  Theme colours = light;  // colours alone keep the font and the cache
  colours.text = rgb(1, 2, 3);
  d.configure(colours);
  EXPECT_EQ(d.textCache.size(), 1u);

  Theme dark = light;
  dark.name = themeLinux(true).name;
  d.configure(dark);  // another name: reopened, cache emptied
  EXPECT_EQ(sdl.count("TTF_CloseFont"), 1u);
  EXPECT_EQ(sdl.count("TTF_OpenFont"), 4u);
  EXPECT_TRUE(d.textCache.empty());
  EXPECT_EQ(sdl.liveTextures(), 0u);

  // dispose keeps the key: the same theme afterwards keeps the bitmap font.
  d.dispose();
  EXPECT_EQ(d.font, nullptr);
  EXPECT_EQ(sdl.openFonts, 0);
  d.configure(dark);
  EXPECT_EQ(d.font, nullptr);
  EXPECT_EQ(d.textWidth("ab"), 32);
}

TEST_F(TextFixture, CachedTexturesAreTintedAndPlaced) {
  d.configure(withFonts({files.first.string()}));
  sdl.clearLog();
  d.text("Oui", 10.5, -0.5, kInk);
  EXPECT_THAT(sdl.log, ElementsAre("TTF_RenderText_Blended Oui 255 255 255 255",
                                   "SDL_CreateTextureFromSurface (nil) 24 16 -> t1", "SDL_GetTextureSize t1",
                                   "SDL_DestroySurface", "SDL_SetTextureColorMod t1 10 20 30",
                                   "SDL_SetTextureAlphaMod t1 200", "SDL_RenderTexture t1 (nil) 11 -1 24 16"));
  sdl.clearLog();
  for (int i = 0; i < 1000; ++i) d.text("Oui", 0, 0, rgb(i % 256, i / 256, 0));
  EXPECT_EQ(sdl.count("TTF_RenderText_Blended"), 0u);  // one entry serves every colour
  EXPECT_EQ(d.textCache.size(), 1u);
  sdl.renderTextSucceeds = false;
  d.text("Non", 0, 0, kInk);  // not rendered, not cached, tried again next time
  d.text("Non", 0, 0, kInk);
  EXPECT_EQ(sdl.count("TTF_RenderText_Blended"), 2u);
  EXPECT_EQ(d.textCache.size(), 1u);
}

TEST_F(TextFixture, CacheIsEmptiedPastItsBounds) {
  d.configure(withFonts({files.first.string()}));
  for (int i = 0; i < 1001; ++i) d.text("t" + std::to_string(i), 0, 0, kInk);
  EXPECT_EQ(d.textCache.size(), 1001u);
  EXPECT_EQ(sdl.count("SDL_DestroyTexture"), 0u);
  d.text("t1001", 0, 0, kInk);  // the 1002nd: emptied first
  EXPECT_EQ(sdl.count("SDL_DestroyTexture"), 1001u);
  EXPECT_EQ(d.textCache.size(), 1u);

  // A long line rebuilt at each keystroke: the byte budget empties the cache
  // long before 1000 such textures are held.
  const std::string line(20000, 'x');  // 160000 x 16 pixels: 10 MB
  for (int i = 0; i < 10; ++i) d.text(line + std::to_string(i), 0, 0, kInk);
  EXPECT_LE(d.textCacheBytes, Drawing::kTextCacheBytes);
  EXPECT_LE(sdl.liveTextures(), 4u);
  d.clearCache();
  EXPECT_EQ(sdl.liveTextures(), 0u);
  EXPECT_EQ(d.textCacheBytes, 0u);
}

TEST_F(TextFixture, WidthsAreMeasuredOncePerFont) {
  const Theme t = withFonts({files.first.string()});
  d.configure(t);
  EXPECT_EQ(d.textWidth("abc"), 24);
  EXPECT_EQ(d.textWidth("abc"), 24);
  EXPECT_EQ(sdl.count("TTF_GetStringSize"), 1u);
  d.configure(t);  // the next frame, the same font: the width is known
  EXPECT_EQ(d.textWidth("abc"), 24);
  EXPECT_EQ(sdl.count("TTF_GetStringSize"), 1u);
  Theme larger = t;
  larger.fontSize += 2;
  d.configure(larger);  // another font measures again
  d.textWidth("abc");
  EXPECT_EQ(sdl.count("TTF_GetStringSize"), 2u);
  // A second frame draws from the cache: no text is rendered again.
  d.text("abc", 0, 0, kInk);
  d.configure(larger);
  d.text("abc", 0, 0, kInk);
  EXPECT_EQ(sdl.count("TTF_RenderText_Blended"), 1u);
}

TEST_F(TextFixture, ShorteningIsKeptPerWidth) {
  d.configure(withFonts({files.first.string()}));  // fake font: 8 pixels a byte
  const std::string s = "abcdefghij";
  EXPECT_EQ(d.ellipsize(s, 52), "abc...");
  const std::size_t measured = sdl.count("TTF_GetStringSize");
  EXPECT_EQ(d.ellipsize(s, 52), "abc...");
  EXPECT_EQ(sdl.count("TTF_GetStringSize"), measured);
  // Another width, then the first again: each gives its own fit.
  EXPECT_EQ(d.ellipsize(s, 60), "abcd...");
  EXPECT_EQ(d.ellipsize(s, 52), "abc...");
  EXPECT_EQ(d.ellipsize(s, 80), "abcdefghij");
  EXPECT_EQ(d.ellipsize(s, std::nan("")), "...");
}

TEST_F(TextFixture, EllipsizeAndTextIn) {
  d.configure(withFonts({}));  // bitmap: 16 pixels a character
  EXPECT_EQ(d.ellipsize("abc", 48), "abc");
  EXPECT_EQ(d.ellipsize("abcdef", 80), "ab...");
  EXPECT_EQ(d.ellipsize("abcdef", 47), "...");
  EXPECT_EQ(d.ellipsize("abcdef", 10), "...");
  EXPECT_EQ(d.ellipsize("été", 47), "...");
  EXPECT_EQ(d.ellipsize("\xE9t\xE9!!", 70), "é...");  // a Latin-1 byte becomes U+00E9
  EXPECT_EQ(d.ellipsize("abcdef", std::nan("")), "...");

  struct Case {
    TextAlign align;
    double pad;
    const char* line;
  };
  // r = (10, 20, 100, 30), "abc" = 24 wide and 8 high at scale 1: y = 31.
  const Case cases[] = {{TextAlign::Left, 4, "SDL_RenderDebugText 14 31 abc"},
                        {TextAlign::Center, 4, "SDL_RenderDebugText 48 31 abc"},
                        {TextAlign::Center, 40, "SDL_RenderDebugText 48 31 ..."},  // 20 left
                        {TextAlign::Right, 4, "SDL_RenderDebugText 82 31 abc"},
                        {static_cast<TextAlign>(9), 4, "SDL_RenderDebugText 14 31 abc"}};
  Theme one = withFonts({});
  one.bitmapScale = 1;
  d.configure(one);
  for (const Case& c : cases) {
    sdl.clearLog();
    d.textIn({10, 20, 100, 30}, "abc", kInk, c.align, c.pad);
    EXPECT_THAT(sdl.calls("SDL_RenderDebugText"), ElementsAre(c.line));
  }
  // Centring ignores pad, but the text is still shortened to r.w - 2 pad.
  d.configure(withFonts({}));
  sdl.clearLog();
  d.textIn({0, 0, 120, 16}, "abcdef", kInk, TextAlign::Center, 20);
  EXPECT_THAT(sdl.calls("SDL_RenderDebugText"), ElementsAre("SDL_RenderDebugText 10 0 ab..."));
}

}  // namespace
}  // namespace kbgui
