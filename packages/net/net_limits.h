// Module net_limits: the bounds the network packages share: time-outs
// given in seconds, and the process-wide bound on data kept in memory that
// http.limite and ftp.limite read and set.
#pragma once

#include <atomic>
#include <cstdint>

#include "lang/api.h"

namespace varno {

// Milliseconds of a time-out given in seconds, cut toward zero (held within
// the 64-bit range).
int64_t secondsToMs(double seconds);

// The body of a package's limite([octets]): returns the bound in force,
// and stores a new one when the program gives it (never negative).
ValueList limitSetting(Interp& ctx, const ValueList& args, std::atomic<int64_t>& limit);

}  // namespace varno
