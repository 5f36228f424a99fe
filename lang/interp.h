// The interpreter: the interpreter record and its lock, run-time errors and
// tracebacks, operators, indexing with metatables, the evaluator of
// expressions and statements, and program loading. The evaluator walks the
// parser's trees through a compiled form made once per prototype (see
// lang/code.h); the entry points below take the parser's trees. Each
// section below is defined in a file of its own (named in its heading).
//
// Every entry point runs on a thread that holds the interpreter lock
// (`enter` / `leave`), except `stopRequested`, `ctx` and the lock itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/kb_assert.h"
#include "lang/core.h"
#include "lang/parser.h"

namespace varno {

class ProcessChanges;
// Held by reference only (lang/semaphore.h), so that this header, which
// nearly every file includes, does not bring it.
struct Sem;
struct Debugger;
struct Coroutine;
struct Code;
namespace detail {
struct CodeStmt;
}
struct ExecCtx;
struct Frame;

// ---------------------------------------------------------------------------
// Interpreter record (lang/interp.cpp)

// Frames a thread's call stack may hold (script and native frames alike)
// in a new interpreter: deep enough for real recursion, shallow enough
// that a runaway one fails with a message before the thread's stack ends.
inline constexpr int64_t kMaxCallDepth = 200;

// Base of the per-interpreter states that other modules keep in Interp::ext.
struct ModuleState {
  virtual ~ModuleState() = default;
};

// One interpreter: everything a running program owns apart from the call
// stack of each thread. Shared by reference count (Ref<Interp>); tasks and
// host objects may hold references to it. Its tables and closures are only
// touched with `lock` taken; `stop` is the one field read from any thread.
struct Interp : Shared {
  Ref<LTable> globals;   // global variables, keys upper-cased; also SESSION
  Ref<LTable> loaded;    // opened packages by lower-case name
  Ref<LTable> registry;  // host-type metatables under "meta:" + type name
  Ref<LTable> builtins;  // global built-in functions (package base)
  // Procedures by upper-case name, each a script function value: a plain
  // table without metatable (string keys only), so that calls by name look
  // procedures up with the name's cached hash. Read it with rawGetStr;
  // only registerProgram writes it (see procsGen).
  Ref<LTable> procs;
  // Last step of name lookup: a package opened on first use, else nil.
  std::function<Value(Interp&, const std::string&)> resolver;
  // The program's standard output and error: the default ones raise
  // "cannot write string to file" when the system refuses the bytes.
  std::function<void(const std::string&)> writeOut;
  std::function<void(const std::string&)> writeErr;
  std::function<std::optional<std::string>(const std::string&)> readLine;
  // Asked first for a source file's text (before embedded sources and disk).
  std::function<std::optional<std::string>(const std::string&)> sourceHook;
  std::function<void(const std::string&)> logLine;
  std::vector<std::string> searchDirs;
  std::shared_ptr<Debugger> debugger;  // set only under the studio's debugger
  std::atomic<bool> stop{false};
  const std::atomic<bool>* stopLink = nullptr;  // a parent's stop flag, or null
  Ref<Sem> lock;                                // the interpreter lock, count 1
  int64_t maxDepth = kMaxCallDepth;
  std::vector<Ref<Coroutine>> tasks;  // every task made here, creation order
  std::unordered_map<std::string, std::shared_ptr<ModuleState>> ext;
  // ext["zones"] once the work areas made it (entries of ext live as long
  // as the interpreter): every name read asks for it, without a hash.
  ModuleState* zoneStateCache = nullptr;
  std::vector<std::function<void()>> closers;  // run by shutdown, in order
  // Set by a closer that could not write out what the program had written
  // (it said so on standard error): a run that ended well then fails.
  bool outputLost = false;
  std::string mainPath;
  std::vector<std::string> scriptArgs;
  double startTime = 0;
  bool studioChild = false;
  // Set for a program run beside its caller in the same process (the
  // studio's varno.executer): the folder and environment changes its
  // natives make are noted here and undone when it ends.
  std::shared_ptr<ProcessChanges> processChanges;

