// Package tache in a real interpreter: tasks run by the scheduler's passes
// while the program waits, channels between tasks and the main flow,
// failures, cancellation, stops, and waits that must sleep rather than
// spin. Every test ends with no task thread left behind.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>

#include "lang/api.h"
#include "lang/run_limits.h"
#include "tests/run_limits_scope.h"
#include "taches_prog.h"

namespace varno {
namespace {

using namespace std::chrono_literals;

// Processor time used by the whole process, in seconds.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class Tache : public ::testing::Test {
 protected:
  int baseline = steadyThreadCount();
  std::string log;  // lines written through the interpreter's log hook

  TachesProg& make(TachesProg& p) {
    p.I->logLine = [this](const std::string& line) { log += line + "\n"; };
    return p;
  }
  void TearDown() override { EXPECT_TRUE(threadsSettleTo(baseline)) << "tâche restée en vie"; }
};

TEST_F(Tache, RegisteredWithItsDocs) {
  TachesProg p;
  const PackageDef* def = nullptr;
  auto all = packages();
  for (const PackageDef& d : all)
    if (d.name == "tache") def = &d;
  ASSERT_NE(def, nullptr);
  EXPECT_FALSE(def->autoOpen);
  EXPECT_EQ(def->title, "Tâches coopératives");
  ASSERT_EQ(def->docs.size(), 13u);
  EXPECT_EQ(def->docs[0].signature, "tache.lancer(@proc, ...)");
  EXPECT_EQ(def->docs[8].signature, "t:etat()");
  EXPECT_EQ(def->docs[8].description, "\"suspendue\", \"en cours\", \"terminee\" ou \"erreur\".");
  EXPECT_EQ(def->docs[12].signature, "c:nombre()");
}

TEST_F(Tache, RunsOnlyWhileTheProgramWaits) {
  TachesProg p;
  EXPECT_EQ(p.dumped("trace = {}\n"
                     "procedure p(a, b)\n inserer a + b dans trace\n retourner a * 10\nfinprocedure\n"
                     "t = tache.lancer(@p, 1, 2)\n"
                     "avant = {#trace, t:etat(), tache.nombre()}\n"
                     "tache.attendre(0)\n"  // an elapsed wait runs nothing
                     "tache.ceder()\n"      // nor does yielding outside a task
                     "pendant = #trace\n"
                     "tache.executer()\n"
                     "retourner {avant, pendant, trace, t:attendre(), t:attendre(), t:etat(), tache.nombre()}"),
            "{{0,'suspendue',1},0,{3},10,10,'terminee',0}");
}

TEST_F(Tache, PingPongOfAHundredMessagesInOrder) {
  TachesProg p;
  EXPECT_EQ(p.dumped("procedure echo(entree, sortie)\n"
                     " tantque vrai\n"
                     "  local v = entree:recevoir()\n"
                     "  si v = nul\n   retourner 'fin'\n  finsi\n"
                     "  sortie:envoyer(v * 2)\n"
                     " fintantque\n"
                     "finprocedure\n"
                     "procedure ping(aller, retour, n)\n"
                     " local ok = 0\n"
                     " pour i = 1 a n\n"
                     "  aller:envoyer(i)\n"
                     "  si retour:recevoir() = i * 2\n   ok += 1\n  finsi\n"
                     " finpour\n"
                     " aller:envoyer(nul)\n"
                     " retourner ok\n"
                     "finprocedure\n"
                     "a = tache.canal()\nr = tache.canal()\n"
                     "e = tache.lancer(@echo, a, r)\n"
                     "p = tache.lancer(@ping, a, r, 100)\n"
                     "tache.executer()\n"
                     "retourner {p:attendre(), e:attendre()}"),
            "{100,'fin'}");
  // A hundred values sent before any is read arrive in order.
  EXPECT_EQ(p.dumped("procedure somme(c)\n"
                     " local ok = 0\n"
                     " pour i = 1 a 100\n  si c:recevoir() = i\n   ok += 1\n  finsi\n finpour\n"
                     " retourner ok\n"
                     "finprocedure\n"
                     "c = tache.canal()\n"
                     "pour i = 1 a 100\n c:envoyer(i)\nfinpour\n"
                     "t = tache.lancer(@somme, c)\n"
                     "retourner {c:nombre(), t:attendre(), c:nombre()}"),
            "{100,100,0}");
}

TEST_F(Tache, GeneratorsThroughABoundedChannel) {
  TachesProg p;
  EXPECT_EQ(p.dumped("procedure carres(c, n)\n"
                     " pour i = 1 a n\n  c:envoyer(i * i)\n finpour\n"
                     " retourner 'épuisé'\n"
                     "finprocedure\n"
                     "c = tache.canal(1)\n"
                     "t = tache.lancer(@carres, c, 5)\n"
                     "l = {}\n"
                     "pour i = 1 a 5\n inserer c:recevoir() dans l\n inserer c:nombre() dans l\nfinpour\n"
                     "retourner {l, t:attendre()}"),
            "{{1,0,4,0,9,0,16,0,25,0},'épuisé'}");
  // The main flow's second send into a full channel of one waits until a
  // task has taken the first value.
  EXPECT_EQ(p.dumped("procedure lecteur(c)\n retourner c:recevoir()\nfinprocedure\n"
                     "c = tache.canal(1)\n"
                     "c:envoyer('a')\n"
                     "t = tache.lancer(@lecteur, c)\n"
                     "c:envoyer('b')\n"
                     "retourner {t:etat(), t:attendre(), c:nombre(), c:recevoir()}"),
            "{'terminee','a',1,'b'}");
}

TEST_F(Tache, ChannelsWithoutTasks) {
  TachesProg p;
  EXPECT_EQ(p.dumped("c = tache.canal()\n"
                     "pour i = 1 a 3\n c:envoyer(i)\nfinpour\n"
                     "c:envoyer()\n"
                     "retourner {c:nombre(), c:recevoir(0), c:recevoir(), c:recevoir(), c:recevoir(0) = nul, "
                     "c:nombre(), c:recevoir(0) = nul}"),
            "{4,1,2,3,vrai,0,vrai}");
  // A delay passes: nil after it, the passes having slept meanwhile.
  EXPECT_EQ(p.dumped("c = tache.canal()\nd = tache.maintenant()\nv = c:recevoir(0.05)\n"
                     "retourner {(v = nul), tache.maintenant() - d >= 0.05}"),
            "{vrai,vrai}");
  Value now = p.run1("retourner tache.maintenant()");
  ASSERT_EQ(now.kind, vkNum);
  EXPECT_NEAR(now.n, double(std::time(nullptr)), 5.0);
}

TEST_F(Tache, CederAlternatesAndAttendreSuspendsOnlyItsTask) {
  TachesProg p;
  EXPECT_EQ(p.dumped("trace = ''\n"
                     "procedure tour(nom)\n pour k = 1 a 3\n  trace = trace .. nom\n  tache.ceder()\n finpour\n"
                     "finprocedure\n"
                     "tache.lancer(@tour, 'a')\ntache.lancer(@tour, 'b')\n"
                     "tache.executer()\n"
                     "retourner trace"),
            "'ababab'");
  // The sleeper waits, a hundredth at a time, until the other task is done
  // (ten seconds at most): were its wait to hold every task up, the other
  // could not run and the sleeper would end first.
  EXPECT_EQ(p.dumped("trace = ''\n"
                     "procedure dort()\n n = 0\n"
                     " tantque a:etat() <> 'terminee' et n < 1000\n  tache.attendre(0.01)\n  n = n + 1\n fintantque\n"
                     " trace = trace .. 'D'\nfinprocedure\n"
                     "procedure actif()\n pour k = 1 a 5\n  trace = trace .. 'a'\n  tache.ceder()\n finpour\n"
                     "finprocedure\n"
                     "d = tache.lancer(@dort)\na = tache.lancer(@actif)\n"
                     "tache.executer()\n"
                     "retourner trace"),
            "'aaaaaD'");
  // Outside every task, a wait runs the tasks until its time has passed.
  EXPECT_EQ(p.dumped("trace = ''\n"
                     "procedure vite()\n trace = 'fait'\nfinprocedure\n"
                     "t = tache.lancer(@vite)\n"
                     "tache.attendre(0.01)\n"
                     "retourner {trace, t:etat()}"),
            "{'fait','terminee'}");
}

TEST_F(Tache, AFailingTaskIsLoggedOnceAndRaisedByEachWait) {
  TachesProg p;
  make(p);
  EXPECT_EQ(p.dumped("procedure boum()\n x = 1\n x = x / 0\nfinprocedure\n"
                     "procedure calme()\n tache.ceder()\n retourner 'ok'\nfinprocedure\n"
                     "t = tache.lancer(@boum)\n"
                     "u = tache.lancer(@calme)\n"
                     "tache.executer()\n"
                     "retourner {t:etat(), u:attendre(), tache.nombre()}"),
            "{'erreur','ok',0}");
  EXPECT_EQ(log, "tâche : main.prg:3: division par zéro\n");
  EXPECT_EQ(p.raised("t:attendre()"), "main.prg:3: division par zéro");
  try {
    p.run("x = 1\nt:attendre()");
    ADD_FAILURE() << "t:attendre aurait dû relever l'erreur";
  } catch (const VarnoError& e) {
    EXPECT_EQ(std::string(e.what()), "main.prg:2: main.prg:3: division par zéro");
  }
  p.run("tache.executer()");
  EXPECT_EQ(log, "tâche : main.prg:3: division par zéro\n") << "une seule ligne de journal";
}

TEST_F(Tache, Cancelling) {
  TachesProg p;
  EXPECT_EQ(p.dumped("trace = ''\n"
                     "procedure marque(x)\n trace = trace .. x\n tache.ceder()\n trace = trace .. 'fin'\n"
                     " retourner x\nfinprocedure\n"
                     "procedure bloque(c)\n trace = trace .. 'B'\n c:recevoir()\n trace = trace .. 'jamais'\n"
                     "finprocedure\n"
                     "jamais = tache.lancer(@marque, 'J')\n"
                     "b = tache.lancer(@bloque, tache.canal())\n"
                     "fini = tache.lancer(@marque, 'F')\n"
                     "n = tache.nombre()\n"
                     "jamais:annuler()\n"
                     "fini:attendre()\n"  // b starts and waits on its channel; F ends
                     "etatB = b:etat()\n"
                     "b:annuler()\n"
                     "fini:annuler()\n"
                     "tache.executer()\n"
                     "retourner {n, trace, jamais:etat(), jamais:attendre() = nul, etatB, b:etat(), "
                     "b:attendre() = nul, fini:attendre(), tache.nombre()}"),
            "{3,'BFfin','terminee',vrai,'suspendue','terminee',vrai,'F',0}");
}

TEST_F(Tache, ArgumentChecks) {
  TachesProg p;
  EXPECT_EQ(p.raised("x = tache.lancer(5)"),
            "argument n°1 invalide pour « lancer » (procédure attendue (@NOM), nombre reçu)");
  EXPECT_EQ(p.raised("procedure q()\nfinprocedure\nt = tache.lancer(@q)\nx = t.etat()"),
            "argument n°1 invalide pour « etat » (tâche attendu (appelez la méthode avec « : »))");
  EXPECT_EQ(p.raised("c = tache.canal()\nx = c.nombre()"),
            "argument n°1 invalide pour « nombre » (canal attendu (appelez la méthode avec « : »))");
  EXPECT_EQ(p.raised("x = c:recevoir('bof')"), "argument n°2 invalide pour « recevoir » (nombre attendu, chaine reçu)");
  EXPECT_EQ(p.raised("x = tache.canal(1.5)"), "argument n°1 invalide pour « canal » (nombre entier attendu)");
  EXPECT_EQ(p.dumped("tache.executer()\nretourner t:etat()"), "'terminee'");
}

TEST_F(Tache, StopEndsTheSchedulerAndShutdownClosesTasks) {
  TachesProg p;
  std::atomic<bool> scheduled{false};  // the task has run under the scheduler
  rawSet(*p.I->builtins, strV(cle("tourne")), fnV("tourne", [&](Interp&, const ValueList&) -> ValueList {
    scheduled = true;
    return {};
  }));
  p.run(
      "procedure toujours()\n tantque vrai\n  tourne()\n  tache.ceder()\n fintantque\nfinprocedure\n"
      "t = tache.lancer(@toujours)");
  {
    StopLater stop(*p.I, [&] { return scheduled.load(); });
    try {
      p.run("tache.executer()");
      ADD_FAILURE() << "tache.executer aurait dû s'arrêter";
    } catch (const VarnoStop& e) {
      EXPECT_EQ(std::string(e.what()), "exécution arrêtée");
    }
  }
  // The task is left suspended (or closed by the stop); the shutdown of the
  // interpreter ends it either way.
}

// A task blocked on a channel nobody fills, and a task waiting for its own
// end, beside a task that sleeps for an hour (so that a wake-up can still
// come and the wait is no deadlock): the program waits, its passes sleep,
// and the process uses next to no processor time until the stop.
TEST_F(Tache, BlockedTasksDoNotSpin) {
  const char* const programs[] = {
      "procedure attend(c)\n retourner c:recevoir()\nfinprocedure\n"
      "t = tache.lancer(@attend, tache.canal())\ntache.executer()",
      "procedure moi()\n retourner t:attendre()\nfinprocedure\n"
      "t = tache.lancer(@moi)\ntache.executer()",
      "c = tache.canal(1)\nc:envoyer(1)\nc:envoyer(2)",
  };
  for (const char* src : programs) {
    TachesProg p;
    p.run("procedure dort()\n tache.attendre(3600)\nfinprocedure\ntache.lancer(@dort)");
    double before = cpuSeconds();
    {
      StopLater stop(*p.I, 300ms);  // the wait whose processor time is measured
      EXPECT_THROW(p.run(src), VarnoStop) << src;
    }
    EXPECT_LT(cpuSeconds() - before, 0.15) << "attente active : " << src;
  }
}

TEST_F(Tache, TasksInsideAThread) {
  TachesProg p;
  EXPECT_EQ(p.dumped("f = fil.demarrer('procedure double(c)\\n c:envoyer(c:recevoir() * 2)\\nfinprocedure\\n"
                     "c = tache.canal()\\n"
                     "t = tache.lancer(@double, c)\\n"
                     "c:envoyer(21)\\n"
                     "t:attendre()\\n"
                     "fil.envoyer(c:recevoir())\\n"
                     "t2 = tache.lancer(@double, c)\\n"  // left suspended: the child's shutdown closes it
                     "tache.attendre(0.01)')\n"
                     "retourner {f:recevoir(), f:joindre()}"),
            "{42,vrai}");
  EXPECT_EQ(p.raised("procedure q()\nfinprocedure\nt = tache.lancer(@q)\nf = fil.demarrer('x = 1')\nf:envoyer(t)"),
            "json : objet tache non représentable");
  p.run("f:joindre()\ntache.executer()");
}

// Under instant waits (a host that bounds costly built-ins, as the fuzzing
// harnesses do) an hour's pause or delay is already over, inside a task
// and outside, with the results a past deadline gives.
TEST_F(Tache, InstantWaitsAreAlreadyOver) {
  TachesProg p;
  RunLimits instant;
  instant.instantWaits = true;
  ScopedRunLimits scope(instant);
  std::atomic<bool> done{false};
  StopLater guard(*p.I, [&] { return done.load(); });  // a fault stops instead of hanging
  std::string got = p.dumped(
      "procedure dort()\n tache.attendre(3600)\n retourner 'réveillée'\nfinprocedure\n"
      "t = tache.lancer(@dort)\n"
      "tache.attendre(3600)\n"
      "c = tache.canal()\n"
      "retourner {t:etat(), c:recevoir(3600) = nul, t:attendre()}");
  done = true;
  EXPECT_EQ(got, "{'suspendue',vrai,'réveillée'}");
}

}  // namespace
}  // namespace varno
