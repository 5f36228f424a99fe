// The designer canvas on real SDL (offscreen driver) with the Liberation
// fonts: frames kept in build/screenshots/ for a person to look at (the
// default design, a drag with its handles, guides and measure, pictures in
// their three modes), and the canvas compared with the printed page of the
// same design rendered by poppler's pdftoppm at the canvas's 3 px/mm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "reports/etats/report_draw.h"
#include "reports/etats/report_run.h"
#include "tests/gui/harness/offscreen.h"
#include "tests/gui/harness/png.h"
#include "tests/pictures/png_fixture.h"
#include "tests/pictures/pictures_fixture.h"
#include "tests/studio/reportdesigner/designer_fixture.h"

namespace varno::testing {
namespace {

using kbgui::harness::Image;
using kbgui::harness::inChild;
using kbgui::harness::Offscreen;

// An RGB PNG: the left half in one colour, the right half in another.
std::string twoColourPng(uint32_t w, uint32_t h, std::string left, std::string right) {
  std::string rows;
  for (uint32_t y = 0; y < h; ++y) {
    rows += '\0';
    for (uint32_t x = 0; x < w; ++x) rows += x < w / 2 ? left : right;
  }
  return png(ihdr(w, h, 8, 2), rows);
}

// The bounding box of the pixels that pass `test` inside (x0, y0, w, h).
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
template <typename Px, typename F>
Box boxOf(int width, int height, Px pixel, F test) {
  Box b;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (test(pixel(x, y))) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

struct Rgb {
  int r, g, b;
};
bool isRed(Rgb p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool isBlue(Rgb p) { return p.b > 200 && p.r < 60 && p.g < 60; }
bool isInk(Rgb p) { return p.r < 90 && p.g < 90 && p.b < 90; }

// Draws the canvas alone on a fresh frame and reads it back.
Image frame(Offscreen& screen, kbgui::Drawing& d, ReportCanvas& c, const kbgui::Theme& theme) {
  d.configure(theme);
  d.clearWith(theme.window);
  c.draw(d, theme);
  return screen.read();
}

kbgui::Theme designerTheme() {
  kbgui::Theme t = kbgui::themeLinux(false);
  t.fonts = {kbgui::testctl::kDejaVu};
  return t;
}

std::string screenshotsOfTheDesigner(const std::string& dir) {
  Offscreen screen;
  if (std::string e = screen.open(700, 420); !e.empty()) return e;
  kbgui::Drawing d(screen.renderer);
  const kbgui::Theme theme = designerTheme();
  std::string failures;
  {
    auto c = newReportCanvas(newReport("essai"), "");
    kbgui::GuiLock hold;
    c->rect = {0, 0, 700, 420};
    frame(screen, d, *c, theme);
    screen.save("etat_defaut");
    // A drag of the title by 20 px right: outline, tag, handles, guides, measure.
    const auto& band = *c->design->bands[0];
    const Rect r = itemRect(*c, band, *band.items[0]);
    c->onMouse({MouseAction::Down, r.x + 20, r.y + 10, MouseButton::Left, 1, 0});
    c->onMouse({MouseAction::Move, r.x + 40, r.y + 11, MouseButton::None, 0, 0});
    c->onMouse({MouseAction::Move, r.x + 62, r.y + 11, MouseButton::None, 0, 0});
    const Image img = frame(screen, d, *c, theme);
    screen.save("etat_selection");
    if (c->guides.empty() || c->measure.empty()) failures += "no guide or measure during the drag\n";
    const Rect moved = itemRect(*c, band, *band.items[0]);
    const auto handle = handleRects(moved)[4];
    const auto px = img.at(static_cast<int>(handle.x + 3), static_cast<int>(handle.y + 3));
    if (!(px == Image::Pixel{255, 255, 255, 255})) failures += "handle 4 is not white inside\n";
    bool ring = false;  // the outline's column, wherever the half pixel rounds
    for (int dx = -1; dx <= 1; ++dx)
      ring |=
          img.at(static_cast<int>(handle.x) + dx, static_cast<int>(handle.y + 3)) == Image::Pixel{59, 130, 246, 255};
    if (!ring) failures += "handle 4 has no blue outline\n";
    releaseCaches(*c);
  }
  {
    // Pictures 200 x 100 (red | blue) in 40 x 30 mm items: stretched,
    // at natural size, fitted; a missing one and a placeholder path.
    const std::string path = dir + "/deux.png";
    writeFile(path, twoColourPng(200, 100, std::string("\xff\x00\x00", 3), std::string("\x00\x00\xff", 3)));
    auto design = newDesign("images");
    auto band = newBand("zone", 40);
    const char* modes[] = {"etirer", "centre", "ajuster"};
    for (int i = 0; i < 3; ++i) {
      auto it = newItem("image", modes[i], 2 + 45.0 * i, 2, 40, 30);
      setProp(*it, "chemin", "deux.png");
      setProp(*it, "mode", modes[i]);
      band->items.push_back(it);
    }
    auto missing = newItem("image", "absente", 137, 2, 40, 14);
    setProp(*missing, "chemin", "photos/{nom}.jpg");
    band->items.push_back(missing);
    band->items.push_back(newItem("image", "vide", 137, 18, 40, 14));
    design->bands.push_back(band);
    auto c = newReportCanvas(design, dir);
    kbgui::GuiLock hold;
    c->rect = {0, 0, 700, 420};
    const Image img = frame(screen, d, *c, theme);
    screen.save("etat_images");
    auto pixel = [&](int x, int y) {
      const auto p = img.at(x, y);
      return Rgb{p.r, p.g, p.b};
    };
    // Stretched: red from the item's left edge over 60 px, then blue.
    const Rect r0 = itemRect(*c, *band, *band->items[0]);
    const Box red0 = boxOf(img.width, img.height, pixel, [&](Rgb p) { return isRed(p); });
    if (red0.x0 != static_cast<int>(r0.x) || red0.y0 != static_cast<int>(r0.y))
      failures += "stretched picture does not start at its item\n";
    // Fitted: 200 x 100 in 120 x 90 px gives 120 x 60, centred vertically.
    const Rect r2 = itemRect(*c, *band, *band->items[2]);
    const Box blue2 = boxOf(img.width, img.height, pixel,
                            [&](Rgb p) { return isBlue(p); });  // all blue halves; the fitted one is lowest-right
    if (blue2.x1 != static_cast<int>(r2.x + r2.w) - 1) failures += "fitted picture does not reach its right edge\n";
    const auto mid = img.at(static_cast<int>(r2.x + 5), static_cast<int>(r2.y + 10));
    if (isRed({mid.r, mid.g, mid.b})) failures += "fitted picture is not centred vertically\n";
    releaseCaches(*c);
  }
  d.dispose();
  return failures;
}

TEST(OffscreenDesigner, ScreenshotsOfTheDefaultDesignADragAndPictures) {
  ASSERT_TRUE(std::filesystem::exists(kbgui::testctl::kDejaVu));
  TempDir dir;
  EXPECT_EQ(inChild([&] { return screenshotsOfTheDesigner(dir.root()); }), "");
}

// A PPM (P6) file read whole; empty on failure.
struct Ppm {
  int w = 0, h = 0;
  std::string rgb;
  Rgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(&rgb[(static_cast<size_t>(y) * w + x) * 3]);
    return {p[0], p[1], p[2]};
  }
};
Ppm readPpm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  Ppm p;
  f >> magic >> p.w >> p.h >> maxv;
  f.get();
  if (magic != "P6" || maxv != 255) return {};
  p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
  f.read(p.rgb.data(), static_cast<std::streamsize>(p.rgb.size()));
  return p;
}

// The design both sides draw: a header with a red rectangle, a bold title
// and a fitted blue picture.
ReportDesignP comparedDesign(const std::string& picture) {
  auto design = newDesign("compare");
  auto band = newBand("entete", 30);
  auto rect = newItem("rectangle", "cadre", 20, 5, 40, 10);
  setProp(*rect, "fond", "#FF0000");
  setProp(*rect, "bordure", "");
  auto title = newItem("texte", "titre", 70, 3, 100, 12);
  setProp(*title, "texte", "HHHH HHHH");
  setProp(*title, "taille", "20");
  setProp(*title, "gras", "true");
  auto pic = newItem("image", "photo", 20, 18, 40, 10);
  setProp(*pic, "chemin", picture);
  band->items = {rect, title, pic};
  design->bands.push_back(band);
  return design;
}

std::string canvasAgainstPrintedPage(const std::string& dir) {
  const std::string picture = dir + "/bleu.png";
  writeFile(picture, twoColourPng(100, 50, std::string("\x00\x00\xff", 3), std::string("\x00\x00\xff", 3)));
  // Paper: the report run's PDF, rendered at 76.2 dpi = 3 px/mm.
  auto printed = newRun(comparedDesign(picture), dir + "/page.pdf", dir);
  finish(*printed);
  if (run("pdftoppm -r 76.2 -f 1 -l 1 '" + dir + "/page.pdf' '" + dir + "/page'").status != 0) return "pdftoppm failed";
  std::string ppmPath;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".ppm") ppmPath = e.path().string();
  const Ppm paper = readPpm(ppmPath);
  if (paper.w == 0) return "no page image";
  // Screen: the canvas at zoom 3.
  Offscreen screen;
  if (std::string e = screen.open(700, 200); !e.empty()) return e;
  kbgui::Drawing d(screen.renderer);
  auto c = newReportCanvas(comparedDesign(picture), dir);
  kbgui::GuiLock hold;
  c->rect = {0, 0, 700, 200};
  const Image img = frame(screen, d, *c, designerTheme());
  screen.save("etat_ecran_contre_papier");
  Image page{paper.w, paper.h, {}};
  for (size_t i = 0; i < paper.rgb.size(); i += 3)
    page.rgba.insert(page.rgba.end(),
                     {static_cast<std::uint8_t>(paper.rgb[i]), static_cast<std::uint8_t>(paper.rgb[i + 1]),
                      static_cast<std::uint8_t>(paper.rgb[i + 2]), 255});
  kbgui::harness::writePng(kbgui::harness::screenshotDir() + "/etat_papier.png", page);
  // Both in band coordinates (pixels from the band's top-left corner).
  const Rect body = bodyRect(*c, *c->design->bands[0]);
  const int sx = static_cast<int>(body.x), sy = static_cast<int>(body.y);
  const int px = static_cast<int>(std::lround(15 * 3.0)), py = static_cast<int>(std::lround(12 * 3.0));
  auto screenPx = [&](int x, int y) {
    const auto p = img.at(sx + x, sy + y);
    return Rgb{p.r, p.g, p.b};
  };
  auto paperPx = [&](int x, int y) { return paper.at(px + x, py + y); };
  const int W = 540, H = 90;
  std::string failures;
  struct Probe {
    const char* what;
    bool (*test)(Rgb);
    int tolerance;
  };
  const Probe probes[] = {{"rectangle", isRed, 1}, {"picture", isBlue, 1}};
  for (const Probe& p : probes) {
    const Box a = boxOf(W, H, screenPx, p.test), b = boxOf(W, H, paperPx, p.test);
    if (a.empty() || b.empty() || std::abs(a.x0 - b.x0) > p.tolerance || std::abs(a.x1 - b.x1) > p.tolerance ||
        std::abs(a.y0 - b.y0) > p.tolerance || std::abs(a.y1 - b.y1) > p.tolerance) {
      std::ostringstream m;
      m << p.what << ": screen " << a.x0 << "," << a.y0 << "-" << a.x1 << "," << a.y1 << " paper " << b.x0 << ","
        << b.y0 << "-" << b.x1 << "," << b.y1 << "\n";
      failures += m.str();
    }
  }
  // The title's ink: same start, same end within what two renderings of
  // Helvetica-like faces differ by, same line.
  const int tx0 = 70 * 3, ty0 = 3 * 3;
  auto screenInk = [&](int x, int y) { return screenPx(tx0 + x, ty0 + y); };
  auto paperInk = [&](int x, int y) { return paperPx(tx0 + x, ty0 + y); };
  const Box a = boxOf(300, 36, screenInk, isInk), b = boxOf(300, 36, paperInk, isInk);
  if (a.empty() || b.empty() || std::abs(a.x0 - b.x0) > 2 || std::abs(a.x1 - b.x1) > 6 || std::abs(a.y0 - b.y0) > 3 ||
      std::abs(a.y1 - b.y1) > 3) {
    std::ostringstream m;
    m << "title: screen " << a.x0 << "," << a.y0 << "-" << a.x1 << "," << a.y1 << " paper " << b.x0 << "," << b.y0
      << "-" << b.x1 << "," << b.y1 << "\n";
    failures += m.str();
  }
  releaseCaches(*c);
  d.dispose();
  return failures;
}

TEST(OffscreenDesigner, CanvasMatchesThePrintedPage) {
  ASSERT_EQ(run("command -v pdftoppm").status, 0) << "poppler-utils absent";
  TempDir dir;
  EXPECT_EQ(inChild([&] { return canvasAgainstPrintedPage(dir.root()); }), "");
}

}  // namespace
}  // namespace varno::testing
