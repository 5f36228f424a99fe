// Float-to-integer conversions for geometry.
//
// Geometry reaches the toolkit from scripts unchecked: NaN, infinities and
// values such as 1e300 are all possible. Converting such a double to an
// integer type is undefined behaviour in C++, so every conversion of a
// floor, ceil or round result goes through these helpers, which saturate
// at the type's bounds and send NaN to 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kbgui {

// v truncated toward zero, clamped to [INT_MIN, INT_MAX]; NaN gives 0.
int saturatingInt(double v);

// v truncated toward zero, clamped to the int64 range; NaN gives 0.
std::int64_t saturatingInt64(double v);

// Rounding to a whole number, halves away from zero (10.5 -> 11,
// -0.5 -> -1), kept as a double: the result is exact for every finite v.
inline double roundHalfAway(double v) { return std::round(v); }

// True when every argument is a finite number.
template <typename... T>
bool allFinite(T... v) {
  return (std::isfinite(v) && ...);
}

}  // namespace kbgui
