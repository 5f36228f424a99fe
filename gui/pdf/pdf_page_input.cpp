// Input of the page view: drags (pan, text selection, rectangle), the
// wheel, the keys and the pointer's shape. Every PDFium step runs under
// pdfLock, released before addRect and before any command runs.
#include <cmath>

#include "gui/core/events.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_page_view.h"

namespace kbgui::pdf {

namespace {

// A rectangle drag must move further than this, in both directions, to
// draw anything: a click is not a rectangle.
constexpr double kRectMinDrag = 3;

// Each drawing rebuilds pageRects, so an index remembered from an earlier event may have no
// rectangle left; -1 is refused too, before the cast in screenRect could turn it into a huge
// index.
bool onPage(const PdfPageView& view, std::int64_t page) {
  return page >= 0 && page < static_cast<std::int64_t>(view.pageRects.size());
}

// Unchecked: the index must be an answer of pageAt that is 0 or more, or have passed onPage.
const Rect& screenRect(const PdfPageView& view, std::int64_t page) {
  return view.pageRects[static_cast<std::size_t>(page)];
}

void startPan(PdfPageView& view, const MouseInput& m) {
  view.panning = true;
  view.pressX = m.x;
  view.pressY = m.y;
  view.pressScrollX = view.scrollX;
  view.pressScrollY = view.scrollY;
}

void press(PdfPageView& view, const MouseInput& m) {
  PdfViewer& v = *view.viewer;
  v.message.clear();
  const std::int64_t p = pageAt(view, m.x, m.y);
  // A press in a gap or beside the pages pans with any tool, and so does the middle button, which
  // therefore never reaches the tools below.
  if (v.tool == ViewerTool::Hand || p < 0 || m.button == MouseButton::Middle) {
    startPan(view, m);
    return;
  }
  v.currentPage = p;
  const Rect r = screenRect(view, p);
  Point at;
  {
    // Held for the conversion alone: the Select case locks again and std::mutex is not recursive,
    // while the commands must start with it free.
    std::lock_guard<std::mutex> hold(pdfLock);
    at = toPage(v, p, r, m.x, m.y);
  }
  switch (v.tool) {
    case ViewerTool::Select: {
      std::lock_guard<std::mutex> hold(pdfLock);
      const std::int64_t ch = charAt(v, p, at.x, at.y);
      // A press on no character leaves a negative anchor, clears the old selection and starts no
      // drag.
      v.selAnchor = ch;
      v.selPage = p;
      v.selRects.clear();
      v.selText.clear();
      // From the second click on, the character under the pointer is selected at once; a single
      // click waits for a move.
      if (m.clicks > 1 && ch >= 0) selectText(v, p, ch, ch);
      view.selecting = ch >= 0;
      break;
    }
    case ViewerTool::Text: spawnCommand(v, "addText", p, at.x, at.y); break;
    case ViewerTool::Note: spawnCommand(v, "addNote", p, at.x, at.y); break;
    case ViewerTool::Rectangle:
      // Both corners start at the press and stay in screen coordinates: draw outlines them as they
      // are, and release converts them to page points.
      view.drawingRect = true;
      view.rectPage = p;
      view.rectStart[0] = view.rectEnd[0] = m.x;
      view.rectStart[1] = view.rectEnd[1] = m.y;
      break;
    default: break;
  }
}

void move(PdfPageView& view, const MouseInput& m) {
  PdfViewer& v = *view.viewer;
  if (view.panning) {
    // Measured from the press, not from the last move, so the clamping in draw does not add up
    // over a drag: pressed at y 300 with scrollY 500, a pointer at 260 gives 540.
    view.scrollX = view.pressScrollX - (m.x - view.pressX);
    view.scrollY = view.pressScrollY - (m.y - view.pressY);
  } else if (view.selecting && onPage(view, v.selPage)) {
    std::lock_guard<std::mutex> hold(pdfLock);
    const Point at = toPage(v, v.selPage, screenRect(view, v.selPage), m.x, m.y);
    const std::int64_t ch = charAt(v, v.selPage, at.x, at.y);
    // The whole range is selected anew from the anchor, in either direction; over blank space the
    // last selection stays.
    if (ch >= 0) selectText(v, v.selPage, v.selAnchor, ch);
  } else if (view.drawingRect) {
    view.rectEnd[0] = m.x;
    view.rectEnd[1] = m.y;
  }
}

void release(PdfPageView& view) {
  PdfViewer& v = *view.viewer;
  // Read before the reset below, so that each way out leaves no drag set and rectPage back at -1.
  const bool drawing = view.drawingRect && view.rectPage >= 0;
  const std::int64_t page = view.rectPage;
  view.drawingRect = false;
  view.rectPage = -1;
  view.panning = false;
  view.selecting = false;
  if (!drawing || !onPage(view, page)) return;
  if (std::abs(view.rectEnd[0] - view.rectStart[0]) <= kRectMinDrag ||
      std::abs(view.rectEnd[1] - view.rectStart[1]) <= kRectMinDrag) {
    return;
  }
  Point a, b;
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    const Rect r = screenRect(view, page);
    a = toPage(v, page, r, view.rectStart[0], view.rectStart[1]);
    b = toPage(v, page, r, view.rectEnd[0], view.rectEnd[1]);
  }
  // Page y grows upwards, so top is the larger y: corners (100, 650) and (50, 700) give left 50,
  // top 700, right 100, bottom 650, whichever way the drag went.
  const PageRect pr{std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x), std::min(a.y, b.y)};
  addRect(v, page, pr, hex("#D13438"), 2.0);
}

}  // namespace

