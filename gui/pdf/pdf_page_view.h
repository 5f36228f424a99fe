// The page view of the PDF viewer: the pages one under the other at the
// viewer's zoom, with their overlays, and the mouse, wheel and keys that
// scroll, use the tools and run the viewer's commands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/core/control.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

// Invariant: `pageRects` are the screen rectangles of the last drawing,
// one per page; at most one of panning, selecting and drawingRect is set.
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

  std::string typeName() override { return "PDF Page View"; }
};

}  // namespace kbgui::pdf
