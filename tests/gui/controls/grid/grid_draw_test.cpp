// Grid drawing on the recording fake: the texts a user reads (captions,
// shown values, break labels with group aggregates, footer), and image
// cells loaded only from regular files, once per path and renderer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gui/controls/grid/grid_draw.h"
#include "tests/gui/controls/drawn_texts.h"
#include "tests/gui/controls/grid/grid_view_fixture.h"

namespace kbgui::testctl {
namespace {

namespace fs = std::filesystem;

class GridDraw : public GridFixture {};

TEST_F(GridDraw, TextsOfHeaderCellsBreakRowsAndFooter) {
  makeGrid(false, true, FillMode::FillProgram, {0, 0, 600, 300});
  col("cat", GridColumnKind::ColumnText, 200);
  auto qty = col("qte", GridColumnKind::ColumnNumber, 100, {}, 2);
  col("date", GridColumnKind::ColumnDate, 110);
  col("ok", GridColumnKind::ColumnCheck, 50);
  col("go", GridColumnKind::ColumnButton, 80)->buttonCaption = "Voir";
  qty->footer = FooterKind::FooterSum;
  line({"", "10", "20240131", "1"});
  line({"", "x", "", "0"});
  line({"", "2,5", "2024-1-1", "true"});
  line({"fruit", "1", "", ""});
  GuiLock hold;
  g->columns[0]->text = "Catégorie";
  g->breakColumn = 0;
  g->sortColumn = 1;
  const auto texts = drawnTexts(sdl, *g, drawing(), win->theme);
  for (const char* t : {"Catégorie", "qte", "date", "Catégorie: -  (3)", "Catégorie: fruit  (1)", "10.00", "x", "2.50",
                        "2024-01-31", "2024-1-1", "Voir", "∑: 13.50"}) {
    EXPECT_TRUE(contains(texts, t)) << t;
  }
  // Group sums, without symbol, right of the label (it ends at 154 with
  // the fake's 8 px characters; the number column starts at 202).
  EXPECT_TRUE(contains(texts, "12.50"));
  // Check cells and image cells write nothing.
  EXPECT_FALSE(contains(texts, "1"));
  EXPECT_FALSE(contains(texts, "true"));
  // The header cells are the columns' rects.
  EXPECT_EQ(g->columns[1]->rect, (Rect{202, 2, 100, 34}));
}

TEST_F(GridDraw, ImagesComeOnlyFromRegularFilesOncePerPath) {
  makeGrid();
  col("img", GridColumnKind::ColumnImage);
  const fs::path dir = fs::temp_directory_path() / ("grid_img_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string regular = (dir / "a.bmp").string();
  std::ofstream(regular) << "BM not really";
  const std::string fifo = (dir / "tube").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = (dir / "huge.bmp").string();
  std::ofstream(huge).close();
  fs::resize_file(huge, kMaxImageBytes + 1);  // sparse: costs no disk
  GuiLock hold;
  auto loads = [&] { return sdl.count("SDL_LoadBMP"); };
  sdl.clearLog();
  // A FIFO without a writer would block an open for reading; a device,
  // a folder or a huge file must not reach the BMP reader either.
  for (const std::string& p :
       {fifo, dir.string(), huge, std::string("/dev/zero"), (dir / "absent.bmp").string(), std::string()}) {
    EXPECT_EQ(gridTexture(*g, drawing(), p).texture, nullptr) << p;
  }
  EXPECT_EQ(loads(), 0u);
  gridTexture(*g, drawing(), regular);
  ASSERT_EQ(loads(), 1u);
  EXPECT_EQ(sdl.calls("SDL_LoadBMP")[0].rfind("SDL_LoadBMP /proc/self/fd/", 0), 0u) << sdl.calls("SDL_LoadBMP")[0];
  gridTexture(*g, drawing(), regular);  // a failure is remembered too
  EXPECT_EQ(loads(), 1u);
  // Drawn on another renderer (the grid moved to another window), the
  // cache starts again.
  g->textureRenderer = reinterpret_cast<SDL_Renderer*>(0x10);
  gridTexture(*g, drawing(), regular);
  EXPECT_EQ(loads(), 2u);
  EXPECT_EQ(g->textureCache.size(), 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kbgui::testctl
