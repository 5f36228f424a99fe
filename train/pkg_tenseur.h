// The script package `tenseur`: tensors built from lists, shapes and the
// interpreter's own generator; the differentiable operations behind shape
// checks that speak the script's terms; operations whose backward step is a
// script procedure (`operation`); a procedure run without recording the
// graph (`sansgradient`); the finite-difference check of a script's loss
// (`verifiergradient`); and the optimisers with their learning-rate
// schedule.
//
// Invariants:
// - Every builtin runs under the interpreter lock and never releases it.
// - A tensor made by `operation` never holds, through its backward step,
//   anything that holds the tensor itself: the step keeps a weak link to its
//   output and the script procedure; the object the procedure receives as
//   `resultat` is made only when the step runs. An output that never goes
//   through the reverse pass is therefore freed with its last reference.
// - `sansgradient` switches the recording off for its own thread only and
//   always gives the switch back, whether the procedure returns or fails.
#pragma once

#include <span>

#include "lang/api.h"

namespace varno {

// The 31 functions, then the rows documenting the methods of the tensor and
// optimiser objects (no function of their own), in documentation order.
extern const std::span<const NativeDef> kTenseurFonctions;
extern const std::span<const NativeDef> kTenseurDocMethodes;

// Registers the package (start-up only, once).
void registerTenseur();

}  // namespace varno
