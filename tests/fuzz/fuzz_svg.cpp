// The SVG reader on hostile text: renderSvg and parsePath must end in a
// picture or polylines, in bounded time and memory, never reading out of
// range. SVG reaches the program from model answers and downloads.
//
// The first byte chooses the target and the output size (renderSvg is
// given a small explicit size, so that the cost follows the document and
// not a 4096-pixel canvas; its point and work budgets and its nesting and
// element bounds are lowered the same way, and a refusal past them is a
// ValueError). The picture always has width x height x 3 bytes; the
// polylines at least 2 points each.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/errors.h"
#include "media/svg_path.h"
#include "media/svg_render.h"
#include "media/svg_text.h"

using namespace varno::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    const int64_t side = 1 + (data[0] >> 2);  // 1..64
    SvgLimits limits;
    limits.points = 50'000;
    limits.work = 2'000'000;
    limits.depth = 64;
    limits.elements = 2'000;
    try {
      varno::Ref<RasterImage> img = renderSvg(text, side, (data[0] & 2) ? side : 0, ColorF{1, 1, 1, 1}, limits);
      if (img->width < 1 || img->height < 1 || img->width > 4096 || img->height > 4096 ||
          img->data.size() != size_t(img->width * img->height * 3))
        std::abort();
    } catch (const varno::ValueError&) {
    }
  } else {
    for (const Polygon& p : parsePath(text, 200'000))
      if (p.size() < 2) std::abort();
    parseTransform(text);
    parseColor(text, ColorF{});
    svgSize(text);
    extractSvg(text);
  }
  return 0;
}
