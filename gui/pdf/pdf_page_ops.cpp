// Between the screen and a page: hit testing, point conversions, the
// character under a point, text selection and the rectangle tool's edit.
#include <algorithm>

#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_page_view.h"

namespace kbgui::pdf {

std::int64_t pageAt(const PdfPageView& view, double x, double y) {
  for (std::size_t i = 0; i < view.pageRects.size(); ++i) {
    const Rect& r = view.pageRects[i];
    // Right and bottom edges are excluded: a page at y 12, 100 high, holds 12 up to but not 112.
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
      return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

Point toPage(PdfViewer& viewer, std::int64_t page, const Rect& r, double x, double y) {
  FPDF_PAGE p = viewer.pageHandle(page);
  if (!p) return {0, 0};
  double px = 0, py = 0;
  // The size of r is that of the zoomed page, so PDFium undoes the zoom and turns y upwards
  // itself. At zoom 1 the top left corner of an unrotated 612 × 792 page gives (0, 792).
  pdfium.FPDF_DeviceToPage(p, 0, 0, static_cast<int>(r.w), static_cast<int>(r.h), 0, static_cast<int>(x - r.x),
                           static_cast<int>(y - r.y), &px, &py);
  return {px, py};
}

Point toDevice(PdfViewer& viewer, std::int64_t page, const Rect& r, double px, double py) {
  FPDF_PAGE p = viewer.pageHandle(page);
  if (!p) return {r.x, r.y};
  int dx = 0, dy = 0;
  pdfium.FPDF_PageToDevice(p, 0, 0, static_cast<int>(r.w), static_cast<int>(r.h), 0, px, py, &dx, &dy);
  return {dx + r.x, dy + r.y};
}

std::int64_t charAt(PdfViewer& viewer, std::int64_t page, double px, double py) {
  FPDF_PAGE p = viewer.pageHandle(page);
  if (!p) return -1;
  FPDF_TEXTPAGE text = pdfium.FPDFText_LoadPage(p);
  if (!text) return -1;
  // The tolerance of 6 lets a near miss count. PDFium's answers for no character and for an error
  // are both negative, which is what the callers test.
  const int index = pdfium.FPDFText_GetCharIndexAtPos(text, px, py, 6.0, 6.0);
  pdfium.FPDFText_ClosePage(text);
  return index;
}

void selectText(PdfViewer& viewer, std::int64_t page, std::int64_t a, std::int64_t b) {
  if (std::min(a, b) < 0) return;
  FPDF_PAGE p = viewer.pageHandle(page);
  if (!p) return;
  FPDF_TEXTPAGE text = pdfium.FPDFText_LoadPage(p);
  if (!text) return;
  const int first = static_cast<int>(std::min(a, b));
  // Both ends count: a 9 and b 4 give first 4 and count 6.
  const int count = static_cast<int>(std::max(a, b) - first + 1);
  viewer.selPage = page;
  viewer.selRects = textRects(text, first, count);
  // FPDFText_GetText writes a terminating zero after the characters, hence the room beyond count.
  std::vector<unsigned short> buffer(static_cast<std::size_t>(count) + 2, 0);
  pdfium.FPDFText_GetText(text, first, count, buffer.data());
  viewer.selText = fromUtf16(buffer.data(), buffer.size());
  pdfium.FPDFText_ClosePage(text);
}

void addRect(PdfViewer& viewer, std::int64_t page, const PageRect& rect, Color colour, double width) {
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    FPDF_PAGE p = viewer.pageHandle(page);
    if (!p) return;
    FPDF_PAGEOBJECT obj = pdfium.FPDFPageObj_CreateNewRect(
        static_cast<float>(rect.left), static_cast<float>(rect.bottom), static_cast<float>(rect.right - rect.left),
        static_cast<float>(rect.top - rect.bottom));
    if (!obj) return;
    pdfium.FPDFPageObj_SetStrokeColor(obj, colour.r, colour.g, colour.b, colour.a);
    pdfium.FPDFPageObj_SetStrokeWidth(obj, static_cast<float>(width));
    pdfium.FPDFPath_SetDrawMode(obj, 0, 1);
    // The page owns obj from here on, so it is not destroyed here.
    pdfium.FPDFPage_InsertObject(p, obj);
    // Writes the object into the page's content; renderPage loads the page afresh and would not
    // show it otherwise.
    pdfium.FPDFPage_GenerateContent(p);
    viewer.refreshStructure();
  }
  // The returns inside the block leave the function, so a failed edit never gets here.
  viewer.changedBy("rectangle");
}

}  // namespace kbgui::pdf
