// The designer canvas: its geometry, its helpers, what it draws for the
// default design and in which order the overlay comes, and designs whose
// numbers would make the grid, the ruler or a guide endless.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "tests/studio/reportdesigner/designer_fixture.h"

namespace varno::testing {
namespace {

using kbgui::Color;

class CanvasTest : public DesignerFixture {};

TEST_F(CanvasTest, GeometryOfTheDefaultDesignAndOfAZeroBand) {
  auto c = canvasFor(newReport("essai"));
  kbgui::GuiLock hold;
  EXPECT_EQ(c->preferredSize(drawing(), win->theme), (kbgui::Size{656, 261}));
  EXPECT_TRUE(c->focusable);
  EXPECT_EQ(c->selKind, 0);
  const auto& bands = c->design->bands;
  EXPECT_EQ(barRect(*c, *bands[0]), (Rect{56, 14, 540, 22}));
  EXPECT_EQ(bodyRect(*c, *bands[0]), (Rect{56, 36, 540, 66}));
  EXPECT_EQ(barRect(*c, *bands[1]), (Rect{56, 110, 540, 22}));  // 8 px below the body
  EXPECT_EQ(bodyRect(*c, *bands[2]).y, 110 + 22 + 21 + 8 + 22);
  // "date" at x 108 mm, y 4 mm, 72 x 6 mm.
  EXPECT_EQ(itemRect(*c, *bands[0], *bands[0]->items[1]), (Rect{56 + 324, 36 + 12, 216, 18}));
  EXPECT_EQ(bandOfItem(*c, bands[1]->items[0].get()), bands[1]);
  EXPECT_EQ(bandOfItem(*c, newItem("texte", "x", 0, 0, 1, 1).get()), nullptr);

  // The zoom field is read everywhere; no bands: 54 high.
  c->zoom = 8;
  EXPECT_EQ(c->preferredSize(drawing(), win->theme), (kbgui::Size{180 * 8 + 116, 54 + 39 * 8 + 90}));
  c->design->bands.clear();
  EXPECT_EQ(c->preferredSize(drawing(), win->theme).h, 54);

  // A band of height 0: a bar, an empty body, the next bar 8 px below the bar.
  c->zoom = 3;
  c->design->bands = {newBand("vide", 0), newBand("zone", 10)};
  EXPECT_EQ(bodyRect(*c, *c->design->bands[0]), (Rect{56, 36, 540, 0}));
  EXPECT_EQ(barRect(*c, *c->design->bands[1]).y, 36 + 8);
}

TEST(CanvasHelpers, Fmt1BandLabelsColoursAndHandles) {
  const std::pair<double, const char*> fmt[] = {{12, "12"},     {12.5, "12.5"}, {12.0004, "12"}, {12.04, "12.0"},
                                                {-0.0004, "0"}, {0.25, "0.2"},  {1e308, nullptr}};
  for (const auto& [x, want] : fmt)
    if (want) {
      EXPECT_EQ(fmt1(x), want) << x;
    }
  EXPECT_EQ(fmt1(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(fmt1(1e308).size(), 309u);  // every digit, no undefined cast

  auto band = newBand("entete", 12);
  setProp(*band, "extensible", "oui");
  EXPECT_EQ(bandLabel(*band), "\xE2\x96\xBE entete   12 mm   \xC2\xB7 extensible   (haut de chaque page)");
  band = newBand("pied", 12.04);
  setProp(*band, "sautavant", "true");
  EXPECT_EQ(bandLabel(*band), "\xE2\x96\xBE pied   12.0 mm   \xC2\xB7 nouvelle page avant   (bas de chaque page)");
  EXPECT_EQ(bandLabel(*newBand("ligne", 7)), "\xE2\x96\xBE ligne   7 mm");

  EXPECT_EQ(bandColor("entete"), (Color{59, 130, 246, 255}));
  EXPECT_EQ(bandColor("pied"), (Color{22, 163, 74, 255}));
  EXPECT_EQ(bandColor("Entete"), (Color{120, 113, 108, 255}));
  EXPECT_EQ(toColor("#FF8000", {1, 2, 3, 4}), (Color{255, 128, 0, 255}));
  EXPECT_EQ(toColor("orange", {1, 2, 3, 4}), (Color{1, 2, 3, 4}));

  const auto h = handleRects({10, 20, 100, 50});
  EXPECT_EQ(h[0], (Rect{6.5, 16.5, 7, 7}));
  EXPECT_EQ(h[3], (Rect{106.5, 41.5, 7, 7}));
  EXPECT_EQ(h[5], (Rect{56.5, 66.5, 7, 7}));
  EXPECT_EQ(h[7], (Rect{6.5, 41.5, 7, 7}));
}

TEST_F(CanvasTest, DashedLines) {
  kbgui::GuiLock hold;
  sdl.clearLog();
  dashedLine(drawing(), {0, 0, 0, 255}, 0, 0, 0.5, 0);
  EXPECT_EQ(sdl.count("SDL_RenderLine"), 0u);
  dashedLine(drawing(), {0, 0, 0, 255}, 0, 0, 10, 0);
  EXPECT_EQ(sdl.calls("SDL_RenderLine"),
            (std::vector<std::string>{"SDL_RenderLine 0 0 4 0", "SDL_RenderLine 7 0 10 0"}));
  // A guide a billion pixels long draws the dashes over the visible area only.
  sdl.clearLog();
  drawing().pushClip({0, 0, 700, 700});
  dashedLine(drawing(), {0, 0, 0, 255}, 100, -1e9, 100, 1e9);
  drawing().popClip();
  EXPECT_GE(sdl.count("SDL_RenderLine"), 100u);
  EXPECT_LE(sdl.count("SDL_RenderLine"), 102u);
}

// The texts rendered by one draw, with the canvas's own caches emptied.
std::vector<std::string> renderedTexts(kbgui::fake::FakeSdl& sdl) {
  std::vector<std::string> out;
  for (const std::string& line : sdl.calls("TTF_RenderText_Blended")) {
    std::string rest = line.substr(std::string("TTF_RenderText_Blended ").size());
    for (int i = 0; i < 4; ++i) rest = rest.substr(0, rest.rfind(' '));
    out.push_back(rest);
  }
  return out;
}

size_t indexOf(const std::vector<std::string>& log, const std::string& line, size_t from = 0) {
  for (size_t i = from; i < log.size(); ++i)
    if (log[i] == line) return i;
  return log.size();
}

TEST_F(CanvasTest, DrawsTheDefaultDesignThenTheOverlayInOrder) {
  auto c = canvasFor(newReport("essai"));
  kbgui::GuiLock hold;
  drawing().clearCache();
  sdl.clearLog();
  c->draw(drawing(), win->theme);
  const auto texts = renderedTexts(sdl);
  const std::vector<std::string> labels = {"\xE2\x96\xBE entete   22 mm   (haut de chaque page)",
                                           "\xE2\x96\xBE ligne   7 mm",
                                           "\xE2\x96\xBE pied   10 mm   (bas de chaque page)"};
  size_t from = 0;
  for (const std::string& l : labels) {
    const size_t i = indexOf(texts, l, from);
    ASSERT_LT(i, texts.size()) << l;
    from = i + 1;
  }
  // The ruler of the 22 mm band: labels 10 and 20, none at 0.
  EXPECT_LT(indexOf(texts, "10"), texts.size());
  EXPECT_LT(indexOf(texts, "20"), texts.size());
  EXPECT_EQ(indexOf(texts, "0"), texts.size());
  // The items' texts with their placeholders as typed.
  EXPECT_LT(indexOf(texts, "{titre}"), texts.size());
  EXPECT_LT(indexOf(texts, "Page {page} / {nombre de page}"), texts.size());
  // The dot grid of the first band: 37 columns x 5 rows of 1.2 px squares.
  size_t dots = 0;
  const std::string side = kbgui::fake::num(static_cast<double>(1.2f));
  for (const std::string& l : sdl.calls("SDL_RenderFillRect"))
    if (l.ends_with(" " + side + " " + side)) ++dots;
  EXPECT_EQ(dots, 37u * 5 + 37u * 2 + 37u * 3);

  // Overlay: outline, tag, handles; then guides; then the measure pill.
  auto band = c->design->bands[0];
  c->selKind = 2;
  c->selItem = band->items[0];
  c->selBand = band;
  c->guides = {{56 + 270, 36, 56 + 270, 102}};
  c->measure = "12 ; 3 mm";
  drawing().clearCache();
  sdl.clearLog();
  drawSelection(*c, drawing(), win->theme);
  const auto& log = sdl.log;
  const size_t outline = indexOf(log, "SDL_SetRenderDrawColor 59 130 246 255");
  const size_t tag = indexOf(log, "TTF_RenderText_Blended texte  titre 255 255 255 255");
  const size_t guide = indexOf(log, "SDL_SetRenderDrawColor 255 45 149 255");
  const size_t pill = indexOf(log, "TTF_RenderText_Blended 12 ; 3 mm 255 255 255 255");
  EXPECT_LT(outline, tag);
  EXPECT_LT(tag, guide);
  EXPECT_LT(guide, pill);
  EXPECT_LT(pill, log.size());
  // Eight white handles between the tag and the guide.
  size_t whites = 0;
  for (size_t i = tag; i < guide; ++i) whites += log[i] == "SDL_SetRenderDrawColor 255 255 255 255";
  EXPECT_GE(whites, 8u);
}

TEST_F(CanvasTest, EndlessNumbersDrawOnlyWhatShows) {
  struct Case {
    const char* what;
    const char* marge;
    double height;
  };
  const Case cases[] = {
      {"band 1e308 mm high", "15", 1e308},
      {"negative margins of 1e308", "-1e308", 30},
      {"infinite height and width", "-inf", std::numeric_limits<double>::infinity()},
      {"not a number", "nan", std::numeric_limits<double>::quiet_NaN()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto d = oneBand(k.height);
    setProp(*d, "margegauche", k.marge);
    setProp(*d, "margedroite", k.marge);
    addItem(*d->bands[0], 0, 0, 1e308, 1e308);
    auto pied = newBand("pied", 10);
    d->bands.push_back(pied);
    auto c = newReportCanvas(d, "");
    kbgui::GuiLock hold;
    c->rect = {0, 0, 800, 600};
    c->selKind = 2;
    c->selItem = d->bands[0]->items[0];
    c->guides = {{0, -1e300, 0, 1e300}};
    c->measure = "1e308";
    sdl.clearLog();
    const auto start = std::chrono::steady_clock::now();
    drawing().pushClip({0, 0, 800, 600});  // as the window's root clips its children
    c->draw(drawing(), win->theme);
    drawing().popClip();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_LT(sdl.log.size(), 60000u);
  }
}

TEST_F(CanvasTest, ManyBandsDrawOnlyTheVisibleOnes) {
  auto d = newDesign("long");
  for (int i = 0; i < 50000; ++i) {
    auto b = newBand("zone", 10);
    b->items.push_back(newItem("rectangle", "r", 1, 1, 5, 5));
    d->bands.push_back(b);
  }
  auto c = newReportCanvas(d, "");
  kbgui::GuiLock hold;
  c->rect = {0, 0, 700, 3e6};
  sdl.clearLog();
  drawing().pushClip({0, 0, 700, 600});
  c->draw(drawing(), win->theme);
  drawing().popClip();
  // 600 px show 10 bands of 60 + 30 px: their bars, grids and rulers only.
  EXPECT_LT(sdl.log.size(), 20000u);
  EXPECT_GT(sdl.count("SDL_RenderFillRect"), 7u * 37 * 3);
  // Hit tests walk the bands once.
  const Rect last = bodyRect(*c, *d->bands.back());
  EXPECT_EQ(bandAt(*c, 300, last.y + 5).first, d->bands.back());
  EXPECT_EQ(itemAt(*c, last.x + 6, last.y + 6).second, d->bands.back()->items[0]);
  EXPECT_EQ(nearestBand(*c, 1e12), d->bands.back());
}

}  // namespace
}  // namespace varno::testing
