// Editor commands, their notifications and the value text, through the
// event sink and the fake clipboard.

#include <gtest/gtest.h>

#include "studio/codeeditor/commands.h"
#include "tests/studio/codeeditor/editor_fixture.h"

namespace varno {
namespace {

using testing::EditorRig;
using testing::place;
using Lines = std::vector<std::string>;

TEST(EditorCommands, ToggleCommentAlignsAndRoundTrips) {
  EditorRig r;
  EditorDocument& d = r.open("  a\n    b\n");
  place(d, 0, 0, 1, 1);
  runCommand(*r.e, "toggleComment");
  // The marker goes in at the smallest indentation of the selected lines, here 2, so the two extra
  // spaces of "    b" end up after "&& ".
  EXPECT_EQ(r.lines(), (Lines{"  && a", "  &&   b", ""}));
  runCommand(*r.e, "toggleComment");
  EXPECT_EQ(r.lines(), (Lines{"  a", "    b", ""}));
  // Each toggle is its own undo step, even though the second one brings the first text back.
  EXPECT_EQ(d.undoStack.size(), 2u);
}

TEST(EditorCommands, UncommentTakesOneFollowingSpace) {
  struct Case {
    std::string in, out;
  };
  // Only the marker and at most one space after it go. "  &&  y" keeps its indent of 2 plus the
  // second space, giving three; in "&&& z" the next character is not a space, so just two
  // characters are removed.
  const Case cases[] = {{"&& x", "x"}, {"&&x", "x"}, {"&&", ""}, {"  &&  y", "   y"}, {"&&& z", "& z"}};
  for (const Case& c : cases) {
    EditorRig r;
    r.open(c.in);
    toggleComment(r.d());
    EXPECT_EQ(r.lines(), Lines{c.out}) << c.in;
  }
}

TEST(EditorCommands, ToggleCommentMixedAndBlank) {
  EditorRig r;
  EditorDocument& d = r.open("&& a\nb");
  place(d, 0, 0, 1, 1);
  toggleComment(d);
  // A single uncommented line makes the toggle add markers everywhere, so the line that already
  // had one gets a second.
  EXPECT_EQ(r.lines(), (Lines{"&& && a", "&& b"}));

  EditorRig blank;
  EditorDocument& bd = blank.open("  \n");
  place(bd, 0, 0, 1, 0);
  int64_t v = bd.version;
  toggleComment(bd);
  EXPECT_EQ(bd.undoStack.size(), 1u);  // recorded, yet nothing changed
  EXPECT_EQ(bd.version, v);
  EXPECT_FALSE(bd.modified);
}

TEST(EditorCommands, SelectionEndingAtColumnZeroLeavesItsLine) {
  EditorRig r;
  EditorDocument& d = r.open("0\n1\n2\n3\n4\n5\n6");
  place(d, 2, 3, 5, 0);
  LineSpan s = selectedLines(d);
  EXPECT_EQ(s.first, 2);
  EXPECT_EQ(s.last, 4);
  duplicateLine(d);
  EXPECT_EQ(r.lines(), (Lines{"0", "1", "2", "3", "4", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(d.anchorLine, 5);
  EXPECT_EQ(d.curLine, 8);
}

TEST(EditorCommands, IndentAndDedent) {
  EditorRig r;
  EditorDocument& d = r.open(" a\n     b\n\nc");
  place(d, 0, 1, 3, 1);
  // True removes up to two leading spaces per line: " a" loses its only one, and the anchor moves
  // back with it.
  indentLines(d, true);
  EXPECT_EQ(r.lines(), (Lines{"a", "   b", "", "c"}));
  EXPECT_EQ(d.anchorCol, 0);
  EXPECT_EQ(d.curCol, 1);  // nothing to remove on "c"
  indentLines(d, false);
  // Indenting skips the empty line, so no trailing spaces appear there.
  EXPECT_EQ(r.lines(), (Lines{"  a", "     b", "", "  c"}));
  EXPECT_EQ(d.curCol, 3);
  EditorRig e;
  EditorDocument& ed = e.open("");
  int64_t v = ed.version;
  indentLines(ed, false);
  EXPECT_EQ(e.lines(), Lines{""});
  EXPECT_EQ(ed.curCol, 0);
  EXPECT_GT(ed.version, v);  // always recorded and changed
}

TEST(EditorCommands, ClipboardCommandsAndTheirEvents) {
  EditorRig r;
  EditorDocument& d = r.open("abc");
  runCommand(*r.e, "copy");  // no selection: clipboard untouched, cursor reported
  EXPECT_EQ(r.clip->writes, 0);
  EXPECT_EQ(r.eventTexts(), (Lines{"S 1 1 pos:1:1"}));
  r.events.clear();
  runCommand(*r.e, "cut");  // no selection: nothing recorded, change still reported
  EXPECT_TRUE(d.undoStack.empty());
  EXPECT_EQ(r.eventTexts(), (Lines{"C 1 1 edit", "S 1 1 pos:1:1"}));
  place(d, 0, 1, 0, 3);
  runCommand(*r.e, "cut");
  EXPECT_EQ(*r.clip->text, "bc");
  EXPECT_EQ(r.lines(), Lines{"a"});
  // Pasted text is normalised like opened text: CRLF becomes one line break and the tab two
  // spaces.
  r.clip->text = "x\r\n\ty";
  runCommand(*r.e, "paste");
  EXPECT_EQ(r.lines(), (Lines{"ax", "  y"}));
  r.clip->text.reset();  // unreadable clipboard: nothing pasted
  runCommand(*r.e, "paste");
  EXPECT_EQ(r.lines(), (Lines{"ax", "  y"}));
  r.events.clear();
  runCommand(*r.e, "selectAll");
  EXPECT_EQ(selectedText(d), "ax\n  y");
  // Selecting leaves the text alone, so only the cursor is reported, with one-based positions.
  EXPECT_EQ(r.eventTexts(), (Lines{"S 2 4 pos:2:4"}));
  r.events.clear();
  runCommand(*r.e, "nosuchcommand");
  // An unknown name changes nothing but still goes through the change report, as the empty cut
  // did.
  EXPECT_EQ(r.eventTexts(), (Lines{"C 2 4 edit", "S 2 4 pos:2:4"}));
}

TEST(EditorCommands, QueuedCommandsRunInOrderAndClipboardKeepsTheLastText) {
  EditorRig r;
  int64_t uid = r.open("ab").uid;
  r.e->pending = {{"selectAll", uid}, {"cut", uid}, {"undo", uid}};
  runPending(*r.e);
  EXPECT_TRUE(r.e->pending.empty());
  // The undo restores the text but not the clipboard, which shows that the cut ran before it and
  // on the whole selection.
  EXPECT_EQ(r.lines(), Lines{"ab"});
  EXPECT_EQ(*r.clip->text, "ab");

  EditorRig none;  // setClipboard needs no document
  none.e->clipText = "copie";
  none.e->pending = {{"setClipboard", 0}, {"setClipboard", 0}, {"undo", 1}};
  runPending(*none.e);
  EXPECT_EQ(*none.clip->text, "copie");
  // Both requests share the one clipText, so they end in a single write.
  EXPECT_EQ(none.clip->writes, 1);
  EXPECT_TRUE(none.events.empty());
}

TEST(EditorCommands, NotificationsCountRunes) {
  EditorRig r;
  EditorDocument& d = r.open("\xC3\xA9t\xC3\xA9");
  // Columns are byte offsets: 3 is just after "ét", two runes in, so the report says column 3
  // where counting bytes would say 4.
  d.curCol = d.anchorCol = 3;
  notifyChange(*r.e, "");
  notifyCursor(*r.e);
  EXPECT_EQ(r.eventTexts(), (Lines{"C 1 3 edit", "S 1 3 pos:1:3"}));
}

TEST(EditorCommands, ValueTextWithAndWithoutDocument) {
  EditorRig r;
  EXPECT_EQ(r.e->valueText(), "");
  int64_t uid = peekNextUid();
  r.e->setValueText("a\r\nb");
  ASSERT_EQ(r.e->documents.size(), 1u);
  EXPECT_EQ(r.d().title, "sans titre");
  // Creating the document announces its uid instead of an edit, and leaves nothing to undo.
  EXPECT_EQ(r.eventTexts(), (Lines{"S 0 0 doc:" + std::to_string(uid)}));
  EXPECT_TRUE(r.d().undoStack.empty());
  EXPECT_EQ(r.e->valueText(), "a\nb");
  r.events.clear();
  place(r.d(), 1, 1, 1, 1);
  r.e->setValueText("xyz");
  EXPECT_EQ(r.e->valueText(), "xyz");
  EXPECT_EQ(r.d().curLine, 0);
  EXPECT_EQ(r.d().curCol, 1);
  EXPECT_EQ(r.d().undoStack.size(), 1u);
  EXPECT_EQ(r.eventTexts(), (Lines{"C 1 2 edit"}));
  runCommand(*r.e, "undo");
  EXPECT_EQ(r.e->valueText(), "a\nb");
}

// A shorter text set by the program keeps the view full of it: from line
// 90 of 120, two lines show from the top; 50 lines end in a full view.
TEST(EditorCommands, AShorterValueTextKeepsTheViewWithinIt) {
  EditorRig r;
  r.e->rect = {0, 0, 800, 34 + 31 * 19 + 5};  // 31 visible lines
  std::string text;
  for (int i = 0; i < 120; ++i) text += "ligne\n";
  r.e->setValueText(text);
  r.d().topLine = 90;
  r.e->setValueText("un\ndeux");
  EXPECT_EQ(r.d().topLine, 0);
  // The previous call moved the view to the top, so it is scrolled down again before the next one.
  r.d().topLine = 90;
  r.e->setValueText(text.substr(0, 50 * 6));  // 50 lines and an empty last one
  EXPECT_EQ(r.d().topLine, 51 - 31 + 1);
}

}  // namespace
}  // namespace varno
