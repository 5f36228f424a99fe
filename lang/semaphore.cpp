// The counting semaphore.
#include "lang/semaphore.h"

#include <mutex>

namespace varno {

// ---------------------------------------------------------------------------
// Semaphore

void Sem::post() {
  std::lock_guard<std::mutex> lk(mu);
  ++count;
  cv.notify_one();
}

// Rechecks count after each wake-up, since it may be spurious or another waiter may already have
// taken the unit post added.
void Sem::wait() {
  std::unique_lock<std::mutex> lk(mu);
  while (count <= 0) cv.wait(lk);
  --count;
}

Ref<Sem> newSem(int64_t initial) { return makeRef<Sem>(initial); }

}  // namespace varno
