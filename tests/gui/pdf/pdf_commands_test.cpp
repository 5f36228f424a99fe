// The viewer's command words: what runs at once on the UI thread, and what
// the command threads ask and do (their dialogs answered by the tests).
// Results are checked with qpdf and pdfinfo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "base/paths.h"
#include "gui/pdf/pdf_sidebar.h"
#include "gui/pdf/pdf_viewer.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/pdf/pdf_fixture.h"
#include "tests/wait_until.h"

namespace kbgui::pdf {
namespace {

using namespace kbgui::pdf::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every dialog a command shows, one line each, and the answers to give.
struct ScriptedDialogs {
  std::vector<std::string> shown;
  std::deque<std::string> answers;  // prompts and file dialogs, in order; "" when none left
  int confirmAnswer = 1;
  std::deque<FindRequest> finds;  // each find dialog's answer; closed when none left

  std::string next() {
    if (answers.empty()) return "";
    std::string a = answers.front();
    answers.pop_front();
    return a;
  }

  void install() {
    auto& d = pdfDialogs();
    d.confirm = [this](int icon, const std::string& msg, const std::string& title) {
      shown.push_back("confirm " + std::to_string(icon) + "|" + title + "|" + msg);
      return confirmAnswer;
    };
    // The toolkit's prompt answers its default for anything but OK: an
    // answer "<default>" stands for a cancelled question.
    d.prompt = [this](int icon, const std::string& msg, const std::string& def, const std::string& title, bool masked) {
      shown.push_back("prompt " + std::to_string(icon) + "|" + title + "|" + msg + "|" + def +
                      (masked ? "|masked" : ""));
      std::string a = next();
      return a == "<default>" ? def : a;
    };
    d.alert = [this](int icon, const std::string& msg, const std::string& title) {
      shown.push_back("alert " + std::to_string(icon) + "|" + title + "|" + msg);
    };
    d.openFile = [this](const std::string& title, const std::string& folder, const std::string& filters) {
      shown.push_back("open|" + title + "|" + folder + "|" + filters);
      return next();
    };
    d.saveFile = [this](const std::string& title, const std::string& folder, const std::string& name,
                        const std::string& filters, bool confirm) {
      shown.push_back("save|" + title + "|" + folder + "|" + name + "|" + filters + (confirm ? "|confirm" : ""));
      return next();
    };
    d.find = [this](FindRequest& req) {
      shown.push_back("find|" + req.findText);
      if (finds.empty()) return 2;
      req = finds.front();
      finds.pop_front();
      return 1;
    };
  }
};

FindRequest findOf(const std::string& text) {
  FindRequest r;
  r.action = faFindNext;
  r.findText = text;
  return r;
}

class PdfCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pointAtBuiltLibrary(); }
  void SetUp() override {
    dir = scratchDir();
    window = newWindow("PDF", 800, 600, nullptr, themeLinux(false), LayoutKind::LayoutDock);
    viewer = addChild(window, newPdfViewer());
    id = viewer->id;
    dialogs.install();
    takeChanges();
  }
  void TearDown() override { pdfDialogs() = {}; }

  // The command as the UI thread runs it: GUI lock held.
  void cmd(const std::string& word) {
    GuiLock hold;
    command(*viewer, word);
  }
  void thread(const std::string& word) { runCommandThread({id, word, -1, 0, 0}); }

  std::string pagesOfTasn1(const std::string& range, const std::string& name) {
    const std::string out = dir + "/" + name;
    run("qpdf --empty --pages '" + kTasn1 + "' " + range + " -- '" + out + "'");
    return out;
  }

  std::string dir;
  std::shared_ptr<Window> window;
  std::shared_ptr<PdfViewer> viewer;
  std::int64_t id = 0;
  ScriptedDialogs dialogs;
};

// --- On the UI thread ---------------------------------------------------------------

