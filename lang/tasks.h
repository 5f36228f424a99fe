// Tasks: a function run as a coroutine on a thread of its own. The task
// and whoever resumed it hand control back and forth through the task's two
// semaphores, so exactly one of them runs at any time, under the
// interpreter lock that the resumer took (the task's thread runs script
// code under it without taking it again). The record itself (Coroutine,
// CoStatus) sits in interp.h, beside the interpreter that lists its tasks.
//
// Typical use by a package (every call with the interpreter lock held):
//
//   Ref<Coroutine> co = newCoroutine(I, fn);      // nothing runs yet
//   ResumeResult r = resume(I, *co, {a, b});      // fn(a, b) starts
//   ... inside fn, on the task's thread:
//   ValueList in = yieldCo(I, {x});              // r = {ok, {x}}; waits
//   ... the next resume(I, *co, {y}) makes `in` = {y}
//   closeCoroutine(*co);                          // unwinds a suspended task
#pragma once

#include <cstddef>

#include "lang/interp.h"

namespace varno {

// Outcome of one resume: ok with the values the task yielded or returned,
// or not ok with a one-element list holding the message (a refused resume,
// or the task's error).
struct ResumeResult {
  bool ok = false;
  ValueList values;
};

// A new suspended task that will call fn (a script or native function, or a
// callable table or object) at its first resume; listed in ctx.tasks, from
// which finished tasks are dropped now and then. No thread is started yet;
// the caller keeps the reference (the object shows as "tache" to typeName).
Ref<Coroutine> newCoroutine(Interp& ctx, const Value& fn);

// Runs the task until it yields, returns, fails or is stopped; the values
// of args become its function's arguments (first resume) or the result of
// its pending yield. Refusals (dead or non-suspended task) and the task's
// errors come back as ok false, never raised. A task that ended by a stop
// raises VarnoStop in the resumer too (VarnoExit with its code for a
// program exit), so that the whole program stops.
ResumeResult resume(Interp& ctx, Coroutine& co, const ValueList& args);

// Called from inside a task: hands `values` to the resumer and waits for
// the next resume, whose arguments it returns. Raises VarnoStop "tâche
// fermée" when the task is closed (or the program stopped) meanwhile, and a
// run-time error when the calling thread runs no task.
ValueList yieldCo(Interp& ctx, const ValueList& values);

// closeCoroutine(co) is declared in interp.h: a suspended task is woken to
// unwind, its thread joined, and the task marked dead. A task that is
// running, or waiting for a task it resumed, cannot be closed from the
// resume chain it belongs to: that is a run-time error.

// The task whose function runs on the calling thread, or null.
Coroutine* currentTask();

// Text form of a status: "suspendue", "en cours", "normale", "terminee".
const char* coStatusText(CoStatus s);

// Part of shutdown: closes every task of the interpreter and empties
// ctx.tasks. A task blocked outside a yield (in a native wait that released
// the lock, or waiting for a task that is) gets the stop flag, and the lock
// is lent until it has unwound, for at most a few seconds; so this runs on
// a thread that holds the lock, or while no script runs.
void closeTasks(Interp& ctx);

// Bytes of stack a task's thread is created with: enough for the call-depth
// limit of script frames through the evaluator's heaviest call paths.
size_t taskStackSize();

}  // namespace varno
