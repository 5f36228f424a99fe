#include "app/signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/sigstack.h"

namespace varno {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// Written by the main thread, read by onSignal in any thread.
std::atomic<std::atomic<bool>*> stopTarget{nullptr};

void writeText(const char* s) {
  size_t n = strlen(s);
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, s, n);
    if (w <= 0) return;  // a failing standard error is ignored
    s += w;
    n -= size_t(w);
  }
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "?";
  }
}

// What the program printed and stdio still buffers. Only tried when no
// other thread is writing to standard output (the lock is not waited for).
// The crashing thread itself may have been inside a write (its own lock is
// taken again): the trace is already out by then, and a fault here ends the
// process by the default action, at worst after a second trace.
void flushStandardOutput() {
  if (ftrylockfile(stdout) != 0) return;
  fflush_unlocked(stdout);
  funlockfile(stdout);
}

// The end signals' pipe: the handler writes the signal's number to it, the
// end thread reads it. Written once by installEndSignals, before the
// program runs; endWrite is the write end, -1 until the end thread is
// there (read by handlers in any thread).
int endPipe[2] = {-1, -1};
std::atomic<int> endWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void wakeEndThread(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t w = write(endWrite.load(), &b, 1);
  errno = saved;
}

// Installed with SA_RESETHAND: the default action is back in place when it
// runs, so raising the signal again ends the process once the handler
// returns (the signal stays blocked until then).
void fatalSignal(int sig) {
  void* frames[64];
  int n = backtrace(frames, 64);
  writeText("\npile d'appels du processus :\n");
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  writeText("kbvarno+ : arrêt sur le signal ");
  writeText(signalName(sig));
  writeText("\n");
  // An interruption is no fault: the end thread, when there is one, writes
  // out standard output and the open files as for SIGTERM, then ends the
  // process by the signal. This thread waits here meanwhile, so the program
  // goes no further where it was interrupted. A second SIGINT finds the
  // default action and ends the process at once.
  if (sig == SIGINT && endWrite.load() >= 0) {
    wakeEndThread(sig);
    for (;;) pause();
  }
  flushStandardOutput();
  raise(sig);
}

void onEndSignal(int sig) { wakeEndThread(sig); }

// How long the end thread waits for the flush before it lets the signal
// end the process anyway: a standard output that is a pipe nobody reads
// must not make the process outlive SIGTERM.
constexpr auto kEndFlushBound = std::chrono::seconds(5);

// Waits for an end signal, flushes what the program wrote (standard output,
// then its open files) on a thread of its own, then ends the process by the
// signal's default action once the flush is done or its bound is over
// (SIGINT's handler has put the default action back already).
// The streams stay locked after their flush: nothing more is written to
// them by the threads still running.
void endThread(void (*flushFiles)()) {
  // The signals this thread serves never run their handlers on it: a
  // SIGINT handler waits for this thread, which would then never come.
  sigset_t served;
  sigemptyset(&served);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&served, sig);
  pthread_sigmask(SIG_BLOCK, &served, nullptr);
  unsigned char b = 0;
  for (;;) {
    const ssize_t r = read(endPipe[0], &b, 1);
    if (r == 1) break;
    if (r < 0 && errno == EINTR) continue;
    return;  // the pipe is unusable: the signals can no longer come through
  }
  const int sig = b;
  // A second end signal ends the process at once, flushed or not.
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);

  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool flushed = false;
  };
  auto done = std::make_shared<Done>();
  std::thread([done, flushFiles] {
    flockfile(stdout);
    fflush_unlocked(stdout);
    if (flushFiles) flushFiles();
    std::lock_guard<std::mutex> g(done->m);
    done->flushed = true;
    done->cv.notify_all();
  }).detach();
  {
    std::unique_lock<std::mutex> g(done->m);
    done->cv.wait_for(g, kEndFlushBound, [&] { return done->flushed; });
  }
  // Taken off this thread's mask, the signal is delivered here by raise.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  // Not reached: the default action of the three signals ends the process.
  _exit(128 + sig);
}

}  // namespace

void installEndSignals(void (*flushFiles)()) {
  if (endPipe[0] >= 0) return;
  if (pipe2(endPipe, O_CLOEXEC) != 0) return;  // the system's default end stays
  // A handler never blocks, even on a pipe full of signals not yet read.
  fcntl(endPipe[1], F_SETFL, O_NONBLOCK);
  std::thread(endThread, flushFiles).detach();
  endWrite.store(endPipe[1]);
  struct sigaction sa {};
  sa.sa_handler = onEndSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void installFatalSignals() {
  // A write to a closed pipe, or past the file size limit (ulimit -f),
  // fails with EPIPE or EFBIG and takes the road of every failed write (an
  // error the program can catch, a save that puts the old content back)
  // instead of ending the process. Children get the default actions back.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  // backtrace loads its unwinder on first use, which is not safe inside a
  // signal handler: make that first use here.
  void* warm[1];
  backtrace(warm, 1);

  useThreadSignalStack();

  struct sigaction sa {};
  sa.sa_handler = fatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGSEGV, SIGABRT, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

void onSignal(int) {
  if (std::atomic<bool>* flag = stopTarget.load()) flag->store(true);
}

void installStopSignals(std::atomic<bool>* flag) {
  stopTarget.store(flag);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void clearStopTarget() { stopTarget.store(nullptr); }

}  // namespace varno
