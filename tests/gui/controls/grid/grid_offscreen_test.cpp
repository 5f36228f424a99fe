// The Grid on real SDL (offscreen driver, DejaVu Sans): the seven cell
// kinds, a break column with group sums, conditional colours, a selected
// row, the current cell and a footer, kept as build/screenshots/grille.png
// for a person to look at, with a few pixels checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/controls/grid/grid_model.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

using harness::inChild;
using harness::Offscreen;

// Draws one filled Grid with the real renderer and compares two pixels of the result. The test
// runs renderGrid through inChild; renderGrid reports by its returned text, where an empty string
// means success, and not through gtest macros. Inside it the order matters: write the picture,
// fill the grid, configure the fonts, lay out, draw, save and read back, and only then take things
// down.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A w x h 24-bit BMP of one colour.
void writeBmp(const std::string& path, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // BMP rows are padded to a multiple of 4 bytes: 16 pixels take 48 bytes as they are, 5 pixels
  // would take 15 and be padded to 16.
  const int stride = (w * 3 + 3) / 4 * 4;
  // The pixels start after a 14-byte file header and a 40-byte info header, hence 54.
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(stride * h);
  std::string out = "BM";
  // BMP fields are little-endian, so the low byte goes out first whatever the machine's own order.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  u32(size), u32(0), u32(54), u32(40), u32(static_cast<std::uint32_t>(w));
  u32(static_cast<std::uint32_t>(h)), u16(1), u16(24), u32(0);
  u32(static_cast<std::uint32_t>(stride * h)), u32(2835), u32(2835), u32(0), u32(0);
  for (int y = 0; y < h; ++y) {
    std::string row;
    // A 24-bit BMP stores each pixel as blue, green, red.
    for (int x = 0; x < w; ++x) row += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    row.resize(static_cast<std::size_t>(stride), '\0');
    out += row;
  }
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // grid loads it.
  std::ofstream(path, std::ios::binary) << out;
}

std::string renderGrid() {
  Offscreen screen;
  if (std::string e = screen.open(1000, 440); !e.empty()) return e;
  Theme theme = themeLinux(false);
  theme.fonts = {kDejaVu};
  // The process id keeps runs at the same time from sharing one picture file.
  const std::string bmp =
      (std::filesystem::temp_directory_path() / ("grille_" + std::to_string(::getpid()) + ".bmp")).string();
  writeBmp(bmp, 16, 16, 220, 40, 40);
  Drawing d(screen.renderer);
  auto w = newWindow("grille", 1000, 440, nullptr, theme, LayoutKind::LayoutAbsolute);
  auto g = addChild(w, newGrid(true, true, FillManual));
  GuiLock hold;
  g->requestedX = 10, g->requestedY = 10, g->requestedWidth = 960, g->requestedHeight = 400;
  addColumn(*g, "article", "Article", ColumnText, 150, {}, -1);
  addColumn(*g, "rayon", "Rayon", ColumnText, 90, {}, -1);
  addColumn(*g, "qte", "Quantité", ColumnNumber, 110, {}, 2)->footer = FooterSum;
  addColumn(*g, "prix", "Prix", ColumnNumber, 90, {}, -1)->footer = FooterAverage;
  addColumn(*g, "date", "Livraison", ColumnDate, 110, {}, -1);
  addColumn(*g, "photo", "Photo", ColumnImage, 60, {}, -1);
  addColumn(*g, "fiche", "Fiche", ColumnButton, 90, {}, -1)->buttonCaption = "Ouvrir";
  addColumn(*g, "statut", "Statut", ColumnCombo, 110, {"en stock", "retard", "épuisé"}, -1);
  addColumn(*g, "paye", "Payé", ColumnCheck, 70, {}, -1)->footer = FooterCount;
  const std::vector<std::vector<std::string>> rows = {
      {"Pommes", "Fruits", "12", "2,40", "20240131", bmp, "", "en stock", "1"},
      {"Poires", "Fruits", "3,5", "3.1", "20240204", bmp, "", "retard", "0"},
      {"Cerises (bigarreau, grosses)", "Fruits", "25", "9", "2024-2-1", "", "", "en stock", "true"},
      {"Carottes", "Légumes", "8", "1.2", "20240212", bmp, "", "épuisé", ""},
      {"Poireaux", "Légumes", "abc", "1.9", "", "", "", "retard", "1"},
  };
  for (const auto& r : rows) addLine(*g, r);
  // Set directly, without setBreak, so nothing is sorted here: the rows above must already stand
  // together by "rayon", three Fruits and then two Légumes.
  g->breakColumn = 1;
  // Colours the quantities "12" and "25" only; "abc" is no number and is compared as text.
  g->formats.push_back({2, FormatGreater, "10", rgb(210, 240, 210), Color{}, false});
  g->formats.push_back({7, FormatEqual, "retard", Color{}, rgb(200, 30, 30), true});
  g->rows[3].selected = true;
  g->currentRow = 0;
  g->currentCol = 0;
  // Marks the column as sorted without moving a row; the quantities stay in the order 12, 3,5, 25.
  g->sortColumn = 2;
  setFocusInternal(w, g);
  d.configure(theme);
  if (!d.font) return "DejaVu Sans did not open";
  // The window gets a pointer with an empty deleter because d lives on this stack frame and must
  // not be deleted through it.
  w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
  // Layout has to precede drawing, and it also fills the column rectangles that the pixel checks
  // read.
  layoutControl(*w->root, {0, 0, 1000, 440}, d, theme);
  d.clearWith(theme.window);
  drawTree(*w->root, d, theme);
  screen.save("grille");
  const harness::Image img = screen.read();
  std::string failures;
  // The image cell of row 0 (visual 1, below the "Fruits" header) shows
  // the red square; its check cell the accent.
  const double rowY = g->rect.y + 2 + 34 + 30 * 1 + 15;
  const Rect photo = g->columns[5]->rect, paye = g->columns[8]->rect;
  // rowY lies 2 + 34 + 30 + 15 = 81 pixels below the grid's top: border, header, group line and
  // half a row. The centre of the cell keeps the sample off the picture's edges.
  const auto red = img.at(static_cast<int>(photo.x + photo.w / 2), static_cast<int>(rowY));
  if (!(red == harness::Image::Pixel{220, 40, 40, 255})) failures += "image cell not drawn\n";
  const auto tick = img.at(static_cast<int>(paye.x + paye.w / 2 - 7), static_cast<int>(rowY - 7));
  if (!(tick == harness::Image::Pixel{theme.accent.r, theme.accent.g, theme.accent.b, 255})) {
    failures += "checked cell not in the accent\n";
  }
  // The window lets go of d before d is disposed of, so it never holds a drawing that is already
  // gone.
  w->drawing.reset();
  w->destroyed = true;
  d.dispose();
  std::filesystem::remove(bmp);
  return failures;
}

TEST(OffscreenGrid, AllKindsBreakFormatsAndFooter) {
  // Checked first so that an absent font is reported by name and not as a wrong pixel.
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core absent";
  EXPECT_EQ(inChild(renderGrid), "");
}

}  // namespace
}  // namespace kbgui
