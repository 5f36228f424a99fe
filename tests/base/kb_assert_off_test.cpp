// The invariant check with the checks left out, as in a release build: the
// condition is not evaluated at all (only type-checked), so a false one
// passes. Compiled outside the unity batches (tests/base/tests.cmake), so
// the mode set here is the one the header sees.
#undef KBVARNO_CHECKS
#define KBVARNO_CHECKS 0
#include "base/kb_assert.h"

#include <gtest/gtest.h>

namespace {

TEST(InvariantCheckOff, TheConditionIsNotEvaluated) {
  int evaluated = 0;
  KB_ASSERT(++evaluated == 5);
  KB_ASSERT(false);
  EXPECT_EQ(evaluated, 0);
}

}  // namespace
