// What the tensor and training packages keep per interpreter or write
// through it: the generator of random tensors and the output of log lines.
#pragma once

#include <string>

#include "base/random.h"
#include "lang/interp.h"

namespace varno {

// The interpreter's own generator for random tensors, made on first use
// from the seed 2024 and kept in ctx.ext["llm.rng"]; draws advance it in
// place.
RandomState& tensorRng(Interp& ctx);
// One line of output: to the interpreter's output hook when set, else to
// standard output.
void writeLine(Interp& ctx, const std::string& text);

}  // namespace varno
