// Editor documents: normalisation, the primitive edits, undo grouping and
// its limit, what undo shares between states, breakpoint shifts and the
// scrolling rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "studio/codeeditor/document.h"
#include "studio/codeeditor/editor.h"

namespace varno {
namespace {

std::vector<std::string> linesOf(const EditorDocument& d) { return d.lines.toVector(); }

void typeText(EditorDocument& d, const std::string& s) {
  pushUndo(d, true);
  insertText(d, s);
}

TEST(EditorDocument, NormalisesTextIntoLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {""}},
      {"a\r\nb\n", {"a", "b", ""}},
      {"\tx", {"  x"}},
      {"a\rb", {"a\rb"}},
      {"\r\n\r\n", {"", "", ""}},
      {"\xff\xfe", {"\xff\xfe"}},  // invalid UTF-8 stays byte for byte
      // A tab inside a string literal is data and stays; elsewhere, in
      // comments and in an unclosed string too, it is two spaces.
      {"s = \"a\tb\"\t&& c\td", {"s = \"a\tb\"  && c  d"}},
      {"\tc = 'x\t' .. \"\\\t\"", {"  c = 'x\t' .. \"\\\t\""}},
      {"l = [[a\t\r\n\tb]]\t\n\tx = \"\t", {"l = [[a\t", "\tb]]  ", "  x = \"  "}},
  };
  for (const Case& c : cases) {
    DocRef d = newDocument("t", c.text, "");
    EXPECT_EQ(linesOf(*d), c.lines) << c.text;
    EXPECT_EQ(d->seenLines, int64_t(c.lines.size()));
  }
}

TEST(EditorDocument, TabsAreTwoColumnsWide) {
  const std::string s = "\"\t\xC3\xA9\tx\"";  // "<tab>é<tab>x"
  struct Case {
    int64_t byte, col;
  };
  for (Case c : {Case{0, 0}, {1, 1}, {2, 3}, {4, 4}, {5, 6}, {6, 7}, {99, 8}})
    EXPECT_EQ(displayCol(s, c.byte), c.col) << c.byte;
  // A column inside a tab gives the byte after it.
  for (Case c : {Case{0, 0}, {0, -3}, {1, 1}, {2, 2}, {2, 3}, {4, 4}, {5, 5}, {5, 6}, {6, 7}, {7, 99}})
    EXPECT_EQ(byteColOfDisplay(s, c.col), c.byte) << c.col;
}

TEST(EditorDocument, UidsComeFromOneCounterAndAreNeverReused) {
  int64_t next = peekNextUid();
  DocRef a = newDocument("a", "", "");
  DocRef b = newDocument("b", "", "");
  EXPECT_EQ(a->uid, next);
  EXPECT_EQ(b->uid, next + 1);
}

TEST(EditorDocument, InsertAndDeleteAcrossLines) {
  DocRef d = newDocument("t", "abcd", "");
  d->curCol = d->anchorCol = 2;
  insertText(*d, "x\ny");
  EXPECT_EQ(linesOf(*d), (std::vector<std::string>{"abx", "ycd"}));
  EXPECT_EQ(d->curLine, 1);
  EXPECT_EQ(d->curCol, 1);
  EXPECT_FALSE(hasSelection(*d));

  DocRef s = newDocument("t", "abcd\nef\ngh", "");
  s->anchorLine = 0, s->anchorCol = 2, s->curLine = 2, s->curCol = 1;
  EXPECT_EQ(selectedText(*s), "cd\nef\ng");
  // The cursor before the anchor gives the same range.
  std::swap(s->anchorLine, s->curLine);
  std::swap(s->anchorCol, s->curCol);
  EXPECT_EQ(selectedText(*s), "cd\nef\ng");
  deleteSelection(*s);
  EXPECT_EQ(linesOf(*s), (std::vector<std::string>{"abh"}));
  EXPECT_EQ(s->curCol, 2);
}

TEST(EditorDocument, TypingIsOneUndoStepUntilTheCursorMoves) {
  DocRef d = newDocument("t", "", "");
  typeText(*d, "a");
  typeText(*d, "b");
  typeText(*d, "c");
  EXPECT_EQ(d->undoStack.size(), 1u);
  d->lastTyping = false;  // what a cursor move does
  typeText(*d, "d");
  EXPECT_EQ(d->undoStack.size(), 2u);
  undo(*d);
  EXPECT_EQ(text(*d), "abc");
  undo(*d);
  EXPECT_EQ(text(*d), "");
  EXPECT_TRUE(d->modified);  // back at the saved text, still marked
  redo(*d);
  EXPECT_EQ(text(*d), "abc");
  EXPECT_EQ(d->redoStack.size(), 1u);
  // An edit empties the redo stack; pushUndo alone does not.
  pushUndo(*d, false);
  EXPECT_EQ(d->redoStack.size(), 1u);
  insertText(*d, "z");
  EXPECT_TRUE(d->redoStack.empty());
}

TEST(EditorDocument, UndoOnAnEmptyStackChangesNothing) {
  DocRef d = newDocument("t", "x", "");
  int64_t v = d->version;
  undo(*d);
  redo(*d);
  EXPECT_EQ(d->version, v);
  EXPECT_FALSE(d->modified);
}

TEST(EditorDocument, UndoKeepsAtMost300States) {
  DocRef d = newDocument("t", "", "");
  for (int i = 0; i < 301; ++i) {
    pushUndo(*d, false);
    insertText(*d, "x");
  }
  EXPECT_EQ(d->undoStack.size(), 300u);
  int undos = 0;
  while (!d->undoStack.empty()) {
    undo(*d);
    ++undos;
  }
  EXPECT_EQ(undos, 300);
  EXPECT_EQ(text(*d), "x");  // the oldest state is gone
}

