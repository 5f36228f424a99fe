// Alternate signal stacks of the threads the runtime starts.
#include "base/sigstack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

using namespace varno;

namespace {

stack_t currentAltStack() {
  stack_t ss{};
  sigaltstack(nullptr, &ss);
  return ss;
}

}  // namespace

TEST(SignalStack, EachThreadGetsItsOwn) {
  stack_t first{}, again{}, other{}, without{};
  std::thread([&] {
    useThreadSignalStack();
    first = currentAltStack();
    useThreadSignalStack();  // a second call keeps the stack in place
    again = currentAltStack();
  }).join();
  std::thread([&] {
    useThreadSignalStack();
    other = currentAltStack();
  }).join();
  std::thread([&] { without = currentAltStack(); }).join();

  EXPECT_FALSE(first.ss_flags & SS_DISABLE);
  EXPECT_GE(first.ss_size, size_t(64 * 1024));
  EXPECT_EQ(again.ss_sp, first.ss_sp);
  EXPECT_FALSE(other.ss_flags & SS_DISABLE);
  EXPECT_TRUE(without.ss_flags & SS_DISABLE);
}
