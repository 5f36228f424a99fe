// Shape, Image and Bar Code on the recording fake: preferred sizes, the
// Code 39 table and bar layout, and the Image's texture life: loaded once
// per path, reloaded on another renderer, released before its renderer;
// the BMP header read when its path is set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "gui/app/loop.h"
#include "gui/controls/bar_code.h"
#include "gui/controls/bmp_file.h"
#include "gui/controls/image.h"
#include "gui/controls/shape.h"
#include "tests/gui/controls/controls_fixture.h"

namespace kbgui {
namespace {

using testctl::ControlsFixture;

class DisplayTest : public ControlsFixture {};

TEST_F(DisplayTest, ShapePreferredSizes) {
  struct Case {
    ShapeKind kind;
    double lineWidth;
    Size want;
  } cases[] = {
      {ShapeKind::ShapeHLine, 1, {100, 5}},   {ShapeKind::ShapeVLine, 1, {5, 60}},
      {ShapeKind::ShapeHLine, -9, {100, 2}},  {ShapeKind::ShapeVLine, std::nan(""), {2, 60}},
      {ShapeKind::ShapeEllipse, 3, {80, 60}}, {ShapeKind::ShapeDiagonal, 9, {80, 60}},
  };
  for (const Case& c : cases) {
    auto s = newShape(c.kind, c.lineWidth);
    EXPECT_EQ(s->preferredSize(drawing(), win->theme), c.want) << int(c.kind);
  }
}

TEST_F(DisplayTest, ShapeWithoutOutlineShowsOnlyItsFill) {
  auto s = put(newShape(ShapeKind::ShapeRectangle, 0), {10, 10, 50, 40});
  s->borderColor = Color{1, 2, 3, 255};
  s->backgroundColor = Color{9, 8, 7, 255};
  sdl.clearLog();
  s->draw(drawing(), win->theme);
  const auto fills = sdl.calls("SDL_RenderFillRect");
  ASSERT_EQ(fills.size(), 2u);  // the outline, then the fill over all of it
  EXPECT_EQ(fills[0], fills[1]);
}

TEST(Code39, TableHasFortyFourRowsOfThreeWideElements) {
  const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
  ASSERT_EQ(chars.size(), 44u);
  std::set<std::string> seen;
  for (char c : chars) {
    const std::string p = code39Pattern(c);
    ASSERT_EQ(p.size(), 9u) << c;
    EXPECT_EQ(std::count(p.begin(), p.end(), 'W'), 3) << c;
    EXPECT_EQ(p.find_first_not_of("NW"), std::string::npos) << c;
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 44u);  // all different
  EXPECT_EQ(code39Pattern('0'), "NNNWWNWNN");
  EXPECT_EQ(code39Pattern('A'), "WNNNNWNNW");
  EXPECT_EQ(code39Pattern('%'), "NNNWNWNWN");
  EXPECT_EQ(code39Pattern('*'), "NWNNWNWNN");
  for (char c : {'a', '#', '\0', '\xff', '_'}) EXPECT_EQ(code39Pattern(c), "") << int(c);
}

TEST_F(DisplayTest, BarCodeTextAndPreferredWidth) {
  auto b = newBarCode("a#b", true);
  EXPECT_EQ(b->valueText(), "A#B");
  EXPECT_DOUBLE_EQ(b->preferredSize(drawing(), win->theme).w, 5 * 16 * 1.6 + 20);
  b->setValueText("varno-42");
  EXPECT_EQ(b->code, "VARNO-42");
  EXPECT_DOUBLE_EQ(newBarCode("", false)->preferredSize(drawing(), win->theme).w, 71.2);
  EXPECT_EQ(b->typeName(), "Bar Code");
}

// The bars drawn, as (x, width) pairs, from the fill calls after the
// background.
std::vector<std::pair<double, double>> bars(fake::FakeSdl& sdl) {
  std::vector<std::pair<double, double>> out;
  const auto fills = sdl.calls("SDL_RenderFillRect");
  for (std::size_t i = 1; i < fills.size(); ++i) {
    double x = 0, y = 0, w = 0, h = 0;
    std::sscanf(fills[i].c_str(), "SDL_RenderFillRect %lf %lf %lf %lf", &x, &y, &w, &h);
    out.push_back({x, w});
  }
  return out;
}

TEST_F(DisplayTest, BarCodeLaysOutNarrowAndWideUnits) {
  // Empty: start and stop, 31 modules; u = (330 - 20) / 31 = 10.
  auto b = put(newBarCode("", false), {0, 0, 330, 90});
  sdl.clearLog();
  b->draw(drawing(), win->theme);
  const auto got = bars(sdl);
  ASSERT_EQ(got.size(), 10u);  // 5 bars a pattern
  // "*" is N W N N W N W N N: bars N, N, W, W, N from x = 10, with the
  // spaces W, N, N, N between them.
  const std::vector<std::pair<double, double>> start = {{10, 10}, {50, 10}, {70, 30}, {110, 30}, {150, 10}};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(got[i], start[i]) << i;
  EXPECT_EQ(got[5].first, 10 + 160);  // one unit of gap after the 15 of "*"

  // "a#b": the bars of A and B only, 4 patterns.
  auto hash = put(newBarCode("a#b", true), {0, 0, 400, 90});
  sdl.clearLog();
  hash->draw(drawing(), win->theme);
  EXPECT_EQ(bars(sdl).size(), 20u);
  bool caption = false;
  for (const std::string& line : sdl.log) {
    if (line.find("*A#B*") != std::string::npos) caption = true;
  }
  EXPECT_TRUE(caption);

  // Too narrow: u stays 0.5 and the code runs past both sides.
  auto narrow = put(newBarCode("ABC", false), {100, 0, 20, 90});
  sdl.clearLog();
  narrow->draw(drawing(), win->theme);
  const auto n = bars(sdl);
  ASSERT_FALSE(n.empty());
  EXPECT_LT(n.front().first, 100);
  EXPECT_EQ(n.front().second, 0.5);
  // Too low for bars above the caption: none.
  auto low = put(newBarCode("A", true), {0, 0, 200, 30});
  sdl.clearLog();
  low->draw(drawing(), win->theme);
  EXPECT_TRUE(bars(sdl).empty());
}

TEST_F(DisplayTest, AMillionByteBarCodeDrawsOnlyWhatMeetsTheClip) {
  auto b = put(newBarCode(std::string(1000000, 'A'), false), {0, 0, 400, 90});
  drawing().pushClip({0, 0, 400, 300});
  sdl.clearLog();
  b->draw(drawing(), win->theme);
  drawing().popClip();
  // u is the floor 0.5: 8 px a character, about 50 characters in view.
  EXPECT_LT(sdl.count("SDL_RenderFillRect"), 400u);
}

class ImageTest : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    large = sdl.bmpFile("large.bmp", 400, 100);
    small = sdl.bmpFile("small.bmp", 40, 30);
    unreadable = sdl.bmpFile("unreadable.bmp", 1, 1);
    sdl.bmpFiles.erase(unreadable);  // a regular file SDL cannot read
    GuiLock hold;
    win->renderer = reinterpret_cast<SDL_Renderer*>(0x1000);
    win->drawing->renderer = win->renderer;
  }
  void drawIt(Control& c) {
    GuiLock hold;
    c.draw(drawing(), win->theme);
  }
  std::string large, small, unreadable;
};

