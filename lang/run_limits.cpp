/*
 * Keeps one process-wide copy of the limits, replaced whole and read without locking.
 */
#include "lang/run_limits.h"

namespace varno {

namespace {
RunLimits gLimits;
}  // namespace

const RunLimits& runLimits() { return gLimits; }

void setRunLimits(const RunLimits& limits) { gLimits = limits; }

}  // namespace varno
