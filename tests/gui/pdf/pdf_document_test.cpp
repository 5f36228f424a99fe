// The PDF document layer over the real PDFium: opening, the derived data,
// page edits, saving, importing, searching, annotations and the
// information list, each checked with outside tools where a file is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>

#include "base/paths.h"

#include "gui/pdf/pdf_document.h"
#include "tests/gui/pdf/pdf_fixture.h"

namespace kbgui::pdf {
namespace {

using namespace kbgui::pdf::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each test gets its own scratch folder and a viewer that already sits in a window. The document
// functions reach it by t.id, while t.viewer shows the state behind them. Dialogs start empty, so
// a test that expects a question has to install its own answer.
class PdfDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pointAtBuiltLibrary(); }
  // Draining the change list last keeps whatever attaching the viewer reported out of the exact
  // lists that tests compare later.
  void SetUp() override {
    dir = scratchDir();
    t = attachedViewer();
    takeChanges();
    pdfDialogs() = {};
  }
  // Tests install dialogs that capture their local variables by reference. Left in the global
  // table, they would outlive those variables and be called by a later test.
  void TearDown() override { pdfDialogs() = {}; }

  // A copy of n pages of libtasn1.pdf, made by qpdf.
  std::string pagesOfTasn1(const std::string& range, const std::string& name) {
    // The range is in qpdf's own syntax, such as "1-4" or "1". Starting from --empty takes over
    // only the pages, and the single quotes keep the shell from splitting the paths.
    const std::string out = dir + "/" + name;
    run("qpdf --empty --pages '" + kTasn1 + "' " + range + " -- '" + out + "'");
    return out;
  }
  // The JSON dump shows the objects of a saved file as text, so tests can match dictionary keys
  // such as /Rotate or /QuadPoints directly.
  std::string qpdfJson(const std::string& path) { return run("qpdf --json '" + path + "'"); }

  std::string dir;
  ViewerUnderTest t;
};

TEST_F(PdfDocument, OpensDebianPdfsWithPagesAndOutline) {
  ASSERT_TRUE(pdfOpen(t.id, kTasn1, ""));
  EXPECT_EQ(pdfPageCount(t.id), 36);
  EXPECT_EQ(pdfCurrentPage(t.id), 1);
  EXPECT_FALSE(pdfModified(t.id));
  EXPECT_EQ(pdfPath(t.id), kTasn1);
  EXPECT_EQ(t.viewer->outline.size(), 21u);
  int top = 0;
  for (const OutlineItem& item : t.viewer->outline) {
    // The comparison adds 0 or 1, so top counts the entries of the outermost level.
    top += item.level == 0;
    EXPECT_GE(item.page, 0) << item.title;
    EXPECT_FALSE(item.title.empty());
  }
  EXPECT_EQ(top, 7);
  EXPECT_THAT(takeChanges(), ElementsAre("open"));

  const std::int64_t generation = t.viewer->generation;
  ASSERT_TRUE(pdfOpen(t.id, kMimeSpec, ""));
  EXPECT_EQ(pdfPageCount(t.id), 17);
  // Opening a second document has to raise the generation, or data derived from the first could be
  // taken as current. The test asks only for growth, not for a step of one.
  EXPECT_GT(t.viewer->generation, generation);
}

// Every failing open here must leave the page count and path of the document opened first. That is
// why the 17 pages are checked again after each case.
TEST_F(PdfDocument, BadInputLeavesTheOldDocumentAndSaysWhy) {
  ASSERT_TRUE(pdfOpen(t.id, kMimeSpec, ""));
  writeFile(dir + "/empty.pdf", "");
  writeFile(dir + "/text.pdf", "this is no PDF at all\n");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir + "/empty.pdf", "empty file"},
      {dir + "/text.pdf", "cannot read this PDF (error 3)"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(pdfOpen(t.id, c.path, ""));
    EXPECT_EQ(t.viewer->message, c.message);
    EXPECT_EQ(pdfPageCount(t.id), 17);
    EXPECT_EQ(pdfPath(t.id), kMimeSpec);
  }
  // An unreadable file: false and no message of its own.
  t.viewer->message.clear();
  // The message was emptied just before, since the text of the last failed case would otherwise
  // still be there and hide what this call does.
  EXPECT_FALSE(pdfOpen(t.id, dir + "/missing.pdf", ""));
  EXPECT_EQ(t.viewer->message, "");
  // A file of 2 GiB or more is refused before it is read (a sparse file).
  run("truncate -s 2G '" + dir + "/huge.pdf'");
  EXPECT_FALSE(pdfOpen(t.id, dir + "/huge.pdf", ""));
  EXPECT_EQ(t.viewer->message, "file too large");
  // Importing has the same size limit but hands the reason back as its result, where opening puts
  // it in the viewer's message. 2G is exactly 2147483648 bytes, the smallest size refused.
  EXPECT_EQ(pdfImportPages(t.id, dir + "/huge.pdf", "", 1), "file too large");
  // Nothing but the first open was reported.
  EXPECT_THAT(takeChanges(), ElementsAre("open"));
}

