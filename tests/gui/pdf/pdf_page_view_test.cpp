// The page view and the sidebar of the PDF viewer on the recording SDL fake
// with the real PDFium: zoom and layout, current-page tracking, overlays,
// drags with each tool, wheel and keys, and the sidebar's tabs and rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "gui/controls/label.h"
#include "gui/pdf/pdf_page_view.h"
#include "gui/pdf/pdf_render.h"
#include "gui/pdf/pdf_sidebar.h"
#include "gui/pdf/pdf_textures.h"
#include "gui/pdf/pdf_viewer.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/pdf/pdf_fixture.h"

namespace kbgui::pdf {
namespace {

using namespace kbgui::pdf::testing;

// A comparable copy of an event's kind, index and text. The defaulted equality compares all three,
// so a test can check a whole list of events, their order and their number with one EXPECT_EQ.
struct Emitted {
  EventKind kind;
  int index;
  std::string text;
  friend bool operator==(const Emitted&, const Emitted&) = default;
};

// GoogleTest finds this operator when a comparison fails and prints each event as kind(index,
// "text") instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Emitted& e) {
  return os << eventKindName(e.kind) << "(" << e.index << ", \"" << e.text << "\")";
}

// Empties the event channel, so a second call returns only what was emitted in between. Unlike
// takeChanges it keeps every kind of event, and tests also call it just to discard events they
// don't want to check.
std::vector<Emitted> takeEmitted() {
  std::vector<Emitted> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) out.push_back({ev.kind, ev.index, ev.text});
  return out;
}

// A Move is given no button and zero clicks whatever the caller passes; the last two parameters
// count only for presses and releases.
MouseInput mouse(MouseAction action, double x, double y, int clicks = 1, MouseButton button = MouseButton::Left) {
  MouseInput m;
  m.action = action;
  m.x = x;
  m.y = y;
  m.button = action == MouseAction::Move ? MouseButton::None : button;
  m.clicks = action == MouseAction::Move ? 0 : clicks;
  return m;
}

// A viewer in a window on the fake, its page view at (200, 60, 840 x 600)
// and its sidebar at (0, 60, 170 x 600), as a layout would place them.
class PdfPageViewTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so KBGUI_PATH is set before any viewer is
  // created or any document opened.
  static void SetUpTestSuite() { pointAtBuiltLibrary(); }
  void SetUp() override {
    win = newWindow("PDF", 1100, 700, nullptr, themeLinux(false), LayoutKind::LayoutDock);
    v = addChild(win, newPdfViewer());
    {
      // Out of the render thread's list: the tests look at the queues and
      // serve them themselves.
      std::lock_guard<std::mutex> hold(viewerLock());
      // Taken by reference so that the erase changes the shared list itself. The viewer lives on
      // through the fixture's own pointer and the window.
      auto& list = pdfViewers();
      list.erase(std::remove(list.begin(), list.end(), v), list.end());
    }
    view = v->pageView;
    side = v->sidebar;
    // Taken only after the viewerLock block has closed, and held to the end of SetUp while the
    // window's theme, drawing and rectangles change.
    GuiLock hold;
    // The font must be set before configure, which is handed this theme.
    win->theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    win->drawing = std::make_shared<Drawing>(nullptr);
    win->drawing->configure(win->theme);
    // The expected numbers in the tests rest on this size: fit width leaves 840 - 40 = 800 pixels
    // for a page, and fit page leaves 600 - 24 = 576 in height.
    view->rect = {200, 60, 840, 600};
    side->rect = {0, 60, 170, 600};
    takeEmitted();
  }
  // The textures go while the window still has its drawing, which is reset right after. The final
  // drain keeps this test's events from reaching the next one, as the channel is shared between
  // tests.
  void TearDown() override {
    GuiLock hold;
    dropTextures(*v);
    win->drawing.reset();
    win->destroyed = true;
    takeEmitted();
  }
  // The assertion ends only this helper when opening fails, not the calling test. Events emitted
  // by opening are dropped, so tests see just what their own steps cause.
  void open(const std::string& path = kTasn1) {
    ASSERT_TRUE(pdfOpen(v->id, path, ""));
    takeEmitted();
  }
  // Takes the GUI lock itself, so tests close their own GuiLock block before calling it. Drawing
  // is also what computes the zoom, the page rectangles and the labels, so changes to the view's
  // fields show in those only after the next call.
  void draw() {
    GuiLock hold;
    view->draw(*win->drawing, win->theme);
  }
  void drawSidebar() {
    GuiLock hold;
    side->draw(*win->drawing, win->theme);
  }
  // Screen point at a fraction of page i's rectangle of the last drawing.
  Point at(std::int64_t i, double fx, double fy) {
    // The index is not checked, and the rectangles are those of the last drawing: draw after
    // opening, scrolling or resizing before asking for a point.
    const Rect& r = view->pageRects[static_cast<std::size_t>(i)];
    return {r.x + r.w * fx, r.y + r.h * fy};
  }
  // Plays a whole gesture under one lock: press at a, a move to the midpoint, a move to b, release
  // at b. No drawing happens in between, so the page rectangles stay the same throughout.
  void drag(Point a, Point b, int clicks = 1) {
    GuiLock hold;
    view->onMouse(mouse(MouseAction::Down, a.x, a.y, clicks));
    view->onMouse(mouse(MouseAction::Move, (a.x + b.x) / 2, (a.y + b.y) / 2));
    view->onMouse(mouse(MouseAction::Move, b.x, b.y));
    view->onMouse(mouse(MouseAction::Up, b.x, b.y, clicks));
  }

  // Declared first, so the fake exists before the window and viewer pointers and is destroyed
  // after them. Each test gets a new one.
  fake::FakeSdl sdl;
  std::shared_ptr<Window> win;
  std::shared_ptr<PdfViewer> v;
  std::shared_ptr<PdfPageView> view;
  std::shared_ptr<PdfSidebar> side;
};

