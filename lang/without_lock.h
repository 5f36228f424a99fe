// Crossing the interpreter lock: the one way natives give it up while they
// block (waits, sockets, processes, files, long computations) and the one way
// other threads take it to call back into scripts.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "lang/errors.h"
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

// The reverse, for a thread that does not hold the lock (a handler thread, a
// worker calling back into a script): taken on construction, given back on
// every way out of the scope.
class WithLock {
 public:
  explicit WithLock(Interp& ctx) : ctx_(ctx) { enter(ctx_); }
  ~WithLock() { leave(ctx_); }
  WithLock(const WithLock&) = delete;
  WithLock& operator=(const WithLock&) = delete;

 private:
  Interp& ctx_;
};

// How a library's failure reads in the script's error after "name : ".
using FailureText = std::string (*)(const std::exception&);

// Raises failure (caught while the lock was released) now that the lock is
// held: language errors and stops go on as they are, any other
// std::exception becomes the script error "name : text(e)".
[[noreturn]] inline void raiseUnlockedFailure(std::string_view name, const std::exception_ptr& failure,
                                              FailureText text) {
  try {
    std::rethrow_exception(failure);
  } catch (const VarnoError&) {
    throw;
  } catch (const VarnoStop&) {
    throw;
  } catch (const std::exception& e) {
    rtError(std::string(name) + " : " + text(e));
  }
}

// Runs work without the interpreter lock and gives back its result with the
// lock held again. A failure of work is raised only once the lock is back,
// as a script error named after the built-in `name` (see
// raiseUnlockedFailure): the error is built under the lock because making a
// script error touches interpreter state.
template <class F>
auto runUnlocked(Interp& ctx, std::string_view name, F&& work, FailureText text = errorText) -> decltype(work()) {
  std::exception_ptr failure;
  {
    WithoutLock unlocked(ctx);
    try {
      return work();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  raiseUnlockedFailure(name, failure, text);
}

}  // namespace varno
