#pragma once
// Waiting in a test for something another thread or process brings about.
//
// A test waits on the condition itself; the limit only catches a hang, and
// it is a time on the clock, not a count of looks, which a loaded machine
// would stretch far past what the count was meant to allow.

#include <chrono>
#include <functional>
#include <thread>

// True once `cond` holds, looking every `pause`; false when `limit` passes
// first (`cond` is asked once more at the end, so a late arrival counts).
inline bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return cond();
    std::this_thread::sleep_for(pause);
  }
  return true;
}