TEST_F(PdfPageViewTest, EmptyViewerShowsItsTextAndNoPages) {
  // Both labels start with leftover text, which tells a label that drawing rewrites from one that
  // it leaves alone.
  v->pageButton->text = "3 / 9";
  v->statusLabel->text = "earlier";
  draw();
  EXPECT_EQ(v->pageButton->text, "0 / 0");
  EXPECT_EQ(v->statusLabel->text, "earlier");  // kept as it was
  EXPECT_TRUE(view->pageRects.empty());
  EXPECT_TRUE(v->requests.empty());
}

TEST_F(PdfPageViewTest, ZoomByFitModeAndLayout) {
  open();  // 612 x 792 pages
  struct Case {
    const char* what;
    FitMode fit;
    double zoom;
    double viewW, viewH;
    double expected;
    const char* label;
  };
  // Fit width gives (840 - 40) / 612 = 1.307, shown as 131 %. Fit page is decided by the height
  // here, 576 / 792 = 0.727. A zoom of 20 is cut to 8, and a view 10 wide, which would leave -30,
  // counts as 50: 50 / 612 = 0.082.
  const Case cases[] = {
      {"fit width", FitMode::Width, 1.0, 840, 600, 800.0 / 612, "131 %"},
      {"fit page", FitMode::Page, 1.0, 840, 600, 576.0 / 792, "73 %"},
      {"zoom", FitMode::None, 2.0, 840, 600, 2.0, "200 %"},
      {"zoom above the bound", FitMode::None, 20, 840, 600, 8.0, "800 %"},
      {"tiny view: 50 pixels at least", FitMode::Width, 1.0, 10, 10, 50.0 / 612, "8 %"},
  };
  for (const Case& c : cases) {
    {
      GuiLock hold;
      v->fitMode = c.fit;
      v->zoom = c.zoom;
      view->rect.w = c.viewW;
      view->rect.h = c.viewH;
    }
    draw();
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(v->shownZoom, c.expected, 1e-9);
    EXPECT_EQ(v->zoomLabel->text, c.label);
    ASSERT_EQ(view->layoutRects.size(), 36u);
    // Pages are laid out in whole pixels. At fit width 792 * 1.307 = 1035.3 becomes 1035, so the
    // sums below use the rounded height, not the exact one.
    const double rw = std::round(612 * c.expected), rh = std::round(792 * c.expected);
    // Layout rectangles are in content coordinates, before centring and scrolling: x is 0 and the
    // first page starts after a gap of 12.
    EXPECT_EQ(view->layoutRects[0], (Rect{0, 12, rw, rh}));
    EXPECT_EQ(view->layoutRects[1].y, 12 + rh + 12);
    // One gap above the first page and one below each page: at fit width 12 + 36 * (1035 + 12) =
    // 37704.
    EXPECT_DOUBLE_EQ(view->contentHeight, 12 + 36 * (rh + 12));
    // Centred, never nearer than 20 pixels to the left edge.
    EXPECT_DOUBLE_EQ(view->pageRects[0].x - view->rect.x, std::max((c.viewW - rw) / 2, 20.0) - view->scrollX);
  }
  EXPECT_EQ(v->pageButton->text, "1 / 36");
  EXPECT_EQ(v->statusLabel->text, "libtasn1.pdf   \u00B7   tool: Select");
}

