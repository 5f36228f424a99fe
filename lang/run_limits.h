// Bounds on what one built-in may cost, for the whole process. The
// defaults are the runtime's own behaviour; a host that runs untrusted
// programs by the thousand (the fuzzing harnesses) lowers them once at
// start-up, before any interpreter runs, so that a call which only burns
// time (a password derivation, a pause, a huge repeat) stays cheap without
// taking a path the runtime does not take otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/crypto.h"

namespace varno {

struct RunLimits {
  // Most PBKDF2 iterations one password built-in derives: hachermdp asks
  // the least of this and kPasswordIterations, and verifiermdp answers
  // faux, after a derivation of this many, for a stored hash that asks more.
  std::int64_t passwordIterations = kMaxIterations;
  // Timed pauses (systeme.attendre, tache.attendre, a channel's wait with a
  // delay) count as already over: the stop test and the condition test
  // still run, the sleeping does not.
  bool instantWaits = false;
  // Largest text a built-in builds from sizes a program chooses (widths,
  // repeat counts, replacements, joins); beyond it the call fails.
  std::size_t maxText = std::size_t(256) << 20;
};

// The limits in force. Written only by setRunLimits, before any
// interpreter or thread exists, then only read.
const RunLimits& runLimits();
void setRunLimits(const RunLimits& limits);

}  // namespace varno
