// The argument checks that name the function being called: the name comes
// from the native's own frame, whatever the C++ function is called, and
// is the outer native's again once a call it made has returned.
#include <gtest/gtest.h>

#include <string>

#include "lang/api.h"
#include "lang/called.h"
#include "lang/interp.h"

using namespace varno;

namespace {

std::string errorOf(Interp& I, const Value& f, const ValueList& args) {
  try {
    call(I, f, args);
  } catch (const VarnoError& e) {
    return e.what();
  }
  return "";
}

TEST(CalledName, ChecksNameTheFunctionAsCalled) {
  Ref<Interp> interp = newInterp();
  Interp& I = *interp;
  EXPECT_EQ(calledName(), "");  // no native runs
  // One C++ function under two names: each call names its own.
  NativeProc both = [](Interp& ctx, const ValueList& args) -> ValueList {
    return {intV(checkInt(ctx, args, 1) + optInt(ctx, args, 2, 10))};
  };
  Value alias1 = fnV("premier", both), alias2 = fnV("second", both);
  EXPECT_EQ(call(I, alias1, {intV(1)})[0].i, 11);
  EXPECT_EQ(errorOf(I, alias1, {strV("x")}), "argument n°1 invalide pour « premier » (nombre attendu, chaine reçu)");
  EXPECT_EQ(errorOf(I, alias2, {intV(1), numV(2.5)}), "argument n°2 invalide pour « second » (nombre entier attendu)");

  // After calling another native, the outer one is named again.
  Value outer = fnV("dehors", [](Interp& ctx, const ValueList& args) -> ValueList {
    call(ctx, args[0], {strV("7")});
    EXPECT_EQ(calledName(), "dehors");
    checkStr(ctx, args, 2);
    argError(3, "détail");
  });
  Value inner = fnV("dedans", [](Interp& ctx, const ValueList& args) -> ValueList {
    EXPECT_EQ(calledName(), "dedans");
    return {numV(checkNum(ctx, args, 1) + optNum(ctx, args, 2, 0.5))};
  });
  EXPECT_EQ(errorOf(I, outer, {inner}), "argument n°2 invalide pour « dehors » (chaîne attendue, nul reçu)");
  EXPECT_EQ(errorOf(I, outer, {inner, strV("a")}), "argument n°3 invalide pour « dehors » (détail)");
  EXPECT_EQ(calledName(), "");
}

}  // namespace
