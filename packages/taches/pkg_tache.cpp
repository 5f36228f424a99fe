#include "packages/taches/pkg_tache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/kb_assert.h"
#include "base/text.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/interp.h"
#include "lang/run_limits.h"
#include "lang/tasks.h"
#include "lang/without_lock.h"
#include "packages/taches/wall_time.h"

namespace varno {

namespace {

// How long an idle pass of the scheduler sleeps, without the lock.
constexpr auto kIdleSleep = std::chrono::milliseconds(5);

constexpr const char* kSchedulerKey = "task";

using Condition = std::function<bool()>;

// The task object given to programs. `results` is set when the procedure
// returns, `error` and `failed` when it fails (never cleared); both stay
// empty for a cancelled task. `waitingFor` is set only while the task is
// suspended inside waitUntil: the condition it waits for. Programs see it
// as an object ("objet" to type()); only the coroutine it holds, which they
// never see, is a task to typeName.
struct Task : HostObject {
  Ref<Coroutine> co;
  double wake = 0;  // wall-clock time before which no pass resumes it
  ValueList results;
  Value error;
  bool failed = false;
  Condition waitingFor;
  // Set with waitingFor when only another task of the interpreter can make
  // the condition hold (no delay ends the wait): what the task waits for,
  // as the deadlock message says it.
  const char* blockedOn = nullptr;
  int64_t number = 0;    // 1 for the interpreter's first task, and so on
  std::string procName;  // the procedure it runs, when it has a name
};

// The first-in first-out queue of a channel; `capacity` below 1 means
// unbounded, else the buffer never holds more than `capacity` values once a
// sender has waited for room.
struct Channel : HostObject {
  std::deque<Value> buffer;
  int64_t capacity = 0;
};

// One per interpreter, in its ext table under "task". Invariants: `tasks`
// is in creation order and holds every task not yet dead, and dead ones
// until they are pruned; `byCoroutine` maps the coroutine of each task of
// `tasks` to it.
struct TaskScheduler : ModuleState {
  std::vector<Ref<Task>> tasks;
  std::unordered_map<const Coroutine*, Task*> byCoroutine;
  int64_t made = 0;  // tasks made so far

