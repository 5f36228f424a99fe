// Drawing of the page view: zoom, layout, pages from the texture cache,
// overlays, current-page tracking, and the viewer's screen fields (page
// button, zoom label, status line) refreshed from the viewer.
#include "gui/pdf/pdf_page_view.h"

#include <algorithm>
#include <cmath>

#include "base/paths.h"
#include "gui/controls/label.h"
#include "gui/core/events.h"
#include "gui/core/tree.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_textures.h"

namespace kbgui::pdf {

PdfPageView::PdfPageView(const std::shared_ptr<PdfViewer>& v) : viewer(v) {}

std::shared_ptr<PdfPageView> newPdfPageView(const std::shared_ptr<PdfViewer>& viewer) {
  return std::make_shared<PdfPageView>(viewer);
}

namespace {

const Color kWhite{255, 255, 255, 255};

// The zoom the pages are drawn at.
double zoomFor(const PdfViewer& v, const Rect& view) {
  const auto& sizes = v.pageSizes;
  double maxW = 1.0;
  for (const auto& s : sizes) maxW = std::max(maxW, s.first);
  // The 40 is kPageMinLeft on both sides, the 24 a kPageGap above and below; the floor of 50 keeps
  // a tiny view from giving a zero or negative zoom.
  const double availW = std::max(view.w - 40, 50.0);
  const double availH = std::max(view.h - 24, 50.0);
  double z = v.zoom;
  if (v.fitMode == FitMode::Page) {
    const auto n = static_cast<std::int64_t>(sizes.size());
    const auto& s = sizes[static_cast<std::size_t>(std::clamp<std::int64_t>(v.currentPage, 0, n - 1))];
    // A 1040 × 824 view leaves 1000 × 800, so a 500 × 800 page gets min(2, 1) = 1.
    z = std::min(availW / std::max(s.first, 1e-9), availH / std::max(s.second, 1e-9));
  } else if (v.fitMode == FitMode::Width) {
    z = availW / maxW;
  }
  // A NaN compares false with both limits and would pass through std::clamp.
  if (!std::isfinite(z)) z = kZoomMin;
  return std::clamp(z, kZoomMin, kZoomMax);
}

// The rectangle spanned by two points.
Rect spanned(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// Needs pdfLock held, for toDevice. The two corners are converted separately and sorted by
// spanned, since screen y runs against page y.
void fillPageRects(PdfViewer& v, std::int64_t page, const Rect& r, const std::vector<PageRect>& rects, Drawing& d,
                   Color colour) {
  for (const PageRect& pr : rects) {
    d.fillRect(spanned(toDevice(v, page, r, pr.left, pr.top), toDevice(v, page, r, pr.right, pr.bottom)), colour);
  }
}

// Sets a child's text; a changed text may change its size, which only the
// next frame's layout sees, so that frame is asked for.
void setText(const std::shared_ptr<Control>& c, const std::string& text) {
  // draw calls this every frame: without the comparison each frame would ask for another, and
  // drawing would not come to rest.
  if (!c || c->text == text) return;
  c->text = text;
  if (c->window) c->window->redrawAgain = true;
}

// The status line: the document's state, or the viewer's message, and the tool.
std::string statusText(const PdfViewer& v) {
  std::string doc;
  if (!v.message.empty()) {
    doc = v.message;
  } else if (v.path.empty()) {
    doc = v.modified ? "New document (not saved)" : "New document";
  } else {
    doc = varno::lastComponent(v.path) + (v.modified ? " (modified)" : "");
  }
  return doc + "   \u00B7   tool: " + toolName(v.tool);
}

}  // namespace

// pump takes in finished renders before textures are looked up; then zoom, layout, scroll offsets
// and page rectangles follow in that order, each built on the one before. The input methods work
// on the pageRects left here.
void PdfPageView::draw(Drawing& d, const Theme& theme) {
  PdfViewer& v = *viewer;
  pump(v, d);
  const Rect view = rect;
  d.fillRect(view, mix(theme.window, Color{0, 0, 0, 255}, theme.dark ? 0.35 : 0.14));

  const std::int64_t n = v.pageCount();
  if (!v.doc || n == 0) {
    // Empty lists make pageAt answer -1 and onPage false, so no press or drag can reach a page
    // that is gone.
    layoutRects.clear();
    pageRects.clear();
    contentHeight = 0;
    d.textIn(view, v.message.empty() ? "Open a PDF (Open) or create a new document (New)." : v.message, theme.secondary,
             TextAlign::Center, 0);
    setText(v.pageButton, "0 / 0");
    return;
  }

  // Zoom; a change keeps the current page at the top of the view.
  const double z = zoomFor(v, view);
  // A jump already asked for wins over staying at the current page, and a drawing with no positive
  // shownZoom yet moves nothing.
  if (v.shownZoom > 0 && std::abs(z - v.shownZoom) > 1e-6 && v.scrollToPage < 0) {
    v.scrollToPage = v.currentPage;
  }
  v.shownZoom = z;
  setText(v.zoomLabel, std::to_string(static_cast<long long>(std::round(z * 100))) + " %");

  // Layout in content coordinates.
  layoutRects.resize(static_cast<std::size_t>(n));
  double y = kPageGap, contentWidth = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto& s = v.pageSizes[static_cast<std::size_t>(i)];
    const double rw = std::round(s.first * z), rh = std::round(s.second * z);
    // Two pages 800 high start at 12 and 824, and contentHeight ends at 1636.
    layoutRects[static_cast<std::size_t>(i)] = {0, y, rw, rh};
    y += rh + kPageGap;
    contentWidth = std::max(contentWidth, rw + 40);
  }
  contentHeight = y;
  if (v.scrollToPage >= 0 && v.scrollToPage < n) {
    scrollY = layoutRects[static_cast<std::size_t>(v.scrollToPage)].y - 8;
    v.scrollToPage = -1;
  }
  // The input methods leave their offsets unlimited, and a jump near the end may overshoot;
  // content smaller than the view gives a limit of 0.
  scrollY = std::clamp(scrollY, 0.0, std::max(contentHeight - view.h, 0.0));
  scrollX = std::clamp(scrollX, 0.0, std::max(contentWidth - view.w, 0.0));

