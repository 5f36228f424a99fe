#include "tests/fuzz/harness.h"

#include <cstddef>
#include <memory>
#include <optional>

#include "base/kb_assert.h"
#include "lang/api.h"
#include "lang/run_limits.h"

// The fuzz build is where most invariant checks run in CI (CMakeLists.txt
// compiles it with them): a build that lost them must not pass for one.
static_assert(KBVARNO_CHECKS, "the fuzz build compiles the invariant checks (KBVARNO_CHECKS=1)");

namespace varno::fuzz {

void boundCostlyBuiltins() {
  // Time spent deriving a password, sleeping or filling a huge text finds
  // nothing, and a few such calls in one input would pass libFuzzer's
  // timeout on a loaded machine. Two iterations still run PBKDF2's loop.
  RunLimits limits;
  limits.passwordIterations = 2;
  limits.instantWaits = true;
  limits.maxText = std::size_t(1) << 20;
  setRunLimits(limits);
}

Ref<Interp> quietInterp() {
  // The calling thread needs an execution context of its own, as the
  // runtime's main thread gets one before running a program.
  static const bool contextReady = [] {
    boundCostlyBuiltins();
    setCtx(std::make_shared<ExecCtx>());
    return true;
  }();
  (void)contextReady;
  Ref<Interp> in = newInterp();
  in->writeOut = [](const std::string&) {};
  in->writeErr = [](const std::string&) {};
  in->logLine = [](const std::string&) {};
  in->readLine = [](const std::string&) { return std::optional<std::string>(); };
  return in;
}

Session::Session() : in_(quietInterp()) {
  enter(*in_);
  openGlobals(*in_);
}

Session::~Session() {
  try {
    shutdown(*in_);
  } catch (...) {
    // Closers' failures are not what is being fuzzed.
  }
  leave(*in_);
}

Value packageFunction(Interp& in, std::string_view package, std::string_view name) {
  Value lib = openPackage(in, package);
  return lib.kind == vkTable ? get(*lib.t, name) : Value();
}

}  // namespace varno::fuzz
