// Item rendering on the recording fake: font files and keys, the text
// layout against the PDF metrics, the text cache's flushes and remembered
// failures, pictures in their modes and their placeholders, and a second
// frame that costs no file, no decoding and no new text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "reports/pdfwriter.h"
#include "tests/pictures/png_fixture.h"
#include "tests/pictures/pictures_fixture.h"
#include "tests/studio/reportdesigner/designer_fixture.h"

namespace varno::testing {
namespace {

// An RGB PNG of w x h in one colour.
std::string solidPng(uint32_t w, uint32_t h, char r, char g, char b) {
  std::string row(1, '\0');
  for (uint32_t x = 0; x < w; ++x) row += std::string{r, g, b};
  std::string rows;
  for (uint32_t y = 0; y < h; ++y) rows += row;
  return png(ihdr(w, h, 8, 2), rows);
}

const std::string kLib = "/usr/share/fonts/truetype/liberation/";

class ItemsTest : public DesignerFixture {
 protected:
  // The lines of one function whose text contains `part`.
  std::vector<std::string> callsWith(const std::string& fn, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& l : sdl.calls(fn))
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
  static std::vector<double> numbersOf(const std::string& line) {
    std::vector<double> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
      char* end = nullptr;
      const double v = std::strtod(w.c_str(), &end);
      if (end && *end == '\0' && !w.empty()) out.push_back(v);
    }
    return out;
  }
};

TEST(ItemFonts, FilesKeysAndPixelSizes) {
  EXPECT_EQ(fontFiles("times", 3),
            (std::vector<std::string>{kLib + "LiberationSerif-BoldItalic.ttf",
                                      "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
                                      "/System/Library/Fonts/Supplemental/Times New Roman Bold Italic.ttf",
                                      "C:/Windows/Fonts/timesbi.ttf",
                                      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf"}));
  EXPECT_EQ(fontFiles("courier", 2)[4], "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf");
  EXPECT_EQ(fontFiles("Courier", 0)[0], kLib + "LiberationSans-Regular.ttf");  // exact family test
  EXPECT_EQ(fontFiles("helvetica", 1)[3], "C:/Windows/Fonts/arialbd.ttf");
  EXPECT_EQ(fontKey("courier", 1, 10), 9010);
  EXPECT_EQ(fontKey("x", 0, 4), 4);
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, int> px[] = {{10, 10}, {3, 4}, {1e9, 1024}, {inf, 1024}, {std::nan(""), 4}, {-inf, 4}};
  for (const auto& [size, want] : px) EXPECT_EQ(fontPixels(size, 3 / kPtPerMmScreen), want) << size;
}

TEST_F(ItemsTest, CourierIsMeasuredAsCourierAndDrawnWithSans) {
  auto d = oneBand(20);
  auto item = addItem(*d->bands[0], 10, 2, 60, 8);
  setProp(*item, "police", "Courier");
  setProp(*item, "alignement", "droite");
  setProp(*item, "texte", "abc");
  setProp(*item, "bordure", "#000000");
  auto c = canvasFor(d);
  kbgui::GuiLock hold;
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  EXPECT_EQ(callsWith("TTF_OpenFont", "Liberation"),
            (std::vector<std::string>{"TTF_OpenFont " + kLib + "LiberationSans-Regular.ttf 10"}));
  const int font = textFont(*item);
  EXPECT_EQ(font, pdf::fontOf("courier", false, false));
  const double P = 3 / kPtPerMmScreen;
  const Rect r = itemRect(*c, *d->bands[0], *item);
  const double lw = pdf::textWidth(font, "abc", 10) * P;
  EXPECT_NEAR(lw, 18 * P, 1e-9);
  // The line's texture: the key is "font/px/line", x from the PDF width.
  ASSERT_EQ(c->textCache.count(std::to_string(font) + "/10/abc"), 1u);
  const auto tex = callsWith("SDL_RenderTexture", "(nil) ");
  bool found = false;
  for (const auto& l : tex) {
    const auto n = numbersOf(l);
    if (n.size() >= 4 && n[n.size() - 4] == std::round(r.x + r.w - P - lw)) found = true;
  }
  EXPECT_TRUE(found);
  // A bordered text gets no dashed frame; a borderless one does (screen only).
  EXPECT_TRUE(callsWith("SDL_SetRenderDrawColor", "200 205 215").empty());
  setProp(*item, "bordure", "");
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  EXPECT_FALSE(callsWith("SDL_SetRenderDrawColor", "200 205 215").empty());
}

TEST_F(ItemsTest, FontFallsBackToTheThemeThenToTheToolkitText) {
  auto d = oneBand(20);
  auto item = addItem(*d->bands[0], 10, 2, 60, 8);
  setProp(*item, "police", "times");
  setProp(*item, "gras", "oui");
  setProp(*item, "italique", "oui");
  setProp(*item, "taille", "inf");
  auto c = canvasFor(d);
  kbgui::GuiLock hold;
  for (const auto& f : fontFiles("times", 3)) sdl.refusedFonts.insert(f);
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  const auto opens = sdl.calls("TTF_OpenFont");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back(), "TTF_OpenFont " + std::string(kbgui::testctl::kDejaVu) + " 1024");
  EXPECT_EQ(sdl.calls("TTF_SetFontStyle"), (std::vector<std::string>{"TTF_SetFontStyle 3"}));
  // No font at all: the toolkit's text draws the line; nothing is retried.
  setProp(*item, "taille", "10");
  c = canvasFor(d);
  sdl.refusedFonts.insert(kbgui::testctl::kDejaVu);
  drawing().clearCache();
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  EXPECT_EQ(c->fontCache.size(), 1u);
  EXPECT_EQ(c->fontCache.begin()->second, nullptr);
  EXPECT_FALSE(callsWith("TTF_RenderText_Blended", "Texte").empty());
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  EXPECT_EQ(sdl.count("TTF_OpenFont"), 0u);
}

TEST_F(ItemsTest, TextCacheFlushesAndRemembersFailures) {
  auto c = newReportCanvas(oneBand(), "");  // in no window: it goes when the test drops it
  kbgui::GuiLock hold;
  kbgui::TTF_Font* font = fontFor(*c, win->theme, "helvetica", 0, 10);
  ASSERT_NE(font, nullptr);
  const size_t before = sdl.liveTextures();
  for (int i = 0; i < 2001; ++i) drawTtf(*c, drawing(), font, "k" + std::to_string(i), {}, 0, 0, "x");
  EXPECT_EQ(c->textCache.size(), 2001u);
  sdl.clearLog();
  drawTtf(*c, drawing(), font, "one more", {}, 0, 0, "x");
  EXPECT_EQ(sdl.count("SDL_DestroyTexture"), 2001u);
  EXPECT_EQ(c->textCache.size(), 1u);
  EXPECT_EQ(sdl.liveTextures(), before + 1);
  // The byte budget: two lines of 30 MB each do not stay together.
  const std::string huge(60000, 'm');  // the fake: 8 x 16 px a character
  drawTtf(*c, drawing(), font, "a", {}, 0, 0, huge);
  sdl.clearLog();
  drawTtf(*c, drawing(), font, "b", {}, 0, 0, huge);
  EXPECT_EQ(sdl.count("SDL_DestroyTexture"), 2u);
  EXPECT_EQ(c->textCache.size(), 1u);
  EXPECT_LE(c->textCacheBytes, kTextCacheBytes);
  // A line that cannot be rendered is tried once until the next flush.
  sdl.renderTextSucceeds = false;
  sdl.clearLog();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(drawTtf(*c, drawing(), font, "bad", {}, 0, 0, "bad"), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(sdl.count("TTF_RenderText_Blended"), 1u);
  sdl.renderTextSucceeds = true;
  // The canvas gives its textures and fonts back when it goes.
  c.reset();
  EXPECT_EQ(sdl.liveTextures(), before);
}

TEST_F(ItemsTest, PicturesAndPlaceholders) {
  TempDir dir;
  writeFile(dir.path("carre.png"), solidPng(100, 100, '\xff', 0, 0));
  auto d = oneBand(30);
  auto pic = addItem(*d->bands[0], 10, 5, 30, 20, "image");
  setProp(*pic, "chemin", "carre.png");  // relative to the program's folder
  setProp(*pic, "mode", "centre");
  auto c = canvasFor(d, dir.root());
  kbgui::GuiLock hold;
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  EXPECT_EQ(sdl.calls("SDL_UpdateTexture").size(), 1u);
  ASSERT_EQ(c->imageCache.size(), 1u);
  const Rect r = itemRect(*c, *d->bands[0], *pic);
  const Rect got = pictureRect(r, 100, 100, "centre", 3 / kPtPerMmScreen);
  EXPECT_NEAR(got.x, r.x + (90 - 79.375) / 2, 1e-9);
  EXPECT_EQ(got.y, r.y);
  EXPECT_NEAR(got.w, 79.375, 1e-9);
  EXPECT_EQ(got.h, 60);
  EXPECT_EQ(callsWith("SDL_RenderTexture", "79.375 60").size(), 1u);
  EXPECT_EQ(pictureRect(r, 100, 50, "etirer", 1), r);
  EXPECT_EQ(pictureRect(r, 100, 50, "ajuster", 1), (Rect{r.x, r.y + 7.5, 90, 45}));

  // Placeholders: empty chemin, a placeholder in the path, a missing file,
  // a FIFO (never opened for reading: it would block the UI thread).
  ASSERT_EQ(mkfifo(dir.path("tube.png").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"", "image"}, {"photos/{nom}.jpg", "{nom}.jpg"}, {"absent.png", "absent.png"}, {"tube.png", "tube.png"}};
  for (const auto& [chemin, label] : cases) {
    SCOPED_TRACE(chemin);
    setProp(*pic, "chemin", chemin);
    drawing().clearCache();
    sdl.clearLog();
    c->draw(drawing(), win->theme);
    EXPECT_FALSE(callsWith("TTF_RenderText_Blended", label + " 255").empty());
    EXPECT_FALSE(callsWith("SDL_SetRenderDrawColor", "170 175 185").empty());
  }
  // The missing file created afterwards still shows the placeholder: the
  // failure stays cached for the canvas's life.
  writeFile(dir.path("absent.png"), solidPng(10, 10, 0, 0, '\xff'));
  setProp(*pic, "chemin", "absent.png");
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  EXPECT_EQ(sdl.count("SDL_CreateTexture"), 0u);
  EXPECT_FALSE(callsWith("SDL_SetRenderDrawColor", "170 175 185").empty());
}

TEST_F(ItemsTest, SecondFrameOpensNothingAndRendersNothingNew) {
  TempDir dir;
  writeFile(dir.path("logo.png"), solidPng(40, 20, 0, '\x80', 0));
  auto d = newReport("essai");
  auto pic = addItem(*d->bands[1], 150, 0, 20, 7, "image");
  setProp(*pic, "chemin", dir.path("logo.png"));
  auto c = canvasFor(d);
  kbgui::GuiLock hold;
  c->draw(drawing(), win->theme);
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  for (const char* fn : {"TTF_OpenFont", "TTF_RenderText_Blended", "SDL_CreateTexture", "SDL_CreateTextureFromSurface"})
    EXPECT_EQ(sdl.count(fn), 0u) << fn;
  EXPECT_GT(sdl.count("SDL_RenderTexture"), 5u);
}

}  // namespace
}  // namespace varno::testing