void PdfPageView::onMouse(const MouseInput& m) {
  if (!viewer->doc) return;
  switch (m.action) {
    case MouseAction::Move: move(*this, m); break;
    case MouseAction::Down: press(*this, m); break;
    case MouseAction::Up: release(*this); break;
  }
}

bool PdfPageView::onWheel(double dx, double dy) {
  if (SDL_GetModState() & SDL_KMOD_CTRL) {
    command(*viewer, dy > 0 ? "zoomIn" : "zoomOut");
  } else {
    scrollY -= dy * 60;
    scrollX -= dx * 60;
  }
  return true;
}

bool PdfPageView::onKey(KeyInput k) {
  const bool ctrl = k.modifiers & SDL_KMOD_CTRL;
  const bool shift = k.modifiers & SDL_KMOD_SHIFT;
  // A tenth of the old view stays visible: a view 800 pixels high moves by 720.
  const double page = 0.9 * rect.h;
  auto run = [&](const char* word) {
    command(*viewer, word);
    return true;
  };
  switch (k.key) {
    case SDLK_SPACE:
    case SDLK_PAGEDOWN: scrollY += page; return true;
    case SDLK_PAGEUP: scrollY -= page; return true;
    case SDLK_DOWN: scrollY += 40; return true;
    case SDLK_UP: scrollY -= 40; return true;
    case SDLK_RIGHT:
      if (ctrl) return run("next");
      scrollX += 40;
      return true;
    case SDLK_LEFT:
      if (ctrl) return run("prev");
      scrollX -= 40;
      return true;
    case SDLK_HOME: return run("first");
    case SDLK_END: return run("last");
    case 0x4000003B:  // F2
      return run("goto");
    case 0x4000003C:  // F3
      return run("findNext");
    default: break;
  }
  // The keys above work with or without Ctrl; those below need it, so plain letters are refused
  // here.
  if (!ctrl) return false;
  switch (k.key) {
    case '+':
    case '=': return run("zoomIn");
    case '-': return run("zoomOut");
    case 'c': return run("copy");
    case 'f': return run("find");
    case 'o': return run("open");
    case 's': return run(shift ? "saveAs" : "save");
    default: return false;
  }
}

int PdfPageView::mouseCursor(double x, double y) {
  switch (viewer->tool) {
    case ViewerTool::Hand: return 9;                                   // move
    case ViewerTool::Select: return pageAt(*this, x, y) >= 0 ? 1 : 0;  // I-beam over a page
    default: return 11;                                                // pointing hand
  }
}

}  // namespace kbgui::pdf
