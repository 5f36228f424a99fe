// The page view of the PDF viewer: the pages one under the other at the
// viewer's zoom, with their search and selection overlays, the current page
// tracked while the user scrolls, and the mouse, wheel and keys that
// scroll, use the tools and run the viewer's commands.
//
// Drawing is in pdf_page_view.cpp, input in pdf_page_input.cpp, and the
// conversions between screen and page in pdf_page_ops.cpp. Screen
// coordinates are window pixels; page coordinates are PDF points with the
// origin at the bottom left and y upwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/core/control.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

// UI thread only, under the GUI lock.
//
// Invariant: `layoutRects` and `pageRects` hold one rectangle per page of
// the last drawing (content and screen coordinates); at most one of
// panning, selecting and drawingRect is set; `rectPage` is -1 unless a
// rectangle drag is in progress.
class PdfPageView : public Control {
 public:
  explicit PdfPageView(const std::shared_ptr<PdfViewer>& viewer);

  std::shared_ptr<PdfViewer> viewer;
  double scrollX = 0, scrollY = 0;
  double contentHeight = 0;
  std::vector<Rect> layoutRects;
  std::vector<Rect> pageRects;
  bool panning = false, selecting = false, drawingRect = false;
  double pressX = 0, pressY = 0, pressScrollX = 0, pressScrollY = 0;
  std::int64_t rectPage = -1;
  double rectStart[2] = {0, 0};
  double rectEnd[2] = {0, 0};

  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;
  bool acceptsText() override { return false; }
  int mouseCursor(double x, double y) override;
  std::string typeName() override { return "PDF Page View"; }
};

// Gaps of the page layout, in pixels.
constexpr double kPageGap = 12;      // above the first page and between pages
constexpr double kPageMinLeft = 20;  // a narrow page is centred, never nearer the edge
constexpr double kZoomMin = 0.05, kZoomMax = 8.0;

// --- Page operations ----------------------------------------------------------

// Index of the first page rectangle of the last drawing holding the point;
// -1 when none.
std::int64_t pageAt(const PdfPageView& view, double x, double y);

// Screen point (x, y) on the page drawn in r, as a page point; (0, 0) when
// the page has no handle. pdfLock held.
Point toPage(PdfViewer& viewer, std::int64_t page, const Rect& r, double x, double y);
// Page point to screen point for the page drawn in r; (r.x, r.y) when the
// page has no handle. pdfLock held.
Point toDevice(PdfViewer& viewer, std::int64_t page, const Rect& r, double px, double py);
// The character index at a page point, negative for none. pdfLock held.
std::int64_t charAt(PdfViewer& viewer, std::int64_t page, double px, double py);
// Selects characters min(a, b) .. max(a, b) of the page: selPage, selRects
// and selText. Nothing changes when the page or its text cannot be had.
// pdfLock held.
void selectText(PdfViewer& viewer, std::int64_t page, std::int64_t a, std::int64_t b);
// Adds a stroked rectangle to the page; then, pdfLock released, marks the
// document modified and sends Change "rectangle". Nothing, and no event,
// when the page has no handle or the object cannot be made. Takes pdfLock:
// call it without.
void addRect(PdfViewer& viewer, std::int64_t page, const PageRect& rect, Color colour, double width);

}  // namespace kbgui::pdf