TEST_F(PdfCommands, NavigationMovesTheCurrentPageAndAsksToScrollThere) {
  // Without pages the four words do nothing at all, not even a redraw.
  for (const char* word : {"first", "prev", "next", "last"}) {
    window->dirty = false;
    cmd(word);
    EXPECT_FALSE(window->dirty) << word;
    EXPECT_EQ(viewer->scrollToPage, -1) << word;
  }
  ASSERT_TRUE(pdfOpen(id, pagesOfTasn1("1-5", "five.pdf"), ""));
  struct Step {
    const char* word;
    std::int64_t page;
  } steps[] = {{"prev", 0}, {"next", 1}, {"next", 2}, {"last", 4}, {"next", 4}, {"prev", 3}, {"first", 0}, {"prev", 0}};
  for (const Step& s : steps) {
    viewer->scrollToPage = -1;
    window->dirty = false;
    cmd(s.word);
    EXPECT_EQ(viewer->currentPage, s.page) << s.word;
    EXPECT_EQ(viewer->scrollToPage, s.page) << s.word;
    EXPECT_TRUE(window->dirty) << s.word;  // also when nothing moved
  }
}

TEST_F(PdfCommands, ZoomWordsStartFromTheZoomShown) {
  struct Case {
    const char* word;
    double shown;  // shownZoom before
    double zoom;   // zoom after
    FitMode fit;   // fit mode after
  } cases[] = {
      {"zoomIn", 1.3, 1.625, FitMode::None},                                        // from a fitted page
      {"zoomIn", 0, 1.25, FitMode::None},                                           // nothing drawn yet: from 1.0
      {"zoomOut", 0, 0.8, FitMode::None},    {"zoomOut", 0.1, 0.1, FitMode::None},  // floor 0.1
      {"zoomIn", 7.5, 8.0, FitMode::None},                                          // ceiling 8
      {"actual", 3, 1.0, FitMode::None},
  };
  for (const Case& c : cases) {
    viewer->fitMode = FitMode::Width;
    viewer->shownZoom = c.shown;
    viewer->zoom = 42;
    cmd(c.word);
    EXPECT_DOUBLE_EQ(viewer->zoom, c.zoom) << c.word << " from " << c.shown;
    EXPECT_EQ(viewer->fitMode, c.fit) << c.word;
  }
  viewer->zoom = 2;
  cmd("fitPage");
  EXPECT_EQ(viewer->fitMode, FitMode::Page);
  cmd("fitWidth");
  EXPECT_EQ(viewer->fitMode, FitMode::Width);
  EXPECT_EQ(viewer->zoom, 2);  // kept for when the fit is left
}

TEST_F(PdfCommands, ToolWordsMoveTheActiveMark) {
  const std::pair<const char*, ViewerTool> tools[] = {{"hand", ViewerTool::Hand},
                                                      {"text", ViewerTool::Text},
                                                      {"note", ViewerTool::Note},
                                                      {"rectangle", ViewerTool::Rectangle},
                                                      {"select", ViewerTool::Select}};
  for (auto [word, tool] : tools) {
    cmd(word);
    EXPECT_EQ(viewer->tool, tool) << word;
    int marked = 0;
    for (auto& b : viewer->toolButtons) {
      marked += b->isDefault;
      EXPECT_EQ(b->isDefault, b->command == word) << word << " / " << b->command;
    }
    EXPECT_EQ(marked, 1);
  }
  cmd("no such word");
  EXPECT_EQ(viewer->tool, ViewerTool::Select);
}

TEST_F(PdfCommands, SidebarWordFlipsTheFieldAndTheControlTogether) {
  for (bool expected : {false, true, false}) {
    cmd("sidebar");
    EXPECT_EQ(viewer->sidebarVisible, expected);
    EXPECT_EQ(viewer->sidebar->visible, expected);
  }
}

TEST_F(PdfCommands, CopyPutsTheSelectionOnTheClipboard) {
  fake::FakeSdl sdl;
  cmd("copy");  // nothing selected: the clipboard is left alone
  EXPECT_FALSE(sdl.hasClipboard);
  viewer->selText = "Libtasn1 \xC3\xA9l\xC3\xA9ment";
  cmd("copy");
  EXPECT_EQ(sdl.clipboard, "Libtasn1 \xC3\xA9l\xC3\xA9ment");
}