TEST(EditorDocument, UndoStatesShareUnchangedLines) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "ligne " + std::to_string(i) + " avec du texte\n";
  DocRef d = newDocument("t", big, "");
  std::vector<std::string> original = linesOf(*d);
  for (int i = 0; i < 300; ++i) {
    d->lastTyping = false;
    d->curLine = d->anchorLine = (i * 331) % 100000;
    d->curCol = d->anchorCol = 0;
    typeText(*d, "x");
  }
  // Distinct chunks held by the document and every state: each state adds
  // at most the chunk its edit copied.
  std::set<const void*> chunks;
  for (const auto& c : d->lines.chunks()) chunks.insert(c.get());
  for (const UndoState& s : d->undoStack)
    for (const auto& c : s.lines.chunks()) chunks.insert(c.get());
  size_t base = d->lines.chunks().size();
  EXPECT_LE(chunks.size(), base + 300);
  while (!d->undoStack.empty()) undo(*d);
  EXPECT_EQ(linesOf(*d), original);  // what undo gives back is unchanged
}

TEST(EditorDocument, BreakpointsShiftOnlyWhenTheLineCountChanges) {
  std::string ten;
  for (int i = 0; i < 12; ++i) ten += "l" + std::to_string(i) + "\n";
  DocRef d = newDocument("t", ten, "");
  d->breakpoints = {2, 9};
  d->curLine = d->anchorLine = 4;
  d->curCol = d->anchorCol = 2;
  insertText(*d, "\na\nb");  // two lines at the end of line 4
  EXPECT_EQ(d->breakpoints, (std::set<int64_t>{2, 11}));

  DocRef r = newDocument("t", ten, "");
  r->breakpoints = {2, 5, 9};
  r->anchorLine = 3, r->anchorCol = 0, r->curLine = 6, r->curCol = 0;
  deleteSelection(*r);
  EXPECT_EQ(r->breakpoints, (std::set<int64_t>{2, 6}));

  DocRef s = newDocument("t", ten, "");
  s->breakpoints = {5};
  s->curLine = s->anchorLine = 1;
  insertText(*s, "same line count");
  EXPECT_EQ(s->breakpoints, (std::set<int64_t>{5}));
  // Undo keeps breakpoint numbers: seenLines follows without shifting.
  pushUndo(*s, false);
  insertText(*s, "\n\n");
  EXPECT_EQ(s->breakpoints, (std::set<int64_t>{7}));
  undo(*s);
  EXPECT_EQ(s->breakpoints, (std::set<int64_t>{7}));
  EXPECT_EQ(s->seenLines, s->lines.size());
}

TEST(EditorDocument, RunePositionsAreBoundedByTheLine) {
  const std::string s = "a\xC3\xA9z\xff";  // a, é, z, an invalid byte
  EXPECT_EQ(runeCol(s, 3), 2);
  EXPECT_EQ(runeCol(s, 100), 4);
  EXPECT_EQ(runeCol(s, -5), 0);
  EXPECT_EQ(byteColOfRune(s, 2), 3);
  EXPECT_EQ(stepRunes(s, 0, 2), 3);
  EXPECT_EQ(stepRunes(s, 0, std::numeric_limits<int64_t>::max()), 5);
  EXPECT_EQ(stepRunes(s, 5, std::numeric_limits<int64_t>::min()), 0);
  EXPECT_EQ(saturatingAdd(std::numeric_limits<int64_t>::max() - 1, 10), std::numeric_limits<int64_t>::max());
}

TEST(EditorDocument, LineStoreCommonEnds) {
  std::vector<std::string> base;
  for (int i = 0; i < 1000; ++i) base.push_back(std::to_string(i));
  LineStore a(base);
  LineStore b = a;
  b.mut(500) = "x";
  b.insert(700, {"y", "z"});
  int64_t p = 0, s = 0;
  LineStore::commonEnds(a, b, p, s);
  EXPECT_EQ(p, 500);
  EXPECT_EQ(s, 300);
  EXPECT_EQ(a[500], "500");  // the copy on write left a alone
  b.erase(0, b.size());
  EXPECT_EQ(b.size(), 1);
  EXPECT_EQ(b[0], "");
}

TEST(EditorScroll, VisibleLinesAndCursorFollow) {
  auto e = newCodeEditor();
  e->rect = {0, 0, 600, 34 + 19};  // less than two lines of text
  EXPECT_EQ(visibleLines(*e), 1);
  e->rect = {0, 0, 600, 34 + 19 * 10};
  std::string t;
  for (int i = 0; i < 100; ++i) t += "x\n";
  e->documents.push_back(newDocument("t", t, ""));
  e->active = 0;
  EditorDocument& d = *e->documents[0];
  d.curLine = 50;
  ensureCursorVisible(*e);
  EXPECT_EQ(d.topLine, 50 - 10 + 2);  // the cursor on the second line from the bottom
  d.curLine = 3;
  ensureCursorVisible(*e);
  EXPECT_EQ(d.topLine, 3);
  d.topLine = std::nan("");
  d.scrollX = -4;
  clampScroll(*e);
  EXPECT_EQ(d.topLine, 0);
  EXPECT_EQ(d.scrollX, 0);
}

}  // namespace
}  // namespace varno
