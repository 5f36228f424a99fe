#pragma once
// Lowers the process's run limits for one test, as the fuzzing harnesses
// do, and puts the product's defaults back when the test ends (pass or
// fail), so the tests after it run under the real limits.

#include "lang/run_limits.h"

namespace varno {

struct ScopedRunLimits {
  explicit ScopedRunLimits(const RunLimits& lowered) { setRunLimits(lowered); }
  ScopedRunLimits(const ScopedRunLimits&) = delete;
  ScopedRunLimits& operator=(const ScopedRunLimits&) = delete;
  ~ScopedRunLimits() { setRunLimits(RunLimits()); }
};

}  // namespace varno