  // Evaluator internals.
  // Procedure values replaced by a later load, kept so that a call running
  // one of them never loses its function (calls by name do not copy it).
  ValueList retired;
  // Changes (to a number never used before, in any interpreter) whenever
  // procs changes; call sites cache the procedure they found until then.
  // procs is therefore only written by registerProgram.
  uint64_t procsGen = 0;
  // Each prototype compiled on its first call (the code keeps its
  // prototype alive, so the key is never reused).
  std::unordered_map<const Proto*, std::unique_ptr<Code>> codes;
  // One string object per distinct key text of the loaded code (names,
  // fields, methods, literals), shared by every node and by procs, so that
  // key comparisons in table lookups are mostly pointer comparisons.
  Ref<LTable> keyPool;

  Interp();
  ~Interp() override;
};

// A bare interpreter: no package opened, no resolver.
Ref<Interp> newInterp();
// Takes the interpreter lock; must not be called by a thread holding it.
void enter(Interp& ctx);
// Releases the interpreter lock (any thread may release it).
void leave(Interp& ctx);
// Closes the interpreter's tasks, then runs its closers in registration
// order, ignoring their catchable errors. Does not take the lock; runs on
// the thread that holds it (or while no script runs): a task blocked
// outside a yield gets the stop flag and the lock lent until it has ended
// (closeTasks in lang/tasks.h).
void shutdown(Interp& ctx);

// ---------------------------------------------------------------------------
// Call frames and the per-thread execution context (lang/callstack.cpp)

// Outcome of a statement or a block.
enum ExecSignal : uint8_t {
  esNormal = 0,
  esBreak = 1,
  esContinue = 2,
  esReturn = 3,
};

// One activation. A script frame has its prototype and one local per slot
// (locals[0..nlocals), a nil local reads as an unset variable); a native
// frame has no prototype, no locals, and line 0. `name` views the function
// value's name, which the caller keeps alive for the duration of the call.
struct Frame {
  const Proto* proto = nullptr;
  std::string_view name;
  Value* locals = nullptr;  // on the context's value stack
  int64_t nlocals = 0;
  // A script frame: the whole argument list, kept for `parametres` only. A
  // native frame: the arguments of the call.
  ValueList varargs;
  int64_t line = 0;
  Value result;  // value of the last `retourner`
  // Value-stack position before this frame's locals (restored by pop).
  size_t stackSeg = 0, stackUsed = 0;
  // The context whose stack holds this frame, set once when the context
  // makes it (null for a frame made elsewhere), so that calls from this
  // frame reach their stack without the thread-local lookup.
  ExecCtx* owner = nullptr;
  // The context's frame after this one (null: none made yet), so that a
  // push finds its spare frame without indexing the context's list.
  Frame* next = nullptr;
};

// The call stack of one thread (or of one task). Invariants:
//  - frames[0..depth) are the live frames, outermost first; entries from
//    depth on are spare frames kept for reuse, so a call allocates nothing
//    once the stack has been that deep before. A live Frame never moves,
//    and every frame's owner is this context.
//  - the locals of live frames sit on a stack of fixed segments (so they
//    never move either): segs[0..seg) are in use up to their end or less,
//    segs[seg] (whose values start at base, cap of them) up to `used`;
//    every slot above that holds nil.
struct ExecCtx {
  std::vector<std::unique_ptr<Frame>> frames;
  size_t depth = 0;
  Frame* spare = nullptr;                                         // frames[depth], or null when not made yet
  Coroutine* current = nullptr;                                   // the task running on this thread, if any
  std::vector<std::pair<std::unique_ptr<Value[]>, size_t>> segs;  // (values, size)
  size_t seg = 0, used = 0;
  Value* base = nullptr;
  size_t cap = 0;

  ExecCtx() = default;
  // Frames point back at their context, which therefore never moves.
  ExecCtx(const ExecCtx&) = delete;
  ExecCtx& operator=(const ExecCtx&) = delete;

