// Tasks: coroutines on threads of their own, handed control through two
// semaphores. Only one of a task and its resumer runs at any time, so the
// task's fields need no lock of their own: each side writes them before it
// posts a semaphore and the other reads them after its wait returns.
#include "lang/tasks.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <iterator>
#include <memory>
#include <thread>

#include "base/kb_assert.h"
#include "base/sigstack.h"
#include "lang/errors.h"
#include "lang/semaphore.h"
#include "lang/without_lock.h"

namespace varno {

namespace {

// Stack of a task's thread. Measured on the evaluator: a script call costs
// about 0.6 to 1.3 KB of C++ stack in an optimised build (the most through
// __index functions and natives that call back into script code), 1 to
// 2.5 KB unoptimised; the call-depth limit of 200 frames (kMaxCallDepth)
// therefore needs at most about 0.5 MB, and the size below leaves room for
// deeply nested blocks inside those frames. Unoptimised and sanitised builds use several
// times more stack per call and get four times as much.
constexpr size_t kTaskStackBytes = 2093056;

// How long shutdown waits, after setting the stop flag, for the tasks that
// are blocked outside a yield to notice it and end.
constexpr std::chrono::seconds kShutdownGrace{5};

bool busy(const Coroutine& co) { return co.started && (co.status == csRunning || co.status == csNormal); }

// Joins the thread of a task that has ended and drops its stack and its
// link to the interpreter: an ended task runs no more code, and a program
// that keeps the task in a variable would otherwise make a cycle (the
// interpreter holds the task, the task holds the interpreter) that is never
// freed when the interpreter is.
void joinEnded(Coroutine& co) {
  if (co.hasThread) {
    pthread_join(co.thread, nullptr);
    co.hasThread = false;
  }
  co.execCtx.reset();
  co.ownerInterp = nullptr;
}

// Runs the task's function and records how it ended. Every value it
// touches is gone when it returns, so that the thread touches no script
// value after its last hand-off.
void runTask(Coroutine& co) {
  Interp& I = *co.ownerInterp;
  try {
    ValueList args = std::move(co.transfer);
    co.transfer.clear();
    co.transfer = call(I, co.func, args);
  } catch (const VarnoExit& e) {
    co.closed = true;
    co.exited = true;
    co.exitCode = e.code;
  } catch (const VarnoStop&) {
    co.closed = true;
  } catch (const std::exception& e) {
    co.hasError = true;
    co.error = strV(errorText(e));
  } catch (...) {
    co.hasError = true;
    co.error = strV("erreur inconnue dans une tâche");
  }
}

// The body of a task's thread (started by the first resume). The thread
// owns one reference to the task until it ends.
void* coMain(void* arg) {
  useThreadSignalStack();
  std::unique_ptr<Ref<Coroutine>> holder(static_cast<Ref<Coroutine>*>(arg));
  Coroutine& co = **holder;
  setCtx(co.execCtx);
  runTask(co);
  co.status = csDead;
  setCtx(nullptr);
  co.yieldSem->post();
  return nullptr;
}

// Starts the task's thread; 0 or the error number.
int startThread(Coroutine& co) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) return err;
  int err = pthread_attr_setstacksize(&attr, taskStackSize());
  auto* holder = new Ref<Coroutine>(&co);
  if (!err) err = pthread_create(&co.thread, &attr, coMain, holder);
  pthread_attr_destroy(&attr);
  if (err) {
    delete holder;
    return err;
  }
  co.hasThread = true;
  return 0;
}

// Closes a task that is not busy: a task suspended in a yield is woken with
// `closed` set and unwinds; then its thread is joined.
void closeIdle(Coroutine& co) {
  if (co.started && co.status == csSuspended) {
    co.closed = true;
    co.resumeSem->post();
    co.yieldSem->wait();
    // A closed task posts only at its end: its yields raise instead.
    KB_ASSERT(co.status == csDead);
  }
  joinEnded(co);
  co.status = csDead;
}

// Dead, joined tasks are dropped from the list now and then, so that a
// program that makes many short tasks does not keep them all.
void pruneDead(Interp& I) {
  size_t n = I.tasks.size();
  if (n < 64 || (n & (n - 1)) != 0) return;
  std::erase_if(I.tasks, [](const Ref<Coroutine>& t) { return t->status == csDead && !t->hasThread; });
}

}  // namespace

size_t taskStackSize() {
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return kTaskStackBytes * 4;
#else
  return kTaskStackBytes;
#endif
}