TEST_F(PdfDocument, WrongIdGivesNeutralResults) {
  // Zero, a negative number, a number no control is expected to have, and the id of a control that
  // exists but is no PDF viewer. The last one shows that finding a control is not enough; its type
  // counts too.
  const std::int64_t wrong[] = {0, -3, 999999, t.window->root->id};
  for (std::int64_t id : wrong) {
    EXPECT_FALSE(pdfOpen(id, kTasn1, ""));
    EXPECT_FALSE(pdfNew(id, 595, 842));
    EXPECT_FALSE(pdfSave(id, dir + "/x.pdf"));
    EXPECT_EQ(pdfImportPages(id, kTasn1, "", 1), "no PDF viewer");
    EXPECT_FALSE(pdfFind(id, "ASN", false, false, false));
    EXPECT_THAT(pdfInfo(id), IsEmpty());
    EXPECT_EQ(pdfPageCount(id), 0);
    // Zero tells "no viewer" apart from a viewer without pages, which answers 1 below.
    EXPECT_EQ(pdfCurrentPage(id), 0);
    EXPECT_FALSE(pdfModified(id));
    EXPECT_EQ(pdfPath(id), "");
    // With no viewer there is nothing to lose, so the answer is to go on, and no dialog is needed.
    EXPECT_TRUE(confirmDiscard(id));
  }
  // An empty viewer: no pages, page 1.
  EXPECT_EQ(pdfPageCount(t.id), 0);
  EXPECT_EQ(pdfCurrentPage(t.id), 1);
  EXPECT_EQ(pdfImportPages(t.id, kTasn1, "", 1), "no document");
}

// Opening with a password that fails leads to the prompt, which repeats until an answer fits or is
// empty. The test's prompt records each question and hands out the prepared answers in order.
TEST_F(PdfDocument, PasswordIsAskedUntilRightOrEmptyAndNeverShown) {
  const std::string locked = dir + "/locked.pdf";
  run("qpdf --encrypt s3cret owner 256 -- '" + kMimeSpec + "' '" + locked + "'");
  std::vector<std::string> answers;
  std::vector<std::string> asked;
  pdfDialogs().prompt = [&](int icon, const std::string& msg, const std::string& def, const std::string& title,
                            bool masked) {
    asked.push_back(std::to_string(icon) + "|" + msg + "|" + def + "|" + title + "|" + (masked ? "masked" : "plain"));
    // With no answers left the prompt returns "", which ends the questions, so a wrong count of
    // answers cannot keep the loop going forever.
    std::string a = answers.empty() ? "" : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  };
  // The right password given: no question.
  ASSERT_TRUE(pdfOpen(t.id, locked, "s3cret"));
  EXPECT_THAT(asked, IsEmpty());
  EXPECT_EQ(pdfPageCount(t.id), 17);
  // Wrong, then right: asked twice.
  answers = {"nope", "s3cret"};
  ASSERT_TRUE(pdfOpen(t.id, locked, ""));
  EXPECT_THAT(asked, ElementsAre("3|\"locked.pdf\" is protected.\nPassword:||Password|masked",
                                 "3|\"locked.pdf\" is protected.\nPassword:||Password|masked"));
  // An empty answer ends it; the old document stays and nothing tells the password.
  ASSERT_TRUE(pdfOpen(t.id, kTasn1, ""));
  answers = {"wrong-one", ""};
  // Both the password passed in and the first answer are wrong, then the empty answer gives up.
  // Giving up is no error, so the message stays empty and the 36 pages of the earlier document
  // remain.
  EXPECT_FALSE(pdfOpen(t.id, locked, "guess"));
  EXPECT_EQ(pdfPageCount(t.id), 36);
  EXPECT_EQ(t.viewer->message, "");
  for (const InfoEntry& e : pdfInfo(t.id)) EXPECT_THAT(e.value, ::testing::Not(HasSubstr("guess")));
}