TEST_F(PdfPageViewTest, PagesNarrowerThanAPointLayOutWithWidthOne) {
  const std::string dir = scratchDir();
  writeFile(dir + "/thin.pdf",
            makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0.5 100] >>"}));
  open(dir + "/thin.pdf");
  draw();
  EXPECT_NEAR(v->shownZoom, 8.0, 1e-9);  // 800 / 1.0, then bounded
}

// A resize under fit width changes the zoom and keeps the current page at
// the top; scrolling moves the current page with the track line.
TEST_F(PdfPageViewTest, CurrentPageFollowsScrollAndSurvivesResize) {
  open();
  draw();
  {
    GuiLock hold;
    // A request that the next drawing carries out; nothing moves until then.
    v->scrollToPage = 5;
  }
  draw();
  EXPECT_EQ(v->currentPage, 5);
  // Pages count from 0 inside the viewer, but the event carries the number shown to the user, so
  // page 5 is reported as 6.
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 6, ""}}));
  EXPECT_DOUBLE_EQ(view->pageRects[5].y, view->rect.y + 8);
  {
    GuiLock hold;
    // Fit width now gives 500 - 40 = 460 pixels. The pages shrink, so the old offset would show a
    // later page; the drawing has to move it to keep page 5 on top. As the current page stays the
    // same, no event follows.
    view->rect.w = 500;  // the window got narrower
  }
  draw();
  EXPECT_NEAR(v->shownZoom, 460.0 / 612, 1e-9);
  EXPECT_EQ(v->currentPage, 5);
  EXPECT_DOUBLE_EQ(view->pageRects[5].y, view->rect.y + 8);
  EXPECT_TRUE(takeEmitted().empty());
  // Scrolling by a page's height moves the current page by one.
  {
    GuiLock hold;
    // The distance between two page tops is the page height plus the gap, here 595 + 12 = 607
    // pixels.
    view->scrollY += view->layoutRects[6].y - view->layoutRects[5].y;
  }
  draw();
  EXPECT_EQ(v->currentPage, 6);
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, 7, ""}}));
  EXPECT_EQ(v->pageButton->text, "7 / 36");
  // Offsets are kept within the content.
  {
    GuiLock hold;
    // Both offsets are put out of range on purpose; the next drawing brings them back, not the
    // assignment.
    view->scrollY = -500;
    view->scrollX = 1e9;
  }
  draw();
  EXPECT_EQ(view->scrollY, 0);
  EXPECT_EQ(view->scrollX, 0);  // the pages fit the width
}

TEST_F(PdfPageViewTest, OnlyVisiblePagesAreRequestedPageViewFirst) {
  open();
  // The sidebar is drawn first on purpose: the page view's request must still come out at the
  // front of the queue, whatever the order of drawing.
  drawSidebar();
  draw();
  std::vector<std::int64_t> pages, thumbs;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    // The width tells the two kinds apart: at fit width the page is 800 pixels wide, far more than
    // a thumbnail.
    for (const RenderRequest& r : v->requests) {
      (r.width > kThumbnailWidth ? pages : thumbs).push_back(r.page);
    }
    ASSERT_FALSE(v->requests.empty());
    EXPECT_GT(v->requests.front().width, kThumbnailWidth);  // the page view first
  }
  // 600 pixels show page 0 only at 131 % (1035 pixels high); the sidebar's
  // thumbnails are 120 wide, 155 high: about four fit.
  EXPECT_EQ(pages, (std::vector<std::int64_t>{0}));
  EXPECT_GE(thumbs.size(), 3u);
  EXPECT_LE(thumbs.size(), 5u);
  EXPECT_EQ(thumbs.front(), 0);
}