  size_t size() const { return depth; }
  Frame& at(size_t i) const { return *frames[i]; }
  Frame& top() const { return *frames[depth - 1]; }
  // Pushes a cleared frame with n nil locals and returns it. Inline: every
  // native call pushes one.
  Frame& push(size_t nlocals = 0) {
    size_t markSeg, markUsed;
    Value* locals = reserve(nlocals, markSeg, markUsed);
    return pushReserved(locals, nlocals, markSeg, markUsed);
  }
  // The same in two steps, so that a call can evaluate its arguments into
  // the callee's locals before the callee's frame exists: reserve n nil
  // locals (noting the stack position before them), then either push the
  // frame over them or release them.
  Value* reserve(size_t n, size_t& markSeg, size_t& markUsed) {
    markSeg = seg;
    markUsed = used;
    if (used + n > cap) return reserveNewSegment(n);
    Value* locals = base + used;
    used += n;
    return locals;
  }
  [[gnu::always_inline]] Frame& pushReserved(Value* locals, size_t n, size_t markSeg, size_t markUsed) {
    Frame* fp = spare;
    if (!fp) [[unlikely]]
      fp = addFrame();
    Frame& f = *fp;
    KB_ASSERT(f.owner == this && frames[depth].get() == fp);  // the spare frame is frames[depth]
    spare = f.next;
    ++depth;
    f.proto = nullptr;
    f.line = 0;
    f.locals = locals;
    f.nlocals = int64_t(n);
    f.stackSeg = markSeg;
    f.stackUsed = markUsed;
    return f;
  }
  [[gnu::always_inline]] void release(Value* locals, size_t n, size_t markSeg, size_t markUsed) {
    // A value without a count (nil, boolean, number) is overwritten by nil
    // without a test: most locals are numbers.
    for (Value *v = locals, *end = locals + n; v != end; ++v) {
      if (v->kind >= vkStr) [[unlikely]] {
        Value dropped(std::move(*v));  // leaves nil behind
      } else {
        v->kind = vkNil;
        v->i = 0;
      }
    }
    if (markSeg != seg) enterSegment(markSeg);
    used = markUsed;
  }
  // Pops the innermost frame, releasing the values it holds. Inline: every
  // call of a script function ends here.
  [[gnu::always_inline]] void pop() {
    KB_ASSERT(depth > 0);
    Frame& f = *frames[--depth];
    spare = &f;
    release(f.locals, size_t(f.nlocals), f.stackSeg, f.stackUsed);
    // A native frame's arguments, dropped one by one in place: the list
    // keeps its room for the next call, and the loop inlines where a
    // clear() would be a call.
    while (!f.varargs.empty()) f.varargs.pop_back();
    if (!f.result.isNil()) f.result = Value();
  }
  // Pops `f`, the innermost frame, made by a script call over its own
  // locals: such a frame never holds arguments in varargs (pushReserved
  // finds the list emptied by the last pop), so only its locals and its
  // result are released.
  [[gnu::always_inline]] void popScript(Frame& f) {
    KB_ASSERT(depth > 0 && frames[depth - 1].get() == &f && f.varargs.empty());
    --depth;
    spare = &f;
    release(f.locals, size_t(f.nlocals), f.stackSeg, f.stackUsed);
    if (!f.result.isNil()) f.result = Value();
  }
  // A native frame that gets neither locals nor arguments (a lookup
  // handler's, see indexDirect in lang/code.h): the value stack is left as
  // it is, and the pop has nothing to release.
  [[gnu::always_inline]] Frame& pushBare() { return pushReserved(base + used, 0, seg, used); }
  // Pops f, the innermost frame, made by pushBare: the next push takes it
  // again.
  [[gnu::always_inline]] void popBare(Frame& f) {
    KB_ASSERT(depth > 0 && frames[depth - 1].get() == &f);
    --depth;
    spare = &f;
  }
  // Pops frames until `n` remain.
  void cutTo(size_t n);
  // Swaps `out` with the argument list of the frame the next push takes
  // (nothing when that frame is not made yet): a native call fills the
  // list, whose room that frame kept, then gives it to the frame it pushes
  // (see callNativeMethodLent in lang/eval.cpp). A call made meanwhile takes
  // that frame and finds an empty list.
  void takeSpareArgs(ValueList& out) {
    if (spare) out.swap(spare->varargs);
  }

