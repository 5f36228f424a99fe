// Text search, its replacement operations on an Input, the status texts,
// and the find dialog with and without a target, answered by clicks.
#include "gui/dialogs/find.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "gui/app/api.h"
#include "gui/controls/input.h"
#include "tests/gui/dialogs/dialog_fixture.h"

namespace kbgui::testui {
namespace {

// Checks the text search from the bottom up: findInText and replaceAllInText on plain strings,
// then applyFind on an Input, then findDialog answered through the UI loop. Requests are built
// with req, which leaves the action and the replacement text for the caller to set. Search
// positions are 0-based byte offsets with -1 for no match, while applyFind reports a found
// position counted from 1, with 0 for nothing found. In the dialog tests findDialog blocks on a
// thread of its own and writes to the caller's request, so the request is read only after the
// future has given its answer.
FindRequest req(const std::string& text, bool matchCase = false, bool wholeWord = false, bool backwards = false) {
  FindRequest r;
  r.findText = text;
  r.matchCase = matchCase;
  r.wholeWord = wholeWord;
  r.backwards = backwards;
  return r;
}

// Forwards, a match may begin at the start offset; backwards, it must begin before it. In "abcabc"
// a backward search from 3 therefore gives 0, and one from 5 gives 3 although that match ends at
// 6. Whole-word search looks at the bytes on both sides: in "cat concat cat_" the "cat" at 7
// follows an "n" and the one at 11 precedes a "_", so from 1 only wrapping finds a match, at 0.
TEST(FindInText, Table) {
  struct Case {
    std::string text;
    FindRequest r;
    // A byte offset, not a character index. INT64_MIN acts as 0 and INT64_MAX as the length of the
    // text, 6 for "abcabc".
    std::int64_t start;
    // Lets a search that runs out of text go on from the other end: backwards from 0 in "abcabc"
    // it then gives 3 instead of -1.
    bool wrap;
    std::int64_t expected;
  } cases[] = {
      {"Hello hello", req("hello"), 0, false, 0},
      {"Hello hello", req("hello", true), 0, false, 6},
      {"cat concat cat_", req("cat", false, true), 1, false, -1},
      {"cat concat cat_", req("cat", false, true), 1, true, 0},
      {"écart", req("cart", false, true), 0, true, -1},
      {"ÉTÉ", req("été"), 0, true, -1},  // folding is ASCII only
      {"ETE", req("ete"), 0, true, 0},
      {"abcabc", req("abc", false, false, true), 0, false, -1},
      {"abcabc", req("abc", false, false, true), 0, true, 3},
      {"abcabc", req("abc", false, false, true), 5, false, 3},
      {"abcabc", req("abc", false, false, true), 3, false, 0},
      {"ab", req("abc"), 0, true, -1},
      {"abc", req(""), 0, true, -1},
      // Any int64 start is clamped into the text.
      {"abcabc", req("abc"), INT64_MIN, false, 0},
      {"abcabc", req("abc"), INT64_MAX, false, -1},
      {"abcabc", req("abc"), INT64_MAX, true, 0},
      {"abcabc", req("abc", false, false, true), INT64_MIN, true, 3},
      {"abcabc", req("abc", false, false, true), INT64_MAX, false, 3},
      {"abcabc", req("abc"), 1, true, 3},
      {"xabc", req("abc"), 2, true, 1},  // wrapped around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.r.findText + " from " + std::to_string(c.start));
    EXPECT_EQ(findInText(c.text, c.r, c.start, c.wrap), c.expected);
  }
  // These are the bytes that decide whole words. A byte of a multibyte UTF-8 character counts as
  // part of a word, so "cart" is no whole word in "écart": the byte before it is the second one of
  // "é".
  EXPECT_TRUE(isWord('_'));
  EXPECT_TRUE(isWord(0x80));
  EXPECT_FALSE(isWord('-'));
}

// The one-pass replacement agrees with repeated searches from the start.
TEST(ReplaceAll, AgreesWithRepeatedSearches) {
  // The reference result: one findInText per replacement on the text as changed so far, so a
  // whole-word test sees the inserted text as its left neighbour. An empty findText would end the
  // loop at once, since findInText gives -1 for it.
  auto slow = [](std::string t, FindRequest r, std::int64_t& count) {
    count = 0;
    std::int64_t pos = 0;
    while (true) {
      std::int64_t u = findInText(t, r, pos, false);
      if (u < 0) break;
      // Cutting findText.size() bytes is right even when case is ignored, because ASCII folding
      // keeps the byte length of a match.
      t = t.substr(0, u) + r.replaceText + t.substr(u + r.findText.size());
      ++count;
      // Resuming after the inserted text keeps it from being searched again. For "aaa" with "a" to
      // "aa" the hits are at 0, 2 and 4, which gives "aaaaaa" and a count of 3; resuming at the
      // hit itself would not end.
      pos = u + static_cast<std::int64_t>(r.replaceText.size());
    }
    return t;
  };
  struct Case {
    std::string text, find, repl;
    bool matchCase, wholeWord;
  } cases[] = {
      {"aaa", "a", "aa", false, false}, {"aaa", "a", "", false, false},
      {"abc", "x", "y", false, false},  {"cat cat_ cat", "cat", "dog", false, true},
      {"a a a", "a", "b", false, true}, {"a a a", "a", "ba", false, true},  // the inserted "ba" ends with a word byte
      {"aXa", "a", "_", false, true},   {"ABab", "ab", "X", false, false},
      {"ABab", "ab", "X", true, false}, {"été ÉTÉ", "été", "x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.find + "->" + c.repl);
    FindRequest r = req(c.find, c.matchCase, c.wholeWord);
    r.replaceText = c.repl;
    std::int64_t n1 = 0, n2 = 0;
    EXPECT_EQ(replaceAllInText(c.text, r, n1), slow(c.text, r, n2));
    EXPECT_EQ(n1, n2);
  }
}

// The number means something else for each action: a position counted from 1 for a find, 0 or 1
// for a single replacement, and a count for replacing everything.
TEST(FindStatus, Texts) {
  EXPECT_EQ(findStatusText(faFindNext, 0, "abc"), "\"abc\" introuvable.");
  EXPECT_EQ(findStatusText(faFindNext, 5, "abc"), "Trouvé à la position 5.");
  EXPECT_EQ(findStatusText(faReplace, 0, "abc"),
            "Aucun élément sélectionné pour le remplacement ; correspondance suivante sélectionnée.");
  EXPECT_EQ(findStatusText(faReplace, 1, "abc"), "1 remplacement.");
  EXPECT_EQ(findStatusText(faReplaceAll, 0, "abc"), "0 remplacement(s).");
  EXPECT_EQ(findStatusText(faReplaceAll, 3, "abc"), "3 remplacement(s).");
}

// Calls applyFind directly on the test's thread, with no dialog and no loop started here.
class ApplyFindTest : public UiTest {
 protected:
  // Makes a new window and Input for each case and sets both ends of the selection as given, even
  // outside the text. Events queued by the set-up are drained last, so that those taken later come
  // from applyFind alone.
  std::shared_ptr<Input> input(const std::string& text, std::int64_t caret, std::int64_t anchor) {
    auto w = newWindow("x", 300, 100, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
    auto in = addChild(w, newEdit(text));
    GuiLock lock;
    in->caret = caret;
    in->anchor = anchor;
    takeRawEvents();
    return in;
  }
  static FindRequest action(FindAction a, const std::string& find, const std::string& repl = "") {
    FindRequest r = req(find);
    r.action = a;
    r.replaceText = repl;
    return r;
  }
};

// A single replacement acts only on a selection that matches, then selects the next match. With 0
// to 3 selected in "abc abc", "abc" becomes "x" and 2 to 5 is selected; with nothing selected the
// text stays, the first match is selected and the result is 0. Out-of-range ends 999 and -5 become
// 7 and 0, so the search starts at 7 and wraps to the match at 0.
TEST_F(ApplyFindTest, Table) {
  struct Case {
    std::string text;
    std::int64_t caret, anchor;
    FindRequest r;
    std::int64_t result;
    std::string after;
    std::int64_t selLo, selHi;  // the selection afterwards
    // How many Change events are expected: one for a whole replace-all, however many matches it
    // changed, and none when the text stays as it was.
    int changes;
  } cases[] = {
      {"abc abc", 3, 3, action(faFindNext, "abc"), 5, "abc abc", 4, 7, 0},
      {"abc abc", 3, 0, action(faReplace, "abc", "x"), 1, "x abc", 2, 5, 1},
      {"abc abc", 0, 0, action(faReplace, "abc", "x"), 0, "abc abc", 0, 3, 0},
      {"aaa", 0, 0, action(faReplaceAll, "a", "aa"), 3, "aaaaaa", 6, 6, 1},
      {"aaa", 0, 0, action(faReplaceAll, "a", ""), 3, "", 0, 0, 1},
      {"aaa", 0, 0, action(faReplaceAll, "zz", "y"), 0, "aaa", 3, 3, 0},
      // Stale caret and anchor far outside the text are clamped first.
      {"abc abc", 999, -5, action(faFindNext, "abc"), 1, "abc abc", 0, 3, 0},
      {"abc", 99, 99, action(faReplace, "abc", "x"), 0, "abc", 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.r.findText);
    auto in = input(c.text, c.caret, c.anchor);
    EXPECT_EQ(applyFind(in->id, c.r), c.result);
    GuiLock lock;
    EXPECT_EQ(in->content, c.after);
    EXPECT_EQ(std::min(in->caret, in->anchor), c.selLo);
    EXPECT_EQ(std::max(in->caret, in->anchor), c.selHi);
    auto events = takeRawEvents();
    EXPECT_EQ(static_cast<int>(events.size()), c.changes);
    for (const auto& ev : events) {
      EXPECT_EQ(ev.kind, EventKind::Change);
      EXPECT_EQ(ev.text, c.after);
    }
  }
  // Ids with no Input behind them give 0, the same answer as a search without a match.
  EXPECT_EQ(applyFind(0, action(faFindNext, "a")), 0);
  EXPECT_EQ(applyFind(1 << 30, action(faFindNext, "a")), 0);
}

class FindDialogTest : public DialogTest {
 protected:
  // Sets the box through the api instead of a click. The assertion leaves only this helper when
  // the caption is not found; the calling test goes on.
  void setChecked(const std::shared_ptr<Window>& w, const std::string& caption) {
    auto c = byText(w, caption);
    ASSERT_TRUE(c);
    api::setValue(c->id, "1");
  }
  void setField(std::int64_t id, const std::string& text) { api::setValue(id, text); }
};

TEST_F(FindDialogTest, WithoutTargetTheFirstActionEndsItWithTheRequest) {
  startLoop();
  FindRequest r = req("chat");
  r.replaceText = "chien";
  r.backwards = true;  // replace mode cannot show it, so it cannot return it
  // The thread holds r by reference. As r is declared first, the future, whose destructor waits
  // for the thread, is destroyed before it.
  auto answer = std::async(std::launch::async, [&] { return findDialog(r, 0, true, ""); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  waitLaidOut(w);
  {
    GuiLock lock;
    EXPECT_EQ(w->title, "Rechercher et remplacer");
    EXPECT_EQ(w->height, 250);
    auto* in = dynamic_cast<Input*>(w->focusedControl.get());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->content, "chat");
    EXPECT_EQ(in->anchor, 0);
  }
  EXPECT_FALSE(byText(w, "Précédent"));  // replace mode always goes forwards
  setChecked(w, "Mot entier");
  click(byText(w, "Tout remplacer"));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(r.action, faReplaceAll);
  EXPECT_EQ(r.findText, "chat");
  EXPECT_EQ(r.replaceText, "chien");
  EXPECT_TRUE(r.wholeWord);
  EXPECT_FALSE(r.backwards);

  // Closed by the close box: 2, the request untouched.
  FindRequest kept = req("x");
  auto second = std::async(std::launch::async, [&] { return findDialog(kept, 0, false, "T"); });
  w = waitDialog();
  ASSERT_TRUE(w);
  EXPECT_FALSE(byText(w, "Remplacer"));
  EXPECT_TRUE(byText(w, "Précédent"));
  // Gives the dialog a state that differs from the request, so that backwards still being false
  // afterwards shows that closing copies nothing back.
  setChecked(w, "Précédent");
  closeBox(w);
  EXPECT_EQ(second.get(), 2);
  EXPECT_EQ(kept.findText, "x");
  EXPECT_FALSE(kept.backwards);
  EXPECT_EQ(kept.action, faNone);
}

TEST_F(FindDialogTest, WithATargetItStaysOpenAndReportsInTheStatusLine) {
  startLoop();
  auto in = addChild(mainWindow, newEdit("abc abc"));
  {
    // The caret sits right after the first "abc", so the first find selects the second one at byte
    // 4, reported as position 5.
    GuiLock lock;
    in->caret = in->anchor = 3;
  }
  FindRequest r = req("");
  auto answer = std::async(std::launch::async, [&] { return findDialog(r, in->id, true, ""); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  waitLaidOut(w);
  std::int64_t status, findEdit;
  {
    // Relies on how the dialog opens: the status line is the first child of the root, and the
    // focus is in the search field.
    GuiLock lock;
    status = w->root->children[0]->id;
    findEdit = w->focusedControl->id;
  }
  // Clicks are handled on the loop's thread, so the caption is polled. Each text expected below
  // differs from the one before it, so a wait cannot end on an old status.
  auto statusIs = [&](const std::string& text) { return waitFor([&] { return api::caption(status) == text; }); };
  click(byText(w, "Suivant"));  // nothing to find yet
  EXPECT_TRUE(statusIs("Tapez le texte à rechercher."));
  setField(findEdit, "abc");
  click(byText(w, "Suivant"));
  EXPECT_TRUE(statusIs("Trouvé à la position 5."));
  setField(findEdit, "zz");
  click(byText(w, "Tout remplacer"));
  EXPECT_TRUE(statusIs("0 remplacement(s)."));
  setField(findEdit, "abc");
  click(byText(w, "Tout remplacer"));
  EXPECT_TRUE(statusIs("2 remplacement(s)."));
  // The replacement field was left empty, so both matches are deleted and only the space between
  // them remains.
  EXPECT_EQ(api::value(in->id), " ");
  // Escape presses "Fermer": an action was carried out, so 1.
  key(w, SDLK_ESCAPE);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(r.action, faReplaceAll);
  EXPECT_EQ(r.findText, "abc");
}

TEST_F(FindDialogTest, ClosedByTheCloseBoxAfterAnActionGives1) {
  startLoop();
  auto in = addChild(mainWindow, newEdit("un deux"));
  FindRequest r = req("deux");
  auto answer = std::async(std::launch::async, [&] { return findDialog(r, in->id, false, ""); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  waitLaidOut(w);
  key(w, SDLK_RETURN);  // "Suivant" is the default button
  // The close box must come after the search has run, or the dialog could end with no action
  // carried out. The match "deux" covers bytes 3 to 7. The inner lambda takes the lock only for
  // the caret and anchor, once api::value has returned.
  ASSERT_TRUE(waitFor([&] {
    return api::value(in->id) == "un deux" && [&] {
      GuiLock lock;
      return in->anchor == 3 && in->caret == 7;
    }();
  }));
  closeBox(w);
  // The same close box gives 2 when no action was carried out.
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(r.action, faFindNext);
}

}  // namespace
}  // namespace kbgui::testui
