// The colour dialog and its views: colour texts, hsv and the basic colours,
// the swatch grid's geometry, and the dialog driven through its controls
// on the fake SDL with real threads.
#include "gui/dialogs/color_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/app/api.h"
#include "gui/app/dispatcher.h"
#include "gui/controls/color_preview.h"
#include "gui/controls/input.h"
#include "gui/controls/swatch_grid.h"
#include "tests/gui/dialogs/dialog_fixture.h"

namespace kbgui::testui {
namespace {

TEST(ColorText, HexOfAndParsing) {
  EXPECT_EQ(hexOf(rgb(255, 255, 255)), "#FFFFFF");
  EXPECT_EQ(hexOf(rgb(255, 0, 0)), "#FF0000");
  EXPECT_EQ(hexOf(rgb(255, 0, 0, 128)), "#FF000080");
  EXPECT_EQ(hexOf(rgb(1, 2, 3, 0)), "#01020300");
  struct Case {
    std::string text;
    bool ok;
    Color c;
  } cases[] = {
      {"#123456", true, rgb(0x12, 0x34, 0x56)},
      {"#12345678", true, rgb(0x12, 0x34, 0x56, 0x78)},
      {"  #abcdef\t", true, rgb(0xab, 0xcd, 0xef)},
      {"\xC2\xA0\xE3\x80\x80#abcdef\xE2\x80\xAF\xC2\x85", true, rgb(0xab, 0xcd, 0xef)},
      {"#12345", false, {}},
      {"123456", false, {}},
      {"#1234567", false, {}},
      {"#12 456", false, {}},
      {"#12345G", false, {}},
      {"", false, {}},
      {"\xE2\x80\x8B#123456", false, {}},  // U+200B is not White_Space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Color got{};
    EXPECT_EQ(parseHexColor(c.text, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(hexOf(got), hexOf(c.c));
    }
  }
}

TEST(ColorMath, HsvChannelsAndTheBasicColors) {
  EXPECT_EQ(hexOf(hsv(30, 1, 1)), "#FF8000");  // 127.5 rounds up
  EXPECT_EQ(hexOf(hsv(0, 0.25, 1)), "#FFBFBF");
  EXPECT_EQ(hexOf(hsv(360, 1, 1)), "#FF0000");
  EXPECT_EQ(hexOf(hsv(std::nan(""), 1, 1)), hexOf(hsv(std::nan(""), 1, 1)));  // no crash
  Color c = rgb(1, 2, 3, 4);
  EXPECT_EQ(channel(c, 0), 1);
  EXPECT_EQ(channel(c, 3), 4);
  EXPECT_EQ(channel(c, 9), 4);
  EXPECT_EQ(hexOf(withChannel(c, 0, 300)), "#FF020304");
  EXPECT_EQ(hexOf(withChannel(c, 2, -5)), "#01020004");
  EXPECT_EQ(hexOf(withChannel(c, 7, INT64_MAX)), "#010203");

  std::vector<Color> basic = basicColors();
  ASSERT_EQ(basic.size(), 48u);
  std::vector<std::string> texts;
  for (Color b : basic) texts.push_back(hexOf(b));
  EXPECT_THAT(
      std::vector<std::string>(texts.begin(), texts.begin() + 8),
      ::testing::ElementsAre("#000000", "#242424", "#484848", "#6D6D6D", "#919191", "#B6B6B6", "#DADADA", "#FFFFFF"));
  // The full saturation row, and the darkest.
  EXPECT_THAT(
      std::vector<std::string>(texts.begin() + 24, texts.begin() + 32),
      ::testing::ElementsAre("#FF0000", "#FF8000", "#FFEA00", "#00FF00", "#00FFFF", "#0080FF", "#8000FF", "#FF00AA"));
  EXPECT_EQ(texts[40], "#730000");  // 0.45 × 255 = 114.75
  for (Color b : basic) EXPECT_EQ(b.a, 255);
}

class SwatchTest : public UiTest {};

TEST_F(SwatchTest, SizesAndPresses) {
  Drawing d(nullptr);
  Theme t = themeLinux(false);
  auto sizeOf = [&](std::size_t n) { return newSwatchGrid(std::vector<Color>(n, rgb(1, 2, 3)))->preferredSize(d, t); };
  EXPECT_EQ(sizeOf(48), (Size{212, 160}));
  EXPECT_EQ(sizeOf(9), (Size{212, 56}));
  EXPECT_EQ(sizeOf(0), (Size{212, 4}));

  auto w = newWindow("x", 300, 200, nullptr, t, LayoutKind::LayoutAbsolute);
  auto grid = addChild(w, newSwatchGrid(basicColors()));
  GuiLock lock;
  grid->rect = {10, 20, 212, 160};
  takeRawEvents();
  struct Case {
    double x, y;
    int selected;  // -1: nothing happens
  } cases[] = {
      {10 + 2 + 26 + 5, 20 + 2 + 26 + 5, 9},  // second swatch of the second row
      {10 + 2 + 22 + 2, 20 + 2 + 1, 0},       // the gap right of swatch 0
      {10 + 2 + 1, 20 + 2 + 22 + 3, 0},       // the gap below swatch 0
      {10 + 210, 20 + 5, -1},                 // right of the grid
      {10 + 2 + 3, 20 + 2 + 6 * 26 + 3, -1},  // past the last swatch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    grid->selected = -1;
    grid->onMouse({MouseAction::Down, c.x, c.y, MouseButton::Right, 1, 0});
    EXPECT_EQ(grid->selected, c.selected);
    auto events = takeRawEvents();
    if (c.selected < 0) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].kind, EventKind::Change);
      EXPECT_EQ(events[0].index, c.selected + 1);
      EXPECT_EQ(events[0].text, hexOf(basicColors()[c.selected]));
    }
  }
  grid->onMouse({MouseAction::Up, 40, 40, MouseButton::Left, 1, 0});
  EXPECT_TRUE(takeRawEvents().empty());
  w->destroyed = true;
}