TEST_F(PdfPageViewTest, SearchAndSelectionOverlaysAndCurrentPageFrame) {
  open();
  ASSERT_TRUE(pdfFind(v->id, "Libtasn1", false, false, false));
  takeEmitted();
  // Clearing the log after the search leaves only the colours set by the next drawing.
  sdl.clearLog();
  draw();
  const auto colours = sdl.calls("SDL_SetRenderDrawColor");
  // Matches a whole log line, the call's name and its arguments separated by spaces, so the alpha
  // value has to agree too.
  auto has = [&](const std::string& line) { return std::find(colours.begin(), colours.end(), line) != colours.end(); };
  EXPECT_TRUE(has("SDL_SetRenderDrawColor 255 159 28 128"));  // the match
  const Color accent = win->theme.accent;
  // The frame's colour is read from the theme, so only its alpha of 150 is fixed here.
  EXPECT_TRUE(has("SDL_SetRenderDrawColor " + std::to_string(accent.r) + " " + std::to_string(accent.g) + " " +
                  std::to_string(accent.b) + " 150"));
}

TEST_F(PdfPageViewTest, SelectDragSelectsTextAndDoubleClickOneCharacter) {
  open();
  draw();
  // From "Libtasn1" (the title, 90..177 x 216..234 points from the top)
  // to "library" on the line below (390..422 x 243..252).
  drag(at(0, 0.2, 0.285), at(0, 0.66, 0.31));
  EXPECT_EQ(v->selPage, 0);
  EXPECT_GT(v->selText.size(), 20u);
  EXPECT_FALSE(v->selRects.empty());
  EXPECT_FALSE(view->selecting);
  // Kept to show later that the double click replaced this selection.
  const std::string selected = v->selText;
  // Drawn in the accent at alpha 90.
  sdl.clearLog();
  draw();
  const Color accent = win->theme.accent;
  const std::string line = "SDL_SetRenderDrawColor " + std::to_string(accent.r) + " " + std::to_string(accent.g) + " " +
                           std::to_string(accent.b) + " 90";
  const auto colours = sdl.calls("SDL_SetRenderDrawColor");
  EXPECT_NE(std::find(colours.begin(), colours.end(), line), colours.end());

  // A double click on a character selects that one character.
  std::int64_t ch = -1;
  Point p;
  // Walks down the middle of the page in steps of a hundredth of its height, about 10 pixels,
  // until a character is hit. The loop stops with p still on that character, ready for the double
  // click.
  for (double fy = 0.1; fy < 0.5 && ch < 0; fy += 0.01) {
    p = at(0, 0.5, fy);
    std::lock_guard<std::mutex> hold(pdfLock);
    // charAt expects page points, not screen pixels, so the point is converted first, with pdfLock
    // held for both calls. The lock is released at the end of each step, before GuiLock is taken
    // below.
    const Point pp = toPage(*v, 0, view->pageRects[0], p.x, p.y);
    ch = charAt(*v, 0, pp.x, pp.y);
  }
  ASSERT_GE(ch, 0);
  {
    GuiLock hold;
    view->onMouse(mouse(MouseAction::Down, p.x, p.y, 2));
    view->onMouse(mouse(MouseAction::Up, p.x, p.y, 2));
  }
  EXPECT_EQ(v->selAnchor, ch);
  EXPECT_FALSE(v->selText.empty());
  EXPECT_LE(v->selText.size(), 4u);  // one character, UTF-8
  EXPECT_NE(v->selText, selected);
}

TEST_F(PdfPageViewTest, PressBetweenPagesPansInsteadOfSelecting) {
  open();
  draw();
  const Rect a = view->pageRects[0];
  {
    GuiLock hold;
    view->scrollY = 100;
  }
  draw();
  // The gap between pages is 12 pixels, so 6 below the first page is its middle and on no page.
  const double y = view->pageRects[0].y + view->pageRects[0].h + 6;
  {
    GuiLock hold;
    view->onMouse(mouse(MouseAction::Down, a.x + 50, y));
    EXPECT_TRUE(view->panning);
    EXPECT_FALSE(view->selecting);
    view->onMouse(mouse(MouseAction::Move, a.x + 50, y - 40));
    // The content follows the pointer: moving up by 40 scrolls down by 40, from 100 to 140.
    EXPECT_EQ(view->scrollY, 140);
    view->onMouse(mouse(MouseAction::Up, a.x + 50, y - 40));
    EXPECT_FALSE(view->panning);
  }
  EXPECT_EQ(v->selPage, -1);
}

