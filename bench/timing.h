// What the hand-timed benchmarks share (those that time one step at a time
// rather than through Google Benchmark): a stopwatch over wall and thread
// CPU time, the percentiles they report, and finding linOS/ from the build
// folder they run in.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kbbench {

using Clock = std::chrono::steady_clock;

// Started when made; reads the wall time and the calling thread's CPU time
// spent since, in milliseconds. On a machine shared with other work the CPU
// time is the one that measures the step rather than the wait for a core.
class Stopwatch {
 public:
  // The CPU clock is read first, so that the wall time leaves its cost out.
  Stopwatch() : cpu0_(threadCpuMs()), wall0_(Clock::now()) {}
  double wallMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - wall0_).count(); }
  double cpuMs() const { return threadCpuMs() - cpu0_; }

  static double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }

 private:
  double cpu0_;
  Clock::time_point wall0_;
};

// Samples sorted once, for their percentiles. Invariant: `sorted` is in
// increasing order and not empty.
class Percentiles {
 public:
  explicit Percentiles(std::vector<double> samples) : sorted(std::move(samples)) {
    std::sort(sorted.begin(), sorted.end());
  }
  // The sample at rank n * percent / 100 (the last one for 100).
  double at(std::size_t percent) const { return sorted[std::min(sorted.size() - 1, sorted.size() * percent / 100)]; }
  double median() const { return at(50); }
  double worst() const { return sorted.back(); }

  std::vector<double> sorted;
};

// The GUI benchmarks are built in build/bench/ and load SDL from
// build/linOS/: KBGUI_PATH names build/ unless the caller set it.
inline void useLinosOfBuildFolder() {
  if (std::getenv("KBGUI_PATH")) return;
  const auto build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
  setenv("KBGUI_PATH", build.c_str(), 1);
}

}  // namespace kbbench
