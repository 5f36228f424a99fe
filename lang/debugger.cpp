// Debugger hooks: the pause decision before each statement and the
// operations by which the studio's threads steer a debugged program.
#include "lang/debugger.h"

#include "base/kb_assert.h"

namespace varno {

std::shared_ptr<Debugger> newDebugger() {
  auto d = std::make_shared<Debugger>();
  d->breakpoints.reserve(32);
  return d;
}

void command(Debugger& d, int cmd) {
  {
    std::lock_guard<std::mutex> g(d.mutex);
    d.nextCommand = uint8_t(cmd >= dmRun && cmd <= dmPause ? cmd : dmRun);
    d.ready = true;
  }
  d.condVar.notify_all();
}

void requestPause(Debugger& d) {
  std::lock_guard<std::mutex> g(d.mutex);
  d.mode = dmPause;
}

void setBreakpoints(Debugger& d, const std::string& file, const std::vector<int64_t>& lines) {
  std::lock_guard<std::mutex> g(d.mutex);
  if (lines.empty()) {
    d.breakpoints.erase(file);
    return;
  }
  d.breakpoints[file] = std::unordered_set<int64_t>(lines.begin(), lines.end());
}

void requestStop(Interp& I) { I.stop.exchange(true); }

namespace {

// Whether the statement at (file, line, depth) pauses; records it as the
// last statement seen. Runs under the debugger's mutex.
bool shouldPause(Debugger& d, const Stmt& stmt, const std::string& file, int64_t line, int64_t depth) {
  if (line == d.lastLine && depth == d.lastDepth && file == d.lastFile && &stmt != d.lastStmt) {
    // A further statement on a line already stopped at or passed.
    d.lastStmt = &stmt;
    return false;
  }
  d.lastStmt = &stmt;
  d.lastLine = line;
  d.lastDepth = depth;
  d.lastFile = file;
  auto bp = d.breakpoints.find(file);
  if (bp != d.breakpoints.end() && bp->second.count(line)) return true;
  switch (d.mode) {
    case dmStepInto:
    case dmPause: return true;
    case dmStepOver: return d.depth >= depth;
    case dmStepOut: return depth < d.depth;
    default: return false;
  }
}

}  // namespace

void debugLine(Interp& I, Frame& fr, const Stmt& stmt) {
  Debugger& d = *I.debugger;
  ExecCtx& x = ctx();
  const int64_t depth = int64_t(x.depth);
  static const std::string noFile;
  const std::string& file = fr.proto ? fr.proto->file : noFile;
  {
    std::lock_guard<std::mutex> g(d.mutex);
    if (!d.enabled || !shouldPause(d, stmt, file, fr.line, depth)) return;
    // Cleared before the studio hears of the pause, so that a command it
    // gives in answer to onPause is never lost.
    d.ready = false;
  }
  if (stopRequested(I)) return;  // the statement loop stops the program
  if (d.onPause) d.onPause(I, x);
  {
    std::unique_lock<std::mutex> g(d.mutex);
    while (!d.ready && !stopRequested(I)) d.condVar.wait(g);
    KB_ASSERT(d.nextCommand <= dmPause);  // command() takes known modes only
    d.mode = DebugMode(d.nextCommand);
    d.depth = depth;
  }
  checkStop(I);
}

}  // namespace varno