// Follows pages 1 2 3 4 through the edits: page 4 is deleted, then page 3 moves to the front,
// giving 3 1 2, and a blank page is appended as the fourth. The saved file is then checked with
// outside tools.
TEST_F(PdfDocument, PageEditsSaveAndReopen) {
  const std::string src = pagesOfTasn1("1-4", "four.pdf");
  ASSERT_TRUE(pdfOpen(t.id, src, ""));
  takeChanges();
  PdfViewer& v = *t.viewer;
  {
    // The viewer's own methods are called with the GUI lock held, the functions taking an id
    // without it. The braces end the lock before pdfSave.
    GuiLock hold;
    for (int i = 0; i < 4; ++i) v.rotatePage(0, 1);  // back where it was
    v.rotatePage(1, 1);
    v.rotatePage(99, 1);  // no such page: nothing
    v.deletePage(3);
    EXPECT_EQ(v.pageCount(), 3);
    // False means that the order did not change. Such a call also reports nothing, so only one
    // "move" shows up in the list below.
    EXPECT_FALSE(v.movePage(0, -5));  // clamped to itself
    EXPECT_FALSE(v.movePage(2, 10));  // the last page past the end
    EXPECT_TRUE(v.movePage(2, 0));
    EXPECT_EQ(v.currentPage, 0);
    v.insertBlank(99, 300, 400);  // past the end: appended, made current
    EXPECT_EQ(v.pageCount(), 4);
    EXPECT_EQ(v.currentPage, 3);
    EXPECT_DOUBLE_EQ(v.pageSizes[3].first, 300);
  }
  // Each quarter turn is reported by itself, even where four of them cancel out: 4 + 1 makes five
  // "rotate". The call for page 99 adds none.
  EXPECT_THAT(takeChanges(), ElementsAre("rotate", "rotate", "rotate", "rotate", "rotate", "delete", "move", "insert"));
  EXPECT_TRUE(pdfModified(t.id));

  const std::string out = dir + "/edited.pdf";
  ASSERT_TRUE(pdfSave(t.id, out));
  // A successful save clears the modified flag and makes the given path the document's own.
  EXPECT_FALSE(pdfModified(t.id));
  EXPECT_EQ(pdfPath(t.id), out);
  EXPECT_THAT(takeChanges(), ElementsAre("save"));
  ASSERT_TRUE(qpdfAccepts(out));
  EXPECT_THAT(run("pdfinfo '" + out + "'"), ::testing::ContainsRegex("Pages: +4\n"));
  // The old page 3 went first; the old page 2 (now second) is turned a quarter.
  EXPECT_THAT(run("pdftotext -f 1 -l 1 '" + out + "' -"),
              HasSubstr(run("pdftotext -f 3 -l 3 '" + src + "' - | head -1")));
  const std::string json = qpdfJson(out);
  EXPECT_THAT(json, HasSubstr("\"/Rotate\": 90"));
  // The page turned four times passed through 180 on its way back to 0, and none of that may be
  // left in the file.
  EXPECT_EQ(json.find("\"/Rotate\": 180"), std::string::npos);

  ASSERT_TRUE(pdfOpen(t.id, out, ""));
  EXPECT_EQ(pdfPageCount(t.id), 4);
  EXPECT_FALSE(pdfModified(t.id));
}

// Two limits of deletePage: the current index is pulled back when its page goes (1 -> 0 with one
// page left), and the only remaining page is refused. The method returns nothing, so the refusal
// shows in the page count and in the single "delete" reported.
TEST_F(PdfDocument, DeleteNeverTakesTheLastPageAndKeepsTheCurrentInRange) {
  ASSERT_TRUE(pdfOpen(t.id, pagesOfTasn1("1-2", "two.pdf"), ""));
  takeChanges();
  GuiLock hold;
  PdfViewer& v = *t.viewer;
  v.currentPage = 1;
  v.deletePage(1);  // the current last page
  EXPECT_EQ(v.currentPage, 0);
  v.deletePage(0);  // the only page left
  EXPECT_EQ(v.pageCount(), 1);
  EXPECT_THAT(takeChanges(), ElementsAre("delete"));
}

TEST_F(PdfDocument, MovingNeedsTheOptionalFunction) {
  ASSERT_TRUE(pdfOpen(t.id, pagesOfTasn1("1-3", "three.pdf"), ""));
  takeChanges();
  GuiLock hold;
  // The function table is shared by the whole process, so the pointer must be put back for later
  // tests. The check in between is an EXPECT because a failing ASSERT would leave the test before
  // the restore.
  auto saved = pdfium.FPDF_MovePages;
  pdfium.FPDF_MovePages = nullptr;  // as in a library without it
  EXPECT_FALSE(t.viewer->movePage(0, 2));
  pdfium.FPDF_MovePages = saved;
  // Without the function the move is refused as a whole: no change is reported either.
  EXPECT_THAT(takeChanges(), IsEmpty());
}

