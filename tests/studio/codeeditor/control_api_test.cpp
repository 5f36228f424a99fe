// The control API by id: neutral results for ids that name no editor,
// document operations (open by normalised path, close and the active
// index, text replacement, the saving protocol's version check, look-up
// by path or title), cursor, execution line, breakpoints and queued
// commands. The path normaliser is checked against `realpath -m -s`.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "gui/controls/button.h"
#include "gui/core/registry.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/control_api.h"
#include "tests/studio/codeeditor/editor_fixture.h"

namespace varno {
namespace {

using testing::EditorRig;

// An editor with an id in the registry (no window: its events go to the
// rig's list).
struct Registered : EditorRig {
  int64_t id = 0;
  Registered() {
    kbgui::GuiLock hold;
    kbgui::attach(e, nullptr);
    id = e->id;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& ev : events) out.push_back(ev.text);
    return out;
  }
};

TEST(EditorApi, IdsThatNameNoEditorGiveNeutralResults) {
  auto button = kbgui::newButton("b");
  {
    kbgui::GuiLock hold;
    kbgui::attach(button, nullptr);
  }
  kbgui::FindRequest req;
  req.findText = "b";
  for (int64_t id : {button->id, int64_t(0), int64_t(-1), int64_t(1) << 40}) {
    EXPECT_EQ(editorOpen(id, "/tmp/x", "t"), 0);
    EXPECT_EQ(editorNew(id, "t"), 0);
    EXPECT_FALSE(editorSetText(id, 1, "t", false));
    EXPECT_EQ(editorText(id, 1), "");
    EXPECT_EQ(editorActiveUid(id), -1);
    EditorDocInfo info = editorInfo(id, 1);
    EXPECT_TRUE(info.path.empty() && info.title.empty() && !info.modified && info.version == 0);
    EditorSnapshot snap = editorSnapshot(id, 1);
    EXPECT_TRUE(snap.version == 0 && snap.lines.empty());
    EXPECT_TRUE(editorDocs(id).empty());
    EXPECT_EQ(editorUidOf(id, "t"), -1);
    EXPECT_FALSE(editorFind(id, req));
    EXPECT_FALSE(editorReplace(id, req));
    EXPECT_EQ(editorReplaceAll(id, req), 0);
    EXPECT_EQ(editorCursor(id), (std::pair<int64_t, int64_t>{0, 0}));
    EXPECT_EQ(editorSelection(id), "");
    EXPECT_EQ(editorWordAtCursor(id), "");
    EXPECT_TRUE(editorBreakpoints(id, 1).empty());
    editorClose(id, 1);
    editorActivate(id, 1);
    editorMarkSaved(id, 1, 0, "/tmp/y");
    editorGoto(id, 1, 0, 0);
    editorInsert(id, "x");
    editorCommand(id, "undo");
    editorCopyToClipboard(id, "x");
    editorSetDiagnostics(id, 1, 0, {});
    editorToggleBreakpoint(id);
    editorClearBreakpoints(id);
    editorSetExecLine(id, 1, 0);
    editorSetFontSize(id, 20);
    editorSetOptions(id, false);
  }
  EXPECT_EQ(button->text, "b");
}

TEST(EditorApi, OpenByNormalisedPathAndUids) {
  Registered r;
  int64_t next = peekNextUid();
  int64_t a = editorOpen(r.id, "sous/../fichier.prg", "un\r\ndeux\tx");
  EXPECT_EQ(a, next);
  EXPECT_EQ(editorText(r.id, a), "un\ndeux  x");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"doc:" + std::to_string(a), "pos:1:1"}));
  int64_t b = editorOpen(r.id, "", "");
  int64_t c = editorOpen(r.id, "", "");
  EXPECT_NE(b, c);  // an empty path always opens a new tab
  EXPECT_EQ(editorInfo(r.id, b).title, "");
  r.events.clear();
  // The same file by another spelling: the open document, its text kept.
  EXPECT_EQ(editorOpen(r.id, "./fichier.prg", "autre"), a);
  EXPECT_EQ(editorText(r.id, a), "un\ndeux  x");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"doc:" + std::to_string(a), "pos:1:1"}));
  r.events.clear();
  EXPECT_EQ(editorOpen(r.id, "fichier.prg", ""), a);  // already active: no signal
  EXPECT_TRUE(r.events.empty());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(editorInfo(r.id, a).path, std::string(cwd) + "/fichier.prg");
  EXPECT_EQ(editorInfo(r.id, a).title, "fichier.prg");
  EXPECT_EQ(editorUidOf(r.id, "./x/../fichier.prg"), a);
  // editorNew: doc signal, no cursor report; found by its title.
  r.events.clear();
  int64_t n = editorNew(r.id, "sans titre");
  EXPECT_EQ(r.texts(), std::vector<std::string>{"doc:" + std::to_string(n)});
  EXPECT_EQ(editorUidOf(r.id, "sans titre"), n);
  EXPECT_EQ(editorUidOf(r.id, "fichier.prg"), a);  // by path, not by title
  EXPECT_EQ(editorUidOf(r.id, "ailleurs/fichier.prg"), -1);
}