TEST_F(PdfPageViewTest, RectangleToolAddsARectangleOnlyForARealDrag) {
  open();
  draw();
  {
    GuiLock hold;
    v->tool = ViewerTool::Rectangle;
  }
  struct Case {
    double dx, dy;
    bool adds;
  };
  // Both sides must be longer than 3 pixels, and 4 is enough: 3 x 50 adds nothing, 4 x 4 does. The
  // last case drags up and to the left, so it is the size that counts, not the direction.
  const Case cases[] = {{3, 50, false}, {50, 3, false}, {2, 2, false}, {4, 4, true}, {-60, -40, true}};
  int added = 0;
  for (const Case& c : cases) {
    draw();
    const Point a = at(0, 0.5, 0.5);
    // An added rectangle must raise the generation, while a drag that is too small must leave it
    // untouched.
    const std::int64_t before = v->generation;
    drag(a, {a.x + c.dx, a.y + c.dy});
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
    if (c.adds) {
      ++added;
      EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Change, 0, "rectangle"}}));
      EXPECT_GT(v->generation, before);
      EXPECT_TRUE(v->modified);
    } else {
      EXPECT_TRUE(takeEmitted().empty());
      EXPECT_EQ(v->generation, before);
    }
    EXPECT_FALSE(view->drawingRect);
    EXPECT_EQ(view->rectPage, -1);
  }
  // The rectangles are in the saved file, stroked in #D13438.
  const std::string dir = scratchDir();
  ASSERT_TRUE(pdfSave(v->id, dir + "/rects.pdf"));
  EXPECT_TRUE(qpdfAccepts(dir + "/rects.pdf"));
  // qpdf writes the content streams uncompressed so that grep can count the matching lines. The
  // colour is each byte divided by 255: 0xD1 is 209, and 209 / 255 = .8196. The pattern wants
  // colour, line width, rectangle and stroke on one line.
  const std::string content = run("qpdf --qdf --object-streams=disable '" + dir +
                                  "/rects.pdf' - | grep -a -c '.81960785 .20392157 .21960784 RG 2 w .* re S'");
  EXPECT_EQ(std::stoi(content), added);
}

TEST_F(PdfPageViewTest, WheelScrollsAndCtrlWheelZooms) {
  open();
  draw();
  {
    GuiLock hold;
    view->scrollY = 0;
    EXPECT_TRUE(view->onWheel(0, -2));
    // One wheel step is 60 pixels, and a negative vertical step scrolls down, so -2 gives 120.
    EXPECT_EQ(view->scrollY, 120);
    EXPECT_TRUE(view->onWheel(1, 0));
    EXPECT_EQ(view->scrollX, -60);  // clamped at the next drawing
  }
  draw();
  EXPECT_EQ(view->scrollX, 0);
  // Read before zooming, because the step starts from the zoom on screen, not from the zoom field,
  // which fit width does not use: 1.307 * 0.8 = 1.046.
  const double shown = v->shownZoom;
  // onWheel gets no modifiers as arguments, so Ctrl is set on the fake, and cleared again right
  // after the call.
  sdl.modifiers = SDL_KMOD_LCTRL;
  {
    GuiLock hold;
    EXPECT_TRUE(view->onWheel(1, 0));  // no vertical motion: zoom out
  }
  sdl.modifiers = 0;
  EXPECT_EQ(v->fitMode, FitMode::None);
  EXPECT_NEAR(v->zoom, shown * 0.8, 1e-9);
}

