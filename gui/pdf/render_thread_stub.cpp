// A stand-in for the render thread while the real one is built elsewhere:
// it takes requests in viewer order and renders them to nothing, so that
// the viewer's life (start once, stop and join at exit) can be exercised.
// The real render module replaces this file.
#include <atomic>
#include <chrono>
#include <thread>

#include "gui/core/registry.h"
#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

namespace {

std::atomic<bool> stopRequested{false};
std::thread* renderThread = nullptr;  // never destroyed while running

bool takeRequest(std::shared_ptr<PdfViewer>& viewer, RenderRequest& request) {
  std::lock_guard<std::mutex> hold(viewerLock());
  for (auto& v : pdfViewers()) {
    if (v->requests.empty()) continue;
    request = v->requests.front();
    v->requests.erase(v->requests.begin());
    viewer = v;
    return true;
  }
  return false;
}

void renderLoop() {
  while (!stopRequested.load()) {
    std::shared_ptr<PdfViewer> viewer;
    RenderRequest request;
    if (!takeRequest(viewer, request)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(pdfLock);
      if (viewer->doc && request.generation == viewer->generation) {
        if (FPDF_PAGE p = pdfium.FPDF_LoadPage(viewer->doc, static_cast<int>(request.page))) {
          const int w = static_cast<int>(request.width), h = static_cast<int>(request.height);
          if (FPDF_BITMAP bmp = pdfium.FPDFBitmap_Create(w, h, 1)) {
            pdfium.FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFF);
            pdfium.FPDF_RenderPageBitmap(bmp, p, 0, 0, w, h, 0, 1);
            pdfium.FPDFBitmap_Destroy(bmp);
          }
          pdfium.FPDF_ClosePage(p);
        }
      }
    }
    markDirty(viewer.get());
    wakeUI();
  }
}

}  // namespace

void startRenderThread() {
  stopRequested = false;
  renderThread = new std::thread(renderLoop);
}

void stopRenderThread() {
  std::thread* t = nullptr;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    std::swap(t, renderThread);
  }
  if (!t) return;
  stopRequested = true;
  t->join();
  delete t;
}

}  // namespace kbgui::pdf
