// The page view: construction only so far; drawing and input come with the
// render side of the viewer.
#include "gui/pdf/pdf_page_view.h"

namespace kbgui::pdf {

PdfPageView::PdfPageView(const std::shared_ptr<PdfViewer>& v) : viewer(v) {}

std::shared_ptr<PdfPageView> newPdfPageView(const std::shared_ptr<PdfViewer>& viewer) {
  return std::make_shared<PdfPageView>(viewer);
}

}  // namespace kbgui::pdf
