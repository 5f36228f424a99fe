// 1,000 A4 pages of 60 rows (a Helvetica text and a frame per row) made
// and written to a file by our PDF writer or by libharu, for
// bench/reports.sh (each as its own process, interleaved, medians).
//
//   pdf_pages ours|libharu OUT.pdf
//
// Prints pages per second (building and writing, the file included) and
// the bytes per page.
#include <hpdf.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "reports/pdfserial.h"
#include "reports/pdfwriter.h"

namespace {

constexpr int kPages = 1000, kRows = 60;
constexpr double kW = 595.2755905511812, kH = 841.8897637795276;

std::string rowText(int page, int row) {
  return "Ligne " + std::to_string(row + 1) + " de la page " + std::to_string(page + 1) + " : montant " +
         std::to_string((page * 7919 + row * 104729) % 100000) + ",00";
}

void ours(const char* path) {
  auto doc = varno::pdf::newPdf("Banc d'essai");
  for (int p = 0; p < kPages; ++p) {
    varno::pdf::addPage(*doc, kW, kH);
    for (int r = 0; r < kRows; ++r) {
      const double y = 800 - r * 12.6;
      varno::pdf::rect(*doc, 40, y - 3, 515, 12.6, varno::pdf::PdfRgb{0.5, 0.5, 0.5}, std::nullopt, 0.5, 0);
      varno::pdf::text(*doc, 0, 9, 42.52, y, rowText(p, r), {0, 0, 0}, false);
    }
  }
  varno::pdf::save(*doc, path);
}

void haru(const char* path) {
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  for (int p = 0; p < kPages; ++p) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kW));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kH));
    for (int r = 0; r < kRows; ++r) {
      const double y = 800 - r * 12.6;
      HPDF_Page_SetRGBStroke(page, 0.5f, 0.5f, 0.5f);
      HPDF_Page_SetLineWidth(page, 0.5f);
      HPDF_Page_Rectangle(page, 40, static_cast<HPDF_REAL>(y - 3), 515, 12.6f);
      HPDF_Page_Stroke(page);
      HPDF_Page_BeginText(page);
      HPDF_Page_SetRGBFill(page, 0, 0, 0);
      HPDF_Page_SetFontAndSize(page, font, 9);
      HPDF_Page_TextOut(page, 42.52f, static_cast<HPDF_REAL>(y), rowText(p, r).c_str());
      HPDF_Page_EndText(page);
    }
  }
  HPDF_SaveToFile(pdf, path);
  HPDF_Free(pdf);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pdf_pages ours|libharu OUT.pdf\n");
    return 2;
  }
  const std::string impl = argv[1];
  const auto t0 = std::chrono::steady_clock::now();
  if (impl == "ours")
    ours(argv[2]);
  else
    haru(argv[2]);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  FILE* f = std::fopen(argv[2], "rb");
  long size = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
  }
  std::printf("pages %s pages/s %.0f bytes/page %.0f\n", impl.c_str(), kPages / s, static_cast<double>(size) / kPages);
  return 0;
}
