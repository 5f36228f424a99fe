// Page textures of a PDF viewer, on the UI thread: the page view and the
// sidebar ask textureFor for a page at a pixel size; a miss queues a render
// request for the render thread (pdf_render.h) and the caller draws a
// placeholder. pump, the first step of every drawing of those two
// controls, turns finished renders into textures and keeps at most
// kTexturesPerViewer of them, least recently used evicted first.
//
// Queue rules, which keep a burst of requests cheap and the visible page
// first: page-view requests (wider than kThumbnailWidth) go to the front,
// thumbnails to the back; a page asked for at a new size replaces its older
// request of the same kind; a key already queued or being rendered is not
// queued twice; a key whose render or texture failed is not asked for again
// in this generation.
#pragma once

#include <cstdint>
#include <string>

#include "gui/core/drawing.h"
#include "gui/pdf/pdf_viewer.h"

namespace kbgui::pdf {

constexpr std::size_t kTexturesPerViewer = 48;
// Requests at most this wide are thumbnails of the sidebar.
constexpr std::int64_t kThumbnailWidth = 200;
// The widest texture the page view asks for; wider pages are scaled up.
constexpr std::int64_t kMaxPageTextureWidth = 5000;
// SDL_PIXELFORMAT_ARGB8888: bytes blue, green, red, alpha on little-endian
// machines, PDFium's BGRA layout, so buffers are uploaded unchanged.
constexpr SDL_PixelFormat kPageTextureFormat = 0x16362004u;
constexpr SDL_TextureAccess kTextureAccessStatic = 0;

// "generation/page/width".
std::string textureKey(std::int64_t generation, std::int64_t page, std::int64_t width);

// The texture size for a page laid out at rw × rh pixels: the width at most
// kMaxPageTextureWidth with the height in proportion, then both scaled down
// together so that neither side passes kMaxTextureSide and the area stays
// within kMaxTexturePixels. At least 1 × 1.
struct TextureSize {
  std::int64_t width = 1, height = 1;
};
TextureSize textureSizeFor(double rw, double rh);

// The cached texture of the page at that width (marked most recently used),
// or null after queueing a request for it. UI thread; takes viewerLock, so
// never call it with pdfLock held.
SDL_Texture* textureFor(PdfViewer& viewer, std::int64_t page, std::int64_t width, std::int64_t height);

// The oldest cached texture of the page at any width in the current
// generation, or null: what the page view shows while the page renders at a
// new width.
SDL_Texture* anyTextureOf(PdfViewer& viewer, std::int64_t page);

// Turns the finished renders into textures on the drawing's renderer and
// trims the cache. UI thread; takes viewerLock.
void pump(PdfViewer& viewer, Drawing& d);

// Requests queued or being rendered, or results not yet pumped. Takes
// viewerLock. The page view and the sidebar ask for another frame while
// this holds: the render thread's dirty mark can land while a frame is
// being drawn and be lost when the frame ends, so a frame that still
// waits for renders does not count on it.
bool renderPending(PdfViewer& viewer);
// Asks the viewer's window for another frame when renderPending.
void keepDrawingWhileRendering(PdfViewer& viewer, Control& drawn);

// Destroys every cached texture (a renderer going away, a flush).
void dropTextures(PdfViewer& viewer);

}  // namespace kbgui::pdf
