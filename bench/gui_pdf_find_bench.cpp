// Searching a PDF for a word it does not hold, over 360 pages (libtasn1.pdf
// ten times over, made by qpdf): pdfFind, which holds the GUI lock for the
// whole search, next to poppler's pdftotext extracting the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_viewer.h"

namespace {

using namespace kbgui;

const std::string kTasn1 = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

std::string bigPdf() {
  static const std::string path = [] {
    const std::string out = "/tmp/kbpdf-bench-" + std::to_string(::getpid()) + ".pdf";
    std::string cmd = "qpdf --empty --pages";
    for (int i = 0; i < 10; ++i) cmd += " '" + kTasn1 + "'";
    std::system((cmd + " -- '" + out + "'").c_str());
    return out;
  }();
  return path;
}

void BM_PdfFindAbsentWord360Pages(benchmark::State& state) {
  std::string linos = KBVARNO_TEST_LINOS;
  setenv("KBGUI_PATH", linos.substr(0, linos.rfind('/')).c_str(), 1);
  auto w = newWindow("PDF", 800, 600, nullptr, themeLinux(false), LayoutKind::LayoutDock);
  auto v = addChild(w, std::make_shared<pdf::PdfViewer>());
  if (!pdf::pdfOpen(v->id, bigPdf(), "") || pdf::pdfPageCount(v->id) != 360) {
    state.SkipWithError("cannot open the 360-page file");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(pdf::pdfFind(v->id, "zqxwvnotthere", false, false, false));
  }
}
BENCHMARK(BM_PdfFindAbsentWord360Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PdftotextSameFile(benchmark::State& state) {
  const std::string cmd = "pdftotext '" + bigPdf() + "' /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_PdftotextSameFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
