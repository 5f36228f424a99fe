// varno.executer: a program run in an interpreter of its own, beside its
// caller. The child thread owns the child interpreter; everything the child
// reports becomes a message queued on the run, and the dispatch thread
// hands the messages, in order, to the caller's handlers, each call made
// inside the caller's interpreter. The child never waits for its caller:
// a child that loops, crashes or pauses cannot freeze the caller.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "base/errno_text.h"
#include "base/errors.h"
#include "base/process_changes.h"
#include "gui_package/ui.h"
#include "lang/errors.h"
#include "lang/lexer.h"
#include "lang/native_class.h"
#include "lang/without_lock.h"
#include "base/paths.h"
#include "base/unicase.h"
#include "lang/number_text.h"
#include "studio/varno_exec.h"

namespace varno {

namespace {

// The run whose handler this thread is running (attendre must not wait for
// its own dispatch thread).
thread_local ExecRun* tlsDelivering = nullptr;

// How long a closing caller waits for its child to wind down, so that the
// process does not end under a child still shutting down. Bounded: a child
// stuck in a native call must not hold its caller forever.
constexpr auto kCloseWait = std::chrono::seconds(5);

// A folder is not a program file.
bool fileExists(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool readableFile(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), R_OK) == 0;
}

std::string absoluteFromCwd(std::string_view p) {
  if (!p.empty() && p[0] == '/') return normalizePath(p);
  return normalizePath(joinPaths(currentDir().value_or("/"), p));
}

// The program path: relative to the caller's main-file folder (the current
// folder without one), then absolute and normalised.
std::string resolveProgram(const Interp& ctx, const std::string& path) {
  if (!path.empty() && path[0] == '/') return normalizePath(path);
  if (!ctx.mainPath.empty()) return absoluteFromCwd(joinPaths(parentFolder(ctx.mainPath), path));
  return absoluteFromCwd(path);
}

std::vector<std::string> splitBlanks(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !blank(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string> argumentsOf(Interp& ctx, const Value& v) {
  std::vector<std::string> out;
  if (v.kind == vkTable) {
    int64_t n = rawLen(*v.t);
    for (int64_t i = 1; i <= n; ++i) out.push_back(tostr(ctx, rawGetInt(*v.t, i)));
  } else if (!v.isNil()) {
    out = splitBlanks(tostr(ctx, v));
  }
  return out;
}

Value handlerOf(const LTable* opts, std::string_view key) {
  Value v = field(opts, key);
  if (v.isNil() || callable(v)) return v;
  rtError("varno.executer : « " + std::string(key) + " » doit être une procédure (@NOM)");
}

std::vector<BreakpointSet> breakpointsOf(const Value& v) {
  std::vector<BreakpointSet> out;
  if (v.kind != vkTable) return out;
  int64_t n = rawLen(*v.t);
  for (int64_t i = 1; i <= n; ++i) {
    Value e = rawGetInt(*v.t, i);
    if (e.kind != vkTable) continue;
    out.push_back({normSource(optField(e.t, "source", "")), lineList(field(e.t, "lignes"))});
  }
  for (const auto& [k, val] : snapshotPairs(*v.t))
    if (k.kind == vkStr) out.push_back({normSource(k.str()), lineList(val)});
  return out;
}

// --- Messages ---------------------------------------------------------------

void push(ExecRun& run, ExecMsg msg) {
  {
    std::unique_lock<std::mutex> g(run.lock);
    if (msg.kind == emOutput) {
      // Back-pressure: the writer waits for the handlers to catch up. A stop
      // or the caller's end lets it through, so that it meets its stop flag.
      run.cond.wait(
          g, [&] { return run.outputPending < kOutputBacklog || run.stopAsked || run.parentClosed || run.childDone; });
    }
    if (run.childDone) return;  // a late writer (a window's handler) after the end
    if (msg.kind == emOutput) run.outputPending += msg.text.size();
    if (msg.kind == emOutput && !run.queue.empty() && run.queue.back().kind == emOutput)
      run.queue.back().text += msg.text;
    else
      run.queue.push_back(std::move(msg));
    if (run.queue.back().kind == emEnd) run.childDone = true;
  }
  run.cond.notify_all();
}

// "1234567" as "1 234 567".
std::string groupedDigits(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// Cuts the kept output back to its last `keep` bytes, from a character
// start, counting what goes.
void trimOutput(ExecRun& run, size_t keep) {
  if (run.output.size() <= keep) return;
  size_t cut = run.output.size() - keep;
  while (cut < run.output.size() && (static_cast<unsigned char>(run.output[cut]) & 0xC0) == 0x80) ++cut;
  run.outputDropped += cut;
  run.output.erase(0, cut);
}

ExecMsg outputMsg(std::string text) {
  ExecMsg m;
  m.kind = emOutput;
  m.text = std::move(text);
  return m;
}

// Calls a handler in the caller's interpreter; `args` builds the arguments
// there (fresh values, made once the caller's lock is held).
template <class Build>
void deliver(ExecRun& run, const Value& handler, Build&& args) {
  if (handler.isNil()) return;
  {
    std::lock_guard<std::mutex> g(run.lock);
    if (run.parentClosed) return;
  }
  Interp& P = *run.parent;
  if (stopRequested(P)) return;
  WithLock held(P);
  {
    std::lock_guard<std::mutex> g(run.lock);
    if (run.parentClosed) return;
  }
  setCtx(std::make_shared<ExecCtx>());
  tlsDelivering = &run;
  try {
    call(P, handler, args());
  } catch (const VarnoStop&) {
    // the caller is being stopped: nothing to report
  } catch (const VarnoError& e) {
    P.logLine(e.message + "\n" + e.trace);
  } catch (const std::exception& e) {
    P.logLine("erreur interne dans un gestionnaire de varno.executer : " + errorText(e));
  }
  tlsDelivering = nullptr;
  setCtx(std::make_shared<ExecCtx>());  // the handler's frames go now, under the lock
  // What the handler wrote shows now: the caller may sit in its GUI loop,
  // where nothing else would push its console lines out.
  std::fflush(stdout);
}

void dispatch(Ref<ExecRun> r) {
  ExecRun& run = *r;
  for (;;) {
    std::vector<ExecMsg> batch;
    {
      std::unique_lock<std::mutex> g(run.lock);
      run.cond.wait(g, [&] { return !run.queue.empty(); });
      batch.swap(run.queue);
    }
    for (ExecMsg& m : batch) {
      switch (m.kind) {
        case emOutput:
          if (run.onOutput.isNil()) {
            std::lock_guard<std::mutex> g(run.lock);
            keepOutput(run, m.text);
          } else {
            deliver(run, run.onOutput, [&] { return ValueList{strV(m.text)}; });
          }
          {
            std::lock_guard<std::mutex> g(run.lock);
            run.outputPending -= m.text.size();
          }
          run.cond.notify_all();  // writers held back by the backlog
          break;
        case emInput: deliver(run, run.onInput, [&] { return ValueList{strV(m.text)}; }); break;
        case emPause: deliver(run, run.onPause, [&] { return ValueList{pauseV(m)}; }); break;
        case emEnd: {
          {
            std::lock_guard<std::mutex> g(run.lock);
            run.final = m;
            run.finished = true;
          }
          run.cond.notify_all();
          deliver(run, run.onEnd, [&] {
            return ValueList{record(
                {{"ok", boolV(m.ok)}, {"message", strV(m.text)}, {"source", strV(m.source)}, {"ligne", intV(m.line)}})};
          });
          {
            std::lock_guard<std::mutex> g(run.lock);
            run.endDelivered = true;
          }
          run.cond.notify_all();
          return;
        }
      }
    }
  }
}

// --- The child --------------------------------------------------------------

// What the child's hooks share. `child` is not owned here: the hooks live
// in the child, which the child thread owns.
struct ChildHooks {
  Ref<ExecRun> run;
  std::unordered_set<std::string> hiddenGlobals;
  Interp* child = nullptr;
};

std::optional<std::string> readLineHook(ChildHooks& h, const std::string& prompt) {
  ExecRun& run = *h.run;
  if (!prompt.empty()) push(run, outputMsg(prompt));
  ExecMsg ask;
  ask.kind = emInput;
  ask.text = prompt;
  push(run, std::move(ask));
  WithoutLock unlocked(*h.child);
  std::optional<std::string> answer;
  {
    std::unique_lock<std::mutex> g(run.lock);
    run.waitingInput = true;
    run.cond.wait(g, [&] { return !run.inputs.empty() || run.stopAsked; });
    run.waitingInput = false;
    if (!run.inputs.empty()) {
      answer = std::move(run.inputs.front());
      run.inputs.erase(run.inputs.begin());
    }
  }
  return answer;
}

void pauseHook(ChildHooks& h, Interp& I, ExecCtx& x) {
  ExecRun& run = *h.run;
  {
    std::lock_guard<std::mutex> g(run.lock);
    run.paused = true;
  }
  Snapshot s = snapshot(I, x, h.hiddenGlobals);
  ExecMsg m;
  m.kind = emPause;
  m.pauseSource = std::move(s.source);
  m.pauseLine = s.line;
  m.frames = std::move(s.frames);
  m.globals = std::move(s.globals);
  push(run, std::move(m));
}

void installHooks(Interp& child, const std::shared_ptr<ChildHooks>& h) {
  auto out = [h](const std::string& s) { push(*h->run, outputMsg(s)); };
  child.writeOut = out;
  child.writeErr = out;
  child.logLine = [h](const std::string& line) { push(*h->run, outputMsg("\n[erreur] " + line + "\n")); };
  child.readLine = [h](const std::string& prompt) { return readLineHook(*h, prompt); };
  if (child.debugger) child.debugger->onPause = [h](Interp& I, ExecCtx& x) { pauseHook(*h, I, x); };
}

// After the end the hooks must not reach the run any more (and must not
// keep it alive through the child): late writers are silenced.
void dropHooks(Interp& child) {
  child.writeOut = [](const std::string&) {};
  child.writeErr = [](const std::string&) {};
  child.logLine = [](const std::string&) {};
  child.readLine = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  if (child.debugger) child.debugger->onPause = nullptr;
}

ExecMsg endMsg(std::string text, bool ok, std::string source = {}, int64_t line = 0) {
  ExecMsg m;
  m.kind = emEnd;
  m.text = std::move(text);
  m.ok = ok;
  m.source = std::move(source);
  m.line = line;
  return m;
}

ExecMsg runProgram(ExecRun& run, Interp& child, const std::shared_ptr<ui::UiState>& windows) {
  try {
    ValueList args;
    for (const std::string& a : run.args) args.push_back(strV(a));
    runFile(child, run.path, args);
    if (ui::openWindows(child) > 0) {
      // The program left windows open: it lives on in the caller's GUI loop.
      WithoutLock unlocked(child);
      for (;;) {
        int64_t open = 0;
        for (const Ref<ui::Ctl>& w : windows->windowsCopy())
          if (!w->closed) open++;
        if (open == 0 || stopRequested(child)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    }
    return endMsg(stopRequested(child) ? "arrêté" : "terminé", true);
  } catch (const SyntaxError& e) {
    return endMsg(e.message, false, e.file, e.line);
  } catch (const VarnoExit& e) {
    return endMsg("systeme.quitter(" + std::to_string(e.code) + ")", true);
  } catch (const VarnoStop&) {
    return endMsg("arrêté", true);
  } catch (const VarnoError& e) {
    auto [file, line] = e.file.empty() ? locate(e.message) : std::make_pair(e.file, e.line);
    return endMsg(e.message + "\n" + e.trace, false, file, line);
  } catch (const std::exception& e) {
    if (!readableFile(run.path)) return endMsg("lecture impossible : " + run.path, false);
    return endMsg("erreur interne : " + errorText(e), false);
  }
}

void runChild(Ref<ExecRun> r) {
  ExecRun& run = *r;
  auto hooks = std::make_shared<ChildHooks>();
  hooks->run = r;
  Ref<Interp> child = newInterp();
  hooks->child = child.get();
  child->studioChild = true;
  // The child shares the process: the folder and the variables it changes
  // are its caller's too, and are put back when it ends.
  child->processChanges = std::make_shared<ProcessChanges>();
  child->mainPath = run.path;
  child->scriptArgs = run.args;
  child->searchDirs = {parentFolder(run.path)};
  ExecMsg end = endMsg("", true);
  try {
    openGlobals(*child);
  } catch (const std::exception& e) {
    end = endMsg("erreur interne : " + errorText(e), false);
  }
  // Made before the program runs, so that a stop can close the windows
  // without reading the child's state tables from another thread.
  std::shared_ptr<ui::UiState> windows = ui::uiState(*child);
  hooks->hiddenGlobals.reserve(64);
  for (const auto& [k, v] : snapshotPairs(*child->globals))
    if (k.kind == vkStr) hooks->hiddenGlobals.emplace(k.str());
  child->debugger = run.debugger;
  installHooks(*child, hooks);
  {
    std::lock_guard<std::mutex> g(run.lock);
    run.child = child;
    run.closeChildWindows = [windows] { ui::closeAllWindows(*windows); };
  }

  {
    WithLock held(*child);
    setCtx(std::make_shared<ExecCtx>());
    if (end.ok) end = runProgram(run, *child, windows);

    try {
      ui::closeAllWindows(*windows);
    } catch (...) {
    }
    try {
      shutdown(*child);
    } catch (...) {
    }
    // A file the program left open whose last bytes could not be written
    // was named on the console by its closer: as for a program run on its
    // own, the run did not end well.
    if (child->outputLost) end.ok = false;
    dropHooks(*child);
    setCtx(std::make_shared<ExecCtx>());
  }
  // Before the end message: the caller's end handler and attendre see
  // their own folder and environment again.
  child->processChanges->restore();
  {
    std::lock_guard<std::mutex> g(run.lock);
    run.child = nullptr;
    run.closeChildWindows = nullptr;
  }
  push(run, std::move(end));
}

}  // namespace

// --- Public operations ------------------------------------------------------

ExecRun::~ExecRun() {
  std::lock_guard<std::mutex> g(link->mutex);
  link->run = nullptr;
}

ExecRun* deliveringRun() { return tlsDelivering; }

void keepOutput(ExecRun& run, std::string_view text) {
  run.output += text;
  if (run.output.size() > 2 * kOutputTail) trimOutput(run, kOutputTail);
}

std::string takeOutput(ExecRun& run) {
  std::lock_guard<std::mutex> g(run.lock);
  trimOutput(run, kOutputTail);
  std::string out;
  if (run.outputDropped > 0)
    out = "[… " + groupedDigits(run.outputDropped) + " octets de sortie plus anciens non conservés …]\n";
  out += std::exchange(run.output, std::string());
  run.outputDropped = 0;
  return out;
}

std::string normSource(std::string_view s) { return s.empty() ? std::string() : absoluteFromCwd(s); }

std::vector<int64_t> lineList(const Value& v) {
  std::vector<int64_t> out;
  if (v.kind != vkTable) return out;
  int64_t n = rawLen(*v.t);
  for (int64_t i = 1; i <= n; ++i) {
    bool ok = false;
    int64_t x = toInteger(rawGetInt(*v.t, i), ok);
    if (ok) out.push_back(x);
  }
  return out;
}

std::pair<std::string, int64_t> locate(std::string_view msg) {
  std::string lower = asciiLower(msg);
  size_t at = lower.find(".prg:");
  if (at == std::string::npos) return {"", 0};
  int64_t line = 0;
  for (size_t i = at + 5; i < msg.size() && msg[i] >= '0' && msg[i] <= '9'; ++i) line = line * 10 + (msg[i] - '0');
  return {std::string(msg.substr(0, at + 4)), line};
}

void stopExec(ExecRun& run) {
  std::shared_ptr<Debugger> dbg;
  {
    std::lock_guard<std::mutex> g(run.lock);
    run.stopAsked = true;
    dbg = run.debugger;
    if (run.child) {
      requestStop(*run.child);
      try {
        if (run.closeChildWindows) run.closeChildWindows();
      } catch (...) {
      }
    }
  }
  run.cond.notify_all();
  // After the run lock is released: a paused child runs on and meets its
  // stop flag.
  if (dbg) resume(run, dmRun);
}

void resume(ExecRun& run, int cmd) {
  std::shared_ptr<Debugger> dbg;
  {
    std::lock_guard<std::mutex> g(run.lock);
    dbg = run.debugger;
    run.paused = false;
  }
  if (dbg) command(*dbg, cmd);
}

Value startExec(Interp& ctx, const std::string& given, const LTable* opts) {
  std::string path = resolveProgram(ctx, given);
  if (!fileExists(path)) rtError("varno.executer : fichier introuvable « " + path + " »");
  Ref<ExecRun> run = makeRef<ExecRun>();
  run->path = path;
  run->parent = Ref<Interp>(&ctx);
  if (opts) run->args = argumentsOf(ctx, field(opts, "arguments"));
  run->onOutput = handlerOf(opts, "sursortie");
  run->onInput = handlerOf(opts, "surdemande");
  run->onEnd = handlerOf(opts, "surfin");
  run->onPause = handlerOf(opts, "surpause");
  run->debug = optField(opts, "deboguer", false) || !run->onPause.isNil();
  run->stepFirst = optField(opts, "pasapas", false);
  if (opts) run->breakpoints = breakpointsOf(field(opts, "pointsarret"));
  if (run->debug) {
    // Made here rather than by the child thread, so that pause and
    // pointsarret work from the first moment.
    auto d = newDebugger();
    d->enabled = true;
    d->mode = run->stepFirst ? dmStepInto : dmRun;
    for (const BreakpointSet& b : run->breakpoints) setBreakpoints(*d, b.file, b.lines);
    run->debugger = d;
  }
  run->link->run = run.get();

  // The dispatch thread first: once it runs, an end message always reaches
  // the handlers and attendre.
  try {
    std::thread(dispatch, run).detach();
  } catch (const std::system_error& e) {
    rtError("varno.executer : erreur interne : " + varno::errnoText(e.code().value()));
  }
  try {
    std::thread(runChild, run).detach();
  } catch (const std::system_error& e) {
    push(*run, endMsg("erreur interne : " + varno::errnoText(e.code().value()), false));
  }

  // The closer must not keep the run: a caller that runs a program a
  // thousand times would keep every run and its output until it ends.
  std::shared_ptr<RunLink> link = run->link;
  ctx.closers.push_back([link] {
    Ref<ExecRun> live;
    {
      std::lock_guard<std::mutex> g(link->mutex);
      if (ExecRun* p = link->run) {
        int32_t n = p->refs.load();
        while (n > 0 && !p->refs.compare_exchange_weak(n, n + 1)) {
        }
        if (n > 0) {
          live = Ref<ExecRun>(p);
          release(p);
        }
      }
    }
    if (!live) return;
    {
      std::lock_guard<std::mutex> g(live->lock);
      live->parentClosed = true;
    }
    stopExec(*live);
    std::unique_lock<std::mutex> g(live->lock);
    live->cond.wait_for(g, kCloseWait, [&] { return live->childDone; });
  });
  return wrap(ctx, run.get(), "execution");
}

}  // namespace varno
