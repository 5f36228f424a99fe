// The viewer widget: how it is built (toolbars from their tables, status
// line, sidebar, page view, one render thread), its tool buttons, the by-id
// zoom and close, and a program that ends while a page renders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "gui/controls/label.h"
#include "gui/controls/shape.h"
#include "gui/controls/toolbar.h"
#include "gui/pdf/pdf_page_view.h"
#include "gui/pdf/pdf_render.h"
#include "gui/pdf/pdf_sidebar.h"
#include "gui/pdf/pdf_viewer.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/pdf/pdf_fixture.h"
#include "tests/wait_until.h"

namespace kbgui::pdf {
namespace {

using namespace kbgui::pdf::testing;

// A built viewer attached to a window, so that it has an id.
struct BuiltViewer {
  // Held for as long as the struct, so the window that the viewer hangs in stays alive while a
  // test addresses the viewer by id.
  std::shared_ptr<Window> window;
  std::shared_ptr<PdfViewer> viewer;
  // 0 until the viewer is attached; 0 is also one of the ids that WrongIdsDoNothing expects to
  // have no effect.
  std::int64_t id = 0;
};

BuiltViewer builtViewer() {
  BuiltViewer b;
  b.window = newWindow("PDF", 800, 600, nullptr, themeLinux(false), LayoutKind::LayoutDock);
  b.viewer = addChild(b.window, newPdfViewer());
  // Read only after addChild: a viewer has an id once it is attached to a window.
  b.id = b.viewer->id;
  return b;
}

class PdfViewerTest : public ::testing::Test {
 protected:
  // Runs once, before the first SetUp, so the library path is set before any viewer of this suite
  // is built.
  static void SetUpTestSuite() { pointAtBuiltLibrary(); }
  void SetUp() override { t = builtViewer(); }
  BuiltViewer t;
};

// What a toolbar shows, one line a child: "caption|command|tooltip" for a
// tool button, "|" for a separator, "label:text" for a label.
std::vector<std::string> describe(const std::shared_ptr<Control>& bar) {
  std::vector<std::string> out;
  // The cast is unchecked, so the bar passed in must really be a Supercontrol.
  for (auto& c : std::static_pointer_cast<Supercontrol>(bar)->children) {
    if (auto b = std::dynamic_pointer_cast<ToolButton>(c)) {
      out.push_back(b->text + "|" + b->command + "|" + b->tooltip);
    } else if (auto s = std::dynamic_pointer_cast<Shape>(c)) {
      // These expectations report a malformed separator but do not stop the loop, so the caller
      // still gets the complete list to compare.
      EXPECT_EQ(s->kind, ShapeKind::ShapeVLine);
      EXPECT_EQ(s->requestedWidth, 10);
      EXPECT_TRUE(s->stretch);
      out.push_back("|");
    } else if (auto l = std::dynamic_pointer_cast<Label>(c)) {
      out.push_back("label:" + l->text);
    } else {
      // An unexpected kind of child leaves a mark instead of vanishing, so the comparison in the
      // caller fails at its position.
      out.push_back("?");
    }
  }
  return out;
}

// Pins the whole starting state of a viewer with no document: child order, toolbar contents, then
// field defaults. The toolbars are compared as text, so a changed caption, command, tooltip or
// position has to be changed here as well.
TEST_F(PdfViewerTest, BuildsToolbarsStatusSidebarAndPageViewInDockOrder) {
  PdfViewer& v = *t.viewer;
  EXPECT_EQ(v.typeName(), "PDF Viewer");
  EXPECT_EQ(v.layout, LayoutKind::LayoutDock);
  EXPECT_EQ(v.margin, 0);
  EXPECT_EQ(v.spacing, 0);
  ASSERT_EQ(v.children.size(), 5u);
  const DockSide docks[] = {DockSide::DockTop, DockSide::DockTop, DockSide::DockBottom, DockSide::DockLeft,
                            DockSide::DockFill};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v.children[i]->dock, docks[i]) << i;
  EXPECT_TRUE(std::dynamic_pointer_cast<Toolbar>(v.children[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<Toolbar>(v.children[1]));
  EXPECT_EQ(v.children[2], std::static_pointer_cast<Control>(v.statusLabel));
  EXPECT_EQ(v.children[3], std::static_pointer_cast<Control>(v.sidebar));
  EXPECT_EQ(v.children[4], std::static_pointer_cast<Control>(v.pageView));

  // Some captions contain the bar character that describe() uses as its divider. "|<|first|First
  // page" is the caption "|<" with the command "first", and ">||last|Last page" is the caption
  // ">|" with the command "last". A lone "|" is a separator.
  EXPECT_THAT(
      describe(v.children[0]),
      ::testing::ElementsAre(
          "Open|open|Open a PDF (Cmd/Ctrl+O)", "Save|save|Save (Cmd/Ctrl+S)", "Save As|saveAs|Save under another name",
          "New|new|New blank document", "|", "|<|first|First page", "<|prev|Previous page", ">|next|Next page",
          ">||last|Last page", "|", "-|zoomOut|Zoom out (Cmd/Ctrl+-)", "+|zoomIn|Zoom in (Cmd/Ctrl++)",
          "Fit width|fitWidth|Fit the page width", "Fit page|fitPage|Whole page", "100 %|actual|Actual size", "|",
          "Find|find|Search the text (Cmd/Ctrl+F, F3 = next)", "Info|info|Document information",
          "Sidebar|sidebar|Show / hide thumbnails and outline", "0 / 0|goto|Go to page (F2)", "label:100 %"));
  // The escapes are the UTF-8 bytes of the degree sign and of the ellipsis.
  EXPECT_THAT(
      describe(v.children[1]),
      ::testing::ElementsAre(
          "Select|select|Select and copy text (Cmd/Ctrl+C)", "Hand|hand|Pan the pages", "|",
          "Add text|text|Click on a page to add text", "Note|note|Click on a page to add a note",
          "Rectangle|rectangle|Drag on a page to draw a rectangle", "Highlight|highlight|Highlight the selected text",
          "|", "Rotate|rotate|Rotate the current page 90\xC2\xB0", "Delete page|delete|Delete the current page",
          "Page up|up|Move the current page up", "Page down|down|Move the current page down",
          "Blank page|blank|Insert a blank page after the current one",
          "Insert PDF\xE2\x80\xA6|insert|Merge pages of another PDF at a chosen position"));

  EXPECT_EQ(v.pageButton->text, "0 / 0");
  EXPECT_EQ(v.zoomLabel->text, "100 %");
  std::vector<std::string> tools;
  // A star marks the button whose isDefault is set, so this list shows both which buttons select a
  // lasting tool and that "select" alone is active at the start. One-shot commands such as
  // "highlight" or "rotate" are not in toolButtons.
  for (auto& b : v.toolButtons) tools.push_back(b->command + (b->isDefault ? "*" : ""));
  EXPECT_THAT(tools, ::testing::ElementsAre("select*", "hand", "text", "note", "rectangle"));
  EXPECT_EQ(v.statusLabel->text, "");
  ASSERT_TRUE(v.statusLabel->color.has_value());
  EXPECT_EQ(*v.statusLabel->color, hex("#8C8F96"));
  EXPECT_TRUE(v.sidebar->visible);
  EXPECT_EQ(v.sidebar->requestedWidth, 170);
  EXPECT_TRUE(v.pageView->focusable);
  EXPECT_EQ(v.pageView->rectPage, -1);
  EXPECT_EQ(v.pageView->viewer, t.viewer);
  EXPECT_EQ(v.sidebar->viewer, t.viewer);

  EXPECT_EQ(v.zoom, 1.0);
  EXPECT_EQ(v.fitMode, FitMode::Width);
  EXPECT_EQ(v.tool, ViewerTool::Select);
  EXPECT_TRUE(v.sidebarVisible);
  // Pages count from 0, so -1 can stand for "no page" in these fields, as in rectPage above.
  EXPECT_EQ(v.scrollToPage, -1);
  EXPECT_EQ(v.hitPage, -1);
  EXPECT_EQ(v.selPage, -1);
  EXPECT_EQ(v.cachedIndex, -1);
  Drawing* none = nullptr;
  EXPECT_EQ(v.preferredSize(*none, themeLinux(false)), (Size{800, 600}));
}

// isDefault says which tool is active and is already true for "select" here. isDefaultButton()
// must still be false for it, so the two must not be merged.
TEST_F(PdfViewerTest, ToolButtonsAreFlatUnfocusableAndNeverTheWindowDefault) {
  for (auto& b : t.viewer->toolButtons) {
    EXPECT_TRUE(b->flat);
    EXPECT_FALSE(b->focusable);
    EXPECT_FALSE(b->stretch);
    EXPECT_FALSE(b->isDefaultButton()) << b->command;  // not even the active one
    EXPECT_EQ(b->viewer, t.viewer);
  }
}

// The active tool's caption is drawn in the on-accent colour: at rest, too,
// it stands on the accent face, where a flat button has no face at all.
class PdfToolButtonDraw : public testctl::ControlsFixture {};

TEST_F(PdfToolButtonDraw, OnlyTheActiveToolKeepsItsAccentFaceAtRest) {
  const Theme& theme = win->theme;
  // The text of one logged call: the function name, then the four colour components separated by
  // spaces. The same string is expected to be absent for the idle button and present for the
  // active one, so a change in the log format cannot pass unnoticed.
  const std::string accent = "SDL_SetRenderDrawColor " + std::to_string(theme.accent.r) + " " +
                             std::to_string(theme.accent.g) + " " + std::to_string(theme.accent.b) + " " +
                             std::to_string(theme.accent.a);
  auto active = put(newToolButton(nullptr, "Select", "select", ""), {0, 0, 80, 34});
  auto idle = put(newToolButton(nullptr, "Hand", "hand", ""), {90, 0, 80, 34});
  active->isDefault = true;
  GuiLock hold;
  // Cleared before each draw, so that each check sees the calls of one button only.
  sdl.clearLog();
  idle->draw(drawing(), theme);
  EXPECT_THAT(sdl.calls("SDL_SetRenderDrawColor"), ::testing::Not(::testing::Contains(accent)));
  sdl.clearLog();
  active->draw(drawing(), theme);
  EXPECT_THAT(sdl.calls("SDL_SetRenderDrawColor"), ::testing::Contains(accent));
}

TEST_F(PdfViewerTest, EveryViewerJoinsTheListAndOneRenderThreadServesThemAll) {
  std::size_t before = 0;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    before = pdfViewers().size();
    EXPECT_TRUE(renderStarted);
    // SetUp has just built this viewer, so it is the newest entry of the list.
    EXPECT_EQ(pdfViewers().back(), t.viewer);
  }
  // Made after the lock is released: it is a std::mutex, which a thread must not lock twice, and
  // newPdfViewer adds to the list that it guards.
  auto second = newPdfViewer();
  auto third = newPdfViewer();
  std::lock_guard<std::mutex> hold(viewerLock());
  // Counted from the earlier size, since the list is shared by the process and may hold more than
  // this test's viewers.
  ASSERT_EQ(pdfViewers().size(), before + 2);
  EXPECT_EQ(pdfViewers()[before], second);
  EXPECT_EQ(pdfViewers()[before + 1], third);
}

// A left release inside an active button sends its command; nothing else
// does. The "Sidebar" button shows it, since its command flips a field.
TEST_F(PdfViewerTest, ToolButtonSendsItsCommandOnlyOnAnActiveLeftReleaseInside) {
  std::shared_ptr<ToolButton> sidebarButton;
  for (auto& c : std::static_pointer_cast<Supercontrol>(t.viewer->children[0])->children) {
    auto b = std::dynamic_pointer_cast<ToolButton>(c);
    if (b && b->command == "sidebar") sidebarButton = b;
  }
  ASSERT_TRUE(sidebarButton);
  // Set by hand so that the cases do not depend on a layout. The button covers x from 100 to 160
  // and y from 10 to 40: the point 120, 20 is inside, and 170, 20 is ten pixels past the right
  // edge.
  sidebarButton->rect = {100, 10, 60, 30};
  struct Case {
    const char* what;
    MouseAction action;
    MouseButton button;
    double x, y;
    bool grayed;
    bool sends;
  } cases[] = {
      {"left release inside", MouseAction::Up, MouseButton::Left, 120, 20, false, true},
      {"left press inside", MouseAction::Down, MouseButton::Left, 120, 20, false, false},
      {"left release outside", MouseAction::Up, MouseButton::Left, 170, 20, false, false},
      {"right release inside", MouseAction::Up, MouseButton::Right, 120, 20, false, false},
      {"middle release inside", MouseAction::Up, MouseButton::Middle, 120, 20, false, false},
      {"motion inside", MouseAction::Move, MouseButton::None, 120, 20, false, false},
      {"grayed button", MouseAction::Up, MouseButton::Left, 120, 20, true, false},
  };
  for (const Case& c : cases) {
    GuiLock hold;
    // Taken anew for each case, because the flag is a toggle and the cases share one viewer. The
    // first row turns it from true to false; the others must leave it at false.
    const bool before = t.viewer->sidebarVisible;
    sidebarButton->grayed = c.grayed;
    MouseInput m;
    m.action = c.action;
    m.button = c.button;
    m.x = c.x;
    m.y = c.y;
    m.clicks = 1;
    sidebarButton->onMouse(m);
    EXPECT_EQ(t.viewer->sidebarVisible != before, c.sends) << c.what;
    // The widget has to follow the field, whether or not the command was sent.
    EXPECT_EQ(t.viewer->sidebar->visible, t.viewer->sidebarVisible) << c.what;
  }
  // A grayed toolbar grays its buttons too.
  sidebarButton->grayed = false;
  // The button's own flag is cleared first, so only its parent can be what stops the release.
  t.viewer->children[0]->grayed = true;
  const bool before = t.viewer->sidebarVisible;
  MouseInput m;
  m.action = MouseAction::Up;
  m.button = MouseButton::Left;
  m.x = 120;
  m.y = 20;
  sidebarButton->onMouse(m);
  EXPECT_EQ(t.viewer->sidebarVisible, before);
}

TEST_F(PdfViewerTest, SetZoomClampsAndLeavesFitMode) {
  struct Case {
    double asked, stored;
  } cases[] = {{20, 8.0}, {0.01, 0.05}, {2.5, 2.5}, {-3, 0.05}, {INFINITY, 8.0}};
  for (const Case& c : cases) {
    // Reset for each row, since the previous call has left it at None and the check below would
    // otherwise prove nothing.
    t.viewer->fitMode = FitMode::Page;
    pdfSetZoom(t.id, c.asked);
    // Exact equality holds because an out-of-range value is replaced by the limit itself: 20 and
    // infinity become 8.0, 0.01 and -3 become 0.05.
    EXPECT_EQ(t.viewer->zoom, c.stored) << c.asked;
    EXPECT_EQ(t.viewer->fitMode, FitMode::None) << c.asked;
  }
  // A NaN changes nothing.
  t.viewer->fitMode = FitMode::Width;
  // Comparisons with NaN are false, so range checks alone may let it through. The zoom expected
  // below is the 8.0 left by the infinity row.
  pdfSetZoom(t.id, NAN);
  EXPECT_EQ(t.viewer->zoom, 8.0);
  EXPECT_EQ(t.viewer->fitMode, FitMode::Width);
}

TEST_F(PdfViewerTest, WrongIdsDoNothing) {
  auto label = addChild(t.window, newLabel("x"));
  // Covers zero, a negative id, the id of a live control that is not a viewer, and a number far
  // above the ids in use.
  for (std::int64_t id : {std::int64_t{0}, std::int64_t{-1}, label->id, std::int64_t{1} << 40}) {
    pdfSetZoom(id, 3);
    pdfClose(id);
  }
  EXPECT_EQ(t.viewer->zoom, 1.0);
  EXPECT_EQ(t.viewer->fitMode, FitMode::Width);
}

TEST_F(PdfViewerTest, CloseDropsAModifiedDocumentWithoutAsking) {
  ASSERT_TRUE(pdfOpen(t.id, kMimeSpec, ""));
  t.viewer->rotatePage(0, 1);
  // Without a modified document, the missing question below would prove nothing.
  ASSERT_TRUE(pdfModified(t.id));
  int asked = 0;
  // Counts the call, then answers 2 through the comma operator; any question at all would make
  // asked nonzero.
  pdfDialogs().confirm = [&](int, const std::string&, const std::string&) { return ++asked, 2; };
  // Read after the rotation, which starts a new generation itself, so the increase checked below
  // comes from the close alone.
  const std::int64_t generation = t.viewer->generation;
  pdfClose(t.id);
  // The hook refers to the local counter, so it must be removed before this test returns.
  pdfDialogs() = {};
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(t.viewer->doc, nullptr);
  EXPECT_EQ(pdfPageCount(t.id), 0);
  EXPECT_FALSE(pdfModified(t.id));
  EXPECT_EQ(pdfPath(t.id), "");
  EXPECT_TRUE(t.viewer->outline.empty());
  EXPECT_GT(t.viewer->generation, generation);  // renders of the old document are worthless
}

// --- A program that ends while pages render --------------------------------------------

// The child: opens a PDF in a viewer, queues large renders, and ends the
// process with exit while the render thread works on them.
TEST(PdfViewerExit, Child) {
  // The variable is both switch and argument: unset, the test skips; set, it gives the
  // milliseconds to wait before the exit.
  const char* mode = std::getenv("KBPDF_EXIT_CHILD");
  if (!mode) GTEST_SKIP() << "run by EndsCleanlyWhileAPageRenders";
  pointAtBuiltLibrary();
  BuiltViewer b = builtViewer();
  // _Exit skips destructors and exit handlers, so a failed setup ends at once with its own code: 3
  // for the open, 4 for a render that never began.
  if (!pdfOpen(b.id, kTasn1, "")) std::_Exit(3);
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    for (int page = 0; page < 36; ++page) {
      const std::int64_t g = b.viewer->generation;
      // Queued directly, in page order, with a key of the same generation/page/width form that
      // textureKey builds. One lock covers the loop, so the render thread cannot take a request
      // before all 36 are in.
      b.viewer->requests.push_back({std::to_string(g) + "/" + std::to_string(page) + "/2400", g, page, 2400, 3100});
    }
  }
  // Called after the block has released the lock, which the render thread needs to reach the
  // queue.
  wakeRenderThread();
  const bool rendering = waitUntil(
      [&] {
        std::lock_guard<std::mutex> hold(viewerLock());
        return !b.viewer->renderingKey.empty();
      },
      std::chrono::seconds(10));
  if (!rendering) std::_Exit(4);
  // The runs end at different moments of the renders, all well inside the
  // 36 queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode)));
  // exit runs exit handlers and static destructors but does not unwind this function, so b is
  // never destroyed and its viewer is still alive during the shutdown.
  std::exit(0);
}

TEST(PdfViewerExit, EndsCleanlyWhileAPageRenders) {
  const int runs = std::getenv("KBPDF_EXIT_RUNS") ? std::atoi(std::getenv("KBPDF_EXIT_RUNS")) : 4;
  for (int i = 0; i < runs; ++i) {
    // Gives 20, 35, 50 and 65 milliseconds, then starts over when more than four runs are asked
    // for.
    const std::string delay = std::to_string(20 + 15 * (i % 4));
    int status = -1;
    // The path names this process by number, because /proc/self would mean whichever process opens
    // it. The order of the redirections matters: stderr first takes over the captured stdout, then
    // stdout alone is discarded, so err holds only what the child wrote to stderr.
    const std::string err = run("KBPDF_EXIT_CHILD=" + delay + " /proc/" + std::to_string(::getpid()) +
                                    "/exe --gtest_filter=PdfViewerExit.Child 2>&1 >/dev/null",
                                &status);
    EXPECT_EQ(status, 0) << "run " << i << ": " << err;
    // Checked apart from the status, as a child can print a complaint while shutting down and
    // still end with 0.
    EXPECT_EQ(err, "") << "run " << i;
  }
}

}  // namespace
}  // namespace kbgui::pdf
