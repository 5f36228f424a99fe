/*
 * Turns time-outs in seconds into whole milliseconds and serves the reading and setting of a
 * shared byte limit.
 */
#include "packages/net/net_limits.h"

#include <cmath>

#include "lang/interp.h"

namespace varno {

int64_t secondsToMs(double seconds) {
  double ms = std::trunc(seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  // The bound sits just under 2^63, so the cast below never overflows.
  if (ms >= 9.2e18) return INT64_MAX;
  if (ms <= -9.2e18) return INT64_MIN;
  return int64_t(ms);
}

ValueList limitSetting(Interp& ctx, const ValueList& args, std::atomic<int64_t>& limit) {
  int64_t old = limit.load();
  if (!arg(args, 1).isNil()) {
    int64_t n = checkInt(ctx, args, 1, "limite");
    if (n < 0) rtError("limite : nombre d'octets négatif");
    limit.store(n);
  }
  return {intV(old)};
}

}  // namespace varno
