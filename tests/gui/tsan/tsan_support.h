// What the ThreadSanitizer programs share: checks that count failures and
// go on (one run reports every one of them), the UI loop started on a
// thread of its own, and waiting for the fake SDL's event queue to drain.
// Each program is a main() of its own, built instrumented, hence a header
// of inline functions.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "gui/app/application.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/thread_state.h"

namespace kbgui::tsan {

inline int failures = 0;

// Counts a failed check and says what failed, in the programs' French.
inline void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "ÉCHEC : %s\n", what.c_str());
    ++failures;
  }
}

// The program's exit status; prints `okLine` when no check failed.
inline int finish(const char* okLine = "ok") {
  if (failures == 0) std::puts(okLine);
  return failures == 0 ? 0 : 1;
}

// Returns once `cond` holds. What never comes ends the program, failed,
// instead of hanging it: the threads waiting on it could not be joined.
inline void awaitOrEnd(const std::function<bool()>& cond, const std::string& what) {
  if (waitUntil(cond, std::chrono::seconds(30))) return;
  std::fprintf(stderr, "ÉCHEC : %s\n", what.c_str());
  std::_Exit(1);
}

// Starts the UI loop on a thread of its own; returns once it runs.
inline std::thread startUiLoop() {
  std::thread ui([] { runApplication(); });
  awaitOrEnd([] { return uiRunning.load(); }, "la boucle de l'interface ne démarre pas");
  return ui;
}

// Waits until the fake's event queue is empty, for `maxMs` milliseconds at
// most, then until the UI loop asks for events again: it has then handled
// the last event it took.
inline void waitForEmptyQueue(fake::FakeSdl& sdl, int maxMs) {
  std::size_t waits = 0;
  waitUntil(
      [&] {
        std::lock_guard<std::recursive_mutex> lock(sdl.mutex);
        waits = sdl.count("SDL_WaitEventTimeout");
        return sdl.events.empty();
      },
      std::chrono::milliseconds(maxMs));
  waitUntil([&] { return sdl.count("SDL_WaitEventTimeout") > waits; }, std::chrono::milliseconds(maxMs));
}

}  // namespace kbgui::tsan
