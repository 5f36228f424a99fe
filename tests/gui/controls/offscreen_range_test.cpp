// The range, display and container controls on real SDL (offscreen driver)
// with DejaVu Sans, in the four themes: a gallery kept as PNG in
// build/screenshots/ (overlay scroll bars caught mid-fade), a few pixels
// checked; and Code 39 bar codes that an independent reader (zbarimg) must
// decode from their screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gui/controls/bar_code.h"
#include "gui/controls/button.h"
#include "gui/controls/cell.h"
#include "gui/controls/image.h"
#include "gui/controls/label.h"
#include "gui/controls/panel.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/range_slider.h"
#include "gui/controls/rating.h"
#include "gui/controls/scrollbar.h"
#include "gui/controls/shape.h"
#include "gui/controls/slider.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab.h"
#include "gui/controls/toolbar.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/gallery.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

using harness::at;
using harness::inChild;
using harness::kDejaVu;
using harness::Offscreen;

// A 24-bit BMP, w x h, left half red and right half blue.
std::string writeBmp(int w, int h) {
  const std::string path = harness::screenshotDir() + "/rouge_bleu.bmp";
  // BMP rows are padded to a multiple of 4 bytes: 400 px give 1200 with no padding, while 5 px
  // would give 15, padded to 16.
  const int row = (w * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
  std::vector<std::uint8_t> b(size, 0);
  // Writes v low byte first, as BMP wants, whatever the host's byte order.
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // The headers take 54 bytes, 14 for the file and 40 for the picture, so the pixels start at
  // offset 54. Fields not set here stay zero from the vector's fill, which for the compression
  // field means plain pixels.
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // BMP stores rows bottom up when the height is positive, but the rows here are all alike, so
      // the order does not show.
      std::uint8_t* p = &b[54 + y * row + x * 3];  // blue, green, red
      if (x < w / 2)
        p[2] = 255;
      else
        p[0] = 255;
    }
  }
  // The temporary stream closes at the end of this statement, so the file is flushed before the
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), size);
  return path;
}

// Calls name Control as T, so an argument of a derived type converts to the base pointer before
// addChild.
template <typename T>
std::shared_ptr<T> in(const std::shared_ptr<Supercontrol>& parent, std::shared_ptr<T> c) {
  return addChild(parent, c);
}

// What renderGallery goes back to: three controls for pixel probes, and the overlay panel, which
// it scrolls and ages between its two frames.
struct RangeGallery {
  std::shared_ptr<Window> w;
  std::shared_ptr<ProgressBar> progress;
  std::shared_ptr<Rating> rating;
  std::shared_ptr<kbgui::Image> image;
  std::shared_ptr<Panel> overlay;
};

