// Process signals: the fatal signals that end the process with a call trace,
// and the stop signals of service projects.
#pragma once

#include <atomic>

namespace varno {

// SIGPIPE ignored; SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL write the
// call trace and a line naming the signal on standard error, flush standard
// output when no other thread holds it, then end the process by the
// signal's default action. Once installEndSignals has run, SIGINT ends the
// process the way SIGTERM does after its trace: standard output and the
// open files are written out first. The trace is written with async-signal-safe
// calls only, on an alternate stack, so a stack overflow still gets it.
// The calling thread gets its alternate stack here; every other thread the
// runtime starts takes its own with useThreadSignalStack (base/sigstack.h).
void installFatalSignals();

// For a program that is no service: SIGTERM and SIGHUP still end the
// process by their default action, but only once what the program wrote
// and stdio still buffers has been written out: standard output, then the
// open files (`flushFiles`, which may block on a stream another thread is
// writing; the flush is bounded in time). The work is done by a thread of
// its own that the handler wakes through a pipe, never in the handler.
void installEndSignals(void (*flushFiles)());

// Points the stop target at `flag` and makes SIGTERM, SIGINT and SIGHUP
// (in that order) set it.
void installStopSignals(std::atomic<bool>* flag);
// Forgets the stop target; call before the flag it points to goes away.
void clearStopTarget();

// The stop signals' handler: sets the stop target, if any; nothing else.
void onSignal(int sig);

}  // namespace varno
