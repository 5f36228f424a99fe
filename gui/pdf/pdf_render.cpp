// The render thread and its loop.
#include "gui/pdf/pdf_render.h"

#include <algorithm>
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
  std::vector<PixelBytes> spare;
  std::thread thread;
  std::condition_variable wake;  // a request was queued, or the thread must stop
};

RenderThreadState& state() {
  static RenderThreadState* s = new RenderThreadState;
  return *s;
}

// The idle thread sleeps until textureFor queues a request (or the program
// ends): a poll every few milliseconds costs an idle viewer a visible share
// of a core. The long timeout only guards against a wake-up missed by a
// request queued some other way.
constexpr auto kIdleWait = std::chrono::seconds(1);

bool anyRequest() {  // viewerLock held
  for (const auto& v : pdfViewers()) {
    if (!v->requests.empty()) return true;
  }
  return false;
}

void renderLoop() {
  RenderThreadState& s = state();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(viewerLock());
      if (s.stopping) return;
    }
    if (renderTurn(pdfViewers())) continue;
    std::unique_lock<std::mutex> hold(viewerLock());
    s.wake.wait_for(hold, kIdleWait, [&] { return s.stopping || anyRequest(); });
    if (s.stopping) return;
  }
}

}  // namespace

void wakeRenderThread() { state().wake.notify_all(); }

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

void giveBackBuffer(PixelBytes&& buffer) {
  if (buffer.capacity() == 0 || buffer.capacity() > kSpareBufferBytes) return;
  std::lock_guard<std::mutex> hold(viewerLock());
  auto& spare = state().spare;
  if (spare.size() < kSpareBuffers) spare.push_back(std::move(buffer));
}

PixelBytes spareBuffer(std::size_t bytes) {
  std::lock_guard<std::mutex> hold(viewerLock());
  auto& spare = state().spare;
  if (spare.empty()) return {};
  // The smallest that holds `bytes`, else the largest (it grows least).
  auto best = spare.begin();
  for (auto it = spare.begin(); it != spare.end(); ++it) {
    const bool fits = it->capacity() >= bytes, bestFits = best->capacity() >= bytes;
    if (fits ? (!bestFits || it->capacity() < best->capacity()) : (!bestFits && it->capacity() > best->capacity())) {
      best = it;
    }
  }
  PixelBytes out = std::move(*best);
  spare.erase(best);
  return out;
}

namespace {

// Paints the loaded page on white into `bmp`.
void paintPage(FPDF_BITMAP bmp, FPDF_PAGE p, int w, int h) {
  pdfium.FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFFul);
  pdfium.FPDF_RenderPageBitmap(bmp, p, 0, 0, w, h, 0, 1);
}

// PDFium paints into `pixels` itself, rows of w × 4 bytes. False when it
// cannot make a bitmap over that memory.
bool renderInto(PixelBytes& pixels, FPDF_PAGE p, int w, int h) {
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  pixels.resize(stride * static_cast<std::size_t>(h));
  FPDF_BITMAP bmp = pdfium.FPDFBitmap_CreateEx(w, h, kBitmapBgra, pixels.data(), static_cast<int>(stride));
  if (!bmp) return false;
  paintPage(bmp, p, w, h);
  pdfium.FPDFBitmap_Destroy(bmp);
  return true;
}

// The older road: PDFium's own bitmap, copied out. Its stride, 0 on failure.
std::int64_t renderCopied(PixelBytes& pixels, FPDF_PAGE p, int w, int h) {
  FPDF_BITMAP bmp = pdfium.FPDFBitmap_Create(w, h, 1);
  if (!bmp) return 0;
  paintPage(bmp, p, w, h);
  const int stride = pdfium.FPDFBitmap_GetStride(bmp);
  const auto* src = static_cast<const std::uint8_t*>(pdfium.FPDFBitmap_GetBuffer(bmp));
  std::int64_t out = 0;
  if (src && stride >= 1) {
    pixels.assign(src, src + static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
    out = stride;
  }
  pdfium.FPDFBitmap_Destroy(bmp);
  return out;
}

}  // namespace

RenderResult renderPage(PdfViewer& viewer, std::int64_t page, std::int64_t width, std::int64_t height,
                        PixelBytes buffer) {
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
  out.pixels = std::move(buffer);  // its storage is reused when large enough
  if (pdfium.FPDFBitmap_CreateEx && renderInto(out.pixels, p, w, h)) {
    out.stride = width * 4;
  } else {
    out.stride = renderCopied(out.pixels, p, w, h);
  }
  if (out.stride == 0) out.pixels.clear();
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

  PixelBytes buffer = spareBuffer(static_cast<std::size_t>(std::max<std::int64_t>(request.width, 0)) *
                                  static_cast<std::size_t>(std::max<std::int64_t>(request.height, 0)) * 4);
  RenderResult result;
  bool current = false;  // the request still describes the viewer's document
  {
    std::lock_guard<std::mutex> hold(pdfLock);
    current = viewer->doc && request.generation == viewer->generation;
    if (current) {
      result = renderPage(*viewer, request.page, request.width, request.height, std::move(buffer));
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
