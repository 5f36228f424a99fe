// A scope run without the interpreter lock, for natives that block (waits,
// sockets, processes, files) while other threads of the program go on.
#pragma once

#include "lang/interp.h"

namespace varno {

// Runs the enclosing scope without the interpreter lock: released on
// construction, taken back on destruction, so every way out of the scope
// (errors included) returns with the lock held. No script value may be
// touched inside the scope.
class WithoutLock {
 public:
  explicit WithoutLock(Interp& ctx) : ctx_(ctx) { leave(ctx_); }
  ~WithoutLock() { enter(ctx_); }
  WithoutLock(const WithoutLock&) = delete;
  WithoutLock& operator=(const WithoutLock&) = delete;

 private:
  Interp& ctx_;
};

}  // namespace varno
