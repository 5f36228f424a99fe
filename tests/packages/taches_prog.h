// A real interpreter with the packages tache and fil registered (opened
// when a program names them), on top of the data-package fixture (scratch
// folder, compact dumps), and the helpers the task and thread tests share:
// the process's thread count, and a stop request made from another thread
// after a delay.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
  for (int i = 0; i < 400; ++i) {
    if (threadCount() <= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct TachesProg : DonneesProg {
  TachesProg() { initTaches(); }
};

// Sets the interpreter's stop flag from another thread after `delay`, as a
// signal handler of a service does; joined when it goes out of scope.
struct StopLater {
  std::thread t;
  StopLater(Interp& in, std::chrono::milliseconds delay)
      : t([&in, delay] {
          std::this_thread::sleep_for(delay);
          in.stop.store(true);
        }) {}
  ~StopLater() { t.join(); }
};

}  // namespace varno
