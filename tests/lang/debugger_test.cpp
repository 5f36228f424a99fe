// Debugger sessions: a program runs on its own thread under a debugger
// while the test, as the studio would, waits for each pause, notes its line
// and answers with a command; the checks compare the sequence of pause
// lines and how the program ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lang/debugger.h"
#include "lang/interp.h"
#include "tests/thread_state.h"

using namespace varno;
using namespace std::chrono_literals;

namespace {

// Lines: the two statements of line 5 pause once; carre runs twice.
const char* kSquares =
    "procedure carre(x)\n"  // 1
    " y = x * x\n"          // 2
    " retourner y\n"        // 3
    "finprocedure\n"        // 4
    "a = 2; z = 0\n"        // 5
    "b = carre(a)\n"        // 6
    "c = carre(b)\n"        // 7
    "? c\n";                // 8

const char* kLoop =
    "total = 0\n"           // 1
    "a = 1; b = 2\n"        // 2
    "pour i = 1 a 3\n"      // 3
    " total = total + i\n"  // 4
    "suivant\n"             // 5
    "? total\n";            // 6

// One debugged program on a thread of its own. onPause queues the pause's
// line for the harness, which answers through `command`.
struct Session {
  Ref<Interp> I = newInterp();
  std::shared_ptr<Debugger> dbg = newDebugger();
  std::mutex mu;
  std::condition_variable cv;
  std::deque<int64_t> pending;  // pauses announced, not yet answered
  bool finished = false;
  std::string ending;  // "fin", or the message of the error or stop
  std::string out;
  std::thread prog;
  std::atomic<long> progTid{0};  // the program thread's id, known at its first pause

