// Helpers of the kernel tests: float bits, the kernel levels the machine
// has, and weight rows of every integer type, encoded from floats or as
// raw bytes with sane block scales.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/random.h"
#include "llm/quant/kernels.h"
#include "llm/quant/quantize.h"

namespace varno::llm::kernel_test {

inline uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Every level up to the machine's best, the scalar reference first.
inline std::vector<KernelLevel> levels() {
  std::vector<KernelLevel> v;
  for (KernelLevel l : {KernelLevel::klScalar, KernelLevel::klAvx2, KernelLevel::klAvx512})
    if (uint8_t(l) <= uint8_t(bestKernelLevel())) v.push_back(l);
  return v;
}

struct LevelGuard {
  ~LevelGuard() { setKernelLevel(bestKernelLevel()); }
};

inline std::vector<float> randomFloats(RandomState& r, size_t n, double scale) {
  std::vector<float> v(n);
  for (float& x : v) x = float((r.uniform() * 2 - 1) * scale);
  return v;
}

// Weight rows of every type, both encoded from floats and as raw random
// bytes (extreme quants such as -128 in Q8_0) with sane block scales.
inline std::vector<uint8_t> randomRow(RandomState& r, GgmlType t, int64_t n, bool rawBytes) {
  if (!rawBytes) return quantize(t, randomFloats(r, size_t(n), 2.0));
  std::vector<uint8_t> bytes(size_t(rowBytes(t, n)));
  for (uint8_t& b : bytes) b = uint8_t(r.next() >> 56);
  const int64_t bs = typeSize(t), nb = n / blockSize(t);
  for (int64_t b = 0; b < nb; ++b) {
    uint8_t* blk = bytes.data() + b * bs;
    const uint16_t d = floatToHalf(float(r.uniform() * 0.1 + 0.001)), m = floatToHalf(float(r.uniform() * 0.1));
    auto put = [&](int64_t at, uint16_t h) { blk[at] = uint8_t(h), blk[at + 1] = uint8_t(h >> 8); };
    if (t == GgmlType::gtQ6_K) {
      put(208, d);
    } else {
      put(0, d);
      if (t == GgmlType::gtQ4_K || t == GgmlType::gtQ5_K) put(2, m);
    }
  }
  return bytes;
}

}  // namespace varno::llm::kernel_test