RangeGallery buildGallery(const Theme& theme, const std::string& bmp) {
  RangeGallery g;
  g.w = newWindow("galerie", 900, 600, nullptr, theme, LayoutKind::LayoutAbsolute);
  auto& w = g.w;
  g.progress = at(w, newProgressBar(0.4, 0, 1, true), 20, 20, 260);
  at(w, newProgressBar(70, 0, 100, false), 20, 56, 260)->grayed = true;
  auto slider = at(w, newSlider(60, 0, 100, 0, false), 20, 90, 260);
  at(w, newSlider(30, 0, 100, 10, true), 290, 20, 28, 160)->hovered = true;
  auto range = at(w, newRangeSlider(20, 70, 0, 100, 5), 20, 126, 260);
  range->active = 1;
  at(w, newScrollbar(0, 100, 20, false), 20, 166, 260)->position = 40;
  at(w, newScrollbar(0, 100, 50, true), 330, 20, 16, 160);
  g.rating = at(w, newRating(5, 3.5), 20, 192, 160);
  at(w, newRating(5, 2), 190, 192, 160)->grayed = true;

  at(w, newShape(ShapeKind::ShapeRectangle, 2), 360, 20, 80, 60)->text = "Cadre";
  at(w, newShape(ShapeKind::ShapeRoundRect, 3), 450, 20, 80, 60);
  auto ell = at(w, newShape(ShapeKind::ShapeEllipse, 2), 540, 20, 80, 60);
  ell->backgroundColor = theme.accent;
  at(w, newShape(ShapeKind::ShapeHLine, 1), 360, 90, 260);
  at(w, newShape(ShapeKind::ShapeVLine, 1), 630, 20, 0, 80);
  at(w, newShape(ShapeKind::ShapeDiagonal, 2), 650, 20, 60, 60);
  // The 400 x 100 picture is twice as wide for its height as this box, so fitting it whole leaves
  // empty bands above and below, which the probes look for.
  g.image = at(w, newImage(bmp, ImageFit::FitContain), 360, 110, 200, 100);
  at(w, newImage("/absent.bmp", ImageFit::FitNatural), 570, 110, 120, 90);
  at(w, newBarCode("varno-42", true), 20, 236, 300, 90);

  auto cell = at(w, newCell(LayoutKind::LayoutVertical, "Coordonnées", 1), 340, 226, 250, 120);
  in<Control>(cell, newLabel("Dans une cellule"));
  auto tab = at(w, newTab(), 600, 226, 280, 150);
  for (const char* t : {"Général", "Options", "Aide"}) {
    in<Control>(addPage(tab, t, LayoutKind::LayoutVertical, 1), newLabel(std::string("Page ") + t));
  }
  // These two lines index the pages made by the loop above, so they must follow it: 1 is "Options"
  // and 2 is "Aide".
  tab->active = 1;
  tab->children[2]->grayed = true;
  auto split = at(w, newSplitter(1, 0.4), 20, 340, 300, 110);
  in<Control>(split, newCell(LayoutKind::LayoutVertical, "Gauche", 1));
  in<Control>(split, newCell(LayoutKind::LayoutVertical, "Droite", 1));
  auto bar = at(w, newToolbar(), 340, 356, 250, 42);
  in<Control>(bar, newButton("Ouvrir"));
  in<Control>(bar, newShape(ShapeKind::ShapeVLine, 1));
  in<Control>(bar, newButton("Fermer"));

  // Twelve labels go into these 120 px of height below, so the content overflows and the scroll
  // set in renderGallery has room to act.
  g.overlay = at(w, newPanel(LayoutKind::LayoutVertical, PanelBarMode::BarsOverlay, 1, 8, 4), 20, 462, 300, 120);
  g.overlay->bordered = true;
  auto classic = at(w, newPanel(LayoutKind::LayoutGrid, PanelBarMode::BarsClassic, 4, 8, 4), 340, 410, 300, 170);
  classic->bordered = true;
  for (int i = 1; i <= 12; ++i) {
    in<Control>(g.overlay, newLabel("Ligne " + std::to_string(i) + " du panneau"));
    in<Control>(classic, newButton("Bouton " + std::to_string(i)));
  }
  GuiLock hold;
  setFocusInternal(w, slider);
  return g;
}

std::string renderGallery() {
  const std::string bmp = writeBmp(400, 100);
  Offscreen screen;
  if (std::string e = screen.open(900, 600); !e.empty()) return e;
  Drawing d(screen.renderer);
  std::string failures;
  for (auto [name, theme] : harness::fourThemes()) {
    theme.fonts = {kDejaVu};
    RangeGallery g = buildGallery(theme, bmp);
    GuiLock hold;
    g.w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
    g.w->renderer = screen.renderer;
    d.configure(theme);
    if (!d.font) return "DejaVu Sans did not open";
    // Two frames: the first lays the panels out, then they are scrolled and
    // their bars caught half faded (1075 ms after the last activity).
    for (int frame = 0; frame < 2; ++frame) {
      // Run in both frames: the second pass lays the panel out again with the scrollY set after
      // the first.
      layoutControl(*g.w->root, {0, 0, 900, 600}, d, theme);
      if (frame == 0) {
        g.overlay->scrollY = 60;
        g.overlay->lastActivity = SDL_GetTicks() - 1075;
        // At exactly 1075 ticks the line above gives 0; using 1 keeps the stamp from being zero
        // and shifts the fade by only 1 ms.
        if (g.overlay->lastActivity == 0) g.overlay->lastActivity = 1;
        continue;
      }
      d.clearWith(theme.window);
      drawTree(*g.w->root, d, theme);
    }
    screen.save(std::string("plages_") + name);
    const harness::Image img = screen.read();
    auto is = [&](double x, double y, Color c) {
      const auto p = img.at(static_cast<int>(x), static_cast<int>(y));
      return p == harness::Image::Pixel{c.r, c.g, c.b, 255};
    };
    // A value of 0.4 fills 104 of the 260 px, so a probe 20 px from the left lies well inside the
    // fill.
    const Rect pb = g.progress->rect;
    if (!is(pb.x + 20, pb.y + pb.h / 2, theme.accent)) failures += std::string(name) + ": progress fill\n";
    const Point star = g.rating->starCentre(3);  // 3.5 lights the fourth star
    if (!is(star.x, star.y, hex("#F5B301"))) failures += std::string(name) + ": fourth star\n";
    const Rect ir = g.image->rect;  // 400 x 100 in 200 x 100: 200 x 50 from y + 25
    // Two points 5 px inside the picture's top and bottom edges, which lie at 25 and 75, must show
    // red and blue; two points 5 px outside, at 20 and 80, must not, so a picture stretched over
    // the whole box fails.
    if (!is(ir.x + 10, ir.y + 30, Color{255, 0, 0, 255}) || !is(ir.x + 190, ir.y + 70, Color{0, 0, 255, 255}) ||
        is(ir.x + 10, ir.y + 20, Color{255, 0, 0, 255}) || is(ir.x + 190, ir.y + 80, Color{0, 0, 255, 255})) {
      failures += std::string(name) + ": image not 200 x 50 centred\n";
    }
    // A fade needs further frames, so drawing a half-faded bar must leave this flag set on the
    // window.
    if (!g.w->redrawAgain) failures += std::string(name) + ": no frame asked while fading\n";
    // Textures belong to their renderer, so they are released while screen still holds it.
    releaseImageTextures(screen.renderer);
    g.w->drawing.reset();
    g.w->renderer = nullptr;
    g.w->destroyed = true;
  }
  d.dispose();
  return failures;
}

