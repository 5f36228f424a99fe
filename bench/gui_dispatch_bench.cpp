// Time from emit to the start of the event's handler thread, over 10,000
// events, without a display: the dispatcher runs as under the UI loop, and
// the events are clicks of a window that was never shown.
//
//   gui_dispatch_bench            one event at a time (as a user clicks):
//                                 target p99 under 1 ms
//   gui_dispatch_bench --rafale   the 10,000 events at once (informative:
//                                 they queue behind the 64-thread limit)
//
// Exit status 2 when the paced p99 misses its target.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "gui/app/dispatcher.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"

using namespace kbgui;
using kbbench::Clock;

namespace {

constexpr int kEvents = 10000;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(const char* title, const kbbench::Percentiles& lat) {
  std::printf("%s: %d événements, p50 %.1f µs, p99 %.1f µs, max %.1f µs\n", title, kEvents, lat.median(), lat.at(99),
              lat.worst());
}

}  // namespace

int main(int argc, char** argv) {
  bool burst = argc > 1 && std::strcmp(argv[1], "--rafale") == 0;
  std::vector<Clock::time_point> sent(kEvents), started(kEvents);
  std::atomic<int> startedCount{0};
  auto w = newWindow(
      "Banc", 100, 100,
      [&](Event& ev) {
        started[ev.index] = Clock::now();
        startedCount.fetch_add(1, std::memory_order_release);
      },
      themeLinux(false), LayoutKind::LayoutVertical);
  startDispatcher();
  for (int i = 0; i < kEvents; ++i) {
    {
      GuiLock lock;
      sent[i] = Clock::now();
      emit(w.get(), {.kind = EventKind::Click, .index = i});
    }
    if (!burst) {
      while (startedCount.load(std::memory_order_acquire) <= i) std::this_thread::yield();
    }
  }
  stopDispatcher();
  std::vector<double> lat(kEvents);
  for (int i = 0; i < kEvents; ++i) lat[i] = micros(started[i] - sent[i]);
  const kbbench::Percentiles latencies(std::move(lat));
  report(burst ? "rafale" : "un à la fois", latencies);
  if (burst) return 0;
  return latencies.at(99) < 1000 ? 0 : 2;
}
