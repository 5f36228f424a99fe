// Package systeme: the operating system for programs: clocks and dates,
// environment variables, shell commands, removing and renaming files,
// temporary names, pauses, the program's end with a status, the platform,
// the program's folder and its arguments. Opened as the global SYSTEME of
// every interpreter.
//
// Also the two process-wide services that other packages share with it: the
// environment lock and the guard that runs blocking work without the
// interpreter lock.
#pragma once

#include <mutex>

#include "lang/api.h"
#include "lang/interp.h"

namespace varno {

// Module initialiser: takes the zero point of systeme.horloge, then
// registers package systeme (opened automatically). Start-up calls it once,
// before any interpreter exists; later calls do nothing.
void initSysteme();

// Opener of systeme: returns the package table, with `args` built from the
// interpreter's main path and arguments as they are now.
Value openSysteme(Interp& ctx);

// The one lock of the process environment and current folder. Whoever
// reads or changes environment variables (getenv, setenv, the time-zone
// rules read from TZ) or the current folder (chdir, getcwd), or starts a
// process that inherits them, holds it meanwhile, so no thread ever sees a
// half-made change.
std::mutex& environmentMutex();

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
