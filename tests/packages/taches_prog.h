// A real interpreter with the packages tache and fil registered (opened
// when a program names them), on top of the data-package fixture (scratch
// folder, compact dumps), and the helpers the task and thread tests share:
// the process's thread count, and a stop request made from another thread
// once the program waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/thread_state.h"
#include "donnees_prog.h"
#include "packages/taches/pkg_taches.h"

namespace varno {

// The thread count before a test: a first thread is started and joined so
// that helper threads the runtime starts on first use (a sanitizer's, for
// one) are already counted.
inline int steadyThreadCount() {
  std::thread([] {}).join();
  return threadCount();
}

// True once the thread count is back to `n` (an ended thread may take a
// moment to leave /proc); gives up after two seconds.
inline bool threadsSettleTo(int n) {
  return waitUntil([n] { return threadCount() <= n; }, std::chrono::seconds(2));
}

struct TachesProg : DonneesProg {
  TachesProg() { initTaches(); }
};

// A condition for StopLater: the calling thread, which is about to run the
// program, sleeps (blocked in the wait under test).
inline std::function<bool()> onceThisThreadSleeps() {
  auto tid = std::make_shared<std::atomic<long>>(callingThreadId());
  return [tid] { return waitThreadAsleep(*tid, std::chrono::milliseconds(0)); };
}

}  // namespace varno