class ColorDialogTest : public DialogTest {
 protected:
  std::shared_ptr<ColorDialogState> state(const std::shared_ptr<Window>& w) {
    GuiLock lock;
    return std::static_pointer_cast<ColorDialogState>(openDialogs().at(w->id));
  }
  Color shown(const std::shared_ptr<ColorDialogState>& st) {
    std::lock_guard<std::mutex> serial(st->handlerMutex);
    return st->color;
  }
  // What the user's typing in a field amounts to: the text, then Change.
  static void typeInto(std::int64_t id, const std::string& text) {
    GuiLock lock;
    auto c = control(id);
    auto* field = dynamic_cast<Input*>(c.get());
    ASSERT_NE(field, nullptr);
    field->content = text;  // as keys would leave it: no number check
    field->caret = field->anchor = static_cast<std::int64_t>(text.size());
    emit(c.get(), {.kind = EventKind::Change, .text = text});
  }
  static void emitChange(std::int64_t id, int index = 0, const std::string& text = "") {
    GuiLock lock;
    emit(control(id).get(), {.kind = EventKind::Change, .index = index, .text = text});
  }
};

TEST_F(ColorDialogTest, HexFieldSwatchesSpinsAndTheAnswer) {
  startLoop();
  Color col = rgb(10, 20, 30, 128);
  auto answer = std::async(std::launch::async, [&] { return colorDialog(col, "Couleur"); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  waitLaidOut(w);
  auto st = state(w);
  EXPECT_EQ(api::value(st->hexEdit), "#0A141E80");
  EXPECT_EQ(api::valueNum(st->spins[3]), 128);
  EXPECT_EQ(api::valueNum(st->sliders[1]), 20);

  // An incomplete colour changes nothing; completing it sets every channel
  // and moves every control, the field keeping the text as typed.
  typeInto(st->hexEdit, "#12345");
  joinDirectHandlers();  // the dialog's handler has taken the change
  EXPECT_EQ(hexOf(shown(st)), "#0A141E80");
  typeInto(st->hexEdit, " #123456 ");
  ASSERT_TRUE(waitFor([&] { return hexOf(shown(st)) == "#123456"; }));
  ASSERT_TRUE(waitFor([&] { return api::valueNum(st->spins[2]) == 0x56; }));
  EXPECT_EQ(api::valueNum(st->sliders[0]), 0x12);
  EXPECT_EQ(api::valueNum(st->spins[3]), 255);
  EXPECT_EQ(api::value(st->hexEdit), " #123456 ");
  {
    GuiLock lock;
    auto* p = dynamic_cast<ColorPreview*>(control(st->preview).get());
    EXPECT_EQ(hexOf(p->current), "#123456");
    EXPECT_EQ(hexOf(p->initial), "#0A141E80");
  }
  // Opacity 128 through its spin, then a swatch pressed by the mouse keeps it.
  typeInto(st->spins[3], "128");
  ASSERT_TRUE(waitFor([&] { return shown(st).a == 128; }));
  std::shared_ptr<Control> grid;
  {
    GuiLock lock;
    grid = control(st->grid);
  }
  float gx, gy;
  {
    GuiLock lock;
    gx = static_cast<float>(grid->rect.x + 2 + 2 * 26 + 5);  // row 3, column 3: yellow
    gy = static_cast<float>(grid->rect.y + 2 + 3 * 26 + 5);
  }
  sdl().pushMouseButton(w->windowId, gx, gy, 1, true);
  sdl().pushMouseButton(w->windowId, gx, gy, 1, false);
  wakeUI();
  ASSERT_TRUE(waitFor([&] { return hexOf(shown(st)) == "#FFEA0080"; })) << hexOf(shown(st)) << " " << gx << "," << gy;
  ASSERT_TRUE(waitFor([&] { return api::value(st->hexEdit) == "#FFEA0080"; }));
  // A spin typed past 255 clamps and shows the clamped value; a text that
  // is no number reads as the minimum, 0.
  // Only the handler writes "255" back, and it holds its mutex until every
  // field is written: taking that mutex once (shown) waits for the rest.
  // Typing into the next spin earlier would race with its write of the old
  // green.
  typeInto(st->spins[0], "300");
  ASSERT_TRUE(waitFor([&] { return api::value(st->spins[0]) == "255"; }));
  shown(st);
  typeInto(st->spins[1], "");
  ASSERT_TRUE(waitFor([&] { return shown(st).g == 0; }));
  EXPECT_EQ(api::value(st->hexEdit), "#FF000080");
  // A slider moved by the user.
  api::setValueNum(st->sliders[2], 200);
  emitChange(st->sliders[2]);
  ASSERT_TRUE(waitFor([&] { return api::value(st->spins[2]) == "200"; }));
  key(w, SDLK_RETURN);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(hexOf(col), "#FF00C880");
}

TEST_F(ColorDialogTest, CancelLeavesTheColourAlone) {
  startLoop();
  Color col = rgb(1, 2, 3);
  auto answer = std::async(std::launch::async, [&] { return colorDialog(col, "C"); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  auto st = state(w);
  typeInto(st->hexEdit, "#FFFFFF");
  ASSERT_TRUE(waitFor([&] { return hexOf(shown(st)) == "#FFFFFF"; }));
  key(w, SDLK_ESCAPE);
  EXPECT_EQ(answer.get(), 2);
  EXPECT_EQ(hexOf(col), "#010203");
}

}  // namespace
}  // namespace kbgui::testui
