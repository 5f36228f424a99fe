// What the libFuzzer harnesses share: a quiet interpreter to call package
// functions and run programs in. Each harness is one LLVMFuzzerTestOneInput;
// the only acceptable outcomes of an input are a result or one of the
// errors the runtime reports to programs. A crash, a sanitizer report, an
// unexpected exception or a hang is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lang/core.h"
#include "lang/interp.h"

namespace varno::fuzz {

inline std::string_view bytes(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Lowers the process's run limits (lang/run_limits.h) so that built-ins
// which only cost time (password derivations, pauses, huge texts) stay
// cheap. Idempotent; quietInterp calls it before the first interpreter.
void boundCostlyBuiltins();

// A fresh interpreter whose outputs go nowhere and whose input is empty,
// with the auto-opened packages of the registry opened. The caller has
// registered the packages it needs (once per process) and holds the
// interpreter lock around every call (Session does both ends).
Ref<Interp> quietInterp();

// One interpreter held for one input: entered on construction, shut down
// and left on destruction.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Interp& interp() { return *in_; }

 private:
  Ref<Interp> in_;
};

// A function of an opened package (`package.name`), nil when absent.
Value packageFunction(Interp& in, std::string_view package, std::string_view name);

}  // namespace varno::fuzz