TEST(EditorApi, ClosingChoosesTheNextActiveTab) {
  struct Case {
    int64_t active, closed;  // indices
    int64_t wantActive;      // index of the active document after, -1 none
    bool signal;
  } cases[] = {{1, 1, 1, true}, {1, 0, 0, true}, {1, 2, 1, true}, {2, 2, 1, true}};
  for (const Case& c : cases) {
    Registered r;
    int64_t uids[3] = {editorNew(r.id, "a"), editorNew(r.id, "b"), editorNew(r.id, "c")};
    editorActivate(r.id, uids[c.active]);
    r.e->completion.open = true;
    r.events.clear();
    editorClose(r.id, uids[c.closed]);
    ASSERT_EQ(r.e->documents.size(), 2u);
    EXPECT_EQ(r.e->active, c.wantActive);
    EXPECT_FALSE(r.e->completion.open);
    int64_t activeUid = editorActiveUid(r.id);
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"doc:" + std::to_string(activeUid), "pos:1:1"}));
  }
  Registered r;
  int64_t only = editorNew(r.id, "seul");
  r.events.clear();
  editorClose(r.id, only);
  EXPECT_EQ(editorActiveUid(r.id), -1);
  EXPECT_TRUE(r.events.empty());
  editorClose(r.id, 12345);  // unknown: nothing
}

TEST(EditorApi, SetTextAndTheSavingProtocol) {
  Registered r;
  int64_t u = editorOpen(r.id, "/tmp/kb_api_doc.prg", "a\tb");
  int64_t other = editorNew(r.id, "autre");
  EditorDocument& d = *r.e->documents[0];
  size_t undoBefore = d.undoStack.size();
  int64_t v = d.version;
  // Equal after conversion: no undo step, no version change.
  EXPECT_TRUE(editorSetText(r.id, u, "a  b", false));
  EXPECT_EQ(d.undoStack.size(), undoBefore);
  EXPECT_EQ(d.version, v);
  // Changed, keepModified false: counter up, not modified.
  r.events.clear();
  EXPECT_TRUE(editorSetText(r.id, u, "x\ny", false));
  EXPECT_EQ(d.version, v + 1);
  EXPECT_FALSE(d.modified);
  EXPECT_TRUE(r.events.empty());  // not the active document: no change report
  EXPECT_TRUE(editorSetText(r.id, u, "z", true));
  EXPECT_TRUE(d.modified);
  EXPECT_FALSE(editorSetText(r.id, 99999, "z", true));
  undo(d);
  EXPECT_EQ(text(d), "x\ny");
  (void)other;
  // A snapshot, then typing, then the mark: still modified, renamed.
  EditorSnapshot snap = editorSnapshot(r.id, u);
  EXPECT_EQ(snap.lines, (std::vector<std::string>{"x", "y"}));
  insertText(d, "!");
  editorMarkSaved(r.id, u, snap.version, "/tmp/./autre/../neuf.prg");
  EXPECT_TRUE(d.modified);
  EXPECT_EQ(d.path, "/tmp/neuf.prg");
  EXPECT_EQ(d.title, "neuf.prg");
  editorMarkSaved(r.id, u, d.version, "");
  EXPECT_FALSE(d.modified);
}

