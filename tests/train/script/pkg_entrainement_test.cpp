// The entrainement package from C++: a stop requested between log points
// ends training after the next step, even with no log point at all.
#include <gtest/gtest.h>

#include <string>

#include "lang/interp.h"
#include "tests/llm/script_fixture.h"
#include "train/pkg_train.h"

namespace varno::test {
namespace {

struct PkgEntrainement : ScriptClasses {
  PkgEntrainement() { initTrain(); }
};

TEST_F(PkgEntrainement, AStopEndsTrainingWithinOneStepWithoutLogPoints) {
  run("tok = entrainement.tokeniseuroctets()\n"
      "m = entrainement.nouveau(tok, {dimension=32, couches=1, contexte=32})\n"
      "d = entrainement.textes(tok, \"Le chat dort sur le tapis. Le chien court dans le jardin.\")\n");
  // The first sample asks for the stop, as a signal handler would: the
  // sample call itself never looks at the flag, so only the check after
  // each step can end the run.
  Interp& ip = sr.interp();
  int samples = 0;
  ip.writeOut = [&](const std::string&) {
    ++samples;
    ip.stop.store(true);
  };
  std::string stopped;
  try {
    run("m:entrainer(d, {etapes=50, lot=1, sequence=8, journal=0, evaluation=0, echantillon=1, amorce=\"Le\"})\n");
  } catch (const VarnoStop& e) {
    stopped = e.what();
  }
  ip.stop.store(false);
  EXPECT_EQ(stopped, "entraînement arrêté");
  EXPECT_EQ(samples, 1);
}

// The progress call holds the interpreter lock while the procedure runs;
// generer leaves it again for its forward passes, so nothing waits on
// itself. The table has no validation key without an evaluation.
TEST_F(PkgEntrainement, ARappelMayGenerateWithTheModelBeingTrained) {
  EXPECT_EQ(run("tok = entrainement.tokeniseuroctets()\n"
                "m = entrainement.nouveau(tok, {dimension=32, couches=1, contexte=32})\n"
                "d = entrainement.textes(tok, \"Le chat dort sur le tapis. Le chien court dans le jardin.\")\n"
                "textes = {}\n"
                "procedure P(j)\n"
                "  textes[#textes + 1] = type(m:generer(\"Le\", {maxtokens=3})) .. \" \" .. j.etape .. \" \" .. "
                "sisinon(j.validation == nul, \"vrai\", \"faux\")\n"
                "finprocedure\n"
                "o = m:entrainer(d, {etapes=2, lot=1, sequence=8, journal=1, evaluation=0, rappel=@P})\n"
                "? joindre(textes, \", \"), o.pas\n"),
            "chaine 1 vrai, chaine 2 vrai 2\n");
}

}  // namespace
}  // namespace varno::test
