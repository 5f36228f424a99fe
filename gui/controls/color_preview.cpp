/*
 * Paints two colour swatches side by side inside a one-pixel border, laying a grey and white
 * checkerboard under both whenever either colour lets it show through.
 */
#include "gui/controls/color_preview.h"

#include <algorithm>

namespace kbgui {

ColorPreview::ColorPreview(Color i, Color c) : Control(""), initial(i), current(c) {}

std::shared_ptr<ColorPreview> newColorPreview(Color initial, Color current) {
  return std::make_shared<ColorPreview>(initial, current);
}

Size ColorPreview::preferredSize(Drawing&, const Theme&) { return {160, 70}; }

void ColorPreview::draw(Drawing& d, const Theme& theme) {
  d.fillRoundRect(rect, theme.border, 6);
  const Rect inner = shrink(rect, 1);
  const double half = inner.w / 2;
  // The checkerboard only shows through a colour that is not opaque: skip
  // it when both halves cover it.
  if (initial.a < 255 || current.a < 255) {
    const Color light = hex("#FFFFFF");
    const Color dark = hex("#D0D0D0");
    int r = 0;
    for (double y = inner.y; y < inner.y + inner.h; y += 8, ++r) {
      int k = 0;
      for (double x = inner.x; x < inner.x + inner.w; x += 8, ++k) {
        // Squares are 8 pixels wide, but the last one in a row or column is cut at the inner edge
        // so that it stays off the border: with inner.w at 158, the twentieth starts at 152 and is
        // 6 wide.
        Rect sq{x, y, std::min(8.0, inner.x + inner.w - x), std::min(8.0, inner.y + inner.h - y)};
        d.fillRect(sq, (r + k) % 2 == 0 ? light : dark);
      }
    }
  }
  d.fillRect({inner.x, inner.y, half, inner.h}, initial);
  d.fillRect({inner.x + half, inner.y, half, inner.h}, current);
}

}  // namespace kbgui
