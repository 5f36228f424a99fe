// An interpreter for the benchmarks that drive packages from C++: the
// builtins opened in a fresh execution context, and the interpreter lock
// held by the calling thread, as a program's main thread holds it. The
// packages the benchmark needs are initialised by the caller first.
#pragma once

#include <memory>

#include "lang/api.h"
#include "lang/interp.h"

inline varno::Ref<varno::Interp> openBenchInterp() {
  varno::Ref<varno::Interp> I = varno::newInterp();
  varno::setCtx(std::make_shared<varno::ExecCtx>());
  varno::openGlobals(*I);
  varno::enter(*I);
  return I;
}
