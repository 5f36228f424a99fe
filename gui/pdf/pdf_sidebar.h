// The sidebar of the PDF viewer: page thumbnails or the document outline,
// two tabs to choose between them, and the page chosen there. Drawing is in
// pdf_sidebar.cpp, input in pdf_sidebar_input.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/core/control.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

// One row drawn last: its rectangle and its page (-1: an outline entry
// without destination).
struct SidebarHit {
  Rect rect;
  std::int64_t page = -1;
};

// UI thread only, under the GUI lock.
//
// Invariant: `scroll` >= 0; `hits` are the rows of the last drawing, in
// drawing order; `tab` is 0 (Pages) or 1 (Outline).
class PdfSidebar : public Control {
 public:
  explicit PdfSidebar(const std::shared_ptr<PdfViewer>& viewer);

  std::shared_ptr<PdfViewer> viewer;
  std::int64_t tab = 0;  // 0 Pages, 1 Outline
  double scroll = 0;
  std::vector<SidebarHit> hits;

  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onWheel(double dx, double dy) override;
  std::string typeName() override { return "PDF Sidebar"; }
};

// The height of the tab strip above the list: the theme's row height + 4.
double sidebarTabHeight(const Theme& theme);

}  // namespace kbgui::pdf
