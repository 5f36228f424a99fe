// The libharu side of bench/rapport.sh: the same report as the Varno+
// program there, drawn the way our report layer draws it, page for page:
// the design "factures" (tests/scripts/rapport/factures) with ROWS rows of
// "ligne" ("Article i" on the left, i aligned right), 34 rows a page,
// each text in its own clipped box as ours are, the header's date and rule,
// the footer's grey rule and "Page n / N" aligned right; Helvetica,
// compressed pages.
//
//   rapport_peer OUT.pdf ROWS
//
// Prints "pages N".
#include <hpdf.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr int kRowsPerPage = 34;
constexpr double kW = 595.2755905511812, kH = 841.8897637795276;

// One text in a clipped box, at (x, y), aligned right on `right` when it
// is not 0.
void boxText(HPDF_Page page, HPDF_Font font, double size, double bx, double by, double bw, double bh, double x,
             double right, double y, const std::string& text) {
  HPDF_Page_GSave(page);
  HPDF_Page_Rectangle(page, HPDF_REAL(bx), HPDF_REAL(by), HPDF_REAL(bw), HPDF_REAL(bh));
  HPDF_Page_Clip(page);
  HPDF_Page_EndPath(page);
  if (!text.empty()) {
    HPDF_Page_BeginText(page);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetFontAndSize(page, font, HPDF_REAL(size));
    if (right != 0) x = right - HPDF_Page_TextWidth(page, text.c_str());
    HPDF_Page_TextOut(page, HPDF_REAL(x), HPDF_REAL(y), text.c_str());
    HPDF_Page_EndText(page);
  }
  HPDF_Page_GRestore(page);
}

void rule(HPDF_Page page, double grey, double width, double y) {
  HPDF_Page_GSave(page);
  HPDF_Page_SetRGBStroke(page, HPDF_REAL(grey), HPDF_REAL(grey), HPDF_REAL(grey));
  HPDF_Page_SetLineWidth(page, HPDF_REAL(width));
  HPDF_Page_MoveTo(page, 42.52f, HPDF_REAL(y));
  HPDF_Page_LineTo(page, 552.756f, HPDF_REAL(y));
  HPDF_Page_Stroke(page);
  HPDF_Page_GRestore(page);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rapport_peer OUT.pdf ROWS\n");
    return 2;
  }
  const int rows = std::atoi(argv[2]);
  const int pages = (rows + kRowsPerPage - 1) / kRowsPerPage;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[32];
  std::snprintf(date, sizeof date, "Le %02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);

  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  int row = 0;
  for (int p = 0; p < pages; ++p) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, HPDF_REAL(kW));
    HPDF_Page_SetHeight(page, HPDF_REAL(kH));
    boxText(page, font, 16, 42.52, 773.858, 306.142, 28.356, 43.52, 0, 780, "");
    boxText(page, font, 10, 348.661, 779.528, 204.094, 17.018, 0, 551.756, 787.98, date);
    rule(page, 0, 1, 756.85);
    for (int k = 0; k < kRowsPerPage && row < rows; ++k, ++row) {
      const double y = 728.504 - k * 19.8425;
      boxText(page, font, 10, 42.52, y, 357.165, 14.183, 43.52, 0, y + 5.618, "Article " + std::to_string(row + 1));
      boxText(page, font, 10, 399.685, y, 153.071, 14.183, 0, 551.756, y + 5.618, std::to_string(row + 1));
    }
    rule(page, 0.533, 0.5, 59.528);
    boxText(page, font, 8, 297.638, 39.685, 255.118, 14.183, 0, 551.756, 47.014,
            "Page " + std::to_string(p + 1) + " / " + std::to_string(pages));
  }
  HPDF_SaveToFile(pdf, argv[1]);
  HPDF_Free(pdf);
  std::printf("pages %d\n", pages);
  return 0;
}
