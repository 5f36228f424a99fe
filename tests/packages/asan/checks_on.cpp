// The checked build of the work areas is what it claims to be: a broken
// invariant of theirs stops the program. A current work area that is not
// the one stored under its alias is a fault the interpreter's own code
// alone could make; here the test makes it, and the lookup of the current
// work area must abort rather than hand it out.
#include <gtest/gtest.h>

#include "lang/interp.h"
#include "lang/zones.h"

namespace varno {
namespace {

TEST(InvariantChecks, ABrokenWorkAreaStateAbortsTheLookup) {
  Ref<Interp> in = newInterp();
  ZoneState& st = zoneState(*in);
  Zone stray;
  st.cur = &stray;  // current names nothing, yet cur points somewhere
  EXPECT_DEATH(currentZone(*in), "invariant non respecté : !st \\|\\| st->curIsCurrent\\(\\)");
  st.cur = nullptr;
}

}  // namespace
}  // namespace varno
