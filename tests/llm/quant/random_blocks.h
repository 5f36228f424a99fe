// Random blocks of a type for comparing decoders: every byte random but
// the scale fields, which are finite halves of moderate size (or, for
// Q8_K, a moderate float32), so that no product overflows and NaN never
// needs comparing.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "llm/quant/formats.h"

namespace varno::llm::test {

inline std::vector<uint8_t> randomBlocks(GgmlType t, int count, std::mt19937& rng) {
  const int size = typeSize(t);
  std::vector<uint8_t> out(size_t(size) * size_t(count));
  for (auto& b : out) b = uint8_t(rng());
  auto half = [&](uint8_t* p) {
    const uint16_t h = uint16_t((rng() & 0x8000) | ((rng() % 21) << 10) | (rng() & 0x3FF));
    p[0] = uint8_t(h);
    p[1] = uint8_t(h >> 8);
  };
  for (int k = 0; k < count; ++k) {
    uint8_t* p = out.data() + size_t(k) * size;
    switch (t) {
      case GgmlType::gtQ4_1:
      case GgmlType::gtQ5_1:
      case GgmlType::gtQ8_1:
      case GgmlType::gtQ4_K:
      case GgmlType::gtQ5_K:
        half(p);
        half(p + 2);
        break;
      case GgmlType::gtQ2_K:
        half(p + 80);
        half(p + 82);
        break;
      case GgmlType::gtQ3_K: half(p + 108); break;
      case GgmlType::gtQ6_K: half(p + 208); break;
      case GgmlType::gtQ8_K: {
        const float d = std::ldexp(float(rng() % 1000) - 500.0f, -int(rng() % 20));
        std::memcpy(p, &d, 4);
        break;
      }
      default: half(p); break;
    }
  }
  return out;
}

}  // namespace varno::llm::test