TEST(EditorApi, GotoCursorAndExecutionLine) {
  Registered r;
  r.e->rect = {0, 0, 800, 34 + 31 * 19 + 5};  // 31 visible lines
  std::string text = "\xC3\xA9x\n";
  for (int i = 0; i < 120; ++i) text += "    ligne\n";
  int64_t u = editorOpen(r.id, "", text);
  EditorDocument& d = *r.e->documents[0];
  editorGoto(r.id, u, 0, 1);
  EXPECT_EQ(d.curCol, 2);
  EXPECT_EQ(editorCursor(r.id), (std::pair<int64_t, int64_t>{0, 1}));
  editorGoto(r.id, u, 100000, 1000);
  EXPECT_EQ(d.curLine, 121);
  editorGoto(r.id, u, 5, -5);
  EXPECT_EQ(d.curCol, 0);
  EXPECT_EQ(d.topLine, 0);
  editorGoto(r.id, u, 90, 0);
  EXPECT_NEAR(d.topLine, 90 - 31.0 / 3, 1e-9);
  // Execution line: only outside [top, top + visible - 2] scrolls.
  struct Case {
    int64_t line;
    bool scrolls;
  } cases[] = {{12, false}, {39, false}, {40, true}, {41, true}, {9, true}};
  for (const Case& c : cases) {
    d.topLine = 10;
    r.events.clear();
    editorSetExecLine(r.id, u, c.line);
    EXPECT_EQ(d.curLine, c.line);
    EXPECT_EQ(d.curCol, c.line == 0 ? 0 : 4);
    EXPECT_EQ(d.topLine, c.scrolls ? std::max(0.0, double(c.line) - 31.0 / 3) : 10.0) << c.line;
    EXPECT_TRUE(r.events.empty());  // already active: no report
  }
  editorSetExecLine(r.id, u, 5000);
  EXPECT_EQ(d.execLine, 5000);  // stored as given
  EXPECT_EQ(d.curLine, 121);
  d.topLine = 3;
  editorSetExecLine(r.id, -1, -1);
  EXPECT_EQ(d.execLine, -1);
  EXPECT_EQ(d.curLine, 121);
  EXPECT_EQ(d.topLine, 3);
}

