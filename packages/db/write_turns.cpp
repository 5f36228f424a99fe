/*
 * Hands out numbered tickets: a caller draws next_ and waits until serving_ reaches it, and give()
 * moves serving_ on. Callers naming the same device and inode share one line.
 */
#include "packages/db/write_turns.h"

#include <map>
#include <utility>

namespace varno {

bool WriteTurns::take(std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> hold(mu_);
  const uint64_t ticket = next_++;
  for (;;) {
    // Patience restarts each time serving_ moves, so only a stalled turn uses it up.
    const uint64_t seen = serving_;
    if (turn_.wait_for(hold, patience, [&] { return serving_ == ticket || serving_ != seen; })) {
      if (serving_ == ticket) return true;
      continue;
    }
    // Those behind must not wait for a turn nobody will take.
    abandoned_.insert(ticket);
    return false;
  }
}

bool WriteTurns::tryTake() {
  std::lock_guard<std::mutex> hold(mu_);
  // Equal counters mean every ticket drawn was served or given up.
  if (serving_ != next_) return false;
  ++next_;
  return true;
}

void WriteTurns::give() {
  {
    std::lock_guard<std::mutex> hold(mu_);
    ++serving_;
    // Ending turn 5 with 6 and 7 abandoned leaves serving_ at 8.
    while (!abandoned_.empty() && *abandoned_.begin() == serving_) {
      abandoned_.erase(abandoned_.begin());
      ++serving_;
    }
  }
  // Wakes all, since only the ticket's own holder can proceed.
  turn_.notify_all();
}

std::shared_ptr<WriteTurns> writeTurnsOf(uint64_t device, uint64_t inode) {
  static std::mutex mu;
  // Weak, so the map keeps no line alive.
  static std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<WriteTurns>> files;
  std::lock_guard<std::mutex> hold(mu);
  // Files no connection holds any more go as others come.
  std::erase_if(files, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<WriteTurns>& slot = files[{device, inode}];
  std::shared_ptr<WriteTurns> turns = slot.lock();
  if (!turns) {
    turns = std::make_shared<WriteTurns>();
    slot = turns;
  }
  return turns;
}

}  // namespace varno
