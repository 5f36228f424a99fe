// The PDF render thread: one thread for the whole program, serving every PDF
// viewer. The UI thread queues page requests (pdf_textures.h); this thread
// takes them one at a time, rasterises the page with PDFium into a BGRA
// buffer and hands the buffer back as a result, which the UI thread turns
// into a texture at its next drawing.
//
// Locks: the thread takes viewerLock for list work, releases it, takes
// pdfLock around the render, releases it, then viewerLock again. It never
// holds two locks and never takes the GUI lock, so the UI thread (which
// holds the GUI lock and may take pdfLock and viewerLock inside it) can
// always wait for it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/pdf/pdf_document.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

// Pages larger than this are rendered smaller and shown scaled: a texture
// side above what renderers accept, or a bitmap of gigabytes for a hostile
// page size, must never be asked for.
constexpr std::int64_t kMaxTextureSide = 8192;
constexpr std::int64_t kMaxTexturePixels = std::int64_t{32} << 20;

// The thread's life is the viewers' (pdf_viewer.h): the first newPdfViewer
// starts it with startRenderThread (viewerLock held), and the way out of
// the program stops and joins it with stopRenderThread before the viewers
// and viewerLock go.

// Wakes the idle render thread: a request was queued. No lock needed.
void wakeRenderThread();

// True while the render thread runs.
bool renderThreadRunning();

// Renders one page at width × height pixels on a white background with its
// annotations. pdfLock held. No pixels (stride 0) when the page cannot be
// loaded, the bitmap cannot be made, or the size is outside 1 ..
// kMaxTextureSide per side or above kMaxTexturePixels.
// `buffer` is storage to reuse for the pixels (see spareBuffer): PDFium
// paints straight into it, with no bitmap of its own and no copy, when the
// library offers bitmaps over outside memory.
RenderResult renderPage(PdfViewer& viewer, std::int64_t page, std::int64_t width, std::int64_t height,
                        PixelBytes buffer = {});

// Pixel buffers go round between the two threads instead of being freed and
// allocated again: a page at 150 dpi is 8 MB, and fresh memory costs a page
// fault every 4 KB. The UI thread gives a buffer back once its texture is
// made; the render thread takes one before rendering, the smallest that
// holds the page (pages and thumbnails differ a hundredfold). At most
// kSpareBuffers of at most kSpareBufferBytes are kept (a page of the view
// at usual zooms; the rare larger ones are freed). Both take viewerLock.
constexpr std::size_t kSpareBuffers = 4;
constexpr std::size_t kSpareBufferBytes = std::size_t{16} << 20;
void giveBackBuffer(PixelBytes&& buffer);
PixelBytes spareBuffer(std::size_t bytes);

// One turn of the render loop over `viewers` (guarded by viewerLock): the
// first request of the first viewer that has one is taken and rendered, when
// its generation is still the viewer's, and the result posted; a render
// that fails marks the key failed. The viewer's window is marked dirty and
// the UI thread woken either way. False when no viewer had a request.
bool renderTurn(std::vector<std::shared_ptr<PdfViewer>>& viewers);

}  // namespace kbgui::pdf
