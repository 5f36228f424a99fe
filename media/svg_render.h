// The SVG rasteriser: one pass over the tags of a document (no tree), the
// shapes drawn in document order on a supersampled canvas. What cannot be
// read draws nothing; the call never raises on the document's account and
// its cost is bounded: at most 4096 × 4096 output pixels and
// kMaxDocumentPoints shape points per document.
#pragma once

#include <string_view>

#include "media/canvas.h"

namespace varno::media {

constexpr int64_t kMaxDocumentPoints = 2'000'000;

// width or height below 1 is derived from the document's own size.
// maxPoints lowers the document's point budget (the fuzz harness's).
Ref<RasterImage> renderSvg(std::string_view svg, int64_t width, int64_t height, ColorF background,
                           int64_t maxPoints = kMaxDocumentPoints);

}  // namespace varno::media