  void add(const Ref<Task>& t) {
    t->number = ++made;
    tasks.push_back(t);
    byCoroutine[t->co.get()] = t.get();
    KB_ASSERT(byCoroutine.size() == tasks.size());  // one coroutine per task of the list
  }
  // Dead tasks are dropped from the list now and then (programs keep the
  // ones they still hold), so that a long run making many short tasks
  // neither grows the list nor slows the passes down.
  void pruneDead() {
    size_t n = tasks.size();
    if (n < 64 || (n & (n - 1)) != 0) return;
    std::erase_if(tasks, [this](const Ref<Task>& t) {
      if (t->co->status != csDead) return false;
      byCoroutine.erase(t->co.get());
      return true;
    });
    KB_ASSERT(byCoroutine.size() == tasks.size());
  }
  void clear() {
    tasks.clear();
    byCoroutine.clear();
  }
};

TaskScheduler& sched(Interp& ctx) {
  std::shared_ptr<ModuleState>& slot = ctx.ext[kSchedulerKey];
  if (!slot) {
    auto s = std::make_shared<TaskScheduler>();
    slot = s;
    // At shutdown, once the tasks are closed: the list lets go of them, as
    // they hold the interpreter through their coroutines.
    addCloser(ctx, nullptr, [weak = std::weak_ptr<TaskScheduler>(s)] {
      if (auto alive = weak.lock()) alive->clear();
    });
  }
  return static_cast<TaskScheduler&>(*slot);
}

// The task that the calling thread runs, or null outside every task.
Task* inTask(Interp& ctx) {
  Coroutine* co = currentTask();
  if (!co) return nullptr;
  TaskScheduler& s = sched(ctx);
  auto it = s.byCoroutine.find(co);
  return it == s.byCoroutine.end() ? nullptr : it->second;
}

// Resumes every task of a copy of the list that can go on: suspended,
// past its wake-up time, and, when it waits inside waitUntil, with its
// condition holding (so a waiting task costs nothing until it can go on).
// A failure is recorded and logged once. True when some task was resumed.
bool runPass(Interp& ctx) {
  std::vector<Ref<Task>> pass = sched(ctx).tasks;
  bool busy = false;
  for (const Ref<Task>& t : pass) {
    Coroutine& co = *t->co;
    if (co.status != csSuspended || wallTime() < t->wake) continue;
    if (t->waitingFor && !t->waitingFor()) continue;
    ResumeResult r = resume(ctx, co, {});
    busy = true;
    if (r.ok) {
      if (co.status == csDead) t->results = std::move(r.values);
    } else {
      t->failed = true;
      t->error = first(r.values);
      if (ctx.logLine) ctx.logLine("tâche : " + tostr(ctx, t->error));
    }
  }
  return busy;
}

// What a wait is, for the deadlock check: `blockedOn` is what it waits
// for when only a task of the interpreter can end it (null for a wait that
// a delay ends); `caller`, the function that waits, and `alone`, what is
// said when no task is left at all, are for the message.
struct WaitKind {
  const char* caller;
  const char* blockedOn;
  const char* alone = "";
};

constexpr WaitKind kRunAll{"tache.executer", "la fin des tâches"};
constexpr WaitKind kSendWait{"c:envoyer", "de la place dans un canal plein",
                             "le canal est plein et aucune tâche ne peut plus le lire"};
constexpr WaitKind kReceiveWait{"c:recevoir", "une valeur d'un canal vide",
                                "le canal est vide et aucune tâche ne peut plus y écrire"};
constexpr WaitKind kTaskWait{"t:attendre", "la fin d'une autre tâche"};

// True when a thread other than the one waiting may still enter the
// interpreter and make a wait end: event handlers of windows and web
// windows.
bool outsideWakeUpPossible(Interp& ctx) {
  for (const char* pkg : {"interface", "webview"})
    if (!rawGetStr(*ctx.loaded, pkg).isNil()) return true;
  return false;
}

// The message of a wait that can never end: every live task waits for
// something only another task could give, and no delay runs. Null when
// some task can still go on (or some other thread could wake one).
std::optional<std::string> deadlock(Interp& ctx, const WaitKind& kind) {
  if (outsideWakeUpPossible(ctx)) return std::nullopt;
  std::string blocked;
  size_t listed = 0, more = 0;
  for (const Ref<Task>& t : sched(ctx).tasks) {
    if (t->co->status == csDead) continue;
    if (t->co->status != csSuspended || !t->blockedOn || !t->waitingFor || t->waitingFor()) return std::nullopt;
    if (listed == 10) {
      ++more;
      continue;
    }
    if (listed++) blocked += " ; ";
    blocked += "tâche n°" + std::to_string(t->number);
    if (!t->procName.empty()) blocked += " (" + t->procName + ")";
    blocked += std::string(" attend ") + t->blockedOn;
  }
  std::string text = std::string(kind.caller) + " : interblocage, ";
  if (listed == 0) return text + kind.alone;
  text += "aucune tâche ne peut plus avancer : " + blocked;
  if (more) text += " ; et " + std::to_string(more) + " autres tâches bloquées";
  return text;
}

// Returns once `holds` is true. Inside a task: gives control back until
// the scheduler finds the condition holding. Outside: runs passes over the
// tasks, sleeping without the lock after a pass that resumed nothing, and
// raises VarnoStop once a stop is requested. A wait that no delay ends
// (kind.blockedOn set) fails at once, rather than waiting for ever, when
// every task waits likewise and nothing else can wake one.
void waitUntil(Interp& ctx, const Condition& holds, const WaitKind& kind) {
  if (Task* self = inTask(ctx)) {
    Ref<Task> keep(self);
    struct Waiting {
      Task& t;
      ~Waiting() {
        t.waitingFor = nullptr;
        t.blockedOn = nullptr;
      }
    } waiting{*self};
    while (!holds()) {
      self->waitingFor = holds;
      self->blockedOn = kind.blockedOn;
      yieldCo(ctx, {});
    }
    return;
  }
  for (;;) {
    if (holds()) return;
    if (!runPass(ctx)) {
      if (kind.blockedOn && !holds())
        if (auto message = deadlock(ctx, kind)) rtError(*message);
      WithoutLock unlocked(ctx);
      std::this_thread::sleep_for(kIdleSleep);
    }
    checkStop(ctx);
  }
}

void runAll(Interp& ctx) {
  waitUntil(
      ctx,
      [&ctx] {
        for (const Ref<Task>& t : sched(ctx).tasks)
          if (t->co->status != csDead) return false;
        return true;
      },
      kRunAll);
}

// The wall-clock time a wait of `seconds` ends at; a negative delay never
// ends. Under instant waits any delay is already over.
double deadlineAfter(double seconds) {
  if (seconds >= 0 && runLimits().instantWaits) seconds = 0;
  return seconds >= 0 ? wallTime() + seconds : std::numeric_limits<double>::infinity();
}

// The method tables of tasks and channels, made by the opener of each
// thread.
thread_local Ref<LTable> taskMethods;
thread_local Ref<LTable> channelMethods;

Task& checkTask(Interp& ctx, const ValueList& args, std::string_view fname) {
  return checkUser<Task>(ctx, args, 1, fname, "tâche");
}

Channel& checkChannel(Interp& ctx, const ValueList& args, std::string_view fname) {
  return checkUser<Channel>(ctx, args, 1, fname, "canal");
}

// ---------------------------------------------------------------------------
// Package functions

ValueList tLancer(Interp& ctx, const ValueList& args) {
  Value proc = checkFunc(ctx, args, 1, "lancer");
  ValueList procArgs;
  if (args.size() > 1) procArgs.assign(args.begin() + 1, args.end());
  Value body = fnV("tache", [proc, procArgs](Interp& c, const ValueList&) { return call(c, proc, procArgs); });
  Ref<Task> t(new Task());
  t->co = newCoroutine(ctx, body);
  if (proc.kind == vkFunc && proc.f) t->procName = displayableText(proc.f->name);
  TaskScheduler& s = sched(ctx);
  s.pruneDead();
  s.add(t);
  return {wrap(ctx, t.get(), "tache", taskMethods)};
}

ValueList tExecuter(Interp& ctx, const ValueList&) {
  runAll(ctx);
  return {};
}

ValueList tAttendre(Interp& ctx, const ValueList& args) {
  double seconds = optNum(ctx, args, 1, "attendre", 0);
  if (runLimits().instantWaits) seconds = std::min(seconds, 0.0);
  const double deadline = wallTime() + seconds;
  if (Task* self = inTask(ctx)) {
    self->wake = deadline;
    yieldCo(ctx, {});
  } else {
    waitUntil(ctx, [deadline] { return wallTime() >= deadline; }, {"tache.attendre", nullptr});
  }
  return {};
}

ValueList tCeder(Interp& ctx, const ValueList&) {
  if (inTask(ctx)) yieldCo(ctx, {});
  return {};
}

ValueList tCanal(Interp& ctx, const ValueList& args) {
  // The argument is read before the channel exists: a bad one raises, and
  // nothing would own a channel made earlier.
  int64_t capacity = optInt(ctx, args, 1, "canal", 0);
  Ref<Channel> ch(new Channel());
  ch->capacity = capacity;
  return {wrap(ctx, ch.get(), "canal", channelMethods)};
}

ValueList tMaintenant(Interp&, const ValueList&) { return {numV(wallTime())}; }

ValueList tNombre(Interp& ctx, const ValueList&) {
  int64_t n = 0;
  for (const Ref<Task>& t : sched(ctx).tasks)
    if (t->co->status != csDead) ++n;
  return {intV(n)};
}

// ---------------------------------------------------------------------------
// Task methods

ValueList taskEtat(Interp& ctx, const ValueList& args) {
  Task& t = checkTask(ctx, args, "etat");
  return {strV(t.failed ? "erreur" : coStatusText(t.co->status))};
}

ValueList taskAttendre(Interp& ctx, const ValueList& args) {
  Task& t = checkTask(ctx, args, "attendre");
  Ref<Task> keep(&t);
  waitUntil(
      ctx, [&t] { return t.co->status == csDead; }, kTaskWait);
  if (t.failed) raiseValue(t.error);
  return {t.results.empty() ? Value() : t.results.front()};
}

ValueList taskAnnuler(Interp& ctx, const ValueList& args) {
  Task& t = checkTask(ctx, args, "annuler");
  if (t.co->status == csSuspended) closeCoroutine(*t.co);
  return {};
}

// ---------------------------------------------------------------------------
// Channel methods

ValueList chEnvoyer(Interp& ctx, const ValueList& args) {
  Channel& ch = checkChannel(ctx, args, "envoyer");
  Ref<Channel> keep(&ch);
  waitUntil(
      ctx, [&ch] { return ch.capacity < 1 || int64_t(ch.buffer.size()) < ch.capacity; }, kSendWait);
  ch.buffer.push_back(arg(args, 2));
  KB_ASSERT(ch.capacity < 1 || int64_t(ch.buffer.size()) <= ch.capacity);
  return {};
}

ValueList chRecevoir(Interp& ctx, const ValueList& args) {
  Channel& ch = checkChannel(ctx, args, "recevoir");
  Ref<Channel> keep(&ch);
  const double deadline = deadlineAfter(optNum(ctx, args, 2, "recevoir", -1));
  // A wait with a delay always ends; one without can only be ended by a
  // sender.
  const WaitKind kind = std::isinf(deadline) ? kReceiveWait : WaitKind{"c:recevoir", nullptr};
  waitUntil(
      ctx, [&ch, deadline] { return !ch.buffer.empty() || wallTime() >= deadline; }, kind);
  if (ch.buffer.empty()) return {Value()};
  Value v = std::move(ch.buffer.front());
  ch.buffer.pop_front();
  return {v};
}

ValueList chNombre(Interp& ctx, const ValueList& args) {
  Channel& ch = checkChannel(ctx, args, "nombre");
  return {intV(int64_t(ch.buffer.size()))};
}

}  // namespace

constexpr NativeDef kTacheFns[] = {
    {"lancer", "tache.lancer(@proc, ...)",
     "Crée une tâche qui exécutera proc(...) ; elle démarre au prochain tache.executer(), tache.attendre() ou "
     "attente.",
     tLancer},
    {"executer", "tache.executer()",
     "Fait tourner les tâches jusqu'à ce qu'elles soient toutes terminées ; erreur (interblocage, avec les tâches "
     "bloquées) quand toutes attendent sur un canal ou une autre tâche et que rien ne peut les réveiller.",
     tExecuter},
    {"attendre", "tache.attendre(secondes)",
     "Dans une tâche : la suspend ; ailleurs : attend en faisant tourner les tâches.", tAttendre},
    {"ceder", "tache.ceder()", "Rend la main aux autres tâches.", tCeder},
    {"canal", "tache.canal([capacite])", "Canal de communication (capacité 0 = illimitée).", tCanal},
    {"nombre", "tache.nombre()", "Nombre de tâches en cours.", tNombre},
    {"maintenant", "tache.maintenant()", "Heure en secondes (avec décimales).", tMaintenant},
};

constexpr NativeDef kTaskMethods[] = {
    {"attendre", "t:attendre()", "Attend la fin d'une tâche et renvoie son résultat.", taskAttendre},
    {"etat", "t:etat()", "\"suspendue\", \"en cours\", \"terminee\" ou \"erreur\".", taskEtat},
    {"annuler", "t:annuler()", "Arrête une tâche suspendue.", taskAnnuler},
};

constexpr NativeDef kChannelMethods[] = {
    {"envoyer", "c:envoyer(valeur)", "Envoie une valeur (attend si le canal est plein).", chEnvoyer},
    {"recevoir", "c:recevoir([delai])", "Reçoit une valeur (attend si vide) ; nul après le délai.", chRecevoir},
    {"nombre", "c:nombre()", "Nombre de valeurs en attente.", chNombre},
};

Value openTask(Interp& ctx) {
  auto tasks = newLib();
  fns(*tasks, kTaskMethods);
  auto channels = newLib();
  fns(*channels, kChannelMethods);
  taskMethods = tasks;
  channelMethods = channels;
  userMeta(ctx, "tache", tasks);
  userMeta(ctx, "canal", channels);

  auto lib = newLib();
  fns(*lib, kTacheFns);
  return tableV(lib);
}

PackageDef tachePackage() {
  return {"tache", "Tâches coopératives", false, openTask, [] {
            return docs("tache", {kTacheFns, kTaskMethods, kChannelMethods});
          }};
}

}  // namespace varno
