// Rendering the 36 pages of libtasn1.pdf at 150 dpi (1275 x 1650 pixels):
// through the viewer's whole road (request, render thread, result, texture
// on SDL's offscreen driver and software renderer), next to a bare PDFium
// loop over the same pages in this process, and to poppler's pdftoppm
// -r 150 writing the same pages. Targets: the viewer's road no slower than
// pdftoppm, and at most 1.2 times the bare loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_render.h"
#include "gui/pdf/pdf_textures.h"
#include "gui/pdf/pdf_viewer.h"
#include "tests/gui/harness/offscreen.h"

namespace {

using namespace kbgui;

const std::string kTasn1 = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
constexpr int kPages = 36;
constexpr int kWidth = 1275, kHeight = 1650;  // 612 x 792 points at 150 dpi

struct Setup {
  harness::Offscreen screen;
  std::unique_ptr<Drawing> drawing;
  std::shared_ptr<pdf::PdfViewer> viewer;
  std::string error;
};

Setup& setup() {
  static Setup* s = [] {
    auto* s = new Setup;
    setenv("KBGUI_PATH", harness::linosParent().c_str(), 1);
    s->error = s->screen.open(320, 200, false);
    if (!s->error.empty()) return s;
    s->drawing = std::make_unique<Drawing>(s->screen.renderer);
    auto w = newWindow("PDF", 800, 600, nullptr, themeLinux(false), LayoutKind::LayoutDock);
    s->viewer = addChild(w, pdf::newPdfViewer());  // starts the render thread
    if (!pdf::pdfOpen(s->viewer->id, kTasn1, "") || pdf::pdfPageCount(s->viewer->id) != kPages) {
      s->error = "cannot open " + kTasn1;
    }
    return s;
  }();
  return *s;
}

// Every page again in a new generation, until all 36 are textures.
void renderAllPages(Setup& s) {
  pdf::PdfViewer& v = *s.viewer;
  {
    std::lock_guard<std::mutex> hold(pdf::pdfLock);
    v.refreshStructure();
  }
  int shown = 0;
  while (shown < kPages) {
    pdf::pump(v, *s.drawing);
    shown = 0;
    for (int page = 0; page < kPages; ++page) {
      shown += pdf::textureFor(v, page, kWidth, kHeight) != nullptr;
    }
    if (shown < kPages) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// The first time: every texture and pixel buffer is fresh memory.
void BM_ViewerFirstRender(benchmark::State& state) {
  Setup& s = setup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) renderAllPages(s);
}
BENCHMARK(BM_ViewerFirstRender)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Again after an edit: textures and buffers of the same size are reused.
void BM_ViewerRenderThreadToTextures(benchmark::State& state) {
  Setup& s = setup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) renderAllPages(s);
}
BENCHMARK(BM_ViewerRenderThreadToTextures)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One page's texture on the software renderer: create, upload, destroy.
void BM_PageTextureUpload(benchmark::State& state) {
  Setup& s = setup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4, 255);
  for (auto _ : state) {
    SDL_Texture* t =
        SDL_CreateTexture(s.screen.renderer, pdf::kPageTextureFormat, pdf::kTextureAccessStatic, kWidth, kHeight);
    SDL_UpdateTexture(t, nullptr, pixels.data(), kWidth * 4);
    SDL_DestroyTexture(t);
  }
}
BENCHMARK(BM_PageTextureUpload)->Unit(benchmark::kMillisecond);

void BM_BarePdfiumLoop(benchmark::State& state) {
  Setup& s = setup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  using pdf::pdfium;
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(pdf::pdfLock);
    for (int page = 0; page < kPages; ++page) {
      pdf::FPDF_PAGE p = pdfium.FPDF_LoadPage(s.viewer->doc, page);
      pdf::FPDF_BITMAP bmp = pdfium.FPDFBitmap_Create(kWidth, kHeight, 1);
      pdfium.FPDFBitmap_FillRect(bmp, 0, 0, kWidth, kHeight, 0xFFFFFFFFul);
      pdfium.FPDF_RenderPageBitmap(bmp, p, 0, 0, kWidth, kHeight, 0, 1);
      benchmark::DoNotOptimize(pdfium.FPDFBitmap_GetBuffer(bmp));
      pdfium.FPDFBitmap_Destroy(bmp);
      pdfium.FPDF_ClosePage(p);
    }
  }
}
BENCHMARK(BM_BarePdfiumLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Pdftoppm150(benchmark::State& state) {
  const std::string dir = "/tmp/kbpdf-render-bench-" + std::to_string(::getpid());
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string cmd = "pdftoppm -r 150 '" + kTasn1 + "' '" + dir + "/p'";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_Pdftoppm150)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