TEST_F(ImageTest, FitsInItsRectangle) {
  auto img = put(newImage(large, ImageFit::FitContain), {0, 0, 200, 100});
  drawIt(*img);
  EXPECT_EQ(img->destination(img->rect), (Rect{0, 25, 200, 50}));
  EXPECT_EQ(img->preferredSize(drawing(), win->theme), (Size{400, 100}));
  img->fit = ImageFit::FitNatural;
  EXPECT_EQ(img->destination(img->rect), (Rect{-100, 0, 400, 100}));
  img->fit = ImageFit::FitStretch;
  EXPECT_EQ(img->destination(img->rect), img->rect);
  img->fit = static_cast<ImageFit>(9);  // as natural
  EXPECT_EQ(img->destination(img->rect), (Rect{-100, 0, 400, 100}));
}

TEST_F(ImageTest, LoadsOncePerPathAndNeverRetriesAFailure) {
  auto img = put(newImage(unreadable, ImageFit::FitNatural), {0, 0, 120, 90});
  drawIt(*img);
  drawIt(*img);
  EXPECT_EQ(sdl.count("SDL_LoadBMP"), 1u);
  EXPECT_EQ(img->preferredSize(drawing(), win->theme), (Size{120, 90}));
  img->setValueText(small);
  EXPECT_EQ(img->valueText(), small);
  drawIt(*img);
  drawIt(*img);
  EXPECT_EQ(sdl.count("SDL_LoadBMP"), 2u);
  ASSERT_NE(img->texture, nullptr);
  SDL_Texture* first = img->texture;
  img->setValueText("/img/absent.bmp");  // the old texture goes at the next draw; SDL is not asked
  drawIt(*img);
  EXPECT_TRUE(sdl.textureOf(first)->destroyed);
  EXPECT_EQ(img->texture, nullptr);
  img->setValueText("");
  drawIt(*img);
  EXPECT_EQ(sdl.count("SDL_LoadBMP"), 2u);  // the empty path loads nothing
}

