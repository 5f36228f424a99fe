#include "tests/fuzz/harness.h"

#include <memory>
#include <optional>

#include "lang/api.h"

namespace varno::fuzz {

Ref<Interp> quietInterp() {
  // The calling thread needs an execution context of its own, as the
  // runtime's main thread gets one before running a program.
  static const bool contextReady = [] {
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
