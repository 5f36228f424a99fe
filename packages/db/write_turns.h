// Turns, first come first served, for the threads of this process that
// write one database file through connections of their own.
//
// SQLite's busy wait polls: a connection refused the lock sleeps, up to
// 100 ms at a time, and tries again. A writer that has just committed
// takes the lock again at once for its next statement, so one that sleeps
// rarely finds it free: with eight threads inserting into one file, some
// statements found the lock taken for the whole 5 s wait and failed while
// the others went on. Taking turns in arrival order, a writer waits only
// for those that came before it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace varno {

// The turns of one file. Invariant: `serving` is the ticket whose holder
// may write (or the next one to be given), and no ticket in `abandoned` is
// below it.
class WriteTurns {
 public:
  // Waits for this caller's turn; false when the line did not move for
  // `patience` (one writer kept its turn that long: the place is given up).
  // The writers ahead each count on their own, as each would in SQLite's
  // busy wait, so a long line of quick writers makes no one fail.
  bool take(std::chrono::milliseconds patience);
  // Takes the turn only when nobody holds it or waits for it.
  bool tryTake();
  // Ends the turn taken, for the next caller in line.
  void give();

 private:
  std::mutex mu_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
  std::set<uint64_t> abandoned_;
};

// The turns of the file with this device and inode number, shared by every
// connection to it while one holds them.
std::shared_ptr<WriteTurns> writeTurnsOf(uint64_t device, uint64_t inode);

}  // namespace varno