  d.pushClip(view);
  const double track = view.y + view.h / 3;
  std::int64_t candidate = -1;
  pageRects.resize(static_cast<std::size_t>(n));
  const Color accent = theme.accent;
  for (std::int64_t i = 0; i < n; ++i) {
    const Rect& lr = layoutRects[static_cast<std::size_t>(i)];
    const double rw = lr.w, rh = lr.h;
    // In a view 1000 wide a page of 600 starts at 200; one of 1200 would start at -100 and is held
    // at 20, before scrollX is taken off.
    const Rect r{view.x + std::max((view.w - rw) * 0.5, kPageMinLeft) - scrollX, view.y + lr.y - scrollY, rw, rh};
    // Stored before the skip below, because hit testing expects a rectangle for every page, also
    // those out of view.
    pageRects[static_cast<std::size_t>(i)] = r;
    // The gap below a page counts as that page, so tracking has no hole between two pages.
    if (r.y <= track && track < r.y + rh + kPageGap) candidate = i;
    if (!(r.y <= view.y + view.h && view.y <= r.y + r.h)) continue;

    d.shadow(r, theme.shadow, 2);
    d.fillRect(r, kWhite);
    const TextureSize ts = textureSizeFor(rw, rh);
    if (SDL_Texture* tex = textureFor(v, i, ts.width, ts.height)) {
      d.drawTexture(tex, r);
    } else if (SDL_Texture* other = anyTextureOf(v, i)) {
      d.drawTexture(other, r);
    } else {
      d.textIn(r, "\u2026", hex("#9A9A9A"), TextAlign::Center, 0);
    }
    if (i == v.hitPage || i == v.selPage) {
      // Locked only for pages with overlays: a render holds pdfLock throughout, and the drawing
      // would wait for it.
      std::lock_guard<std::mutex> hold(pdfLock);
      if (i == v.hitPage) fillPageRects(v, i, r, v.hitRects, d, hex("#FF9F1C80"));
      if (i == v.selPage) fillPageRects(v, i, r, v.selRects, d, withAlpha(accent, 90));
    }
    if (i == v.currentPage) d.strokeRect(shrink(r, -2), withAlpha(accent, 150), 2);
  }
  if (drawingRect && rectPage >= 0) {
    d.strokeRect(spanned({rectStart[0], rectStart[1]}, {rectEnd[0], rectEnd[1]}), hex("#D13438"), 2);
  }
  d.popClip();

  // Tracking rests during a pan and catches up at the first drawing after it. The event counts
  // from 1: index 4 is sent as 5.
  if (candidate >= 0 && candidate != v.currentPage && !panning) {
    v.currentPage = candidate;
    emit(&v, {.kind = EventKind::Selection, .index = static_cast<int>(candidate + 1)});
  }
  setText(v.pageButton, std::to_string(v.currentPage + 1) + " / " + std::to_string(n));
  drawScrollIndicator(d, theme, {view.x + view.w - 10, view.y + 2, 8, view.h - 4}, contentHeight, view.h, scrollY);
  setText(v.statusLabel, statusText(v));
  keepDrawingWhileRendering(v, *this);
}

}  // namespace kbgui::pdf
