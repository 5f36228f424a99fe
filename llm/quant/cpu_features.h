// Processor features the run-time kernel choice needs beyond what
// __builtin_cpu_supports names on every compiler: clang 14 has no "f16c"
// there, so that one is read from CPUID (leaf 1, ECX bit 29) directly.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace varno::llm::detail {

inline bool cpuHasF16c() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
}

}  // namespace varno::llm::detail
#endif
