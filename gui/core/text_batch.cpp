#include "gui/core/text_batch.h"

#include <algorithm>
#include <cmath>

namespace kbgui {

namespace {

// Boxes are kept within the largest canvas a renderer can have: nothing
// is painted outside it.
constexpr int kCanvasSide = 1 << 16;

int clampToCanvas(double v) { return static_cast<int>(std::clamp(v, 0.0, double(kCanvasSide))); }

}  // namespace

bool sameClip(const std::optional<SDL_Rect>& a, const std::optional<SDL_Rect>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h);
}

void TextBatch::hold(const HeldText& t) {
  const auto index = static_cast<std::uint32_t>(held_.size());
  held_.push_back(t);
  double x0 = t.dst.x, y0 = t.dst.y, x1 = double(t.dst.x) + t.dst.w, y1 = double(t.dst.y) + t.dst.h;
  if (t.clip) {
    x0 = std::max(x0, double(t.clip->x));
    y0 = std::max(y0, double(t.clip->y));
    x1 = std::min(x1, double(t.clip->x) + t.clip->w);
    y1 = std::min(y1, double(t.clip->y) + t.clip->h);
  }
  // Whole pixels around the copy: a copy at fractional places touches the
  // pixels its edges cross.
  Box b{clampToCanvas(std::floor(x0)), clampToCanvas(std::floor(y0)), clampToCanvas(std::ceil(x1)),
        clampToCanvas(std::ceil(y1))};
  boxes_.push_back(b);
  if (b.x1 <= b.x0 || b.y1 <= b.y0) return;  // paints nothing
  const auto last = static_cast<std::size_t>((b.y1 - 1) / kBandRows);
  if (bands_.size() <= last) bands_.resize(last + 1);
  for (auto band = static_cast<std::size_t>(b.y0 / kBandRows); band <= last; ++band) {
    if (bands_[band].empty()) usedBands_.push_back(band);
    bands_[band].push_back(index);
  }
}

bool TextBatch::overlaps(const SDL_FRect& area) const {
  if (held_.empty()) return false;
  // A pixel of margin on every side: renderers differ on which pixels an
  // edge between two centres fills, lines most of all.
  const double ax0 = std::floor(double(area.x)) - 1, ay0 = std::floor(double(area.y)) - 1;
  const double ax1 = std::ceil(double(area.x) + area.w) + 1, ay1 = std::ceil(double(area.y) + area.h) + 1;
  if (!(ax1 > 0 && ay1 > 0 && ax0 < kCanvasSide && ay0 < kCanvasSide)) return !std::isfinite(ax0 + ay0 + ax1 + ay1);
  const int x0 = clampToCanvas(ax0), y0 = clampToCanvas(ay0), x1 = clampToCanvas(ax1), y1 = clampToCanvas(ay1);
  if (bands_.empty() || y1 <= y0) return false;
  const std::size_t last = std::min(bands_.size() - 1, static_cast<std::size_t>((y1 - 1) / kBandRows));
  for (auto band = static_cast<std::size_t>(y0 / kBandRows); band <= last; ++band) {
    for (std::uint32_t i : bands_[band]) {
      const Box& b = boxes_[i];
      if (b.x0 < x1 && x0 < b.x1 && b.y0 < y1 && y0 < b.y1) return true;
    }
  }
  return false;
}

void TextBatch::clear() {
  held_.clear();
  boxes_.clear();
  for (std::size_t band : usedBands_) bands_[band].clear();
  usedBands_.clear();
}

}  // namespace kbgui
