// The editor's input without a window: pointer presses (tabs and their
// close boxes, gutter, diagram column, double and Ctrl clicks, minimap
// drag, completion popup rows), the wheel, typed text, and the key table
// in its order with the editing keys' indentation rules.

#include <gtest/gtest.h>

#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/input.h"
#include "tests/studio/codeeditor/editor_fixture.h"
#include "tests/studio/docs_fixture.h"

namespace varno {
namespace {

using kbgui::MouseAction;
using kbgui::MouseButton;
using testing::EditorRig;
using testing::place;

constexpr uint16_t kShift = 0x0001, kCtrl = 0x0040;
constexpr uint32_t kF1 = 0x4000003A;
constexpr uint32_t kLeft = 0x40000050, kRight = 0x4000004F, kDown = 0x40000051;

kbgui::MouseInput press(double x, double y, MouseButton b = MouseButton::Left, int clicks = 1, uint16_t mods = 0) {
  return {MouseAction::Down, x, y, b, clicks, mods};
}

// Geometry of the rig (800 x 600, charW 9, lineH 19, diagram depth 0):
// body from y 34, line numbers to x 75, diagram to x 101, text from x 107,
// minimap from x 682.
double yOfLine(int64_t l) { return 34 + 4 + 19.0 * double(l) + 9; }
double xOfRuneCol(int64_t r) { return 101 + 6 + 9.0 * double(r); }

std::vector<std::string> texts(const EditorRig& r) {
  std::vector<std::string> out;
  for (const auto& ev : r.events) out.push_back(ev.text);
  return out;
}

TEST(EditorMouse, TabsSwitchAndSignalClosing) {
  EditorRig r;
  EditorDocument& a = r.open("a");
  EditorDocument& b = r.open("b");
  r.e->tabBoxes = {{6, 5, 100, 29}, {108, 5, 100, 29}};
  const std::string ua = std::to_string(a.uid), ub = std::to_string(b.uid);
  struct Case {
    double x;
    MouseButton button;
    std::vector<std::string> want;
  } cases[] = {
      {98, MouseButton::Left, {"cmd:close:" + ua}},     // 8 px right of the close box's centre (90)
      {82, MouseButton::Left, {"cmd:close:" + ua}},     // 8 px left
      {150, MouseButton::Middle, {"cmd:close:" + ub}},  // middle click anywhere on a tab
      {150, MouseButton::Right, {}},
      {99, MouseButton::Left, {"doc:" + ua, "pos:1:1"}},  // 9 px: the tab itself
  };
  for (const Case& c : cases) {
    r.events.clear();
    r.e->active = 1;
    onMouse(*r.e, press(c.x, 15, c.button));
    EXPECT_EQ(texts(r), c.want) << c.x;
  }
  EXPECT_EQ(r.e->documents.size(), 2u);  // the editor never closes a tab itself
  EXPECT_EQ(r.e->active, 0);
}

TEST(EditorMouse, GutterDiagramDoubleAndCtrlClicks) {
  EditorRig r;
  EditorDocument& d = r.open("un\nx = ab_1\xC3\xA9 + 2\ntrois");
  place(d, 0, 1, 0, 1);
  // Line numbers: the breakpoint toggles, the cursor stays.
  onMouse(*r.e, press(10, yOfLine(1)));
  EXPECT_EQ(d.breakpoints, std::set<int64_t>{1});
  EXPECT_EQ(texts(r), std::vector<std::string>{"bp:" + std::to_string(d.uid)});
  EXPECT_EQ(d.curLine, 0);
  EXPECT_EQ(d.curCol, 1);
  onMouse(*r.e, press(10, yOfLine(1)));
  EXPECT_TRUE(d.breakpoints.empty());
  // Diagram column: the whole line, to the start of the next; the last
  // line to its end.
  onMouse(*r.e, press(80, yOfLine(1)));
  EXPECT_EQ(std::vector<int64_t>({d.anchorLine, d.anchorCol, d.curLine, d.curCol}), std::vector<int64_t>({1, 0, 2, 0}));
  onMouse(*r.e, press(80, yOfLine(7)));
  EXPECT_EQ(std::vector<int64_t>({d.anchorLine, d.anchorCol, d.curLine, d.curCol}), std::vector<int64_t>({2, 0, 2, 5}));
  // Double click inside the word: letters, digits, "_" and both bytes of é.
  onMouse(*r.e, press(xOfRuneCol(6), yOfLine(1), MouseButton::Left, 2));
  EXPECT_EQ(std::vector<int64_t>({d.anchorLine, d.anchorCol, d.curLine, d.curCol}),
            std::vector<int64_t>({1, 4, 1, 10}));
  EXPECT_EQ(selectedText(d), "ab_1\xC3\xA9");
  // Ctrl+click: definition signal, cursor on the word, no drag selection.
  r.events.clear();
  onMouse(*r.e, press(xOfRuneCol(5), yOfLine(1), MouseButton::Left, 1, kCtrl));
  EXPECT_FALSE(r.e->selecting);
  EXPECT_EQ(d.curLine, 1);
  EXPECT_EQ(d.curCol, 5);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[1].text, "cmd:definition:ab_1\xC3\xA9");
  // A plain click starts a drag selection; motion extends it.
  onMouse(*r.e, press(xOfRuneCol(0), yOfLine(0)));
  EXPECT_TRUE(r.e->selecting);
  onMouse(*r.e, {MouseAction::Move, xOfRuneCol(2), yOfLine(1), MouseButton::None, 0, 0});
  EXPECT_EQ(selectedText(d), "un\nx ");
  onMouse(*r.e, {MouseAction::Up, 0, 0, MouseButton::Left, 1, 0});
  EXPECT_FALSE(r.e->selecting);
}

TEST(EditorMouse, MinimapDragScrollsUntilRelease) {
  EditorRig r;
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "ligne\n";
  EditorDocument& d = r.open(text);
  // Minimap 34..600 (h 566), 1001 lines, 29 visible rows.
  onMouse(*r.e, press(700, 300));
  EXPECT_TRUE(r.e->miniDrag);
  onMouse(*r.e, {MouseAction::Move, 700, 400, MouseButton::None, 0, 0});
  EXPECT_NEAR(d.topLine, (400.0 - 34) / 566 * 1001 - 14.5, 1e-9);
  onMouse(*r.e, {MouseAction::Move, 700, 590, MouseButton::None, 0, 0});  // below: still dragging
  EXPECT_NEAR(d.topLine, (590.0 - 34) / 566 * 1001 - 14.5, 1e-9);
  onMouse(*r.e, {MouseAction::Up, 700, 100, MouseButton::Left, 1, 0});
  EXPECT_NEAR(d.topLine, (100.0 - 34) / 566 * 1001 - 14.5, 1e-9);
  EXPECT_FALSE(r.e->miniDrag);
}

TEST(EditorMouse, PopupRowsUseTheThemeRowHeight) {
  EditorRig r;
  EditorDocument& d = r.open("ab");
  place(d, 0, 2, 0, 2);
  const double R = kbgui::themeLinux(false).rowHeight;
  auto openList = [&](int64_t first) {
    CompletionState& c = r.e->completion;
    c.items.clear();
    c.filtered.clear();
    for (int i = 0; i < 25; ++i) {
      c.items.push_back({"item" + std::to_string(i), "", "", "", 0});
      c.filtered.push_back(i);
    }
    c.open = true, c.first = first, c.sel = first, c.line = 0, c.startCol = 0;
    r.e->compRect = {200, 100, 520, 10 * R + 8 + R + 4};
  };
  openList(5);
  onMouse(*r.e, press(300, 102));  // top margin: row 0 (truncated towards zero)
  EXPECT_EQ(d.lines[0], "item5");
  EXPECT_FALSE(r.e->completion.open);
  openList(0);
  onMouse(*r.e, press(300, 100 + 4 + 3 * R + 1));
  EXPECT_EQ(d.lines[0], "item3");
  openList(0);
  onMouse(*r.e, press(300, 100 + 4 + 10 * R + 2));  // footer: nothing
  EXPECT_EQ(d.lines[0], "item3");
  EXPECT_TRUE(r.e->completion.open);
  onMouse(*r.e, press(300, 500));  // outside: the list closes
  EXPECT_FALSE(r.e->completion.open);
}

TEST(EditorWheel, StepsAndShift) {
  EditorRig r;
  EXPECT_FALSE(onWheel(*r.e, 0, 1, 0));
  std::string text(100, '\n');
  EditorDocument& d = r.open(text);
  d.topLine = 10, d.scrollX = 100;
  EXPECT_TRUE(onWheel(*r.e, 0, 1, 0));
  EXPECT_EQ(d.topLine, 7);
  EXPECT_EQ(d.scrollX, 100);
  EXPECT_TRUE(onWheel(*r.e, 0, 1, kShift));
  EXPECT_EQ(d.topLine, 7);
  EXPECT_EQ(d.scrollX, 64);
  EXPECT_TRUE(onWheel(*r.e, 0, -100, 0));
  EXPECT_EQ(d.topLine, 100);  // clamped to the last line
}

TEST(EditorText, CompletionOpensOnDotAndThirdLetter) {
  testing::ensureDocs();
  EditorRig r;
  EditorDocument& d = r.open("");
  onText(*r.e, "p");
  onText(*r.e, "o");
  EXPECT_FALSE(r.e->completion.open);
  onText(*r.e, "u");
  EXPECT_TRUE(r.e->completion.open);
  onText(*r.e, "r");  // refiltered, still open? "pour" is whole: closed
  onText(*r.e, " ");
  EXPECT_FALSE(r.e->completion.open);
  onText(*r.e, "(");
  EXPECT_FALSE(r.e->completion.open);
  onText(*r.e, "fichier.");
  EXPECT_TRUE(r.e->completion.open);
  EXPECT_EQ(d.lines[0], "pour (fichier.");
  // Ctrl+Space: the space it also types is swallowed, once.
  EXPECT_TRUE(onKey(*r.e, {0x20, kCtrl, false}));
  onText(*r.e, " ");
  onText(*r.e, " ");
  EXPECT_EQ(d.lines[0], "pour (fichier. ");
  // Consecutive typing is one undo step.
  undo(d);
  EXPECT_EQ(d.lines[0], "");
}

struct KeyCase {
  const char* name;
  std::string text;
  int64_t line, col;
  uint32_t key;
  uint16_t mods;
  std::vector<std::string> wantLines;
  int64_t wantLine, wantCol;
};

TEST(EditorKeys, EditingKeysAndIndentation) {
  const KeyCase cases[] = {
      {"Return after si", "  si x", 0, 6, 13, 0, {"  si x", "    "}, 1, 4},
      {"Return after faire", "  faire", 0, 7, 13, 0, {"  faire", "  "}, 1, 2},
      {"Return after faire tantque", "  faire tantque x", 0, 17, 13, 0, {"  faire tantque x", "    "}, 1, 4},
      {"Return after (", "appel(", 0, 6, 13, 0, {"appel(", "  "}, 1, 2},
      {"Return after a comment", "// note (", 0, 9, 13, 0, {"// note (", ""}, 1, 0},
      {"Return after Si (capital)", "Si x", 0, 4, 13, 0, {"Si x", ""}, 1, 0},
      {"Return at column 1 of an indented line", "    abc", 0, 1, 13, 0, {" ", "    abc"}, 1, 1},
      {"keypad Enter after sinon", "sinon", 0, 5, 0x40000058, 0, {"sinon", "  "}, 1, 2},
      {"Backspace in 5 spaces", "     ", 0, 5, 8, 0, {"    "}, 0, 4},
      {"Backspace in 4 spaces", "    ", 0, 4, 8, 0, {"  "}, 0, 2},
      {"Backspace after é", "a\xC3\xA9", 0, 3, 8, 0, {"a"}, 0, 1},
      {"Backspace at column 0", "ab\ncd", 1, 0, 8, 0, {"abcd"}, 0, 2},
      {"Tab at column 3", "abc", 0, 3, 9, 0, {"abc "}, 0, 4},
      {"Tab at column 4", "abcd", 0, 4, 9, 0, {"abcd  "}, 0, 6},
      {"Tab at rune column 3 after é", "\xC3\xA9\xC3\xA9x", 0, 5, 9, 0, {"\xC3\xA9\xC3\xA9x "}, 0, 6},
      {"Shift+Tab dedents", "    x", 0, 4, 9, kShift, {"  x"}, 0, 2},
      {"Delete joins lines", "ab\ncd", 0, 2, 0x7F, 0, {"abcd"}, 0, 2},
      {"Delete a whole é", "\xC3\xA9x", 0, 0, 0x7F, 0, {"x"}, 0, 0},
      {"Ctrl+Left to column 0", "abc def", 0, 5, kLeft, kCtrl, {"abc def"}, 0, 0},
      {"Ctrl+Right to the end", "abc def", 0, 1, kRight, kCtrl, {"abc def"}, 0, 7},
      {"Left over é", "\xC3\xA9", 0, 2, kLeft, 0, {"\xC3\xA9"}, 0, 0},
      {"Right at a line's end", "a\nb", 0, 1, kRight, 0, {"a", "b"}, 1, 0},
      {"Home to the first non-space", "   x", 0, 4, 0x4000004A, 0, {"   x"}, 0, 3},
      {"Home again to column 0", "   x", 0, 3, 0x4000004A, 0, {"   x"}, 0, 0},
  };
  for (const KeyCase& c : cases) {
    EditorRig r;
    EditorDocument& d = r.open(c.text);
    place(d, c.line, c.col, c.line, c.col);
    d.wantCol = runeCol(d.lines[c.line], c.col);
    EXPECT_TRUE(onKey(*r.e, {c.key, c.mods, false})) << c.name;
    EXPECT_EQ(r.lines(), c.wantLines) << c.name;
    EXPECT_EQ(d.curLine, c.wantLine) << c.name;
    EXPECT_EQ(d.curCol, c.wantCol) << c.name;
  }
}

TEST(EditorKeys, CommandKeysInTableOrder) {
  struct Case {
    const char* name;
    uint32_t key;
    uint16_t mods;
    bool listOpen;
    bool handled;
    std::vector<std::string> want;  // event texts, "pos:" reports left out
    bool listAfter;
  } cases[] = {
      {"Ctrl+S leaves the list open", 's', kCtrl, true, true, {"cmd:save"}, true},
      {"Ctrl+Shift+S", 's', kCtrl | kShift, false, true, {"cmd:saveas"}, false},
      {"Shift+F5", kF1 + 4, kShift, false, true, {"cmd:stop"}, false},
      {"Ctrl+F5 debugs", kF1 + 4, kCtrl, false, true, {"cmd:debug"}, false},
      {"Shift+F3", kF1 + 2, kShift, false, true, {"cmd:findprev"}, false},
      {"Shift+F11", kF1 + 10, kShift, false, true, {"cmd:stepout"}, false},
      {"F2", kF1 + 1, 0, false, true, {"cmd:goto"}, false},
      {"F10", kF1 + 9, 0, false, true, {"cmd:stepover"}, false},
      {"F4 sends nothing", kF1 + 3, 0, false, false, {}, false},
      {"F12 on a word", kF1 + 11, 0, false, true, {"cmd:definition:mot"}, false},
      {"Ctrl+R", 'r', kCtrl, false, true, {"cmd:run"}, false},
      {"Ctrl+H", 'h', kCtrl, false, true, {"cmd:findnext"}, false},
      {"Ctrl+K", 'k', kCtrl, false, true, {"cmd:replace"}, false},
      {"Ctrl+à", 0xE0, kCtrl, false, true, {"cmd:fontreset"}, false},
      {"Ctrl+keypad minus", 0x40000056, kCtrl, false, true, {"cmd:fontsmaller"}, false},
      {"Ctrl+= ", '=', kCtrl, false, true, {"cmd:fontbigger"}, false},
      {"Escape closes the list", 0x1B, 0, true, true, {}, false},
      {"Escape with the list closed", 0x1B, 0, false, false, {}, false},
      {"Ctrl+Q is not a key of the editor", 'q', kCtrl, true, false, {}, false},
      {"Ctrl alone", 0x400000E0, kCtrl, true, false, {}, true},
      {"Ctrl+Tab with one document", 9, kCtrl, false, true, {}, false},
  };
  for (const Case& c : cases) {
    EditorRig r;
    EditorDocument& d = r.open("un mot");
    place(d, 0, 4, 0, 4);
    r.e->completion.open = c.listOpen;
    r.e->completion.filtered = {0};
    r.e->completion.items = {{"motif", "", "", "", 0}};
    EXPECT_EQ(onKey(*r.e, {c.key, c.mods, false}), c.handled) << c.name;
    std::vector<std::string> got;
    for (const std::string& t : texts(r))
      if (t.rfind("pos:", 0) != 0 && t != "edit") got.push_back(t);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(r.e->completion.open, c.listAfter) << c.name;
  }
}

TEST(EditorKeys, F9CtrlAAndWantCol) {
  EditorRig r;
  EditorDocument& d = r.open("0123456789abc\nabc\n0123456789abc\nx");
  place(d, 0, 10, 0, 10);
  d.wantCol = 10;
  EXPECT_TRUE(onKey(*r.e, {kF1 + 8, 0, false}));
  EXPECT_EQ(d.breakpoints, std::set<int64_t>{0});
  EXPECT_EQ(r.events.back().text, "bp:" + std::to_string(d.uid));
  onKey(*r.e, {kDown, 0, false});
  EXPECT_EQ(d.curCol, 3);
  onKey(*r.e, {kDown, 0, false});
  EXPECT_EQ(d.curCol, 10);
  EXPECT_EQ(d.wantCol, 10);
  // Ctrl+A with the list open closes it and selects everything.
  r.e->completion.open = true;
  EXPECT_TRUE(onKey(*r.e, {'a', kCtrl, false}));
  EXPECT_FALSE(r.e->completion.open);
  EXPECT_EQ(selectedText(d), text(d));
  // Delete at the very end still counts as a change.
  place(d, 3, 1, 3, 1);
  int64_t v = d.version;
  EXPECT_TRUE(onKey(*r.e, {0x7F, 0, false}));
  EXPECT_EQ(d.version, v + 1);
  // Ctrl+Tab cycles through the documents.
  EditorDocument& second = r.open("deux");
  EXPECT_TRUE(onKey(*r.e, {9, kCtrl, false}));
  EXPECT_EQ(r.e->active, 0);
  EXPECT_TRUE(onKey(*r.e, {9, kCtrl | kShift, false}));
  EXPECT_EQ(doc(*r.e), &second);
}

// A tab kept in a string is two columns on screen: pointing, moving up
// and down, and the Tab key's stop count it so; scripts see one rune.
TEST(EditorPositions, ATabInAStringIsTwoColumns) {
  EditorRig r;
  EditorDocument& d = r.open("s = \"a\tb\"\n0123456789");
  onMouse(*r.e, press(xOfRuneCol(8), yOfLine(0)));  // on the "b" after the tab
  EXPECT_EQ(d.curCol, 7);
  EXPECT_EQ(d.wantCol, 8);
  EXPECT_EQ(r.events.back().text, "pos:1:8");
  onKey(*r.e, {kDown, 0, false});
  EXPECT_EQ(d.curCol, 8);
  onKey(*r.e, {0x40000052, 0, false});  // Up: back onto the "b"
  EXPECT_EQ(d.curCol, 7);
  onMouse(*r.e, press(xOfRuneCol(9) + 2, yOfLine(0)));
  EXPECT_EQ(d.curCol, 8);
  EXPECT_TRUE(onKey(*r.e, {9, 0, false}));  // column 9: one space to 10
  EXPECT_EQ(d.lines[0], "s = \"a\tb \"");
}

TEST(EditorPositions, RuneStepsAndDiagnostics) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC";  // a é €
  EXPECT_EQ(nextRuneStart(s, 0), 1);
  EXPECT_EQ(nextRuneStart(s, 1), 3);
  EXPECT_EQ(nextRuneStart(s, 3), 6);
  EXPECT_EQ(nextRuneStart(s, 6), 6);
  EXPECT_EQ(prevRuneStart(s, 6), 3);
  EXPECT_EQ(prevRuneStart(s, 3), 1);
  EXPECT_EQ(prevRuneStart(s, 0), 0);
  EXPECT_EQ(byteCol(s, -1), 0);
  EXPECT_EQ(byteCol(s, 2), 3);
  EXPECT_EQ(byteCol(s, 99), 6);
  EditorRig r;
  EditorDocument& d = r.open("abcdefgh\nx");
  d.diags = {{0, 4, 2, sevError, "e"}, {0, 0, 1, sevInfo, "i"}};
  // The first diagnostic covers rune columns 3 .. 7 with its slack.
  for (int64_t col : {3, 4, 7}) EXPECT_EQ(diagnosticAt(d, 0, col), 0) << col;
  EXPECT_EQ(diagnosticAt(d, 0, 8), -1);
  EXPECT_EQ(diagnosticAt(d, 0, 1), 1);
  EXPECT_EQ(diagnosticAt(d, 1, 0), -1);
  // Hovering it sets the tooltip.
  onMouse(*r.e, {MouseAction::Move, xOfRuneCol(5), yOfLine(0), MouseButton::None, 0, 0});
  EXPECT_EQ(r.e->tooltip, "Erreur : e");
  onMouse(*r.e, {MouseAction::Move, xOfRuneCol(5), yOfLine(1), MouseButton::None, 0, 0});
  EXPECT_EQ(r.e->tooltip, "");
}

}  // namespace
}  // namespace varno
