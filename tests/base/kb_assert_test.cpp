// The invariant check with the checks compiled in, whatever the build: a
// failed check names its condition and place and ends the process; a check
// that holds evaluates its condition once and goes on. Compiled outside the
// unity batches (tests/base/tests.cmake), so the mode set here is the one
// the header sees.
#undef KBVARNO_CHECKS
#define KBVARNO_CHECKS 1
#include "base/kb_assert.h"

#include <gtest/gtest.h>

namespace {

TEST(InvariantCheck, AFailedCheckNamesItsConditionAndEndsTheProcess) {
  const int size = 3;
  EXPECT_DEATH(KB_ASSERT(size < 2), "kb_assert_test\\.cpp:[0-9]+: invariant non respecté : size < 2");
}

TEST(InvariantCheck, AHoldingCheckEvaluatesItsConditionOnce) {
  int evaluated = 0;
  KB_ASSERT(++evaluated == 1);
  EXPECT_EQ(evaluated, 1);
}

}  // namespace