TEST_F(PdfPageViewTest, KeysScrollOrRunCommands) {
  open();
  draw();
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mods;
    bool handled;
    double dy, dx;
  };
  // A page step is nine tenths of the view's height, 540 pixels, so a strip of the old content
  // stays visible.
  const double page = 0.9 * 600;
  const Case cases[] = {
      {SDLK_SPACE, 0, true, page, 0},
      {SDLK_PAGEDOWN, 0, true, page, 0},
      {SDLK_PAGEUP, 0, true, -page, 0},
      {SDLK_DOWN, 0, true, 40, 0},
      {SDLK_UP, SDL_KMOD_LCTRL, true, -40, 0},
      {SDLK_RIGHT, 0, true, 0, 40},
      {SDLK_LEFT, 0, true, 0, -40},
      {'c', 0, false, 0, 0},
      {'+', 0, false, 0, 0},
      {'x', SDL_KMOD_RCTRL, false, 0, 0},
      {'a', 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    GuiLock hold;
    // 1000 leaves room to move either way. No drawing runs between the keys, so the horizontal
    // offset is not clamped to the content and the exact step can be checked.
    view->scrollX = view->scrollY = 1000;
    KeyInput k;
    k.key = c.key;
    k.modifiers = c.mods;
    EXPECT_EQ(view->onKey(k), c.handled) << c.key;
    EXPECT_EQ(view->scrollY, 1000 + c.dy) << c.key;
    EXPECT_EQ(view->scrollX, 1000 + c.dx) << c.key;
  }
  // Command keys are handled whatever their command does.
  const std::pair<SDL_Keycode, SDL_Keymod> commands[] = {
      {SDLK_HOME, 0},        {SDLK_END, 0},         {0x4000003B, 0},       {SDLK_RIGHT, SDL_KMOD_LCTRL},
      {'=', SDL_KMOD_LCTRL}, {'-', SDL_KMOD_RCTRL}, {'c', SDL_KMOD_LCTRL},
  };
  for (const auto& [key, mods] : commands) {
    GuiLock hold;
    KeyInput k;
    k.key = key;
    k.modifiers = mods;
    EXPECT_TRUE(view->onKey(k)) << key;
  }
}

TEST_F(PdfPageViewTest, CursorByTool) {
  open();
  draw();
  const Point on = at(0, 0.5, 0.5);
  struct Case {
    ViewerTool tool;
    int onPage, offPage;
  };
  // Select is the one tool whose cursor differs on and off a page; the others keep theirs across
  // the whole view.
  const Case cases[] = {{ViewerTool::Select, 1, 0},
                        {ViewerTool::Hand, 9, 9},
                        {ViewerTool::Text, 11, 11},
                        {ViewerTool::Note, 11, 11},
                        {ViewerTool::Rectangle, 11, 11}};
  for (const Case& c : cases) {
    GuiLock hold;
    v->tool = c.tool;
    EXPECT_EQ(view->mouseCursor(on.x, on.y), c.onPage);
    // 2 pixels from the view's left edge is off the page, as a page keeps at least 20 pixels away
    // when not scrolled sideways.
    EXPECT_EQ(view->mouseCursor(view->rect.x + 2, on.y), c.offPage);
  }
}

TEST_F(PdfPageViewTest, PageOperationsWithoutAPage) {
  open();
  draw();
  // These functions are called directly here, so the test holds pdfLock itself.
  std::lock_guard<std::mutex> hold(pdfLock);
  const Rect r{10, 20, 612, 792};
  // The document has 36 pages, so 99 names none. toPage then gives the origin, toDevice the
  // rectangle's corner and charAt -1, rather than failing.
  const Point origin = toPage(*v, 99, r, 100, 100);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  const Point corner = toDevice(*v, 99, r, 5, 5);
  EXPECT_EQ(corner.x, 10);
  EXPECT_EQ(corner.y, 20);
  EXPECT_EQ(charAt(*v, 99, 10, 10), -1);
  // Page points and screen points at 100 %: y runs the other way.
  const Point top = toDevice(*v, 0, r, 0, 792);
  EXPECT_EQ(top.x, 10);
  EXPECT_EQ(top.y, 20);
  // 92 pixels below the top edge at 100 % is 792 - 92 = 700 points from the bottom of the page.
  const Point back = toPage(*v, 0, r, 10 + 100, 20 + 92);
  EXPECT_NEAR(back.x, 100, 1);
  EXPECT_NEAR(back.y, 700, 1);
}

// --- Sidebar ---------------------------------------------------------------------

