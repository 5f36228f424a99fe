// The records the PDF render thread and the UI thread exchange for one
// viewer, and the lock that guards those queues. The document layer needs
// them only to empty the queues when the document changes; the render
// thread and the texture cache build on them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gui/page_memory.h"
#include "gui/sdl3.h"

namespace kbgui::pdf {

// One page to render. `key` is "generation/page/width"; a request whose
// generation is no longer the viewer's is skipped.
struct RenderRequest {
  std::string key;
  std::int64_t generation = 0;
  std::int64_t page = 0;
  std::int64_t width = 0, height = 0;
};

// Pixel storage in huge pages whose resize leaves new bytes uncleared: the
// render paints every byte, so clearing first would touch 8 MB for nothing.
using PixelBytes = std::vector<std::uint8_t, PageAllocator<std::uint8_t>>;

// One finished render: stride × height bytes, blue, green, red, alpha.
struct RenderResult {
  std::string key;
  std::int64_t width = 0, height = 0;
  std::int64_t stride = 0;
  PixelBytes pixels;
};

// One cached page texture, owned by the entry: destroyed with
// SDL_DestroyTexture when the entry leaves the cache. UI thread only.
struct PageTexture {
  std::string key;
  SDL_Texture* texture = nullptr;
  std::int64_t width = 0, height = 0;
};

// Guards every viewer's `requests` and `results` (and the list of viewers
// the render thread serves). Taken inside pdfLock, never the other way.
std::mutex& viewerLock();

}  // namespace kbgui::pdf
