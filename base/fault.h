// Runtime faults: a failed internal assertion, an index out of range, an
// arithmetic overflow, a value outside its range (a negative length), a
// division by zero.
//
// These are not the language's run-time errors: they say that an engine
// was called against its rules. They derive from std::runtime_error, which
// the interpreter's catch turns into a catchable script error, so a fault
// escaping a package never ends the process.
//
// An assertion's message is the module name, "(" line ", " column ") ",
// the failed condition between backquotes, a blank and an optional text:
// the callers give it as one constant string, never built from __LINE__,
// so the text stays what scripts and tests see even when the code moves.
#pragma once

#include <stdexcept>
#include <string>

namespace varno {

enum class FaultKind { assertion, index, range, overflow, division };

class RuntimeFault : public std::runtime_error {
 public:
  RuntimeFault(FaultKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  FaultKind kind() const { return kind_; }

 private:
  FaultKind kind_;
};

}  // namespace varno
