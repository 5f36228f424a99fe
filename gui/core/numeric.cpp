#include "gui/core/numeric.h"

namespace kbgui {

namespace {

template <typename I>
I saturate(double v) {
  if (std::isnan(v)) return 0;
  // The bounds as doubles: the upper one rounds up to 2^31 or 2^63, which
  // is already out of range, hence >=.
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

}  // namespace

int saturatingInt(double v) { return saturate<int>(v); }

std::int64_t saturatingInt64(double v) { return saturate<std::int64_t>(v); }

}  // namespace kbgui