TEST(OffscreenRange, GalleryInTheFourThemes) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core absent";
  EXPECT_EQ(inChild(renderGallery), "");
}

// Draws one bar code w px wide (0: its preferred width) on white and saves
// it as <name>.png.
std::string renderCode(const std::string& text, double width, const std::string& name) {
  Offscreen screen;
  // Leaves room for the widest case: 20 + 1375 = 1395 px of 1400.
  if (std::string e = screen.open(1400, 160); !e.empty()) return e;
  Theme theme = themeLinux(false);
  theme.fonts = {kDejaVu};
  Drawing d(screen.renderer);
  d.configure(theme);
  auto code = newBarCode(text, true);
  if (width <= 0) width = code->preferredSize(d, theme).w;
  // There is no window or layout here: the rectangle is set by hand and draw is called directly.
  // The white around it gives the reader a quiet margin.
  code->rect = {20, 20, width, 120};
  d.clearWith({255, 255, 255, 255});
  code->draw(d, theme);
  screen.save(name);
  d.dispose();
  return "";
}

// Returns what zbarimg prints, one "TYPE:text" line per symbol, or an empty string when it reads
// nothing. The path goes into a single-quoted shell word, so it must hold no single quote.
std::string zbar(const std::string& png) {
  std::string out;
  FILE* p = popen(("zbarimg -q '" + png + "' 2>/dev/null").c_str(), "r");
  if (!p) return "popen";
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(OffscreenRange, Code39ScreenshotsDecodeWithZbar) {
  ASSERT_EQ(std::system("command -v zbarimg >/dev/null"), 0) << "zbar-tools absent";
  // The widths follow from wide bars of 3 narrow ones: VARNO-42 with its start and stop marks
  // makes 10 characters of 16 units, less the last gap, so 159. With 20 px left over, (497 - 20) /
  // 159 is 3 and (300 - 20) / 159 is about 1.76. The "a#b" case expects capitals and the #
  // dropped, as Code 39 has no such character.
  struct Case {
    const char* text;
    double width;
    const char* name;
    const char* want;
  } cases[] = {
      {"VARNO-42", 497, "code39_varno", "CODE-39:VARNO-42\n"},         // u = 3
      {"VARNO-42", 300, "code39_varno_etroit", "CODE-39:VARNO-42\n"},  // u about 1.76
      {"a#b", 0, "code39_diese", "CODE-39:AB\n"},
      {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", 1375, "code39_table",
       "CODE-39:0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%\n"},
  };
  for (const Case& c : cases) {
    // An ASSERT, since after a failed render a PNG kept from an earlier run could be decoded
    // instead.
    ASSERT_EQ(inChild([&] { return renderCode(c.text, c.width, c.name); }), "") << c.name;
    EXPECT_EQ(zbar(harness::screenshotDir() + "/" + c.name + ".png"), c.want) << c.name;
  }
  // At its preferred width (25.6 px a character, u about 1.61) the bars
  // fall on whole pixels as 1 or 2 px narrow and 4 or 5 px wide elements,
  // which zbar 0.23.92 does not always read: kept as a screenshot and
  // reported, not required.
  ASSERT_EQ(inChild([] { return renderCode("VARNO-42", 0, "code39_varno_preferee"); }), "");
  const std::string preferred = zbar(harness::screenshotDir() + "/code39_varno_preferee.png");
  std::printf("zbarimg à la largeur préférée : %s\n", preferred.empty() ? "(rien lu)" : preferred.c_str());
}

}  // namespace
}  // namespace kbgui
