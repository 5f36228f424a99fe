/*
 * Reads the system clock, so the value jumps when that clock is set.
 */
#include "packages/taches/wall_time.h"

#include <chrono>

namespace varno {

double wallTime() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

}  // namespace varno
