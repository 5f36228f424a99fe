// The render thread and its loop.
#include "gui/pdf/pdf_render.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "gui/core/registry.h"

namespace kbgui::pdf {

namespace {

// The thread's state, guarded by viewerLock. Allocated once and never
// destroyed, so that stopRenderThread running at exit finds it whatever
// the order of static destruction.
struct RenderThreadState {
  bool stopping = false;
  std::vector<std::vector<std::uint8_t>> spare;
  std::thread thread;
  std::condition_variable wake;  // only for a prompt stop; idle turns poll
};

RenderThreadState& state() {
  static RenderThreadState* s = new RenderThreadState;
  return *s;
}

// The idle wait between empty turns: short enough that a request queued by
// a drawing starts within a frame, long enough to cost nothing measurable.
constexpr auto kIdleWait = std::chrono::milliseconds(10);

void renderLoop() {
  RenderThreadState& s = state();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(viewerLock());
      if (s.stopping) return;
    }
    if (renderTurn(pdfViewers())) continue;
    std::unique_lock<std::mutex> hold(viewerLock());
    s.wake.wait_for(hold, kIdleWait, [&] { return s.stopping; });
    if (s.stopping) return;
  }
}

}  // namespace

void startRenderThread() {
  RenderThreadState& s = state();
  if (s.stopping || s.thread.joinable()) return;
  s.thread = std::thread(renderLoop);
}

void stopRenderThread() {
  RenderThreadState& s = state();
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    s.stopping = true;  // for good: the program is ending
    thread = std::move(s.thread);
  }
  s.wake.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // called from a render itself: it ends when this turn does
  } else {
    thread.join();
  }
}

bool renderThreadRunning() {
  std::lock_guard<std::mutex> hold(viewerLock());
  return state().thread.joinable() && !state().stopping;
}

void giveBackBuffer(std::vector<std::uint8_t>&& buffer) {
  if (buffer.capacity() == 0 || buffer.capacity() > kSpareBufferBytes) return;
  std::lock_guard<std::mutex> hold(viewerLock());
  auto& spare = state().spare;
  if (spare.size() < kSpareBuffers) spare.push_back(std::move(buffer));
}

std::vector<std::uint8_t> spareBuffer() {
  std::lock_guard<std::mutex> hold(viewerLock());
  auto& spare = state().spare;
  if (spare.empty()) return {};
  std::vector<std::uint8_t> out = std::move(spare.back());
  spare.pop_back();
  return out;
}

RenderResult renderPage(PdfViewer& viewer, std::int64_t page, std::int64_t width,
                        std::int64_t height, std::vector<std::uint8_t> buffer) {
  RenderResult out;
  out.width = width;
  out.height = height;
  if (!viewer.doc || page < 0 || page >= viewer.pageCount()) return out;
  if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide ||
      width * height > kMaxTexturePixels) {
    return out;
  }
  FPDF_PAGE p = pdfium.FPDF_LoadPage(viewer.doc, static_cast<int>(page));
  if (!p) return out;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  FPDF_BITMAP bmp = pdfium.FPDFBitmap_Create(w, h, 1);
  if (!bmp) {
    pdfium.FPDF_ClosePage(p);
    return out;
  }
  pdfium.FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFFul);
  pdfium.FPDF_RenderPageBitmap(bmp, p, 0, 0, w, h, 0, 1);
  const int stride = pdfium.FPDFBitmap_GetStride(bmp);
  const auto* pixels = static_cast<const std::uint8_t*>(pdfium.FPDFBitmap_GetBuffer(bmp));
  if (pixels && stride >= 1) {
    out.stride = stride;
    out.pixels = std::move(buffer);  // its storage is reused when large enough
    out.pixels.assign(pixels, pixels + static_cast<std::size_t>(stride) * height);
  }
  pdfium.FPDFBitmap_Destroy(bmp);
  pdfium.FPDF_ClosePage(p);
  return out;
}

bool renderTurn(std::vector<std::shared_ptr<PdfViewer>>& viewers) {
  std::shared_ptr<PdfViewer> viewer;
  RenderRequest request;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    for (const auto& v : viewers) {
      if (v->requests.empty()) continue;
      viewer = v;
      request = std::move(v->requests.front());
      v->requests.erase(v->requests.begin());
      v->renderingKey = request.key;
      break;
    }
  }
  if (!viewer) return false;

  std::vector<std::uint8_t> buffer = spareBuffer();
  RenderResult result;
  bool current = false;  // the request still describes the viewer's document
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    current = viewer->doc && request.generation == viewer->generation;
    if (current) {
      result = renderPage(*viewer, request.page, request.width, request.height,
                          std::move(buffer));
    }
  }
  result.key = request.key;

  {
    std::lock_guard<std::mutex> hold(viewerLock());
    if (viewer->renderingKey == request.key) viewer->renderingKey.clear();
    // A render that refreshStructure overtook still lands here; its key
    // names the old generation, so pump drops it and no new key matches it.
    if (current) {
      if (result.stride > 0) {
        viewer->results.push_back(std::move(result));
      } else {
        viewer->failedKeys.insert(request.key);
      }
    }
  }
  markDirty(viewer.get());
  wakeUI();
  return true;
}

}  // namespace kbgui::pdf