TEST_F(PdfCommands, HighlightWithoutSelectionOnlySaysSo) {
  ASSERT_TRUE(pdfOpen(id, kMimeSpec, ""));
  takeChanges();
  const std::int64_t generation = viewer->generation;
  cmd("highlight");
  EXPECT_EQ(viewer->message, "Select some text first (Select tool).");
  EXPECT_EQ(viewer->generation, generation);
  EXPECT_FALSE(viewer->modified);
  EXPECT_THAT(takeChanges(), IsEmpty());
}

TEST_F(PdfCommands, PageEditWordsChangeTheDocumentAsQpdfSeesIt) {
  const std::string src = pagesOfTasn1("1-3", "three.pdf");
  run("qpdf --rotate=+90:2 --replace-input '" + src + "'");  // so pages can be told apart
  ASSERT_TRUE(pdfOpen(id, src, ""));
  takeChanges();
  viewer->currentPage = 0;
  cmd("rotate");  // page 1 now at 90
  cmd("down");    // page 1 moves to position 2 and stays current
  EXPECT_EQ(viewer->currentPage, 1);
  cmd("up");  // and back
  EXPECT_EQ(viewer->currentPage, 0);
  cmd("up");  // already first: nothing
  const auto size = viewer->pageSizes[0];
  cmd("blank");  // a page of the current page's size after it
  ASSERT_EQ(pdfPageCount(id), 4);
  EXPECT_EQ(viewer->pageSizes[1], size);
  EXPECT_EQ(viewer->currentPage, 1);
  viewer->currentPage = 3;
  cmd("delete");  // the last page goes
  EXPECT_EQ(pdfPageCount(id), 3);
  EXPECT_THAT(takeChanges(), ElementsAre("rotate", "move", "move", "insert", "delete"));
  EXPECT_TRUE(viewer->modified);

  const std::string out = dir + "/edited.pdf";
  ASSERT_TRUE(pdfSave(id, out));
  ASSERT_TRUE(qpdfAccepts(out));
  // Page 1 rotated here, page 2 the blank one, page 3 the source's page 2,
  // rotated by qpdf.
  const std::string info = run("pdfinfo -f 1 -l 3 '" + out + "'");
  EXPECT_THAT(info, ::testing::ContainsRegex("Page +1 rot: +90"));
  EXPECT_THAT(info, ::testing::ContainsRegex("Page +2 rot: +0"));
  EXPECT_THAT(info, ::testing::ContainsRegex("Page +3 rot: +90"));
  EXPECT_EQ(run("pdftotext -f 2 -l 2 '" + out + "' - | tr -d ' \\n\\f'"), "");
}

TEST_F(PdfCommands, BlankCopiesTheCurrentPageSize) {
  // Without a document nothing is inserted; after a 612 x 792 page comes
  // another 612 x 792 page.
  cmd("blank");
  EXPECT_EQ(pdfPageCount(id), 0);
  ASSERT_TRUE(pdfNew(id, 612, 792));
  cmd("blank");
  ASSERT_EQ(pdfPageCount(id), 2);
  EXPECT_EQ(viewer->pageSizes[1], std::make_pair(612.0, 792.0));
}

// --- On command threads -------------------------------------------------------------

TEST_F(PdfCommands, OpenAsksToDiscardThenForTheFile) {
  ASSERT_TRUE(pdfOpen(id, kMimeSpec, ""));
  viewer->rotatePage(0, 1);
  takeChanges();
  dialogs.confirmAnswer = 2;  // keep my changes
  thread("open");
  EXPECT_THAT(dialogs.shown, ElementsAre("confirm 2|PDF|The document has unsaved changes.\nDiscard them?"));
  dialogs.shown.clear();
  dialogs.confirmAnswer = 1;
  dialogs.answers = {""};  // the file dialog cancelled
  thread("open");
  EXPECT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[1], "open|Open PDF|/usr/share/doc/shared-mime-info|PDF files|*.pdf\nAll files|*");
  EXPECT_EQ(pdfPageCount(id), 17);
  dialogs.shown.clear();
  dialogs.answers = {kTasn1};
  thread("open");
  EXPECT_EQ(pdfPageCount(id), 36);
  EXPECT_EQ(pdfPath(id), kTasn1);
  EXPECT_THAT(takeChanges(), ElementsAre("open"));
}

