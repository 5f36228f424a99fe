// Sem: the counting semaphore.
//
// Invariant: count is read and written under mu only; wait returns once it
// has taken one from a positive count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/shared.h"

namespace varno {

// Sem: counting semaphore. Backs the interpreter lock (count 1) and the
// hand-off between an interpreter thread and a task thread (count 0). Not
// owned by a thread: any thread may post.
struct Sem : Shared {
  explicit Sem(int64_t initial) : count(initial) {}
  void post();
  void wait();

 private:
  std::mutex mu;
  std::condition_variable cv;
  int64_t count;
};

Ref<Sem> newSem(int64_t initial);
inline void post(Sem& s) { s.post(); }
inline void wait(Sem& s) { s.wait(); }

}  // namespace varno
