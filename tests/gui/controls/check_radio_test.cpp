// Check Box and Radio Button: clicks, keys and value texts in tables, the
// faults of out-of-range fields designed out, and row geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "gui/controls/check_box.h"
#include "gui/controls/radio_button.h"
#include "tests/gui/controls/controls_fixture.h"

namespace kbgui::testctl {
namespace {

// Sends mouse releases, key presses and value texts to check boxes and radio buttons, then
// compares the stored state with the Change events they queued. Fields count options from 0 and
// events count them from 1, so a click on the second row changes entry 1 and reports index 2.
// takeEmitted empties the event channel, so each call sees what was queued since the one before; a
// table row that skipped it would leak its events into the next. Setting a value by text changes
// the state without an event.
class CheckRadioTest : public ControlsFixture {};

// Both controls act on the release and ignore the press, so a lone Up is a complete click and no
// Down has to come first.
MouseInput release(double x, double y, MouseButton b = MouseButton::Left) {
  return MouseInput{MouseAction::Up, x, y, b, 1, 0};
}

// The first option is the leftmost character, the reverse of the value text, where it is the
// lowest bit: "110" here is the number 3.
std::string checkedText(const CheckBox& cb) {
  std::string s;
  for (bool on : cb.checked) s += on ? '1' : '0';
  return s;
}

TEST_F(CheckRadioTest, CheckBoxClicks) {
  // Three options at rows of 30 px from y = 10; a single option uses the
  // whole height of its control.
  struct Case {
    const char* what;
    int options;
    MouseInput m;
    std::string after;
    std::vector<Emitted> events;
  };
  const std::vector<std::string> three = {"Un", "Deux", "Trois"};
  // The control spans y 10 to 190. A release at y 55 is 45 px down, and 45 / 30 gives row 1,
  // reported as 2. At 150 px down the row would be 5, so the last option is taken instead.
  const Case cases[] = {
      {"row 2", 3, release(50, 10 + 45), "010", {{EventKind::Change, 2, "Deux"}}},
      {"gap right of the captions", 3, release(295, 10 + 5), "100", {{EventKind::Change, 1, "Un"}}},
      {"below the last row", 3, release(50, 10 + 150), "001", {{EventKind::Change, 3, "Trois"}}},
      {"outside the control", 3, release(50, 300), "000", {}},
      {"a press", 3, MouseInput{MouseAction::Down, 50, 15, MouseButton::Left, 1, 0}, "000", {}},
      {"a right release", 3, release(50, 15, MouseButton::Right), "000", {}},
      {"single option, low in a tall control", 1, release(50, 10 + 170), "1", {{EventKind::Change, 1, "Un"}}},
      {"no option", 0, release(50, 15), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> opts(three.begin(), three.begin() + c.options);
    auto cb = put(newCheckBox(opts, false), {0, 10, 300, 180});
    GuiLock hold;
    cb->onMouse(c.m);
    EXPECT_EQ(checkedText(*cb), c.after);
    EXPECT_EQ(takeEmitted(), c.events);
  }
}

// The arrows move focusIndex without an event and stop at both ends; Space toggles the focused
// option and emits one Change. These keys count as used even when nothing can move, while Return
// is refused.
TEST_F(CheckRadioTest, CheckBoxKeys) {
  struct Case {
    const char* what;
    int options;
    std::int64_t focusBefore;
    std::vector<SDL_Keycode> keys;
    std::int64_t focusAfter;
    std::string after;
    int changes;
  };
  const Case cases[] = {
      {"Down, Space", 3, 0, {SDLK_DOWN, SDLK_SPACE}, 1, "010", 1},
      {"Up on option 0 stays", 3, 0, {SDLK_UP}, 0, "000", 0},
      {"Down on the last stays", 3, 2, {SDLK_DOWN}, 2, "000", 0},
      {"stale focus is clamped before Space", 3, 99, {SDLK_SPACE}, 2, "001", 1},
      {"negative focus is clamped", 3, -7, {SDLK_SPACE}, 0, "100", 1},
      {"no option: nothing", 0, 0, {SDLK_DOWN, SDLK_SPACE, SDLK_UP}, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> opts = {"Un", "Deux", "Trois"};
    opts.resize(static_cast<std::size_t>(c.options));
    auto cb = put(newCheckBox(opts, false), {0, 0, 300, 90});
    GuiLock hold;
    // The field takes any number, so onKey itself has to clamp it. With three options 99 becomes 2
    // and -7 becomes 0; unclamped, Space would index outside checked.
    cb->focusIndex = c.focusBefore;
    for (SDL_Keycode k : c.keys) EXPECT_TRUE(cb->onKey(KeyInput{k, 0, false}));
    EXPECT_FALSE(cb->onKey(KeyInput{SDLK_RETURN, 0, false}));
    EXPECT_EQ(cb->focusIndex, c.focusAfter);
    EXPECT_EQ(checkedText(*cb), c.after);
    EXPECT_EQ(static_cast<int>(takeEmitted().size()), c.changes);
  }
}

TEST_F(CheckRadioTest, CheckBoxWithoutOptionsThenAppended) {
  // Down on an empty box, then an option appended by the API: Space reads
  // a valid option, never checked[-1].
  auto cb = put(newCheckBox(std::vector<std::string>{}, false), {0, 0, 300, 34});
  GuiLock hold;
  EXPECT_TRUE(cb->onKey(KeyInput{SDLK_DOWN, 0, false}));
  // options and checked are parallel lists: an append to one needs an append to the other, or the
  // new option has no state to toggle.
  cb->options.push_back("Ajout");
  cb->checked.push_back(false);
  EXPECT_TRUE(cb->onKey(KeyInput{SDLK_SPACE, 0, false}));
  EXPECT_EQ(checkedText(*cb), "1");
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Change, 1, "Ajout"}}));
}

