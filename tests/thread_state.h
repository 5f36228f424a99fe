#pragma once
// What the kernel says of this process's threads: how many there are, and
// whether one has blocked, instead of guessing how long that takes.
//
// "Another thread waits for this lock" cannot be shown by waiting for the
// wait to end; sleeping a while and seeing nothing happen is slow and only a
// guess on a loaded machine. The kernel knows: a thread blocked in a lock, a
// semaphore or a condition wait sleeps (state S in its stat file). The thread
// notes its id just before the call that must block; once it is seen asleep,
// that call has blocked.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/wait_until.h"

// Kernel ids of this process's threads now.
inline std::set<long> threadIds() {
  std::set<long> ids;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ids.insert(std::stol(it->path().filename().string()));
  return ids;
}

// Threads of this process now.
inline int threadCount() { return static_cast<int>(threadIds().size()); }

// The calling thread's kernel id.
inline long callingThreadId() { return syscall(SYS_gettid); }

// True once the thread whose id `tid` holds (0 until the thread has noted it)
// sleeps; false if it ends first or `limit` passes.
inline bool waitThreadAsleep(const std::atomic<long>& tid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  };
  if (!waitUntil([&] { return tid.load() != 0; }, left())) return false;
  const std::string path = "/proc/self/task/" + std::to_string(tid.load()) + "/stat";
  bool ended = false;
  const bool asleep = waitUntil(
      [&] {
        std::ifstream f(path);
        std::string stat;
        if (!std::getline(f, stat)) return ended = true;  // the thread has ended
        // The state follows the command name, which may itself hold ')'.
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
      },
      left());
  return asleep && !ended;
}
