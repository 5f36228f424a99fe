// Input: editing by keys, text and clipboard, in one table of (content,
// caret, anchor, input) -> (content, caret, anchor, Change); the caret from
// a point; mouse selection; value operations; and the frame it draws.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/controls/input.h"
#include "tests/gui/controls/controls_fixture.h"

namespace kbgui::testctl {
namespace {

constexpr std::uint16_t kShift = SDL_KMOD_LSHIFT;
constexpr std::uint16_t kCtrl = SDL_KMOD_LCTRL;

const std::string kEuro = "\xE2\x82\xAC";  // three bytes

struct EditCase {
  const char* what;
  InputKind kind;
  bool multiLine;
  std::string content;
  std::int64_t caret, anchor;
  // The input: a key (with modifiers), else typed text, else a paste of
  // `clipboard` (Ctrl+V).
  SDL_Keycode key;
  std::uint16_t mods;
  std::string text;
  // Expected.
  bool handled;
  std::string after;
  std::int64_t caretAfter, anchorAfter;
  bool change;
  std::int64_t maxLength = 0;
  bool grayed = false;
};

class InputFieldTest : public ControlsFixture {};

TEST_F(InputFieldTest, EditingTable) {
  const InputKind T = InputKind::ikText, I = InputKind::ikInteger, D = InputKind::ikDecimal, P = InputKind::ikPassword;
  const std::string ml = "abcd\nxy";  // two lines: 0..4 and 5..7
  const EditCase cases[] = {
      // Caret moves and Shift selections.
      {"Shift+Left extends", T, false, "abc", 3, 3, SDLK_LEFT, kShift, "", true, "abc", 2, 3, false},
      {"Shift+Right extends", T, false, "abc", 0, 0, SDLK_RIGHT, kShift, "", true, "abc", 1, 0, false},
      {"Left collapses to start", T, false, "abc", 3, 1, SDLK_LEFT, 0, "", true, "abc", 1, 1, false},
      {"Right collapses to end", T, false, "abc", 1, 3, SDLK_RIGHT, 0, "", true, "abc", 3, 3, false},
      {"Ctrl+Left line start", T, true, ml, 7, 7, SDLK_LEFT, kCtrl, "", true, ml, 5, 5, false},
      {"Ctrl+Right line end", T, true, ml, 1, 1, SDLK_RIGHT, kCtrl, "", true, ml, 4, 4, false},
      {"Ctrl+Shift+Right", T, true, ml, 1, 1, SDLK_RIGHT, kCtrl | kShift, "", true, ml, 4, 1, false},
      {"Home", T, false, "abc", 2, 2, SDLK_HOME, 0, "", true, "abc", 0, 0, false},
      {"End", T, false, "abc", 1, 1, SDLK_END, 0, "", true, "abc", 3, 3, false},
      {"Home on line 2", T, true, ml, 7, 7, SDLK_HOME, 0, "", true, ml, 5, 5, false},
      {"Ctrl+Home", T, true, ml, 7, 7, SDLK_HOME, kCtrl, "", true, ml, 0, 0, false},
      {"Ctrl+End", T, true, ml, 1, 1, SDLK_END, kCtrl, "", true, ml, 7, 7, false},
      {"Shift+End", T, false, "abc", 1, 1, SDLK_END, kShift, "", true, "abc", 3, 1, false},
      {"Left over a 3-byte rune", T, false, "a" + kEuro, 4, 4, SDLK_LEFT, 0, "", true, "a" + kEuro, 1, 1, false},
      {"Right over a 3-byte rune", T, false, "a" + kEuro, 1, 1, SDLK_RIGHT, 0, "", true, "a" + kEuro, 4, 4, false},
      // Up and Down keep the caret's x across lines.
      {"Up keeps x", T, true, ml, 7, 7, SDLK_UP, 0, "", true, ml, 2, 2, false},
      {"Down to a shorter line", T, true, ml, 3, 3, SDLK_DOWN, 0, "", true, ml, 7, 7, false},
      {"Shift+Down", T, true, ml, 1, 1, SDLK_DOWN, kShift, "", true, ml, 6, 1, false},
      {"Up on line 1", T, true, ml, 3, 3, SDLK_UP, 0, "", true, ml, 0, 0, false},
      {"Down on the last line", T, true, ml, 6, 6, SDLK_DOWN, 0, "", true, ml, 7, 7, false},
      {"Up declined single-line", T, false, "abc", 1, 1, SDLK_UP, 0, "", false, "abc", 1, 1, false},
      {"Down declined single-line", T, false, "abc", 1, 1, SDLK_DOWN, 0, "", false, "abc", 1, 1, false},
      {"Page keys declined", T, true, ml, 1, 1, SDLK_PAGEDOWN, 0, "", false, ml, 1, 1, false},
      // Deleting.
      {"Backspace after a 3-byte rune", T, false, "a" + kEuro + "b", 4, 4, SDLK_BACKSPACE, 0, "", true, "ab", 1, 1,
       true},
      {"Backspace at 0", T, false, "ab", 0, 0, SDLK_BACKSPACE, 0, "", true, "ab", 0, 0, false},
      {"Backspace on a selection", T, false, "abcd", 1, 3, SDLK_BACKSPACE, 0, "", true, "ad", 1, 1, true},
      {"Delete before a 3-byte rune", T, false, "a" + kEuro + "b", 1, 1, SDLK_DELETE, 0, "", true, "ab", 1, 1, true},
      {"Delete at the end", T, false, "ab", 2, 2, SDLK_DELETE, 0, "", true, "ab", 2, 2, false},
      {"Backspace on invalid UTF-8", T, false, "x\xFF\x80\x80", 4, 4, SDLK_BACKSPACE, 0, "", true, "x", 1, 1, true},
      // Positions left stale or mid-rune by another thread are clamped first.
      {"stale caret", T, false, "abc", 99, -5, SDLK_BACKSPACE, 0, "", true, "", 0, 0, true},
      {"mid-rune caret", T, false, "a" + kEuro + "b", 2, 2, SDLK_BACKSPACE, 0, "", true, kEuro + "b", 0, 0, true},
      {"stale caret typing", T, false, "ab", 40, 40, 0, 0, "c", true, "abc", 3, 3, true},
      // Return.
      {"Return declined single-line", T, false, "ab", 1, 1, SDLK_RETURN, 0, "", false, "ab", 1, 1, false},
      {"Return multi-line", T, true, "ab", 1, 1, SDLK_RETURN, 0, "", true, "a\nb", 2, 2, true},
      {"Keypad Enter multi-line", T, true, "ab", 2, 2, SDLK_KP_ENTER, 0, "", true, "ab\n", 3, 3, true},
      // Typed text and the kinds' filters.
      {"integer filter", I, false, "", 0, 0, 0, 0, "12a-3", true, "12-3", 4, 4, true},
      {"integer drops all", I, false, "5", 1, 1, 0, 0, "abc", true, "5", 1, 1, false},
      {"decimal comma", D, false, "", 0, 0, 0, 0, "1,5x.", true, "1.5.", 4, 4, true},
      {"text keeps all", T, false, "", 0, 0, 0, 0, "a-1,é", true, "a-1,é", 6, 6, true},
      {"password keeps all", P, false, "", 0, 0, 0, 0, "s3cr" + kEuro, true, "s3cr" + kEuro, 7, 7, true},
      {"typing replaces the selection", T, false, "abcd", 3, 1, 0, 0, "X", true, "aXd", 2, 2, true},
      // maxLength counts runes and cuts on a rune boundary.
      {"maxLength cuts", T, false, "ab", 2, 2, 0, 0, kEuro + kEuro, true, "ab" + kEuro, 5, 5, true, 3},
      {"maxLength full", T, false, "abc", 3, 3, 0, 0, "d", true, "abc", 3, 3, false, 3},
      {"maxLength after the selection", T, false, "abc", 0, 3, 0, 0, "wxyz", true, "wxy", 3, 3, true, 3},
      // Ctrl+A.
      {"Ctrl+A", T, false, "abc", 1, 1, SDLK_A, kCtrl, "", true, "abc", 3, 0, false},
      {"A without Ctrl", T, false, "abc", 1, 1, SDLK_A, 0, "", false, "abc", 1, 1, false},
      // A grayed Input edits nothing but still moves.
      {"grayed Backspace", T, false, "abc", 3, 3, SDLK_BACKSPACE, 0, "", true, "abc", 3, 3, false, 0, true},
      {"grayed typing", T, false, "abc", 3, 3, 0, 0, "d", true, "abc", 3, 3, false, 0, true},
      {"grayed Left", T, false, "abc", 3, 3, SDLK_LEFT, 0, "", true, "abc", 2, 2, false, 0, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = put(newEdit(c.content, c.kind, c.multiLine), {0, 0, 220, 130});
    GuiLock hold;
    in->caret = c.caret;
    in->anchor = c.anchor;
    in->maxLength = c.maxLength;
    in->grayed = c.grayed;
    bool handled = true;
    if (c.key != 0) {
      handled = in->onKey(KeyInput{c.key, c.mods, false});
    } else {
      in->onText(c.text);
    }
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(in->content, c.after);
    EXPECT_EQ(in->caret, c.caretAfter);
    EXPECT_EQ(in->anchor, c.anchorAfter);
    std::vector<Emitted> want;
    if (c.change) want.push_back({EventKind::Change, 0, c.after});
    EXPECT_EQ(takeEmitted(), want);
  }
}

TEST_F(InputFieldTest, ClipboardKeys) {
  struct Case {
    const char* what;
    InputKind kind;
    bool multiLine;
    std::string content;
    std::int64_t caret, anchor;
    SDL_Keycode key;
    bool hadClipboard;  // the clipboard holds "avant" before the key
    std::string clipboardAfter;
    std::string after;
    bool change;
  };
  const Case cases[] = {
      {"copy", InputKind::ikText, false, "un deux", 3, 7, SDLK_C, true, "deux", "un deux", false},
      {"copy without selection", InputKind::ikText, false, "un", 1, 1, SDLK_C, true, "avant", "un", false},
      {"cut", InputKind::ikText, false, "un deux", 0, 3, SDLK_X, true, "un ", "deux", true},
      {"password copy", InputKind::ikPassword, false, "secret", 0, 6, SDLK_C, true, "avant", "secret", false},
      {"password cut", InputKind::ikPassword, false, "secret", 0, 6, SDLK_X, true, "avant", "secret", false},
      {"paste CRLF single-line", InputKind::ikText, false, "", 0, 0, SDLK_V, true, "un\r\ndeux", "un deux", true},
      {"paste CRLF multi-line", InputKind::ikText, true, "", 0, 0, SDLK_V, true, "un\r\ndeux", "un\ndeux", true},
      {"paste filtered", InputKind::ikInteger, false, "", 0, 0, SDLK_V, true, "a1b2-", "12-", true},
      {"empty clipboard deletes the selection", InputKind::ikText, false, "abc", 0, 2, SDLK_V, false, "", "c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = put(newEdit(c.content, c.kind, c.multiLine), {0, 0, 220, 130});
    {
      std::lock_guard<std::recursive_mutex> l(sdl.mutex);
      sdl.hasClipboard = c.hadClipboard;
      sdl.clipboard = c.key == SDLK_V ? c.clipboardAfter : "avant";
    }
    sdl.clearLog();
    GuiLock hold;
    in->caret = c.caret;
    in->anchor = c.anchor;
    EXPECT_TRUE(in->onKey(KeyInput{c.key, kCtrl, false}));
    EXPECT_EQ(in->content, c.after);
    if (c.key != SDLK_V) {
      EXPECT_EQ(sdl.clipboard, c.clipboardAfter);
    }
    // Every text SDL hands out is freed, the empty one included.
    EXPECT_EQ(sdl.count("SDL_GetClipboardText"), sdl.count("SDL_free"));
    EXPECT_EQ(sdl.count("SDL_GetClipboardText"), c.key == SDLK_V ? 1u : 0u);
    EXPECT_EQ(takeEmitted().size(), c.change ? 1u : 0u);
  }
}

// The linear rule of posFromXY, rune by rune: the reference the bisection
// must agree with.
std::int64_t linearPos(Input& in, Drawing& d, const Theme& theme, double x, double y) {
  const Rect area = in.textArea();
  const auto ranges = in.lineRanges();
  std::size_t line = 0;
  if (in.multiLine) {
    double row = std::floor((y - area.y + in.scrollY) / theme.rowHeight);
    if (!(row >= 0)) row = 0;
    line = std::min<std::size_t>(static_cast<std::size_t>(std::min(row, 1e9)), ranges.size() - 1);
  }
  const double rx = x - area.x + in.scrollX;
  double prev = 0;
  std::int64_t p = ranges[line].start;
  while (p < ranges[line].end) {
    const std::int64_t q = nextRune(in.content, p);
    const double w = d.textWidth(in.displayed(in.content.substr(static_cast<std::size_t>(ranges[line].start),
                                                                static_cast<std::size_t>(q - ranges[line].start))));
    if ((prev + w) / 2 > rx) return p;
    prev = w;
    p = q;
  }
  return ranges[line].end;
}

TEST_F(InputFieldTest, PosFromXYAtRuneMidpoints) {
  // Text area from x = 8; the fake measures 8 px a character.
  auto in = put(newEdit("a" + kEuro + "bc"), {0, 0, 200, 34});
  GuiLock hold;
  struct Case {
    double x;
    std::int64_t pos;
  };
  const Case cases[] = {
      {-50, 0},  {8, 0},  {11.9, 0}, {12, 1}, {19.9, 1}, {20, 4},
      {27.9, 4}, {28, 5}, {35.9, 5}, {36, 6}, {500, 6},  {NAN, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in->posFromXY(drawing(), win->theme, c.x, 17), c.pos) << c.x;
  }
  in->scrollX = 16;  // two characters scrolled out
  EXPECT_EQ(in->posFromXY(drawing(), win->theme, 8, 17), 4);
}

TEST_F(InputFieldTest, BisectionAgreesWithTheLinearRule) {
  for (InputKind kind : {InputKind::ikText, InputKind::ikPassword}) {
    auto in =
        put(newEdit("é" + kEuro + " w\xF0\x9F\x98\x80rd\nsecond " + kEuro + "\n\nx\xFF", kind, true), {0, 0, 300, 200});
    GuiLock hold;
    for (double scroll : {0.0, 13.0}) {
      in->scrollX = scroll;
      in->scrollY = scroll;
      for (double y = -10; y < 200; y += 7) {
        for (double x = -10; x < 150; x += 0.5) {
          ASSERT_EQ(in->posFromXY(drawing(), win->theme, x, y), linearPos(*in, drawing(), win->theme, x, y))
              << x << "," << y;
        }
      }
    }
  }
}

TEST_F(InputFieldTest, MouseSelection) {
  auto in = put(newEdit("un deux trois"), {0, 0, 200, 34});
  GuiLock hold;
  auto press = [&](double x, int clicks, std::uint16_t mods = 0) {
    in->onMouse(MouseInput{MouseAction::Down, x, 17, MouseButton::Left, clicks, mods});
  };
  // A double click on a letter of "deux" (bytes 3..7) selects that word.
  press(8 + 4.5 * 8, 2);
  EXPECT_EQ(in->anchor, 3);
  EXPECT_EQ(in->caret, 7);
  // A single click puts both ends at the point; Shift keeps the anchor.
  press(8 + 1 * 8, 1);
  EXPECT_EQ(in->caret, 1);
  EXPECT_EQ(in->anchor, 1);
  press(8 + 10 * 8, 1, kShift);
  EXPECT_EQ(in->caret, 10);
  EXPECT_EQ(in->anchor, 1);
  // A click alone does not ask the next draw to scroll.
  EXPECT_FALSE(in->scrollToCaret);
  // Dragging while pressed moves the caret and does ask it.
  in->pressed = true;
  in->onMouse(MouseInput{MouseAction::Move, 8 + 13 * 8, 17, MouseButton::None, 0, 0});
  EXPECT_EQ(in->caret, 13);
  EXPECT_EQ(in->anchor, 1);
  EXPECT_TRUE(in->scrollToCaret);
  // Other buttons, and moves while not pressed, do nothing.
  in->pressed = false;
  in->onMouse(MouseInput{MouseAction::Move, 8, 17, MouseButton::None, 0, 0});
  in->onMouse(MouseInput{MouseAction::Down, 8, 17, MouseButton::Right, 1, 0});
  EXPECT_EQ(in->caret, 13);
  EXPECT_TRUE(takeEmitted().empty());
}

TEST_F(InputFieldTest, ValueOperationsAndWheel) {
  auto single = put(newEdit("", InputKind::ikInteger, false, "Nom"), {0, 0, 200, 34});
  auto multi = put(newEdit("", InputKind::ikText, true), {0, 40, 220, 130});
  GuiLock hold;
  EXPECT_EQ(single->typeName(), "Input");
  EXPECT_TRUE(single->focusable);
  EXPECT_EQ(single->text, "");
  // setValueText: no filter, no maxLength, line feeds to blanks on one
  // line, caret at the end, scroll at the next draw, no event.
  single->maxLength = 2;
  single->setValueText("a\nb\r\nc");
  EXPECT_EQ(single->valueText(), "a b\r c");
  EXPECT_EQ(single->caret, 6);
  EXPECT_EQ(single->anchor, 6);
  EXPECT_TRUE(single->scrollToCaret);
  multi->setValueText("a\nb");
  EXPECT_EQ(multi->valueText(), "a\nb");
  EXPECT_TRUE(takeEmitted().empty());
  // Sizes, cursor, text acceptance by the own grayed flag only.
  EXPECT_EQ(single->preferredSize(drawing(), win->theme), (Size{180, 34}));
  EXPECT_EQ(multi->preferredSize(drawing(), win->theme), (Size{220, 130}));
  EXPECT_EQ(single->mouseCursor(0, 0), 1);
  EXPECT_TRUE(single->acceptsText());
  win->root->grayed = true;
  EXPECT_TRUE(single->acceptsText());
  win->root->grayed = false;
  single->grayed = true;
  EXPECT_FALSE(single->acceptsText());
  // The wheel: declined on one line; on several, three lines a notch,
  // within 0..(lines x 30 - area height).
  EXPECT_FALSE(single->onWheel(0, -1));
  multi->setValueText("1\n2\n3\n4\n5\n6\n7\n8");  // 240 px of lines, area 120
  EXPECT_TRUE(multi->onWheel(0, -1));
  EXPECT_EQ(multi->scrollY, 90);
  EXPECT_TRUE(multi->onWheel(0, -1));
  EXPECT_EQ(multi->scrollY, 120);
  EXPECT_TRUE(multi->onWheel(0, 5));
  EXPECT_EQ(multi->scrollY, 0);
}

// A text made shorter keeps the view within it: 20 lines scrolled to the
// last, then two lines, show both from the top (the old scroll showed
// nothing), and a shorter text that still overflows ends at its last line.
TEST_F(InputFieldTest, AShorterTextKeepsTheScrollWithinIt) {
  auto in = put(newEdit("", InputKind::ikText, true), {0, 0, 220, 130});  // area 120: 4 lines
  GuiLock hold;
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "ligne " + std::to_string(i) + "\n";
  in->setValueText(twenty);
  in->draw(drawing(), win->theme);
  EXPECT_EQ(in->scrollY, 21 * 30 - 120);
  in->setValueText("premiere\nseconde");
  in->draw(drawing(), win->theme);
  EXPECT_EQ(in->scrollY, 0);
  in->setValueText(twenty);
  in->draw(drawing(), win->theme);
  in->caret = in->anchor = 0;        // the caret at the top, as after a click there
  in->content = "1\n2\n3\n4\n5\n6";  // as an edit leaves it, without setValueText
  in->draw(drawing(), win->theme);
  EXPECT_EQ(in->scrollY, 6 * 30 - 120);
  EXPECT_TRUE(in->onWheel(0, 1));
  EXPECT_EQ(in->scrollY, 0);  // the wheel reaches the first line
}

TEST_F(InputFieldTest, DrawScrollsTheCaretIntoViewOnce) {
  auto in = put(newEdit(""), {0, 0, 100, 34});  // text area 84 wide
  GuiLock hold;
  in->setValueText(std::string(20, 'x'));  // 160 px
  in->draw(drawing(), win->theme);
  EXPECT_EQ(in->scrollX, 160 - 84 + 2);
  EXPECT_FALSE(in->scrollToCaret);
  // A click home does not scroll by itself; the next key does.
  in->onMouse(MouseInput{MouseAction::Down, 8, 17, MouseButton::Left, 1, 0});
  in->draw(drawing(), win->theme);
  EXPECT_EQ(in->scrollX, 78);
  in->onKey(KeyInput{SDLK_HOME, 0, false});
  in->draw(drawing(), win->theme);
  EXPECT_EQ(in->scrollX, 0);
}

TEST_F(InputFieldTest, PasswordDrawsOneStarPerRune) {
  auto in = put(newEdit("ab" + kEuro + "de", InputKind::ikPassword), {0, 0, 200, 34});
  sdl.clearLog();
  {
    GuiLock hold;
    in->focused = true;
    win->caretOn = true;
    in->draw(drawing(), win->theme);
  }
  const auto rendered = sdl.calls("TTF_RenderText_Blended");
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_NE(rendered[0].find("*****"), std::string::npos) << rendered[0];
  for (const std::string& line : sdl.log) EXPECT_EQ(line.find("ab"), std::string::npos) << line;
  // The caret after the fifth star: 8 + 5 x 8.
  bool caret = false;
  for (const std::string& line : sdl.calls("SDL_RenderFillRect")) {
    caret = caret || line.find(" 48 ") != std::string::npos;
  }
  EXPECT_TRUE(caret);
}

}  // namespace
}  // namespace kbgui::testctl
