// The SVG rasteriser: one pass over the tags of a document (no tree), the
// shapes drawn in document order on a supersampled canvas. What cannot be
// read draws nothing, and the cost of a document is bounded: at most
// 4096 × 4096 output pixels and kMaxDocumentPoints shape points (the shapes
// past them are left out), and, refused with a French ValueError, more
// than kMaxDocumentWork units of fill work (rows, edges and samples), more
// than kMaxSvgDepth nested groups or more than kMaxSvgElements elements.
// Memory follows the file and the canvas, never the work.
#pragma once

#include <functional>
#include <string_view>

#include "media/canvas.h"

namespace varno::media {

constexpr int64_t kMaxDocumentPoints = 2'000'000;
// About 32 layers of a full 4096 × 4096 canvas (59 of a 1000 × 1000 one at
// 3 × 3 samples a pixel): a second or two of one core.
constexpr int64_t kMaxDocumentWork = int64_t{1} << 29;
constexpr int64_t kMaxSvgDepth = 10'000;
constexpr int64_t kMaxSvgElements = 1'000'000;

struct SvgLimits {
  int64_t points = kMaxDocumentPoints;
  int64_t work = kMaxDocumentWork;
  int64_t depth = kMaxSvgDepth;
  int64_t elements = kMaxSvgElements;
  // Called between tags and inside long fills; may throw to stop.
  std::function<void()> poll;
};

// width or height below 1 is derived from the document's own size.
// maxPoints lowers the document's point budget (the fuzz harness's).
Ref<RasterImage> renderSvg(std::string_view svg, int64_t width, int64_t height, ColorF background,
                           int64_t maxPoints = kMaxDocumentPoints);
Ref<RasterImage> renderSvg(std::string_view svg, int64_t width, int64_t height, ColorF background,
                           const SvgLimits& limits);

}  // namespace varno::media