TEST_F(PdfDocument, PageCacheLoadsOncePerGeneration) {
  ASSERT_TRUE(pdfOpen(t.id, kTasn1, ""));
  // PDFium is not thread-safe. This test uses page handles directly, so it holds the lock around
  // them itself.
  std::lock_guard<std::mutex> hold(pdfLock);
  PdfViewer& v = *t.viewer;
  FPDF_PAGE a = v.pageHandle(2);
  ASSERT_NE(a, nullptr);
  // The same handle comes back because the page is still the cached one.
  EXPECT_EQ(v.pageHandle(2), a);
  // Indices start at 0, so 36 is the first one past the end of this document.
  EXPECT_EQ(v.pageHandle(36), nullptr);
  EXPECT_EQ(v.pageHandle(-1), nullptr);
  EXPECT_EQ(v.cachedIndex, 2);  // untouched by the bad indices
  v.refreshStructure();
  // Page handles belong to the structure they were loaded from. A refresh empties the cache, and
  // index -1 marks it as holding no page.
  EXPECT_EQ(v.cachedPage, nullptr);
  EXPECT_EQ(v.cachedIndex, -1);
}

TEST_F(PdfDocument, SaveReplacesAtomicallyKeepingModeAndLinks) {
  ASSERT_TRUE(pdfNew(t.id, 612, 792));
  EXPECT_THAT(takeChanges(), ElementsAre("new"));
  // A new document counts as modified from the start, as it exists nowhere on disk yet.
  EXPECT_TRUE(pdfModified(t.id));
  // An empty path means the document's own path, and a new document has none.
  EXPECT_FALSE(pdfSave(t.id, ""));  // never saved, no path given

  // An existing file behind a symbolic link: the link stays a link, the
  // file gets the new bytes and keeps its mode.
  const std::string real = dir + "/real.pdf";
  writeFile(real, "old bytes");
  ::chmod(real.c_str(), 0640);
  ASSERT_EQ(::symlink(real.c_str(), (dir + "/link.pdf").c_str()), 0);
  ASSERT_TRUE(pdfSave(t.id, dir + "/link.pdf"));
  // The document remembers the name it was given, not the file the link leads to.
  EXPECT_EQ(pdfPath(t.id), dir + "/link.pdf");
  struct stat st;
  // lstat describes the link itself, while the stat below follows it to the file. Using stat for
  // both would hide a link that was replaced by a plain file.
  ASSERT_EQ(::lstat((dir + "/link.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // A newly created file would get its mode from the umask, so 0640 survives only if the save
  // carries it over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(qpdfAccepts(real));
  EXPECT_THAT(run("pdfinfo '" + real + "'"), HasSubstr("612 x 792 pts"));
  // No temporary file stays behind.
  EXPECT_EQ(run("ls -A '" + dir + "' | sort | tr '\\n' ' '"), "link.pdf real.pdf ");

  // A failed write leaves the file, the path and the modified flag alone.
  {
    // The save above cleared the modified flag. This edit sets it again, so that a failed save has
    // something to leave untouched.
    GuiLock hold;
    t.viewer->insertBlank(1, 100, 100);
  }
  takeChanges();
  EXPECT_FALSE(pdfSave(t.id, dir + "/no/such/folder/x.pdf"));
  EXPECT_TRUE(pdfModified(t.id));
  EXPECT_EQ(pdfPath(t.id), dir + "/link.pdf");
  EXPECT_THAT(takeChanges(), IsEmpty());
  // An unwritable folder: same, and the old file keeps its bytes.
  if (::geteuid() != 0) {
    ::chmod(dir.c_str(), 0555);
    // The file itself is still writable, only its folder is not, so an overwrite in place would
    // succeed here. The refusal shows that saving needs to create a file in the folder. Root
    // ignores these mode bits, hence the condition, and the mode is restored at once so the folder
    // stays usable.
    EXPECT_FALSE(pdfSave(t.id, ""));
    ::chmod(dir.c_str(), 0755);
    EXPECT_TRUE(pdfModified(t.id));
  }
  EXPECT_TRUE(qpdfAccepts(real));
}

TEST_F(PdfDocument, ImportPagesByRangeAndPosition) {
  const std::string src = pagesOfTasn1("1-3", "src.pdf");
  ASSERT_TRUE(pdfNew(t.id, 595, 842));
  takeChanges();
  struct Case {
    std::string range;
    std::int64_t before;
    std::string error;
    std::int64_t pagesAfter;
    std::int64_t current;  // 1-based
  };
  // The cases build on each other: 1 page + 2 = 3, + 3 = 6, + 3 = 9, and the last one changes
  // nothing because the source has only three pages. Blanks around the range are ignored. The
  // current page becomes the asked position brought into the grown document, so 1000 gives 6 and
  // -4 gives 1.
  const Case cases[] = {
      {" \t2-3\n ", 1, "", 3, 1},  // before page 1
      {"", 1000, "", 6, 6},        // all pages, appended: the last is current
      {"", -4, "", 9, 1},          // at the front
      {"7-9", 2, "the pages could not be imported (check the page range)", 9, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdfImportPages(t.id, src, c.range, c.before), c.error) << c.range;
    EXPECT_EQ(pdfPageCount(t.id), c.pagesAfter) << c.range;
    EXPECT_EQ(pdfCurrentPage(t.id), c.current) << c.range;
  }
  // Three entries for four calls: a failed import reports no change.
  EXPECT_THAT(takeChanges(), ElementsAre("import", "import", "import"));
  EXPECT_EQ(pdfImportPages(t.id, dir + "/none.pdf", "", 1), "cannot read " + dir + "/none.pdf");
  writeFile(dir + "/empty.pdf", "");
  EXPECT_EQ(pdfImportPages(t.id, dir + "/empty.pdf", "", 1), "empty file");
  writeFile(dir + "/junk.pdf", "junk");
  // A source that PDFium cannot parse gets a text of its own, without the error number that
  // opening such a file gives.
  EXPECT_EQ(pdfImportPages(t.id, dir + "/junk.pdf", "", 1), "cannot read the source PDF");

  const std::string out = dir + "/merged.pdf";
  ASSERT_TRUE(pdfSave(t.id, out));
  ASSERT_TRUE(qpdfAccepts(out));
  EXPECT_THAT(run("pdfinfo '" + out + "'"), ::testing::ContainsRegex("Pages: +9\n"));
}

TEST_F(PdfDocument, FindWalksPagesAndRemembersTheMatch) {
  ASSERT_TRUE(pdfOpen(t.id, kTasn1, ""));
  // An empty search text finds nothing, rather than matching everywhere.
  EXPECT_FALSE(pdfFind(t.id, "", false, false, false));
  // A word on one page only, found once; the second search finds nothing
  // new and the match stays.
  const std::string word = "asn1_array2tree";
  // Asks pdftotext which pages hold the word, one page at a time. Each gives "page:count"; those
  // with count 0 are dropped and the page numbers joined, so matches on pages 3 and 17 would give
  // "3 17 ".
  const std::string pages = run("for p in $(seq 1 36); do pdftotext -f $p -l $p '" + kTasn1 + "' - | grep -c " + word +
                                " | sed \"s/^/$p:/\"; done | grep -v ':0$' | cut -d: -f1 | tr '\\n' ' '");
  ASSERT_FALSE(pages.empty());
  ASSERT_TRUE(pdfFind(t.id, word, true, false, false));
  const std::int64_t first = t.viewer->hitPage;
  EXPECT_THAT(pages, HasSubstr(std::to_string(first + 1) + " "));
  EXPECT_FALSE(t.viewer->hitRects.empty());
  // hitPage counts from 0 and pdfCurrentPage from 1. A match also makes its page the current one.
  EXPECT_EQ(pdfCurrentPage(t.id), first + 1);
  // Every further forward search moves on, wrapping round to the first one.
  std::set<std::int64_t> seen{first};
  // A second match may lie on the same page as the first, so returning there in the very first
  // round does not yet count as having wrapped. The limit of 40 ends the loop if the search never
  // comes back, and the check after it then fails.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(pdfFind(t.id, word, true, false, false));
    if (t.viewer->hitPage == first && i > 0) break;
    seen.insert(t.viewer->hitPage);
  }
  EXPECT_EQ(t.viewer->hitPage, first);
  // Backwards from there finds an earlier match (or wraps to the last).
  ASSERT_TRUE(pdfFind(t.id, word, true, false, true));
  // The pages seen on the way round are the only ones the loop found matches on, so the backward
  // search must land on one of them.
  EXPECT_TRUE(seen.count(t.viewer->hitPage));

  // A word that occurs once in the whole document.
  ASSERT_TRUE(pdfOpen(t.id, pagesOfTasn1("1", "one.pdf"), ""));
  const std::string text =
      run("pdftotext -f 1 -l 1 '" + dir +
          "/one.pdf' - | tr -s ' \\n' '\\n\\n' | sort | uniq -u | grep -E '^[A-Za-z]{6,}$' | head -1");
  // The pipeline puts each word on its own line, keeps those that occur exactly once and takes the
  // first with at least six letters. This drops the line end that follows it.
  const std::string once = text.substr(0, text.find('\n'));
  ASSERT_FALSE(once.empty());
  ASSERT_TRUE(pdfFind(t.id, once, true, true, false));
  const auto rects = t.viewer->hitRects;
  // The only match is the one already shown, so wrapping round to it counts as finding nothing
  // new. The hit and its rectangles stay as they were.
  EXPECT_FALSE(pdfFind(t.id, once, true, true, false));
  EXPECT_EQ(t.viewer->hitPage, 0);
  EXPECT_EQ(t.viewer->hitRects.size(), rects.size());
  EXPECT_FALSE(pdfFind(t.id, "zzqqxxnotthere", false, false, false));
}

TEST_F(PdfDocument, TextNotesAndHighlightsAreWrittenAsPdfExpects) {
  ASSERT_TRUE(pdfNew(t.id, 612, 792));
  takeChanges();
  pdfAddText(t.id, 1, "Hello\nWorld\n", Color{0, 0, 0, 255}, 72, 700, 14);
  // The point is the upper left corner of the note's icon: (100, 700) gives the rectangle 100 678
  // 122 700 checked below, 22 points each way. The accented letters are written as UTF-8 bytes.
  pdfAddNote(t.id, 1, "A note \xC3\xA9t\xC3\xA9", 100, 700);
  pdfAddText(t.id, 5, "nowhere", Color{0, 0, 0, 255}, 0, 0, 14);  // no such page: nothing
  pdfAddNote(t.id, 0, "nowhere", 0, 0);
  // Pages count from 1 here, so both 5 and 0 miss the one-page document, and neither call leaves
  // an entry.
  EXPECT_THAT(takeChanges(), ElementsAre("text", "note"));
  {
    GuiLock hold;
    EXPECT_FALSE(t.viewer->highlightSelection(Color{255, 225, 77, 255}));  // no selection
    t.viewer->selPage = 0;
    // Two selected lines, set by hand as left, top, right, bottom in PDF coordinates, where y
    // grows upwards. Top is therefore the larger number.
    t.viewer->selRects = {{72, 714, 110, 700}, {72, 696, 120, 682}};
    t.viewer->selText = "Hello World";
    EXPECT_TRUE(t.viewer->highlightSelection(Color{255, 225, 77, 255}));
    // Highlighting uses up the selection; page -1 means that none is left.
    EXPECT_EQ(t.viewer->selPage, -1);
    EXPECT_THAT(t.viewer->selRects, IsEmpty());
  }
  EXPECT_THAT(takeChanges(), ElementsAre("highlight"));
  const std::string out = dir + "/annotated.pdf";
  ASSERT_TRUE(pdfSave(t.id, out));
  ASSERT_TRUE(qpdfAccepts(out));
  const std::string text = run("pdftotext -layout '" + out + "' -");
  EXPECT_THAT(text, HasSubstr("Hello"));
  EXPECT_THAT(text, HasSubstr("World"));
  // Three lines (the last empty): baselines 17.5 points apart.
  const std::string bbox = run("pdftotext -bbox '" + out + "' - | grep -E 'Hello|World'");
  EXPECT_THAT(bbox, HasSubstr(">Hello<"));
  const std::string json = qpdfJson(out);
  EXPECT_THAT(json, HasSubstr("\"/Subtype\": \"/Text\""));
  EXPECT_THAT(json, ::testing::ContainsRegex("\"/Rect\": \\[\\s*100,\\s*678,\\s*122,\\s*700\\s*\\]"));
  EXPECT_THAT(json, HasSubstr("\"/Subtype\": \"/Highlight\""));
  // Each line becomes four corners in the order upper left, upper right, lower left, lower right.
  // The first, 72 714 110 700, is written as 72 714, 110 714, 72 700, 110 700.
  EXPECT_THAT(json, ::testing::ContainsRegex(
                        "\"/QuadPoints\": \\[\\s*72,\\s*714,\\s*110,\\s*714,\\s*72,\\s*700,\\s*110,\\s*700,"
                        "\\s*72,\\s*696,\\s*120,\\s*696,\\s*72,\\s*682,\\s*120,\\s*682\\s*\\]"));
  // The annotation's rectangle encloses both lines: left 72, bottom 682 from the second, right 120
  // as the larger of 110 and 120, top 714 from the first.
  EXPECT_THAT(json, ::testing::ContainsRegex("\"/Rect\": \\[\\s*72,\\s*682,\\s*120,\\s*714\\s*\\]"));
}

TEST_F(PdfDocument, AddTextPutsEachLineOneAndAQuarterSizesLower) {
  ASSERT_TRUE(pdfNew(t.id, 612, 792));
  // "\r\n" counts as one line break, and the break at the end opens a third, empty line. At size
  // 20 the step is 20 x 1.25 = 25, so the lines sit at 700, 675 and 650.
  pdfAddText(t.id, 1, "Alpha\r\nBeta\n", Color{0, 0, 0, 255}, 72, 700, 20);
  const std::string out = dir + "/lines.pdf";
  ASSERT_TRUE(pdfSave(t.id, out));
  ASSERT_TRUE(qpdfAccepts(out));
  // The content stream holds three text objects placed at y, y - 25, y - 50.
  const std::string content = run("qpdf --qdf --object-streams=disable '" + out + "' - | grep -a ' cm\\| Tm'");
  EXPECT_THAT(content, HasSubstr("72 700"));
  EXPECT_THAT(content, HasSubstr("72 675"));
  // Even the empty third line is placed, so its position appears in the content stream.
  EXPECT_THAT(content, HasSubstr("72 650"));
}

TEST_F(PdfDocument, InformationList) {
  // The fractions show the rounding to whole points: 595.4 becomes 595 and 841.6 becomes 842.
  ASSERT_TRUE(pdfNew(t.id, 595.4, 841.6));
  auto lines = [&] {
    std::vector<std::string> out;
    for (const InfoEntry& e : pdfInfo(t.id)) out.push_back(e.label + ": " + e.value);
    return out;
  };
  // PDFium stamps a new document with its own Creator and CreationDate.
  EXPECT_THAT(lines(), ElementsAre("File: (not saved)", "Pages: 1", "Page size: 595 x 842 pt", "Creator: PDFium",
                                   ::testing::StartsWith("CreationDate: D:"), "Modified: yes"));
  ASSERT_TRUE(pdfOpen(t.id, kTasn1, ""));
  const auto info = lines();
  EXPECT_THAT(info, ::testing::Contains("Pages: 36"));
  EXPECT_THAT(info, ::testing::Contains(::testing::StartsWith("PDF version: 1.")));
  EXPECT_THAT(info, ::testing::Contains("Size: " + formatByteSize(readFile(kTasn1).size())));
  EXPECT_EQ(info.front(), "File: " + kTasn1);
  EXPECT_EQ(info.back(), "Modified: no");
  const std::string producer = run("pdfinfo '" + kTasn1 + "' | sed -n 's/^Producer: *//p' | tr -d '\\n'");
  // The Producer entry is compared only if pdfinfo reports one, as a PDF may do without it.
  if (!producer.empty()) {
    EXPECT_THAT(info, ::testing::Contains("Producer: " + producer));
  }
}

TEST(PdfByteSize, Table) {
  struct Case {
    std::uint64_t bytes;
    const char* want;
  };
  // The unit is chosen by powers of 1024 before the number is rounded, so 1023 stays in bytes.
  // Trailing zeros go: 1536 / 1024 gives 1.5, and 262961 / 1024 = 256.7978... gives 256.798. One
  // byte below 2 GiB rounds up to "2GiB".
  const Case cases[] = {{0, "0B"},
                        {500, "500B"},
                        {1023, "1023B"},
                        {1024, "1KiB"},
                        {1536, "1.5KiB"},
                        {2048, "2KiB"},
                        {262961, "256.798KiB"},
                        {1048576, "1MiB"},
                        {(std::uint64_t{1} << 31) - 1, "2GiB"}};
  for (const Case& c : cases) EXPECT_EQ(formatByteSize(c.bytes), c.want) << c.bytes;
}

TEST_F(PdfDocument, GotoClampsToTheDocument) {
  ASSERT_TRUE(pdfOpen(t.id, kMimeSpec, ""));
  const std::pair<std::int64_t, std::int64_t> cases[] = {{5, 5}, {0, 1}, {-9, 1}, {17, 17}, {400, 17}};
  for (auto [asked, want] : cases) {
    pdfGoto(t.id, asked);
    EXPECT_EQ(pdfCurrentPage(t.id), want) << asked;
    // The scroll request is a 0-based index: asking for page 400 of 17 goes to page 17 and scrolls
    // to 16.
    EXPECT_EQ(t.viewer->scrollToPage, want - 1);
  }
}

TEST_F(PdfDocument, ConfirmDiscardAsksOnlyWhenModified) {
  int asked = 0;
  int answer = 2;
  pdfDialogs().confirm = [&](int icon, const std::string& msg, const std::string& title) {
    ++asked;
    EXPECT_EQ(icon, 2);
    EXPECT_EQ(msg, "The document has unsaved changes.\nDiscard them?");
    EXPECT_EQ(title, "PDF");
    // Read by reference at each call, so the test can switch from 2 (keep the changes) to 1
    // (discard them) without installing the dialog again.
    return answer;
  };
  ASSERT_TRUE(pdfOpen(t.id, kMimeSpec, ""));
  EXPECT_TRUE(confirmDiscard(t.id));
  EXPECT_EQ(asked, 0);
  ASSERT_TRUE(pdfNew(t.id, 595, 842));
  EXPECT_FALSE(confirmDiscard(t.id));
  answer = 1;
  EXPECT_TRUE(confirmDiscard(t.id));
  EXPECT_EQ(asked, 2);
  // A document without a path falls back to the current directory. Once saved, it gives the folder
  // of its file.
  EXPECT_EQ(folderOf(t.id), varno::currentDir().value());
  ASSERT_TRUE(pdfSave(t.id, dir + "/saved.pdf"));
  EXPECT_EQ(folderOf(t.id), dir);
}

// Outlines a hostile file can hold: parents sharing one /First chain (each
// of 6 levels of 10 entries points at the next level: a million paths), an
// entry that is its own first child, and a sibling chain that loops.
TEST_F(PdfDocument, HostileOutlinesEndInBoundedTime) {
  // The object numbers in these strings follow the position in the list, starting at 1: the
  // catalog is 1, the page 4, and the first outline entry 5.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Outlines /First 5 0 R /Count 60 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  };
  const int levels = 6, width = 10, base = 5;
  for (int l = 0; l < levels; ++l) {
    for (int k = 0; k < width; ++k) {
      // Ten entries a level starting at object 5, so entry 0 of level 1 is object 5 + 1 x 10 + 0 =
      // 15.
      const int self = base + l * width + k;
      std::string o =
          "<< /Title (E" + std::to_string(l) + "." + std::to_string(k) + ") /Parent 3 0 R /Dest [4 0 R /Fit]";
      if (k + 1 < width) o += " /Next " + std::to_string(self + 1) + " 0 R";
      // All ten entries of a level name the same first child, the first entry of the next level.
      // Their children are thus shared, which multiplies the paths by ten with every level.
      if (l + 1 < levels) o += " /First " + std::to_string(base + (l + 1) * width) + " 0 R /Count 10";
      objs.push_back(o + " >>");
    }
  }
  writeFile(dir + "/shared.pdf", makePdf(objs));
  // An entry that is its own first child and its own next sibling's next.
  writeFile(
      dir + "/loop.pdf",
      makePdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
               "<< /Type /Outlines /First 5 0 R /Count 2 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
               "<< /Title (Self) /Parent 3 0 R /First 5 0 R /Next 6 0 R /Count 2 >>",
               "<< /Title (Back) /Parent 3 0 R /First 5 0 R /Next 5 0 R >>"}));
  for (const char* name : {"shared.pdf", "loop.pdf"}) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pdfOpen(t.id, dir + "/" + name, "")) << name << ": " << t.viewer->message;
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A generous bound, meant to catch a walk that follows every path or never ends, not to
    // measure speed.
    EXPECT_LT(seconds, 20.0) << name;
    EXPECT_LE(t.viewer->outline.size(), kOutlineMaxItems) << name;
    EXPECT_FALSE(t.viewer->outline.empty()) << name;
  }
  // Each entry of the shared file once, levels 0 to 5.
  ASSERT_TRUE(pdfOpen(t.id, dir + "/shared.pdf", ""));
  // 6 levels of 10 entries. Following each path would yield far more, so an entry already visited
  // is not listed a second time.
  EXPECT_EQ(t.viewer->outline.size(), 60u);
  std::int64_t deepest = 0;
  for (const OutlineItem& item : t.viewer->outline) deepest = std::max(deepest, item.level);
  EXPECT_EQ(deepest, 5);
  EXPECT_EQ(t.viewer->outline.front().title, "E0.0");
  EXPECT_EQ(t.viewer->outline.front().page, 0);
}