  explicit Session(DebugMode initial) {
    I->writeOut = [this](const std::string& s) { out += s; };
    dbg->enabled = true;
    dbg->mode = initial;
    dbg->onPause = [this](Interp&, ExecCtx& x) {
      progTid = callingThreadId();
      std::lock_guard<std::mutex> g(mu);
      pending.push_back(x.top().line);
      cv.notify_all();
    };
    I->debugger = dbg;
  }
  ~Session() {
    if (prog.joinable()) {
      requestStop(*I);
      command(*dbg, dmRun);
      prog.join();
    }
  }
  void native(const std::string& name, NativeFn f) { rawSet(*I->builtins, strV(cle(name)), fnV(name, f)); }
  void start(const std::string& src) {
    prog = std::thread([this, src] {
      setCtx(std::make_shared<ExecCtx>());
      enter(*I);
      std::string how;
      try {
        runMain(*I, {}, load(*I, src, "dbg.prg"));
        how = "fin";
      } catch (const std::exception& e) {
        how = e.what();
      }
      leave(*I);
      std::lock_guard<std::mutex> g(mu);
      ending = how;
      finished = true;
      cv.notify_all();
    });
  }
  // The line of the next pause, or -1 once the program has ended.
  int64_t nextPause() {
    std::unique_lock<std::mutex> g(mu);
    if (!cv.wait_for(g, 10s, [&] { return !pending.empty() || finished; })) {
      ADD_FAILURE() << "neither a pause nor the end";
      requestStop(*I);  // ends the program, so that the test can go on
      command(*dbg, dmRun);
      return -1;
    }
    if (pending.empty()) return -1;
    int64_t line = pending.front();
    pending.pop_front();
    return line;
  }
  // Waits until the paused program thread sleeps (in its wait for a
  // command: nothing else puts it to sleep after onPause).
  void waitAsleep() { EXPECT_TRUE(waitThreadAsleep(progTid)) << "the paused thread never slept"; }
  bool isFinished() {
    std::lock_guard<std::mutex> g(mu);
    return finished;
  }
  // Answers the pauses with `cmds` in turn, then with continuer; returns
  // the pause lines.
  std::vector<int64_t> drive(const std::vector<DebugMode>& cmds) {
    std::vector<int64_t> lines;
    for (int64_t line; (line = nextPause()) >= 0;) {
      size_t i = lines.size();
      lines.push_back(line);
      command(*dbg, i < cmds.size() ? cmds[i] : dmRun);
      if (lines.size() > 100) break;
    }
    prog.join();
    return lines;
  }
};

using Lines = std::vector<int64_t>;

TEST(DebuggerSession, Stepping) {
  struct Case {
    const char* name;
    std::vector<DebugMode> cmds;
    Lines want;
  };
  const Case cases[] = {
      {"pas partout",
       {dmStepInto, dmStepInto, dmStepInto, dmStepInto, dmStepInto, dmStepInto, dmStepInto},
       {5, 6, 2, 3, 7, 2, 3, 8}},
      {"passer partout", {dmStepOver, dmStepOver, dmStepOver}, {5, 6, 7, 8}},
      {"sortir vers l'appelant", {dmStepInto, dmStepInto, dmStepOut}, {5, 6, 2, 7}},
      {"passer dans la procédure", {dmStepInto, dmStepInto, dmStepOver, dmStepOver, dmStepOver}, {5, 6, 2, 3, 7, 8}},
      {"pause demandée en pas à pas", {dmStepInto, dmPause, dmRun}, {5, 6, 2}},
      {"continuer", {}, {5}},
  };
  for (const Case& c : cases) {
    Session s(dmStepInto);
    s.start(kSquares);
    EXPECT_EQ(s.drive(c.cmds), c.want) << c.name;
    EXPECT_EQ(s.ending, "fin") << c.name;
    EXPECT_EQ(s.out, "16\n") << c.name;
  }
}

TEST(DebuggerSession, Breakpoints) {
  {
    // Once on a line of two statements; at every pass of a loop body; a
    // line without statements and another file never pause.
    Session s(dmRun);
    setBreakpoints(*s.dbg, "dbg.prg", {2, 4, 5});
    setBreakpoints(*s.dbg, "autre.prg", {1, 2, 3});
    s.start(kLoop);
    EXPECT_EQ(s.drive({}), (Lines{2, 4, 4, 4}));
    EXPECT_EQ(s.out, "6\n");
  }
  {
    // The `retourner` of a guard (si / retourner / finsi) pauses when the
    // guard holds, and only then.
    Session s(dmRun);
    setBreakpoints(*s.dbg, "dbg.prg", {3});
    s.start(
        "procedure f(n)\n"          // 1
        " si n > 1\n"               // 2
        "  retourner n\n"           // 3
        " finsi\n"                  // 4
        " retourner 0\n"            // 5
        "finprocedure\n"            // 6
        "? f(1) + f(2) + f(3)\n");  // 7
    EXPECT_EQ(s.drive({}), (Lines{3, 3}));
    EXPECT_EQ(s.out, "5\n");
  }
  {
    // An empty list removes the file's breakpoints, also during a run.
    Session s(dmRun);
    setBreakpoints(*s.dbg, "dbg.prg", {2, 4});
    s.start(kLoop);
    Lines lines;
    for (int64_t line; (line = s.nextPause()) >= 0;) {
      lines.push_back(line);
      if (line == 4) setBreakpoints(*s.dbg, "dbg.prg", {});
      command(*s.dbg, dmRun);
    }
    s.prog.join();
    EXPECT_EQ(lines, (Lines{2, 4}));
  }
  {
    // A debugger that is not enabled never pauses.
    Session s(dmStepInto);
    s.dbg->enabled = false;
    setBreakpoints(*s.dbg, "dbg.prg", {1, 2, 3, 4});
    s.start(kLoop);
    EXPECT_EQ(s.drive({}), Lines{});
    EXPECT_EQ(s.ending, "fin");
  }
}

// pause while the program runs stops it before its next statement; the
// paused program keeps the interpreter lock; a stop request alone does not
// wake it, and the next command ends it with a stop.
TEST(DebuggerSession, PauseAndStopWhileRunning) {
  Session s(dmRun);
  std::atomic<bool> running{false};
  s.native("signal", [&](Interp&, const ValueList&) -> ValueList {
    running = true;
    return {};
  });
  s.start(
      "n = 0\n"         // 1
      "tantque vrai\n"  // 2
      " n = n + 1\n"    // 3
      " signal()\n"     // 4
      "fintantque\n");
  ASSERT_TRUE(waitUntil([&] { return running.load(); }, 10s));
  requestPause(*s.dbg);
  int64_t line = s.nextPause();
  EXPECT_TRUE(line == 3 || line == 4) << line;

  s.waitAsleep();
  std::atomic<bool> entered{false};
  std::atomic<long> otherTid{0};
  std::thread other([&] {
    otherTid = callingThreadId();
    enter(*s.I);
    entered = true;
    leave(*s.I);
  });
  // Asleep in enter: the paused program holds the lock.
  EXPECT_TRUE(waitThreadAsleep(otherTid)) << "the lock was free during a pause";
  EXPECT_FALSE(entered) << "the lock was free during a pause";
  requestStop(*s.I);
  // A wake-up makes the woken thread runnable before the waking call
  // returns: still asleep right after the request, the program was not woken.
  EXPECT_TRUE(waitThreadAsleep(s.progTid, 0ms)) << "a stop request woke the paused program";
  EXPECT_FALSE(s.isFinished()) << "a stop request woke the paused program";

  command(*s.dbg, dmStepInto);
  EXPECT_EQ(s.nextPause(), -1);
  s.prog.join();
  other.join();
  EXPECT_EQ(s.ending, "exécution arrêtée");
  EXPECT_TRUE(entered);
}

// A stop requested before a pause point ends the program without pausing.
TEST(DebuggerSession, StopBeforePausePoint) {
  Session s(dmRun);
  s.native("arreter", [](Interp& I, const ValueList&) -> ValueList {
    requestStop(I);
    return {};
  });
  setBreakpoints(*s.dbg, "dbg.prg", {2});
  s.start("arreter()\n? 'jamais'\n");
  EXPECT_EQ(s.drive({}), Lines{});
  EXPECT_EQ(s.ending, "exécution arrêtée");
  EXPECT_EQ(s.out, "");
}

// A pause callback that answers at once, before the program thread starts
// waiting, is not lost: a tracer stepping through every statement.
TEST(DebuggerSession, CommandFromThePauseCallback) {
  Session s(dmStepInto);
  std::vector<std::pair<int64_t, size_t>> seen;  // (line, depth)
  s.dbg->onPause = [&](Interp&, ExecCtx& x) {
    seen.emplace_back(x.top().line, x.size());
    command(*s.dbg, dmStepInto);
  };
  s.start(kSquares);
  {
    std::unique_lock<std::mutex> g(s.mu);
    EXPECT_TRUE(s.cv.wait_for(g, 10s, [&] { return s.finished; })) << "a command was lost";
  }
  requestStop(*s.I);
  command(*s.dbg, dmRun);
  s.prog.join();
  using P = std::pair<int64_t, size_t>;
  EXPECT_EQ(seen, (std::vector<P>{{5, 1}, {6, 1}, {2, 2}, {3, 2}, {7, 1}, {2, 2}, {3, 2}, {8, 1}}));
}

}  // namespace