 private:
  Frame* addFrame();
  Value* reserveNewSegment(size_t n);
  void enterSegment(size_t i);
};

// A task: runs a function as a coroutine on a thread of its own, handing
// control back and forth with its resumer through two semaphores, so that
// exactly one side runs at any time. The task operations are in
// lang/tasks.h; the interpreter only closes tasks at shutdown. Fields other
// than the semaphores are written by one side before it posts a semaphore
// and read by the other after its wait returns.
enum CoStatus : uint8_t {
  csSuspended = 0,
  csRunning = 1,
  csNormal = 2,
  csDead = 3,
};

struct Coroutine : HostObject {
  Ref<Interp> ownerInterp;
  Value func;
  CoStatus status = csSuspended;
  std::shared_ptr<ExecCtx> execCtx;  // the task's own stack; current == this
  bool started = false;
  bool closed = false;
  bool hasError = false;
  // The task ended by a program exit (systeme.quitter): its resumer exits
  // with the same code instead of a plain stop.
  bool exited = false;
  int64_t exitCode = 0;
  ValueList transfer;  // values crossing at the last hand-off
  Value error;
  Ref<Sem> resumeSem;  // posted by the resumer
  Ref<Sem> yieldSem;   // posted by the task when it yields, ends or fails
  pthread_t thread{};
  bool hasThread = false;
  bool isTask() const override { return true; }
};

// Wakes a task waiting in a yield so that it unwinds, joins its thread and
// marks it dead. A task never started is only marked dead; a running task,
// or one waiting for a task it resumed, is refused with a run-time error
// (its own resume chain would wait for itself). In lang/tasks.cpp.
void closeCoroutine(Coroutine& co);

// The calling thread's context, made empty on first use.
ExecCtx& ctx();
// Makes `c` the calling thread's context (a task's own stack, or a fresh
// stack for a program run).
void setCtx(std::shared_ptr<ExecCtx> c);

// ---------------------------------------------------------------------------
// Errors (lang/callstack.cpp)

// A run-time error of the language. what() is "file:line: " + display text
// of `value` (no prefix without a script position).
struct VarnoError : std::runtime_error {
  std::string message;  // the whole text; what() stops at a NUL byte
  Value value;
  std::string file;
  int64_t line = 0;
  std::string trace;
  VarnoError(const std::string& message, Value value, std::string file, int64_t line, std::string trace);
};

// A stop request; the language's error handlers let it pass.
struct VarnoStop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A program exit (systeme.quitter) with its status code.
struct VarnoExit : VarnoStop {
  int64_t code;
  explicit VarnoExit(int64_t c) : VarnoStop("systeme.quitter"), code(c) {}
};

// File and line of the innermost script frame of the calling thread
// ("", 0 when there is none).
std::pair<std::string, int64_t> position();
// Call-stack text of `c` (the calling thread's context when null).
std::string traceback(const ExecCtx* c = nullptr);
// Raises a VarnoError carrying v, with the position and traceback.
[[noreturn]] void raiseValue(const Value& v);
// The one way to raise a run-time error with a French message.
[[noreturn]] void rtError(const std::string& msg);
[[gnu::always_inline]] inline bool stopRequested(const Interp& ctx) {
  if (ctx.stop.load(std::memory_order_relaxed)) return true;
  return ctx.stopLink && ctx.stopLink->load(std::memory_order_relaxed);
}
// Raises VarnoStop "exécution arrêtée" when a stop was requested.
void checkStop(const Interp& ctx);

// ---------------------------------------------------------------------------
// Operators and conversions (lang/operators.cpp)

// The numeric value of v (integer or number); ok false when it has none.
Value toNumber(const Value& v, bool& ok);
// toNumber, raising the "nombre attendu" message naming op.
Value numArg(const char* op, const Value& v);
inline int64_t wrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t wrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t wrapMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// Two-operand arithmetic and concatenation; op is a BinOp from boAdd to
// boConcat (0..6).
Value arith(Interp& ctx, int op, const Value& a, const Value& b);
Value negate(Interp& ctx, const Value& v);
Value length(Interp& ctx, const Value& v);
bool equals(Interp& ctx, const Value& a, const Value& b);
// a < b (a <= b when orEqual); op is the operator's text for messages.
bool lessThan(Interp& ctx, bool orEqual, const char* op, const Value& a, const Value& b);
// Text form of a value, with __TOSTRING.
std::string tostr(Interp& ctx, const Value& v);

// ---------------------------------------------------------------------------
// Indexing and metatables (lang/meta.cpp)

// Metatable of a table or host object, or null.
LTable* getMeta(const Value& v);
// v's metamethod under name, else under name in ASCII lower case, else nil.
Value metaField(const Value& v, std::string_view name);
// Text of a key for messages (string keys in ASCII lower case).
std::string keyText(const Value& key);
Value index(Interp& ctx, const Value& obj, const Value& key);
void setIndex(Interp& ctx, const Value& obj, const Value& key, const Value& val);
// Assigns an already evaluated value to a target node (local, global name,
// indexed place).
void assign(Interp& ctx, Frame& frame, const Expr& target, const Value& val);

// ---------------------------------------------------------------------------
// Expressions, names and calls (lang/eval.cpp; the entry points over
// syntax trees in lang/compile.cpp)
//
// eval, callExpr, evalArgs, assign, execBlock, execStmt and loopStep take
// trees that belong to no running prototype: each call compiles what it is
// given, runs it once and drops it. Procedures and programs run through
// call / callVarno, which compile a prototype once and keep it.

Value eval(Interp& ctx, Frame& frame, const Expr& e);
// All results of an ekCall or ekMethod node.
ValueList callExpr(Interp& ctx, Frame& frame, const Expr& e);
ValueList evalArgs(Interp& ctx, Frame& frame, const std::vector<ExprP>& exprs);
Value aliasField(Interp& ctx, const std::string& alias, const std::string& field);
// Calls any callable value: natives under a frame of their own, script
// functions through callVarno, tables and objects through __CALL.
ValueList call(Interp& ctx, const Value& f, const ValueList& args);
bool callable(const Value& v);
// The first result of f(a, b), for a value called many times in a row (a
// sort's comparator): a script procedure's compiled form is looked up once,
// when the caller is made, and the two arguments go straight into its
// frame instead of an argument list. Anything else goes through call. The
// caller keeps a and b alive until the call returns (they may be lent to
// the procedure's frame without references), and calls on the thread that
// made it.
class Caller2 {
 public:
  Caller2(Interp& ctx, const Value& f);
  Value operator()(const Value& a, const Value& b) const;
  // Whether that first result is true (not nil, not faux).
  bool before(const Value& a, const Value& b) const;