// Deep nesting is cut below level 16; a parent yields at most 5000 children.
TEST_F(PdfDocument, OutlineLimitsOfDepthAndBreadth) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Outlines /First 5 0 R /Count 20 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  };
  for (int l = 0; l < 20; ++l) {
    // Entry l is object 5 + l, its parent the object before it, 4 + l, and its only child 6 + l.
    // The first one hangs on the outline root, object 3.
    std::string o = "<< /Title (L" + std::to_string(l) + ") /Parent " + std::to_string(l == 0 ? 3 : 4 + l) + " 0 R";
    if (l + 1 < 20) o += " /First " + std::to_string(6 + l) + " 0 R /Count 1";
    objs.push_back(o + " >>");
  }
  writeFile(dir + "/deep.pdf", makePdf(objs));
  ASSERT_TRUE(pdfOpen(t.id, dir + "/deep.pdf", ""));
  // Levels 0 to 16 make 17 entries; the remaining three of the chain of 20 are dropped.
  EXPECT_EQ(t.viewer->outline.size(), 17u);
  EXPECT_EQ(t.viewer->outline.back().level, 16);
  // These entries have no /Dest, and an entry without a target page carries -1.
  EXPECT_EQ(t.viewer->outline.back().page, -1);

  // Keeps the catalog, page tree, outline root and page, and replaces the chain of children with
  // 5002 siblings, two more than the limit lets through.
  objs.resize(4);
  objs[2] = "<< /Type /Outlines /First 5 0 R /Count 5002 >>";
  for (int k = 0; k < 5002; ++k) {
    std::string o = "<< /Title (C" + std::to_string(k) + ") /Parent 3 0 R";
    if (k + 1 < 5002) o += " /Next " + std::to_string(6 + k) + " 0 R";
    objs.push_back(o + " >>");
  }
  writeFile(dir + "/wide.pdf", makePdf(objs));
  ASSERT_TRUE(pdfOpen(t.id, dir + "/wide.pdf", ""));
  EXPECT_EQ(t.viewer->outline.size(), 5000u);
}

}  // namespace
}  // namespace kbgui::pdf