TEST(EditorApi, WordsSelectionBreakpointsCommandsDiagnostics) {
  Registered r;
  int64_t u = editorOpen(r.id, "", "foo bar\na  b");
  EditorDocument& d = *r.e->documents[0];
  struct Case {
    int64_t line, col;
    const char* word;
  } cases[] = {{0, 3, "foo"}, {0, 4, "bar"}, {1, 2, ""}, {1, 0, "a"}};
  for (const Case& c : cases) {
    d.curLine = d.anchorLine = c.line;
    d.curCol = d.anchorCol = c.col;
    EXPECT_EQ(editorWordAtCursor(r.id), c.word);
  }
  EXPECT_EQ(editorSelection(r.id), "");
  d.anchorLine = 0, d.anchorCol = 4;
  EXPECT_EQ(editorSelection(r.id), "bar\n");
  // Breakpoints: two toggles, two signals; clearing signals every document.
  r.events.clear();
  editorToggleBreakpoint(r.id);
  EXPECT_EQ(editorBreakpoints(r.id, u), std::vector<int64_t>{1});
  editorToggleBreakpoint(r.id);
  EXPECT_TRUE(editorBreakpoints(r.id, u).empty());
  int64_t u2 = editorNew(r.id, "b"), u3 = editorNew(r.id, "c");
  r.events.clear();
  editorClearBreakpoints(r.id);
  auto bp = [](int64_t x) { return "bp:" + std::to_string(x); };
  EXPECT_EQ(r.texts(), (std::vector<std::string>{bp(u), bp(u2), bp(u3)}));
  // Commands are queued with the four names mapped, exactly, for the
  // document in front (the last one made).
  r.e->pending.clear();
  for (const char* n : {"selectall", "SelectAll", "paste", "dup", "comment", "outdent"}) editorCommand(r.id, n);
  std::vector<PendingCommand> want;
  for (const char* n : {"selectAll", "SelectAll", "paste", "duplicate", "toggleComment", "dedent"})
    want.push_back({n, u3});
  EXPECT_EQ(r.e->pending, want);
  r.e->pending.clear();
  editorCopyToClipboard(r.id, "un");
  editorCopyToClipboard(r.id, "deux");
  runPending(*r.e);
  EXPECT_EQ(r.clip->text, "deux");
  // Diagnostics with a stale version are dropped.
  editorActivate(r.id, u);
  int64_t v = editorInfo(r.id, u).version;
  editorSetDiagnostics(r.id, u, v - 1, {Diagnostic{0, 0, 1, sevError, "x"}});
  EXPECT_TRUE(d.diags.empty());
  editorSetDiagnostics(r.id, u, v, {Diagnostic{0, 0, 1, sevError, "x"}});
  EXPECT_EQ(d.diags.size(), 1u);
  // The tooltip of a replaced list does not stay on a fixed line; a
  // dropped list leaves it.
  r.e->tooltip = "Erreur : x";
  editorSetDiagnostics(r.id, u, v - 1, {});
  EXPECT_EQ(r.e->tooltip, "Erreur : x");
  editorSetDiagnostics(r.id, u, v, {});
  EXPECT_TRUE(d.diags.empty());
  EXPECT_EQ(r.e->tooltip, "");
  // Font size: the same size changes nothing; another reopens the font.
  r.e->fontReady = true;
  editorSetFontSize(r.id, r.e->fontSize);
  EXPECT_TRUE(r.e->fontReady);
  editorSetFontSize(r.id, 30);
  EXPECT_FALSE(r.e->fontReady);
  EXPECT_EQ(r.e->fontSize, 30);
}

TEST(EditorApi, QueuedCommandStaysWithItsDocument) {
  Registered r;
  int64_t a = editorOpen(r.id, "", "texte A");
  // Asked for while A is in front; B comes forward before the UI thread
  // runs the queue: the undo is A's.
  editorSetText(r.id, a, "texte A modifié", true);
  editorCommand(r.id, "undo");
  int64_t b = editorNew(r.id, "B");
  editorSetText(r.id, b, "texte B", true);
  runPending(*r.e);
  EXPECT_EQ(editorText(r.id, a), "texte A");
  EXPECT_EQ(editorText(r.id, b), "texte B");
  EXPECT_EQ(editorActiveUid(r.id), b);

  // A command whose document is closed before the queue runs is dropped;
  // the one behind it still runs on its own document.
  editorActivate(r.id, a);
  editorCommand(r.id, "dup");
  editorActivate(r.id, b);
  editorCommand(r.id, "comment");
  editorClose(r.id, a);
  runPending(*r.e);
  EXPECT_TRUE(r.e->pending.empty());
  EXPECT_EQ(editorText(r.id, b), "&& texte B");
}

std::string realpathOracle(const std::string& p) {
  std::string cmd = "realpath -m -s -- '" + p + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> f(popen(cmd.c_str(), "r"), pclose);
  if (!f) return "?";
  char buf[4096];
  std::string out;
  while (fgets(buf, sizeof buf, f.get())) out += buf;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(EditorApi, PathNormaliserAgreesWithRealpath) {
  for (const char* p : {"a/b/../c", "./x", "x/./y//z/", "/..", "/../a/./b/..", "../../up", "/a//b///c", "a/../..", "/",
                        ".", "dossier avec espace/f.prg", "/tmp/x/.."}) {
    EXPECT_EQ(normalEditorPath(p), realpathOracle(p)) << p;
  }
  EXPECT_EQ(normalEditorPath(""), "");
  EXPECT_FALSE(samePath("", ""));
  EXPECT_TRUE(samePath("a/../b", "./b"));
}

}  // namespace
}  // namespace varno
