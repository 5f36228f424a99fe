// Writers' turns of one file: one holder at a time, a place given up when
// the line stands still, and a line that moves keeping everyone in it.
#include "packages/db/write_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace varno {
namespace {

using namespace std::chrono_literals;

TEST(WriteTurns, SharedByFileAndTakenByOneAtATime) {
  auto turns = writeTurnsOf(1, 2);
  EXPECT_EQ(writeTurnsOf(1, 2), turns);
  EXPECT_NE(writeTurnsOf(1, 3), turns);
  ASSERT_TRUE(turns->tryTake());
  EXPECT_FALSE(turns->tryTake());
  turns->give();
  EXPECT_TRUE(turns->tryTake());
  turns->give();
}

TEST(WriteTurns, StandingLineGivesUpAndFreesThoseBehind) {
  auto turns = writeTurnsOf(7, 7);
  ASSERT_TRUE(turns->tryTake());
  // The holder keeps its turn: the one waiting gives up after its patience.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(turns->take(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_FALSE(turns->take(0ms));
  // The places given up are skipped: the next one in line is served.
  turns->give();
  EXPECT_TRUE(turns->tryTake());
  turns->give();
}

TEST(WriteTurns, MovingLineKeepsEveryoneWaiting) {
  // Eight writers each hold their turn 150 ms; with a patience of 1 s the
  // last waits longer in all, and still gets its turn. The patience stays
  // far above one holder's time, so a loaded machine's late wake-ups do
  // not make a holder look stuck.
  auto turns = writeTurnsOf(9, 9);
  std::atomic<int> served{0}, refused{0};
  std::vector<std::thread> writers;
  for (int k = 0; k < 8; ++k)
    writers.emplace_back([&] {
      if (!turns->take(1000ms)) {
        refused++;
        return;
      }
      std::this_thread::sleep_for(150ms);  // the writer's work
      served++;
      turns->give();
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(served.load(), 8);
  EXPECT_EQ(refused.load(), 0);
}

}  // namespace
}  // namespace varno