TEST_F(PdfCommands, OpenFailuresSayWhyAndACancelledPasswordSaysNothing) {
  writeFile(dir + "/junk.pdf", "no PDF at all");
  writeFile(dir + "/empty.pdf", "");
  const std::string locked = dir + "/locked.pdf";
  run("qpdf --encrypt u0pw o0pw 256 -- '" + kMimeSpec + "' '" + locked + "'");
  ASSERT_TRUE(pdfOpen(id, kMimeSpec, ""));
  struct Case {
    std::string path;
    std::vector<std::string> answers;  // after the file dialog
    std::string alert;                 // "" for no box
  } cases[] = {
      {dir + "/junk.pdf", {}, "Cannot open \"junk.pdf\".\ncannot read this PDF (error 3)"},
      // The message of the failure before is not shown again.
      {dir + "/missing.pdf", {}, "Cannot open \"missing.pdf\".\ncannot read " + dir + "/missing.pdf"},
      {dir + "/empty.pdf", {}, "Cannot open \"empty.pdf\".\nempty file"},
      {dir, {}, "Cannot open \"" + varno::lastComponent(dir) + "\".\ncannot read " + dir},
      {locked, {"wrong", ""}, ""},  // wrong, then cancelled
  };
  for (const Case& c : cases) {
    dialogs.shown.clear();
    dialogs.answers = {c.path};
    for (const auto& a : c.answers) dialogs.answers.push_back(a);
    thread("open");
    std::vector<std::string> alerts;
    for (const auto& s : dialogs.shown) {
      if (s.rfind("alert", 0) == 0) alerts.push_back(s);
      EXPECT_THAT(s, ::testing::Not(HasSubstr("wrong"))) << c.path;
    }
    if (c.alert.empty()) {
      EXPECT_THAT(alerts, IsEmpty()) << c.path;
    } else {
      EXPECT_THAT(alerts, ElementsAre("alert 1|PDF|" + c.alert)) << c.path;
    }
    EXPECT_EQ(pdfPageCount(id), 17) << c.path;  // the old document stays
  }
  // The password question masks; the right answer opens.
  dialogs.shown.clear();
  dialogs.answers = {locked, "u0pw"};
  thread("open");
  EXPECT_EQ(pdfPageCount(id), 17);
  EXPECT_EQ(pdfPath(id), locked);
  EXPECT_THAT(dialogs.shown[1], HasSubstr("|masked"));
  EXPECT_THAT(viewer->message, ::testing::Not(HasSubstr("u0pw")));
}

TEST_F(PdfCommands, SaveOfANewDocumentAsksForANameAndQpdfAcceptsTheFile) {
  ASSERT_TRUE(pdfNew(id, 595, 842));
  const std::string target = dir + "/fresh.pdf";
  dialogs.answers = {target};
  thread("save");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_THAT(dialogs.shown[0], ::testing::StartsWith("save|Save PDF As|"));
  EXPECT_THAT(dialogs.shown[0], ::testing::EndsWith("|document.pdf|PDF files|*.pdf|confirm"));
  ASSERT_TRUE(qpdfAccepts(target));
  EXPECT_EQ(pdfPath(id), target);
  EXPECT_FALSE(pdfModified(id));

  // With a path, "save" writes without a dialog.
  dialogs.shown.clear();
  cmd("blank");
  thread("save");
  EXPECT_THAT(dialogs.shown, IsEmpty());
  EXPECT_THAT(run("pdfinfo '" + target + "'"), ::testing::ContainsRegex("Pages: +2\n"));

  // "saveAs" proposes the current name in the document's folder; a failed
  // save says where.
  const std::string bad = dir + "/no/such/folder/x.pdf";
  dialogs.answers = {bad};
  thread("saveAs");
  EXPECT_THAT(dialogs.shown, ElementsAre("save|Save PDF As|" + dir + "|fresh.pdf|PDF files|*.pdf|confirm",
                                         "alert 1|PDF|Cannot save \"" + bad + "\"."));
  EXPECT_EQ(pdfPath(id), target);
}

