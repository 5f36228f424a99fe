#include "packages/taches/pkg_fil.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/kb_assert.h"
#include "base/own_file.h"
#include "base/paths.h"
#include "base/sigstack.h"
#include "base/text.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/json.h"
#include "lang/tasks.h"
#include "lang/without_lock.h"
#include "lang/parser.h"
#include "packages/pkg_systeme.h"
#include "packages/taches/wall_time.h"

namespace varno {

namespace {

// How often a wait looks at the clock, the stop flags and the done flag.
constexpr auto kPollStep = std::chrono::milliseconds(5);

constexpr const char* kLinkKey = "thread.link";
constexpr const char* kChildrenKey = "thread.children";

// ---------------------------------------------------------------------------
// Message queues

// A first-in first-out queue of message texts shared by a parent and one
// child. Invariant: `items` is only touched with `mutex` held, and the mutex
// is held only to look at, append or remove one text, never while encoding,
// decoding or sleeping (the wait on `arrived` releases it).
struct MsgQueue {
  std::mutex mutex;
  std::condition_variable arrived;  // signalled by every push
  std::deque<std::string> items;
};

void push(MsgQueue& q, std::string text) {
  {
    std::lock_guard<std::mutex> g(q.mutex);
    q.items.push_back(std::move(text));
  }
  q.arrived.notify_one();
}

// The oldest text of the queue, waiting up to `delay` seconds (for ever when
// negative) without the interpreter lock. Nothing after the delay, or as
// soon as a stop is requested for `ctx`: the stop itself is raised by the
// interpreter at its next statement. A push wakes the wait at once; the
// clock and the stop flags are looked at every 5 ms.
std::optional<std::string> pop(Interp& ctx, MsgQueue& q, double delay) {
  const double deadline = delay >= 0 ? wallTime() + delay : std::numeric_limits<double>::infinity();
  WithoutLock unlocked(ctx);
  std::unique_lock<std::mutex> held(q.mutex);
  for (;;) {
    if (!q.items.empty()) {
      std::string text = std::move(q.items.front());
      q.items.pop_front();
      return text;
    }
    const double left = deadline - wallTime();
    if (left <= 0 || stopRequested(ctx)) return std::nullopt;
    q.arrived.wait_for(held, std::min<std::chrono::duration<double>>(kPollStep, std::chrono::duration<double>(left)));
  }
}

std::string encodeMsg(Interp& ctx, const Value& v) { return toJsonText(ctx, v); }
Value decodeMsg(const std::string& text) { return fromJsonText(text, false); }

// ---------------------------------------------------------------------------
// Threads

// The cells that both sides of one thread write. `stop` is set by the
// parent (or its shutdown) and read by the child's interpreter through its
// stopLink; `done` is set by the child as its very last action; the child
// writes `errorText` before it sets `done`, and the parent reads it only
// after it has seen `done` set.
struct ThreadCells {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::string errorText;
  // A file the child left open could not be written at its end (its closer
  // said so): the parent's run fails as if the file were its own.
  bool outputLost = false;
};

// The thread object given to the parent. Invariant: `thread` is a live,
// unjoined thread exactly when `joined` is false. Only the parent touches
// `joined`, under its interpreter lock (or in its shutdown).
struct ThreadObject : HostObject {
  pthread_t thread{};
  std::shared_ptr<MsgQueue> toChild;
  std::shared_ptr<MsgQueue> fromChild;
  std::shared_ptr<ThreadCells> cells;
  bool joined = false;
};

using OutputHook = std::function<void(const std::string&)>;

// What the new thread starts from; it owns its copy.
struct ThreadArgs {
  std::string code;  // source to run; empty when a file is run
  std::string file;  // path of the file to run; empty when code is run
  // The file lies in the parent's project (under its main file's folder,
  // or embedded): it is loaded with the project's files around it, as the
  // main program is. Otherwise it loads only what is its own.
  bool inProject = false;
  std::vector<std::string> args;
  std::shared_ptr<MsgQueue> inbox;   // the parent's toChild
  std::shared_ptr<MsgQueue> outbox;  // the parent's fromChild
  OutputHook writeOut;
  OutputHook writeErr;
  std::shared_ptr<ThreadCells> cells;
  // The caller's, when it shares its process under a studio run: what
  // the thread changes is put back with the rest at the run's end.
  std::shared_ptr<ProcessChanges> processChanges;
};

// In a child interpreter's ext table under "thread.link"; its presence is
// what marks the interpreter as a child.
struct ThreadLink : ModuleState {
  std::shared_ptr<MsgQueue> inbox;
  std::shared_ptr<MsgQueue> outbox;
};

// An output hook shared by a parent and its children, which call it from
// their own threads: every call, from any thread of the family, goes
// through one mutex (recursive, so a hook that writes again on the same
// thread does not block itself).
struct SharedHook {
  std::shared_ptr<std::recursive_mutex> mutex;
  OutputHook inner;
  void operator()(const std::string& text) const {
    std::lock_guard<std::recursive_mutex> g(*mutex);
    if (inner) inner(text);
  }
};

// Makes the interpreter's output hooks safe to share with a child: wraps
// each one not wrapped yet (the family keeps one mutex).
void shareOutputHooks(Interp& ctx) {
  std::shared_ptr<std::recursive_mutex> mutex;
  if (auto* h = ctx.writeOut.target<SharedHook>())
    mutex = h->mutex;
  else if (auto* h = ctx.writeErr.target<SharedHook>())
    mutex = h->mutex;
  else
    mutex = std::make_shared<std::recursive_mutex>();
  if (!ctx.writeOut.target<SharedHook>()) ctx.writeOut = SharedHook{mutex, std::move(ctx.writeOut)};
  if (!ctx.writeErr.target<SharedHook>()) ctx.writeErr = SharedHook{mutex, std::move(ctx.writeErr)};
}

// A new interpreter with the packages opened automatically in place.
Ref<Interp> newFullInterp() {
  Ref<Interp> in = newInterp();
  openGlobals(*in);
  return in;
}

namespace fs = std::filesystem;

// `path` made absolute and free of links and "..", as far as it exists.
fs::path realPath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::path(path).lexically_normal() : p;
}

// True when `file` lies in `folder` or in one of its sub-folders.
bool lies(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // the empty name after a trailing "/"
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

bool passes(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && strangerFault(st).empty();
}

// The library files of a thread file outside the project: the ".prg"
// files of its folder and sub-folders, as the project's files are found,
// but only those that are the running user's own (base/own_file.h) in
// folders that are their own too. The temporary folder is never walked,
// nor a folder that others may write in (a shared folder such as /tmp):
// what is in them was left there by other programs or other users.
std::vector<std::string> ownLibraryFiles(const std::string& file) {
  std::vector<std::string> out;
  fs::path dir = realPath(file).parent_path();
  if (dir == realPath(tempFolder()) || !passes(dir)) return out;
  const fs::path self = realPath(file);
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code sec;
    if (entry.is_symlink(sec)) continue;
    if (entry.is_directory(sec)) {
      if (name[0] == '.' || !passes(entry.path())) it.disable_recursion_pending();
      continue;
    }
    if (name[0] == '.' || !entry.is_regular_file(sec)) continue;
    const std::string lower = asciiLower(name);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".prg") != 0) continue;
    if (entry.path() == self || !passes(entry.path())) continue;
    out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Loads and runs a thread file outside the project: the file and each of
// its library files are read through readOwnFile, which refuses one that
// another user owns or may write.
void runOwnFile(Interp& in, const std::string& file, const ValueList& values) {
  Value main = load(in, readOwnFile(file), file);
  for (const std::string& lib : ownLibraryFiles(file)) registerProgram(in, false, parseChunk(readOwnFile(lib), lib));
  runMain(in, values, main);
}

// Runs the child's program in its interpreter; the message of the error
// that ended it, or "" after a normal end or a stop (an exit included).
std::string runChild(Interp& in, const ThreadArgs& a) {
  try {
    ValueList values;
    values.reserve(a.args.size());
    for (const std::string& s : a.args) values.push_back(strV(s));
    if (a.file.empty())
      runMain(in, values, load(in, a.code, "fil"));
    else if (a.inProject)
      runFile(in, a.file, values);
    else
      runOwnFile(in, a.file, values);
  } catch (const VarnoStop&) {
    return "";
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
    return "erreur inconnue";
  }
  return "";
}

// The body of a child thread.
void* threadMain(void* raw) {
  useThreadSignalStack();
  std::unique_ptr<ThreadArgs> a(static_cast<ThreadArgs*>(raw));
  setCtx(std::make_shared<ExecCtx>());
  std::string error;
  try {
    Ref<Interp> in = newFullInterp();
    in->writeOut = a->writeOut;
    in->writeErr = a->writeErr;
    in->scriptArgs = a->args;
    in->mainPath = a->file;
    auto link = std::make_shared<ThreadLink>();
    link->inbox = a->inbox;
    link->outbox = a->outbox;
    in->ext[kLinkKey] = std::move(link);
    in->stopLink = &a->cells->stop;
    in->processChanges = a->processChanges;
    WithLock held(*in);
    error = runChild(*in, *a);
    try {
      shutdown(*in);  // its tasks, its files, its own children
    } catch (...) {
      // Closers' errors are dropped by shutdown; nothing else may escape.
    }
    a->cells->outputLost = in->outputLost;
  } catch (const std::exception& e) {
    error = errorText(e);  // the interpreter could not be made
  }
  setCtx(nullptr);
  a->cells->errorText = std::move(error);
  a->cells->done.store(true, std::memory_order_release);
  return nullptr;
}

// Joins the child once; a file it could not write out counts for its
// parent `ctx` too.
void joinThreadObj(Interp& ctx, ThreadObject& t) {
  if (t.joined) return;
  pthread_join(t.thread, nullptr);
  t.joined = true;
  if (t.cells->outputLost) ctx.outputLost = true;
}

// The children an interpreter started and has not joined yet. Each is held
// by a closer that asks it to stop and waits for its end, so a parent never
// ends before the children it started; a child that has ended is joined
// and its closer dropped at the next start, so closers of ended children
// never pile up in a long run.
struct Children : ModuleState {
  std::vector<Ref<ThreadObject>> live;
};

std::vector<Ref<ThreadObject>>& childrenOf(Interp& ctx) {
  std::shared_ptr<ModuleState>& slot = ctx.ext[kChildrenKey];
  if (!slot) slot = std::make_shared<Children>();
  return static_cast<Children&>(*slot).live;
}

void holdChild(Interp& ctx, const Ref<ThreadObject>& t) {
  Interp* parent = &ctx;  // the closer runs in its shutdown
  addCloser(ctx, t.get(), [t, parent] {
    t->cells->stop.store(true);
    joinThreadObj(*parent, *t);
  });
  childrenOf(ctx).push_back(t);
}

void releaseChild(Interp& ctx, const ThreadObject* t) {
  dropCloser(ctx, t);
  std::erase_if(childrenOf(ctx), [t](const Ref<ThreadObject>& c) { return c.get() == t; });
}

// Joins every child that has ended and drops its closer.
void reapEnded(Interp& ctx) {
  std::erase_if(childrenOf(ctx), [&ctx](const Ref<ThreadObject>& t) {
    if (!t->cells->done.load(std::memory_order_acquire)) return false;
    joinThreadObj(ctx, *t);
    dropCloser(ctx, t.get());
    return true;
  });
}

// The method table of thread objects, made by the opener of each thread.
thread_local Ref<LTable> threadMethods;

Value startThread(Interp& ctx, std::string code, std::string file, std::vector<std::string> args,
                  bool inProject = false) {
  Ref<ThreadObject> t(new ThreadObject());
  t->toChild = std::make_shared<MsgQueue>();
  t->fromChild = std::make_shared<MsgQueue>();
  t->cells = std::make_shared<ThreadCells>();

  shareOutputHooks(ctx);
  auto a = std::make_unique<ThreadArgs>();
  a->code = std::move(code);
  a->file = std::move(file);
  a->inProject = inProject;
  a->args = std::move(args);
  a->inbox = t->toChild;
  a->outbox = t->fromChild;
  a->writeOut = ctx.writeOut;
  a->writeErr = ctx.writeErr;
  a->cells = t->cells;
  a->processChanges = ctx.processChanges;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack of a task's thread (2 MiB less 4 KiB in optimised builds):
  // a child's interpreter reaches the same call depth.
  pthread_attr_setstacksize(&attr, taskStackSize());
  int rc = pthread_create(&t->thread, &attr, threadMain, a.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) rtError("cannot create thread");
  a.release();  // the thread owns it now

  reapEnded(ctx);
  holdChild(ctx, t);
  return wrap(ctx, t.get(), "fil", threadMethods);
}

ThreadObject& checkThread(Interp& ctx, const ValueList& args, std::string_view fname) {
  return checkUser<ThreadObject>(ctx, args, 1, fname, "fil");
}

// The calling interpreter's link to its parent, or null outside a child.
ThreadLink* linkOf(Interp& ctx) {
  auto it = ctx.ext.find(kLinkKey);
  return it == ctx.ext.end() ? nullptr : static_cast<ThreadLink*>(it->second.get());
}

bool isPrgFile(const std::string& s) {
  if (s.find('\n') != std::string::npos || s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".prg";
}

// ---------------------------------------------------------------------------
// Script-visible functions

ValueList filDemarrer(Interp& ctx, const ValueList& args) {
  std::string what = checkStr(ctx, args, 1, "demarrer");
  std::vector<std::string> extra;
  for (size_t i = 1; i < args.size(); ++i) extra.push_back(tostr(ctx, args[i]));
  if (!isPrgFile(what)) return {startThread(ctx, what, "", std::move(extra))};
  std::string path = what;
  if (path[0] != '/' && !ctx.mainPath.empty()) path = joinPaths(parentFolder(ctx.mainPath), what);
  // The project is what the program was loaded from: the packed files of
  // a packed program (a file on disk beside them is not one of them), the
  // main file's folder for a program run from its sources.
  bool inProject = embeddedSource(path).has_value() || (!ctx.mainPath.empty() && !embeddedSource(ctx.mainPath) &&
                                                        lies(realPath(path), realPath(parentFolder(ctx.mainPath))));
  return {startThread(ctx, "", path, std::move(extra), inProject)};
}

ValueList filEnvoyer(Interp& ctx, const ValueList& args) {
  ThreadLink* link = linkOf(ctx);
  if (!link) fail("fil.envoyer : à utiliser dans un fil (sinon f:envoyer)");
  push(*link->outbox, encodeMsg(ctx, arg(args, 1)));
  return {};
}

ValueList filRecevoir(Interp& ctx, const ValueList& args) {
  ThreadLink* link = linkOf(ctx);
  if (!link) fail("fil.recevoir : à utiliser dans un fil (sinon f:recevoir)");
  double delay = optNum(ctx, args, 1, "recevoir", -1);
  std::shared_ptr<MsgQueue> inbox = link->inbox;  // the link may not be touched without the lock
  std::optional<std::string> text = pop(ctx, *inbox, delay);
  return {text ? decodeMsg(*text) : Value()};
}

ValueList filEstEnfant(Interp& ctx, const ValueList&) { return {boolV(linkOf(ctx) != nullptr)}; }

ValueList thEnvoyer(Interp& ctx, const ValueList& args) {
  ThreadObject& t = checkThread(ctx, args, "envoyer");
  push(*t.toChild, encodeMsg(ctx, arg(args, 2)));
  return {};
}

ValueList thRecevoir(Interp& ctx, const ValueList& args) {
  ThreadObject& t = checkThread(ctx, args, "recevoir");
  double delay = optNum(ctx, args, 2, "recevoir", -1);
  std::shared_ptr<MsgQueue> fromChild = t.fromChild;
  std::optional<std::string> text = pop(ctx, *fromChild, delay);
  return {text ? decodeMsg(*text) : Value()};
}

ValueList thActif(Interp& ctx, const ValueList& args) {
  ThreadObject& t = checkThread(ctx, args, "actif");
  return {boolV(!t.cells->done.load(std::memory_order_acquire))};
}

// Waits for the child's end without the lock. A stop requested for the
// caller is passed on to the child, so that a stopped program never hangs
// on a child that would run for ever.
ValueList thJoindre(Interp& ctx, const ValueList& args) {
  ThreadObject& t = checkThread(ctx, args, "joindre");
  Ref<ThreadObject> keep(&t);
  if (!t.joined) {
    std::shared_ptr<ThreadCells> cells = t.cells;
    {
      WithoutLock unlocked(ctx);
      while (!cells->done.load(std::memory_order_acquire)) {
        if (stopRequested(ctx)) cells->stop.store(true);
        std::this_thread::sleep_for(kPollStep);
      }
    }
    joinThreadObj(ctx, t);
    releaseChild(ctx, &t);
  }
  // The error text is read only once the child has said it is done.
  KB_ASSERT(t.joined && t.cells->done.load(std::memory_order_acquire));
  if (!t.cells->errorText.empty()) fail("fil : " + t.cells->errorText);
  return {boolV(true)};
}

ValueList thArreter(Interp& ctx, const ValueList& args) {
  ThreadObject& t = checkThread(ctx, args, "arreter");
  t.cells->stop.store(true);
  return {};
}

}  // namespace

constexpr NativeDef kFilFns[] = {
    {"demarrer", "fil.demarrer(code_ou_fichier, ...)",
     "Lance un fil qui exécute du code Varno+ (chaîne) ou un fichier .prg, avec ses propres variables ; renvoie le "
     "fil.",
     filDemarrer},
    {"envoyer", "fil.envoyer(valeur)", "Dans le fil : envoie une valeur au programme qui l'a lancé.", filEnvoyer},
    {"recevoir", "fil.recevoir([delai])", "Dans le fil : reçoit une valeur (nul après le délai).", filRecevoir},
    {"estenfant", "fil.estenfant()", "Vrai dans un fil lancé par fil.demarrer.", filEstEnfant},
};

constexpr NativeDef kThreadMethods[] = {
    {"envoyer", "f:envoyer(valeur)", "Envoie une valeur au fil (tables, chaînes, nombres, logiques).", thEnvoyer},
    {"recevoir", "f:recevoir([delai])", "Reçoit une valeur du fil ; nul après le délai.", thRecevoir},
    {"actif", "f:actif()", "Vrai tant que le fil s'exécute.", thActif},
    {"joindre", "f:joindre()", "Attend la fin du fil ; son erreur éventuelle est relevée.", thJoindre},
    {"arreter", "f:arreter()", "Demande l'arrêt du fil.", thArreter},
};

Value openThread(Interp& ctx) {
  auto methods = newLib();
  fns(*methods, kThreadMethods);
  threadMethods = methods;
  userMeta(ctx, "fil", methods);

  auto lib = newLib();
  fns(*lib, kFilFns);
  return tableV(lib);
}

PackageDef filPackage() {
  return {"fil", "Fils d'exécution du système (interpréteurs séparés, messages)", false, openThread, [] {
            return docs("fil", {kFilFns, kThreadMethods});
          }};
}

}  // namespace varno
