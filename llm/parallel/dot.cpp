// dotF32; the eight partial sums are one vector of eight lanes, which the
// compiler keeps in a register. No fused multiply-add: the product and the
// sum round separately (the library is built with -ffp-contract=off).
#include "llm/parallel/dot.h"

#include "llm/parallel/clones.h"

namespace varno::llm {

VARNO_KERNEL_CLONES float dotF32(const float* a, const float* b, int64_t n) {
  float s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  if (n >= 8) {
    for (; i + 8 <= n; i += 8)
      for (int k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
  }
  for (; i < n; ++i) s[0] += a[i] * b[i];
  return (s[6] + s[7]) + ((s[4] + s[5]) + ((s[2] + s[3]) + (s[1] + s[0])));
}

}  // namespace varno::llm