const char* coStatusText(CoStatus s) {
  switch (s) {
    case csSuspended: return "suspendue";
    case csRunning: return "en cours";
    case csNormal: return "normale";
    case csDead: return "terminee";
  }
  return "terminee";
}

Coroutine* currentTask() { return ctx().current; }

Ref<Coroutine> newCoroutine(Interp& I, const Value& fn) {
  auto co = makeRef<Coroutine>();
  co->typeName = "tache";
  co->ownerInterp = Ref<Interp>(&I);
  co->func = fn;
  co->status = csSuspended;
  co->execCtx = std::make_shared<ExecCtx>();
  co->execCtx->current = co.get();
  co->resumeSem = newSem(0);
  co->yieldSem = newSem(0);
  pruneDead(I);
  I.tasks.push_back(co);
  return co;
}

ResumeResult resume(Interp&, Coroutine& co, const ValueList& args) {
  if (co.status == csDead) return {false, {strV("impossible de reprendre une tâche terminée")}};
  if (co.status != csSuspended) return {false, {strV("impossible de reprendre une tâche non suspendue")}};
  Coroutine* caller = currentTask();
  if (caller) caller->status = csNormal;
  co.status = csRunning;
  co.transfer = args;
  if (co.started) {
    co.resumeSem->post();
  } else {
    co.started = true;
    if (int err = startThread(co)) {
      co.started = false;
      co.status = csSuspended;
      co.transfer.clear();
      if (caller) caller->status = csRunning;
      rtError(err == EAGAIN || err == ENOMEM
                  ? "impossible de démarrer la tâche : ressources du système épuisées"
                  : "impossible de démarrer la tâche (erreur système " + std::to_string(err) + ")");
    }
  }
  co.yieldSem->wait();
  // The task posts when it yields (suspended) or ends (dead), nothing else.
  KB_ASSERT(co.status == csSuspended || co.status == csDead);
  if (caller) caller->status = csRunning;
  if (co.status == csDead) joinEnded(co);
  if (co.closed) {
    if (co.exited) throw VarnoExit(co.exitCode);
    throw VarnoStop("exécution arrêtée");
  }
  if (co.hasError) {
    co.hasError = false;
    return {false, {co.error}};
  }
  ResumeResult r{true, std::move(co.transfer)};
  co.transfer.clear();
  return r;
}

ValueList yieldCo(Interp& I, const ValueList& values) {
  Coroutine* co = currentTask();
  if (!co) rtError("céder la main n'est possible que dans une tâche");
  // A task being closed that yields again (its unwinding was caught by
  // native code) must not hand control back to its closer as if suspended.
  if (co->closed) throw VarnoStop("tâche fermée");
  KB_ASSERT(co->status == csRunning && co->execCtx.get() == &ctx());  // it runs on its own stack
  co->transfer = values;
  co->status = csSuspended;
  co->yieldSem->post();
  co->resumeSem->wait();
  if (co->closed || stopRequested(I)) throw VarnoStop("tâche fermée");
  co->status = csRunning;
  ValueList in = std::move(co->transfer);
  co->transfer.clear();
  return in;
}

void closeCoroutine(Coroutine& co) {
  if (busy(co)) rtError("impossible de fermer une tâche en cours d'exécution");
  closeIdle(co);
}

void closeTasks(Interp& I) {
  // The caller, when it runs inside a task, belongs to a resume chain whose
  // busy tasks it cannot wait for; those only get the stop flag.
  const bool inTask = currentTask() != nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kShutdownGrace;
  std::vector<Ref<Coroutine>> tasks;
  for (;;) {
    // Closing runs script code (unwinding), which may make new tasks.
    std::move(I.tasks.begin(), I.tasks.end(), std::back_inserter(tasks));
    I.tasks.clear();
    size_t busyCount = 0;
    for (auto& t : tasks) {
      if (busy(*t))
        ++busyCount;
      else
        closeIdle(*t);
    }
    if (busyCount == 0) {
      if (I.tasks.empty()) break;
      continue;
    }
    // A busy task is blocked outside a yield: in a native wait that
    // released the lock, or waiting for a task that is. The stop flag ends
    // such waits; the task then takes the lock back, unwinds and hands the
    // stop to its resumer, which joins its thread. The lock is lent to them
    // until no task is busy any more.
    I.stop.exchange(true);
    if (inTask) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (I.logLine)
        I.logLine("arrêt : " + std::to_string(busyCount) + " tâche(s) bloquée(s) n'ont pas pu être fermées");
      break;
    }
    WithoutLock lent(I);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace varno
