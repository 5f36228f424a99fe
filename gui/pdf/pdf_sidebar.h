// The sidebar of the PDF viewer: page thumbnails or the outline, and the
// page chosen there.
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

// Invariant: `scroll` >= 0; `hits` describe the last drawing.
class PdfSidebar : public Control {
 public:
  explicit PdfSidebar(const std::shared_ptr<PdfViewer>& viewer);

  std::shared_ptr<PdfViewer> viewer;
  std::int64_t tab = 0;  // 0 Pages, 1 Outline
  double scroll = 0;
  std::vector<SidebarHit> hits;

  std::string typeName() override { return "PDF Sidebar"; }
};

}  // namespace kbgui::pdf