// The text is read as a bit mask with the first option as bit 0, so "5", binary 101, checks the
// first and third. Surrounding blanks are dropped, even no-break and ideographic ones, and a word
// such as "on" counts as 1. Other text that is not an integer, such as "3.0", gives 0.
TEST_F(CheckRadioTest, CheckBoxValueTexts) {
  struct Case {
    int options;
    std::string text;
    std::string checked;  // after setValueText
    std::string value;    // valueText after it
  };
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80";
  const Case cases[] = {
      {3, "5", "101", "5"},
      {3, " Yes ", "100", "1"},
      {3, nbsp + "TRUE" + ideographic, "100", "1"},
      {3, "on", "100", "1"},
      {3, "no", "000", "0"},
      {3, "0x3", "000", "0"},
      {3, "3.0", "000", "0"},
      {3, "-1", "111", "7"},
      {3, "99999999999999999999", "111", "7"},  // saturates to all 63 low bits
      {1, "1", "1", "1"},
      {1, "0", "0", "0"},
      {1, "6", "0", "0"},  // bit 0 clear
      {0, "7", "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> opts = {"a", "b", "c"};
    opts.resize(static_cast<std::size_t>(c.options));
    auto cb = newCheckBox(opts, false);
    cb->setValueText(c.text);
    EXPECT_EQ(checkedText(*cb), c.checked);
    EXPECT_EQ(cb->valueText(), c.value);
  }
  // Options past the 64th read as clear in the mask, and no shift reaches
  // 64 bits.
  std::vector<std::string> many(70, "o");
  auto cb = newCheckBox(many, false);
  // -1 has all 64 bits set, so the first 64 options are checked and the six after them stay clear.
  // Read back as a signed number, those bits give -1 again.
  cb->setValueText("-1");
  EXPECT_EQ(std::count(cb->checked.begin(), cb->checked.end(), true), 64);
  EXPECT_FALSE(cb->checked[64]);
  EXPECT_EQ(cb->valueText(), "-1");
  cb->checked.assign(70, false);
  cb->checked[69] = true;
  EXPECT_EQ(cb->valueText(), "0");
  // Bit 63 is the sign bit, so this option reads as the lowest 64-bit integer, and option 69,
  // still checked, adds nothing. That integer is a power of two, exact as a double, so valueNum
  // can be compared without a tolerance.
  cb->checked[63] = true;
  EXPECT_EQ(cb->valueText(), std::to_string(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(cb->valueNum(), -9223372036854775808.0);
  EXPECT_TRUE(takeEmitted().empty());
}

// Marks start 3 px from the left edge. The single box is at (100 - 18) / 2 = 41, the second switch
// at 20 + 30 + (30 - 18) / 2 = 56. The preferred height is 30 per row, but a lone option asks for
// 34.
TEST_F(CheckRadioTest, CheckBoxGeometry) {
  const Theme& t = win->theme;  // Linux: 18 px boxes, rows of 30
  auto one = newCheckBox("Seul", true, false);
  one->rect = {0, 0, 200, 100};
  EXPECT_EQ(one->boxRect(0, t), (Rect{3, 41, 18, 18}));  // centred in the whole height
  auto two = newCheckBox(std::vector<std::string>{"a", "bb"}, true);
  two->rect = {10, 20, 200, 100};
  EXPECT_EQ(two->boxRect(1, t), (Rect{13, 56, 36, 18}));  // row 2 of 30, switch 2 x 18 wide
  EXPECT_EQ(two->preferredSize(drawing(), t), (Size{16 + 36 + 16, 60}));
  EXPECT_EQ(one->preferredSize(drawing(), t), (Size{32 + 18 + 16, 34}));
  EXPECT_EQ(one->typeName(), "Check Box");
  EXPECT_EQ(one->text, "Seul");
  EXPECT_TRUE(one->focusable);
}

// Down and Right look for the next enabled option, Up and Left for the previous one, without
// wrapping. A selected index outside the list counts as before the first or after the last option;
// if the search finds nothing, even such an index is left as it is.
TEST_F(CheckRadioTest, RadioButtonKeys) {
  // At these limits a plain selected + 1 or selected - 1 would overflow, which is undefined for
  // signed integers, so the range has to be checked before stepping.
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t small = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    std::int64_t selected;
    std::vector<bool> disabled;
    SDL_Keycode key;
    std::int64_t after;
    std::vector<Emitted> events;
  };
  const Case cases[] = {
      {"Down skips disabled", 0, {false, true, true}, SDLK_DOWN, 3, {{EventKind::Change, 4, "D"}}},
      {"Right", 1, {}, SDLK_RIGHT, 2, {{EventKind::Change, 3, "C"}}},
      {"Up", 2, {}, SDLK_UP, 1, {{EventKind::Change, 2, "B"}}},
      {"Left skips disabled", 3, {false, true, true}, SDLK_LEFT, 0, {{EventKind::Change, 1, "A"}}},
      {"Up at the first", 0, {}, SDLK_UP, 0, {}},
      {"Down at the last", 3, {}, SDLK_DOWN, 3, {}},
      {"none: Down selects the first enabled", -1, {true}, SDLK_DOWN, 1, {{EventKind::Change, 2, "B"}}},
      {"none: Up does nothing", -1, {}, SDLK_UP, -1, {}},
      {"far past the end: Up from the last", big, {}, SDLK_UP, 3, {{EventKind::Change, 4, "D"}}},
      {"far past the end: Down does nothing", big, {}, SDLK_DOWN, big, {}},
      {"far below: Down from the first", small, {}, SDLK_DOWN, 0, {{EventKind::Change, 1, "A"}}},
      {"far below: Up does nothing", small, {}, SDLK_UP, small, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rb = put(newRadioButton({"A", "B", "C", "D"}, c.selected), {0, 0, 200, 120});
    EXPECT_EQ(rb->selected, c.selected);  // stored unchanged
    GuiLock hold;
    // disabled may be shorter than the option list, and options past its end count as enabled:
    // with {false, true, true}, Down from 0 passes 1 and 2 and stops at 3.
    rb->disabled = c.disabled;
    EXPECT_TRUE(rb->onKey(KeyInput{c.key, 0, false}));
    EXPECT_FALSE(rb->onKey(KeyInput{SDLK_SPACE, 0, false}));
    EXPECT_EQ(rb->selected, c.after);
    EXPECT_EQ(takeEmitted(), c.events);
  }
}

TEST_F(CheckRadioTest, RadioButtonClicksAndValues) {
  auto rb = put(newRadioButton({"A", "B", "C"}, 0), {0, 0, 200, 90});
  GuiLock hold;
  rb->disabled = {false, false, true};
  rb->onMouse(release(50, 45));  // option B
  EXPECT_EQ(rb->selected, 1);
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Change, 2, "B"}}));
  rb->onMouse(release(50, 45));  // the selected one again
  rb->onMouse(release(50, 75));  // disabled
  rb->onMouse(MouseInput{MouseAction::Down, 50, 15, MouseButton::Left, 1, 0});
  EXPECT_EQ(rb->selected, 1);
  EXPECT_TRUE(takeEmitted().empty());

  struct Case {
    const char* text;
    std::int64_t selected;
  };
  // One control takes all rows in turn, so their order matters: "abc" is no number and keeps the 2
  // left by "3". Numbers are clamped: 0 and below give -1, no selection, and 99 gives the last
  // index. Integers too long for 64 bits end at the same limits.
  const Case cases[] = {
      {"0", -1},  {"2", 1},   {"99", 2},  {"3", 2},  // disabled, selected all the same
      {"abc", 2}, {"-5", -1}, {" 1 ", 0}, {"1.0", 0}, {"-9223372036854775809", -1}, {"99999999999999999999", 2}};
  for (const Case& c : cases) {
    rb->setValueText(c.text);
    EXPECT_EQ(rb->selected, c.selected) << c.text;
  }
  EXPECT_TRUE(takeEmitted().empty());
  rb->selected = 1;
  EXPECT_EQ(rb->valueText(), "2");
  rb->selected = -1;
  EXPECT_EQ(rb->valueText(), "0");
  rb->selected = 42;  // out of range: reads as none
  EXPECT_EQ(rb->valueText(), "0");
}

TEST_F(CheckRadioTest, HorizontalRadioGeometry) {
  // Captions of 8 px a character; size 18: each option is as wide as its
  // caption + 42, one after another, over the full height.
  auto rb = put(newRadioButton({"Un", "Trois"}, 0, true), {10, 5, 400, 34});
  GuiLock hold;
  EXPECT_EQ(rb->radioRect(0, drawing(), win->theme), (Rect{10, 5, 58, 34}));
  EXPECT_EQ(rb->radioRect(1, drawing(), win->theme), (Rect{68, 5, 82, 34}));
  EXPECT_EQ(rb->preferredSize(drawing(), win->theme), (Size{140, 34}));
  // The second option runs from 10 + 58 = 68 to 68 + 82 = 150, so x 100 falls inside it.
  rb->onMouse(release(100, 30));
  EXPECT_EQ(rb->selected, 1);
  EXPECT_EQ(rb->typeName(), "Radio Button");
}

}  // namespace
}  // namespace kbgui::testctl
