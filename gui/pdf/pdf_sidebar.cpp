// The sidebar: construction only so far; drawing and input come with the
// render side of the viewer.
#include "gui/pdf/pdf_sidebar.h"

namespace kbgui::pdf {

PdfSidebar::PdfSidebar(const std::shared_ptr<PdfViewer>& v) : viewer(v) {}

std::shared_ptr<PdfSidebar> newPdfSidebar(const std::shared_ptr<PdfViewer>& viewer) {
  return std::make_shared<PdfSidebar>(viewer);
}

}  // namespace kbgui::pdf
