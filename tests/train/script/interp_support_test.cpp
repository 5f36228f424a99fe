// The tensor packages' per-interpreter generator and their line output.
#include "train/script/interp_support.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/interp.h"

namespace varno {
namespace {

TEST(TrainInterpSupport, WriteLineGoesToTheHookOrStandardOutput) {
  Ref<Interp> a = newInterp();
  std::string got;
  a->writeOut = [&got](const std::string& s) { got += s; };
  writeLine(*a, "ligne");
  EXPECT_EQ(got, "ligne\n");

  // Clearing the hook sends the next line to standard output, captured only around that call.
  a->writeOut = nullptr;
  ::testing::internal::CaptureStdout();
  writeLine(*a, "sortie");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sortie\n");
}

TEST(TrainInterpSupport, EachInterpreterHasItsOwnGeneratorSeeded2024) {
  Ref<Interp> a = newInterp(), b = newInterp();
  RandomState expect = RandomState::seeded(2024);
  // The reference must designate the interpreter's own generator, since a copy would advance
  // separately.
  RandomState& ra = tensorRng(*a);
  EXPECT_EQ(&ra, &tensorRng(*a));
  const uint64_t first = ra.next();
  EXPECT_EQ(first, expect.next());
  // b starts at the first number although a has already drawn.
  EXPECT_EQ(tensorRng(*b).next(), first);
  // b's draw has not advanced a, which continues with its second number.
  EXPECT_EQ(tensorRng(*a).next(), expect.next());
}

}  // namespace
}  // namespace varno