 private:
  Interp& ctx_;
  Value f_;
  Code* code_ = nullptr;  // a script procedure's, else null
  ExecCtx* x_ = nullptr;  // with code_: the calling thread's stack
  // With code_: its one statement when the procedure is one `retourner e`
  // that never writes its parameters (before() then asks only e's truth).
  const detail::CodeStmt* ret_ = nullptr;
};
inline Value first(const ValueList& results) { return results.empty() ? Value() : results[0]; }

// ---------------------------------------------------------------------------
// Statements and frames (the nodes in lang/exec.cpp; these entry points in
// lang/eval.cpp and lang/compile.cpp)

// Runs a script function (fn.native is false).
ValueList callVarno(Interp& ctx, LFunc& fn, const ValueList& args);
ExecSignal execBlock(Interp& ctx, Frame& frame, const StmtList& stmts);
ExecSignal execStmt(Interp& ctx, Frame& frame, const Stmt& stmt);
// One pass of a loop body: esBreak sets stop and gives false, esReturn sets
// stop and gives true; other signals give false and leave stop alone.
bool loopStep(Interp& ctx, Frame& frame, const StmtList& body, bool& stop);

// Called before each statement when the interpreter has a debugger; may
// pause the thread there (lang/debugger.h).
void debugLine(Interp& ctx, Frame& frame, const Stmt& stmt);

// ---------------------------------------------------------------------------
// Program loading and running (lang/load.cpp)

// Appends one embedded source (absolute normalised path, content).
void addEmbeddedSource(std::string path, std::string content);
std::optional<std::string> embeddedSource(const std::string& path);
std::string readSource(Interp& ctx, const std::string& path);
std::vector<std::string> projectFiles(const std::string& mainPath);
// Registers the chunk's procedures; returns the main function value.
Value registerProgram(Interp& ctx, bool isMain, const Chunk& chunk);
Value load(Interp& ctx, const std::string& src, const std::string& file);
Value loadProgram(Interp& ctx, const std::string& path);
ValueList runMain(Interp& ctx, const ValueList& args, const Value& main);
ValueList runFile(Interp& ctx, const std::string& path, const ValueList& args);

}  // namespace varno