TEST_F(PdfCommands, NewAsksToDiscardAndMakesOneA4Page) {
  ASSERT_TRUE(pdfOpen(id, kMimeSpec, ""));
  cmd("rotate");
  dialogs.confirmAnswer = 2;
  thread("new");
  EXPECT_EQ(pdfPageCount(id), 17);
  dialogs.confirmAnswer = 1;
  thread("new");
  ASSERT_EQ(pdfPageCount(id), 1);
  EXPECT_EQ(viewer->pageSizes[0], std::make_pair(595.0, 842.0));
  EXPECT_EQ(pdfPath(id), "");
}

TEST_F(PdfCommands, GotoReadsAWholeNumberOrDoesNothing) {
  thread("goto");  // no pages: no question
  EXPECT_THAT(dialogs.shown, IsEmpty());
  ASSERT_TRUE(pdfOpen(id, kTasn1, ""));
  pdfGoto(id, 4);
  struct Case {
    std::string answer;
    std::int64_t page;  // 1-based, after
  } cases[] = {{" 12\t", 12}, {"abc", 12}, {"", 12}, {"7x", 12}, {"99", 36}, {"-3", 1}, {"+5", 5}, {"<default>", 5}};
  for (const Case& c : cases) {
    dialogs.shown.clear();
    dialogs.answers = {c.answer};
    const std::int64_t before = pdfCurrentPage(id);
    thread("goto");
    EXPECT_THAT(dialogs.shown, ElementsAre("prompt 3|Go to Page|Go to page (1 - 36):|" + std::to_string(before)))
        << c.answer;
    EXPECT_EQ(pdfCurrentPage(id), c.page) << c.answer;
  }
}

TEST_F(PdfCommands, FindRepeatsUntilNothingIsFoundAndFindNextReusesTheSearch) {
  ASSERT_TRUE(pdfOpen(id, kTasn1, ""));
  // F3 before any search: the dialog, here closed at once.
  thread("findNext");
  EXPECT_THAT(dialogs.shown, ElementsAre("find|"));
  // A word found: the dialog comes back, from the match on; closing it ends.
  dialogs.shown.clear();
  dialogs.finds = {findOf("libtasn1")};
  thread("find");
  EXPECT_THAT(dialogs.shown, ElementsAre("find|", "find|libtasn1"));
  EXPECT_EQ(viewer->lastFind.findText, "libtasn1");
  const std::int64_t firstHit = viewer->hitPage;
  EXPECT_GE(firstHit, 0);
  // F3 repeats it without a dialog.
  dialogs.shown.clear();
  thread("findNext");
  EXPECT_THAT(dialogs.shown, IsEmpty());
  // A word absent: one notice, and the dialog does not come back.
  dialogs.finds = {findOf("zzqxj-absent")};
  thread("find");
  EXPECT_THAT(dialogs.shown, ElementsAre("find|libtasn1", "alert 4|Find|\"zzqxj-absent\" not found."));
  dialogs.shown.clear();
  thread("findNext");
  EXPECT_THAT(dialogs.shown, ElementsAre("alert 4|Find|\"zzqxj-absent\" not found."));
}

TEST_F(PdfCommands, InfoShowsOneLineAnEntry) {
  thread("info");  // no document: the list is empty, no box
  EXPECT_THAT(dialogs.shown, IsEmpty());
  ASSERT_TRUE(pdfOpen(id, kTasn1, ""));
  thread("info");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  const std::string& box = dialogs.shown[0];
  EXPECT_THAT(box, ::testing::StartsWith("alert 4|Document Information|"));
  std::string expected;
  for (const InfoEntry& e : pdfInfo(id)) expected += (expected.empty() ? "" : "\n") + e.label + ": " + e.value;
  EXPECT_EQ(box, "alert 4|Document Information|" + expected);
  EXPECT_THAT(box, HasSubstr("\nModified: no"));
}

