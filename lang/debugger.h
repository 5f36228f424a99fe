// The interpreter's side of the studio's debugger: a Debugger attached to
// the interpreter (Interp::debugger) is consulted before every statement by
// debugLine (declared in interp.h), which pauses the program's thread at
// breakpoints and steps. The studio steers it from its own threads with
// command, requestPause, setBreakpoints and requestStop.
//
// A paused thread keeps the interpreter lock: nothing else runs script code
// of that interpreter during a pause.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lang/interp.h"

namespace varno {

// How the program runs between pauses; also the studio's commands.
enum DebugMode : uint8_t {
  dmRun = 0,       // continuer: breakpoints only
  dmStepInto = 1,  // pas: the next statement, at any depth
  dmStepOver = 2,  // passer: the next statement at depth <= `depth`
  dmStepOut = 3,   // sortir: the next statement at depth < `depth`
  dmPause = 4,     // pause (requestPause): the next statement
};

// One debugging session. `mutex` guards every other field. Depths are
// lengths of the pausing thread's call stack. `ready` is cleared when a
// pause begins and set by `command`; the paused thread waits on `condVar`
// until it is set (or a stop is requested) and then takes `nextCommand` as
// its mode and the current depth as `depth`.
struct Debugger {
  std::mutex mutex;
  std::condition_variable condVar;
  bool enabled = false;  // debugLine does nothing while unset
  DebugMode mode = dmRun;
  int64_t depth = 0;  // call depth at the last resumption from a pause
  uint8_t nextCommand = dmRun;
  bool ready = false;
  // Source file (as the prototypes name it) -> breakpoint lines.
  std::unordered_map<std::string, std::unordered_set<int64_t>> breakpoints;
  // The last statement seen: a further statement at the same file, line
  // and depth does not pause again (the same statement coming back does).
  int64_t lastLine = 0;
  int64_t lastDepth = 0;
  std::string lastFile;
  const Stmt* lastStmt = nullptr;  // compared, never dereferenced
  // Called on the program's thread when it pauses, without the mutex held;
  // it must not wait for a command itself.
  std::function<void(Interp&, ExecCtx&)> onPause;
};

// Not enabled, mode dmRun, no breakpoints, no callback.
std::shared_ptr<Debugger> newDebugger();
// Gives the paused program its next mode (a DebugMode value; anything else
// reads as dmRun) and wakes it.
void command(Debugger& dbg, int cmd);
// Makes the running program pause before its next statement; wakes nobody.
void requestPause(Debugger& dbg);
// The breakpoints of `file` become exactly `lines` (none for an empty list).
void setBreakpoints(Debugger& dbg, const std::string& file, const std::vector<int64_t>& lines);
// Sets the interpreter's stop flag. Wakes nobody: a caller stopping a
// paused program also gives it a command, so that it wakes and stops.
void requestStop(Interp& ctx);

}  // namespace varno
