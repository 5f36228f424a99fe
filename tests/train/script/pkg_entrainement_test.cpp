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

}  // namespace
}  // namespace varno::test