TEST_F(PdfCommands, InsertAsksFileRangeAndPositionAndClampsThePosition) {
  const std::string src = pagesOfTasn1("1-3", "src.pdf");
  thread("insert");  // no pages: nothing asked
  EXPECT_THAT(dialogs.shown, IsEmpty());
  ASSERT_TRUE(pdfOpen(id, pagesOfTasn1("10-14", "five.pdf"), ""));
  pdfGoto(id, 2);
  dialogs.answers = {src, "2", "<default>"};
  thread("insert");
  EXPECT_THAT(dialogs.shown, ElementsAre("open|Insert Pages From PDF|" + dir + "|PDF files|*.pdf",
                                         "prompt 3|Insert Pages|Pages of \"src.pdf\" to insert (e.g. 1,3,5-7; "
                                         "empty = all):|",
                                         "prompt 3|Insert Pages|Insert before page (1 - 6, 6 = at the end):|3"));
  EXPECT_EQ(pdfPageCount(id), 6);
  EXPECT_EQ(pdfCurrentPage(id), 3);  // the inserted page, after the old current one

  struct Case {
    std::string range, position;
    std::int64_t pages;    // after
    std::int64_t current;  // 1-based, after
  } cases[] = {
      {"<default>", "0", 9, 1},  // a cancelled range: all pages; 0 -> before page 1
      {"1", "1000", 10, 10},     // 1000 -> at the end
      {"1", "two", 10, 10},      // not a number: nothing
  };
  for (const Case& c : cases) {
    dialogs.answers = {src, c.range, c.position};
    thread("insert");
    EXPECT_EQ(pdfPageCount(id), c.pages) << c.range << " / " << c.position;
    EXPECT_EQ(pdfCurrentPage(id), c.current) << c.range << " / " << c.position;
  }
  // The import's own error, in a box titled like the questions.
  dialogs.shown.clear();
  dialogs.answers = {src, "7-9", "1"};
  thread("insert");
  EXPECT_EQ(dialogs.shown.back(), "alert 1|Insert Pages|the pages could not be imported (check the page range)");
  const std::string out = dir + "/merged.pdf";
  ASSERT_TRUE(pdfSave(id, out));
  ASSERT_TRUE(qpdfAccepts(out));
  EXPECT_THAT(run("pdfinfo '" + out + "'"), ::testing::ContainsRegex("Pages: +10\n"));
}

TEST_F(PdfCommands, TextAndNotePlacementAskForTheText) {
  ASSERT_TRUE(pdfOpen(id, pagesOfTasn1("1-2", "two.pdf"), ""));
  takeChanges();
  dialogs.answers = {"", "Hello there", "", "A remark"};
  runCommandThread({id, "addText", 1, 100, 700});  // empty: nothing
  runCommandThread({id, "addText", 1, 100, 700});
  runCommandThread({id, "addNote", 0, 100, 700});  // empty: nothing
  runCommandThread({id, "addNote", 0, 100, 700});
  EXPECT_THAT(dialogs.shown,
              ElementsAre("prompt 3|Add Text|Text to add on page 2:|", "prompt 3|Add Text|Text to add on page 2:|",
                          "prompt 3|Add Note|Note:|", "prompt 3|Add Note|Note:|"));
  EXPECT_THAT(takeChanges(), ElementsAre("text", "note"));
  const std::string out = dir + "/annotated.pdf";
  ASSERT_TRUE(pdfSave(id, out));
  ASSERT_TRUE(qpdfAccepts(out));
  EXPECT_THAT(run("pdftotext -f 2 -l 2 '" + out + "' -"), HasSubstr("Hello there"));
  EXPECT_THAT(run("qpdf --json '" + out + "'"), HasSubstr("A remark"));
}

TEST_F(PdfCommands, DialogWordsRunOnDetachedThreadsThatEndOnTheirOwn) {
  // Two "Open" clicks: two threads, each waiting in its file dialog.
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool release = false;
  pdfDialogs().openFile = [&](const std::string&, const std::string&, const std::string&) {
    std::unique_lock<std::mutex> lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return std::string();
  };
  const int before = runningCommandThreads();
  cmd("open");
  cmd("open");
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == 2; }));
  }
  EXPECT_EQ(runningCommandThreads(), before + 2);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  waitUntil([&] { return runningCommandThreads() == before; }, std::chrono::seconds(5));
  EXPECT_EQ(runningCommandThreads(), before);
}

}  // namespace
}  // namespace kbgui::pdf
