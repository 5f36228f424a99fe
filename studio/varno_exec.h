// Running a Varno+ program beside its caller, under the debugger: the run
// record shared by the caller, the child thread (which owns the child
// interpreter) and the dispatch thread (which hands the child's messages to
// the caller's handler procedures), and the pause snapshot that travels
// from the paused child to the caller as plain texts.
//
// Invariants:
//  - messages reach the handlers in the order they were pushed; two output
//    messages are never adjacent in the queue (push merges them);
//  - the output waiting for delivery is bounded: a writer waits while
//    `outputPending` is at kOutputBacklog, so a child that prints faster
//    than its caller's handler runs is slowed down, never buffered without
//    end; the text kept for `lire` is its last kOutputTail bytes;
//  - a run pushes exactly one end message, after its child interpreter has
//    been shut down, and nothing is delivered after it;
//  - lock order: an interpreter lock, then `ExecRun::lock`, then the UI
//    lock; no interpreter lock and no debugger mutex is ever taken while
//    `ExecRun::lock` is held;
//  - no value of the child ever crosses to the caller: pauses carry texts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lang/api.h"
#include "lang/debugger.h"
#include "lang/interp.h"

namespace varno {

// Output bytes queued or being delivered past which the child's writers
// wait for the dispatch thread.
constexpr size_t kOutputBacklog = size_t(4) << 20;
// Bytes of output kept for `lire`; older text is counted, then let go.
constexpr size_t kOutputTail = size_t(1) << 20;

// One variable as a paused program's debugger shows it.
struct VarInfo {
  std::string name;
  std::string value;  // shortText
  std::string kind;   // kindOf
  std::string scope;  // "paramètre", "locale", "globale" or "base"
};

// One call frame of a paused program.
struct FrameInfo {
  std::string name;
  std::string source;
  int64_t line = 0;
  std::vector<VarInfo> vars;
};

enum ExecMsgKind : uint8_t {
  emOutput = 0,
  emInput = 1,
  emEnd = 2,
  emPause = 3,
};

// One message from the child's side to the dispatch thread.
struct ExecMsg {
  ExecMsgKind kind = emOutput;
  std::string text;  // output: the text; input: the prompt; end: the end text
  bool ok = false;   // end: no error
  std::string source;
  int64_t line = 0;
  std::string pauseSource;
  int64_t pauseLine = 0;
  std::vector<FrameInfo> frames;  // innermost first
  std::vector<VarInfo> globals;
};

struct BreakpointSet {
  std::string file;  // absolute, normalised
  std::vector<int64_t> lines;
};

// Clears a run's pointer when the run is freed, so that the caller's
// closer, which must not keep the run (and its output) alive, can still
// reach a live run.
struct RunLink {
  std::mutex mutex;
  struct ExecRun* run = nullptr;
};

struct ExecRun : HostObject {
  std::string path;
  std::vector<std::string> args;
  Ref<Interp> parent;
  std::shared_ptr<RunLink> link = std::make_shared<RunLink>();

  std::mutex lock;  // guards everything below
  std::condition_variable cond;
  Ref<Interp> child;  // lent while the child runs
  // Closes the child's windows from any thread; set with `child`.
  std::function<void()> closeChildWindows;
  std::vector<ExecMsg> queue;
  std::vector<std::string> inputs;
  // Text for `lire` (no "sursortie"): at most 2 × kOutputTail bytes, cut
  // back to the last kOutputTail when it grows past that (amortised);
  // `outputDropped` counts the bytes cut since the last `lire`.
  std::string output;
  uint64_t outputDropped = 0;
  // Output bytes in `queue` or in the batch the dispatch thread delivers.
  size_t outputPending = 0;
  bool waitingInput = false;
  bool stopAsked = false;
  bool finished = false;
  // The "surfin" handler has returned (or there was none to call): attendre
  // returns only then, so what that handler writes comes before the caller's
  // next line.
  bool endDelivered = false;
  bool parentClosed = false;
  bool childDone = false;  // the child thread pushed the end message
  ExecMsg final;
  Value onOutput, onInput, onEnd, onPause;  // handlers: read only once started
  bool debug = false;
  bool stepFirst = false;
  bool paused = false;
  std::vector<BreakpointSet> breakpoints;
  std::shared_ptr<Debugger> debugger;

  ~ExecRun() override;
};

// varno.executer: starts the run and returns the execution object.
Value startExec(Interp& ctx, const std::string& path, const LTable* opts);
// Stops the child (its windows closed, a pause or a line wait ended).
void stopExec(ExecRun& run);
// Gives a paused child its next DebugMode; clears `paused`.
void resume(ExecRun& run, int cmd);
// A breakpoint file as the child's prototypes name it: absolute against
// the current folder, normalised; empty stays empty.
std::string normSource(std::string_view s);
// Elements 1..n that convert to integers; empty for a non-table.
std::vector<int64_t> lineList(const Value& v);
// File and line from the first ".prg:" of an error message.
std::pair<std::string, int64_t> locate(std::string_view msg);
// The run whose handler the calling thread is running, or null.
ExecRun* deliveringRun();
// What `lire` answers and clears: the kept output, after a line saying how
// many older bytes were let go when some were. Takes `run.lock`.
std::string takeOutput(ExecRun& run);
// Appends to the kept output, letting the oldest bytes go past the bound
// (at a character start). Under `run.lock`.
void keepOutput(ExecRun& run, std::string_view text);

// --- Pause snapshots (varno_snapshot.cpp) -----------------------------------

struct Snapshot {
  std::string source;
  int64_t line = 0;
  std::vector<FrameInfo> frames;
  std::vector<VarInfo> globals;
};

// Reads the paused thread's stack and the globals; on the child's thread,
// with its interpreter lock held. Runs no script code.
Snapshot snapshot(Interp& ctx, const ExecCtx& exec, const std::unordered_set<std::string>& hidden);
std::vector<VarInfo> frameVars(const Frame& frame);
// One-line text of a value, without metamethods.
std::string shortText(int64_t depth, const Value& v);
std::string kindOf(const Value& v);
Value varsV(const std::vector<VarInfo>& vars);
Value pauseV(const ExecMsg& msg);

}  // namespace varno