TEST_F(PdfPageViewTest, SidebarTabsRowsAndChoices) {
  open();
  drawSidebar();
  EXPECT_EQ(side->hits.size(), 36u);  // one per page, visible or not
  const double stripY = side->rect.y + 10;
  {
    GuiLock hold;
    side->onWheel(0, -3);
    // The sidebar scrolls 40 pixels a step: 3 steps give 120.
    EXPECT_EQ(side->scroll, 120);
    // The strip is 170 wide and split at 85, so x = 150 picks the right half and x = 20 the left.
    // Changing tabs also puts the scroll back to 0.
    side->onMouse(mouse(MouseAction::Down, 150, stripY));  // the Outline half
  }
  EXPECT_EQ(side->tab, 1);
  EXPECT_EQ(side->scroll, 0);
  // The rows belong to the last drawing, so the outline's rows exist only after this one.
  drawSidebar();
  ASSERT_EQ(side->hits.size(), 21u);
  // The third outline row goes to its page.
  const SidebarHit row = side->hits[2];
  ASSERT_GE(row.page, 0);
  {
    GuiLock hold;
    side->onMouse(mouse(MouseAction::Down, row.rect.x + 5, row.rect.y + 5));
  }
  EXPECT_EQ(v->currentPage, row.page);
  // The click sets the current page at once but leaves the scrolling as a request for the page
  // view's next drawing.
  EXPECT_EQ(v->scrollToPage, row.page);
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Selection, static_cast<int>(row.page + 1), ""}}));
  // Releases and moves do nothing; the wheel stops at 0 but not past the end.
  {
    GuiLock hold;
    side->onMouse(mouse(MouseAction::Up, 20, stripY));
    EXPECT_EQ(side->tab, 1);
    side->onWheel(0, 5);
    EXPECT_EQ(side->scroll, 0);
    side->onWheel(0, -1000);
    EXPECT_EQ(side->scroll, 40000);
    side->onMouse(mouse(MouseAction::Down, 20, stripY));  // the Pages half
  }
  EXPECT_EQ(side->tab, 0);
  EXPECT_EQ(side->scroll, 0);
}

TEST_F(PdfPageViewTest, SidebarOutlineEntryWithoutPageDoesNothing) {
  // The only outline entry has a title but neither a destination nor an action, so its row carries
  // page -1.
  const std::string dir = scratchDir();
  writeFile(
      dir + "/nodest.pdf",
      makePdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
               "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>", "<< /Title (Nowhere) /Parent 4 0 R >>"}));
  open(dir + "/nodest.pdf");
  {
    GuiLock hold;
    side->tab = 1;
    v->currentPage = 0;
  }
  drawSidebar();
  // Remembered rather than assumed, since the check is that the click leaves the value as it was.
  const std::int64_t scrollTo = v->scrollToPage;
  ASSERT_EQ(side->hits.size(), 1u);
  EXPECT_EQ(side->hits[0].page, -1);
  {
    GuiLock hold;
    side->onMouse(mouse(MouseAction::Down, side->hits[0].rect.x + 3, side->hits[0].rect.y + 3));
  }
  EXPECT_TRUE(takeEmitted().empty());
  EXPECT_EQ(v->scrollToPage, scrollTo);
}

// A very tall page asks for textures within the bounds, for the page and
// for its thumbnail, and they render in bounded time and memory.
TEST_F(PdfPageViewTest, VeryTallPageRendersWithinBounds) {
  const std::string dir = scratchDir();
  writeFile(dir + "/tall.pdf",
            makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 14400] >>"}));
  open(dir + "/tall.pdf");
  draw();
  drawSidebar();
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    ASSERT_EQ(v->requests.size(), 2u);  // the page and its thumbnail
    for (const RenderRequest& r : v->requests) {
      // Without a bound, fit width would ask for 14400 * 1.307, about 18800 pixels in height.
      EXPECT_LE(r.height, kMaxTextureSide);
      EXPECT_LE(r.width * r.height, kMaxTexturePixels);
    }
  }
  std::vector<std::shared_ptr<PdfViewer>> list{v};
  const auto start = std::chrono::steady_clock::now();
  // SetUp took the viewer out of the shared list, so the test serves the queue on its own thread
  // until renderTurn reports that nothing is left.
  while (renderTurn(list)) {
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  std::lock_guard<std::mutex> hold(viewerLock());
  // One result for each of the two requests, and no key marked as failed.
  EXPECT_EQ(v->results.size(), 2u);
  EXPECT_TRUE(v->failedKeys.empty());
}

}  // namespace
}  // namespace kbgui::pdf