TEST_F(ImageTest, ATextureNeverOutlivesItsRenderer) {
  auto img = put(newImage(small, ImageFit::FitNatural), {0, 0, 120, 90});
  drawIt(*img);
  SDL_Texture* tex = img->texture;
  ASSERT_NE(tex, nullptr);
  // Drawn by another window's renderer: loaded again there, the texture of
  // the first renderer released.
  auto other = newWindow("Autre", 200, 200, nullptr, win->theme, LayoutKind::LayoutAbsolute);
  addChild(other, img);
  Drawing d2(reinterpret_cast<SDL_Renderer*>(0x2000));
  {
    GuiLock hold;
    d2.configure(win->theme);
    img->draw(d2, win->theme);
  }
  EXPECT_TRUE(sdl.textureOf(tex)->destroyed);
  EXPECT_EQ(img->textureRenderer, d2.renderer);
  EXPECT_EQ(sdl.count("SDL_LoadBMP"), 2u);
  // The second renderer goes: the Image lets go of its texture first and
  // loads again wherever it is drawn next.
  SDL_Texture* tex2 = img->texture;
  {
    GuiLock hold;
    releaseImageTextures(d2.renderer);
  }
  EXPECT_TRUE(sdl.textureOf(tex2)->destroyed);
  EXPECT_EQ(img->texture, nullptr);
  drawIt(*img);
  EXPECT_NE(img->texture, nullptr);
  EXPECT_EQ(img->textureRenderer, win->renderer);
  GuiLock hold;
  other->destroyed = true;
}

// The BMP header read when an image's path is set: the picture's size from
// both header forms and either row order, the reasons a path gives no
// picture, and a rewritten file told from the one before.
namespace fs = std::filesystem;

std::string le(std::int64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char((std::uint64_t(v) >> (8 * i)) & 0xff);
  return out;
}

// A file header and a picture header only: the probe reads no pixels.
std::string header(int infoSize, std::int64_t width, std::int64_t height) {
  std::string h = "BM" + le(0, 4) + le(0, 4) + le(14 + infoSize, 4) + le(infoSize, 4);
  if (infoSize == 12) return h + le(width, 2) + le(height, 2) + le(1, 2) + le(24, 2);
  return h + le(width, 4) + le(height, 4) + le(1, 2) + le(24, 2) + std::string(infoSize - 16, '\0');
}

class BmpHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bmp_probe_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir;
};

TEST_F(BmpHeader, SizesAndRefusals) {
  struct Case {
    const char* name;
    std::string bytes;
    BmpProblem problem;
    double width, height;
  } cases[] = {
      {"info.bmp", header(40, 240, 160), BmpProblem::None, 240, 160},
      {"top_down.bmp", header(40, 240, -160), BmpProblem::None, 240, 160},
      {"v5.bmp", header(124, 3, 2), BmpProblem::None, 3, 2},
      {"core.bmp", header(12, 5, 7), BmpProblem::None, 5, 7},
      {"gif.bmp", "GIF89a" + std::string(40, '\0'), BmpProblem::NotBmp, 0, 0},
      {"empty_picture.bmp", header(40, 0, 160), BmpProblem::NotBmp, 0, 0},
      {"cut.bmp", "BM" + le(0, 8), BmpProblem::NotBmp, 0, 0},
  };
  for (const Case& c : cases) {
    const BmpProbe p = probeBmp(write(c.name, c.bytes));
    EXPECT_EQ(p.problem, c.problem) << c.name;
    if (c.problem != BmpProblem::None) continue;
    EXPECT_EQ(p.width, c.width) << c.name;
    EXPECT_EQ(p.height, c.height) << c.name;
  }
  EXPECT_EQ(probeBmp(dir + "/absent.bmp").problem, BmpProblem::Missing);
  EXPECT_EQ(probeBmp(dir + "/info.bmp/below").problem, BmpProblem::Missing);
  EXPECT_EQ(probeBmp("").problem, BmpProblem::Missing);
  EXPECT_EQ(probeBmp(dir).problem, BmpProblem::NotFile);
  EXPECT_EQ(probeBmp("/dev/null").problem, BmpProblem::NotFile);
}

TEST_F(BmpHeader, ARewrittenFileIsAnotherVersion) {
  const std::string path = write("photo.bmp", header(40, 240, 160));
  const BmpProbe first = probeBmp(path);
  EXPECT_TRUE(first.sameFileAs(probeBmp(path)));
  // The same size, written again: only its time tells.
  write("photo.bmp", header(40, 240, 160));
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
  EXPECT_FALSE(first.sameFileAs(probeBmp(path)));
  write("photo.bmp", header(40, 240, 160) + "more");
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(2));
  EXPECT_FALSE(first.sameFileAs(probeBmp(path)));
}

}  // namespace
}  // namespace kbgui
