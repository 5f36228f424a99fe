// Tasks end to end: scripts create, resume and yield tasks through small
// test natives (the task package comes later), and the checks read what the
// programs print, what resumes return and how the interpreter shuts down.
// Every test ends with the task threads joined: the fixture compares the
// process's thread count before and after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "lang/interp.h"
#include "lang/number_text.h"
#include "tests/thread_state.h"
#include "lang/tasks.h"

using namespace varno;

namespace {

// The thread count once it has come down to `want`: a joined thread may
// still be counted for a moment while the kernel finishes reaping it.
int settledThreadCount(int want) {
  int n = 0;
  waitUntil([&] { return (n = threadCount()) <= want; }, std::chrono::seconds(5));
  return n;
}

Coroutine& taskArg(const ValueList& a) {
  if (a.empty() || a[0].kind != vkUser || !a[0].u->isTask()) rtError("tâche attendue");
  return *static_cast<Coroutine*>(a[0].u);
}

// A bare interpreter whose scripts reach the task operations through these
// natives:
//   creer(f)            a new task running f
//   reprendre(t, ...)   {OK = ok, N = count, values...}
//   ceder(...)          the values of the next resume
//   etat(t)             the task's status text
//   clore(t)            closes the task
//   boum(m)             raises m;  pile()  the traceback text
//   appeler(f, ...)     calls f from native code
//   arreter()           sets the stop flag;  quitter(c)  exits with code c
// The calling thread gets a fresh call stack, as a program run does.
struct TaskProg : ::testing::Test {
  Ref<Interp> I = newInterp();
  std::string out;
  int threadsBefore = threadCount();
  bool shutDown = false;

  TaskProg() {
    I->writeOut = [this](const std::string& s) { out += s; };
    setCtx(std::make_shared<ExecCtx>());
    native("creer", [](Interp& I, const ValueList& a) -> ValueList {
      return {userV(newCoroutine(I, a.empty() ? Value() : a[0]).get())};
    });
    native("reprendre", [](Interp& I, const ValueList& a) -> ValueList {
      ResumeResult r = resume(I, taskArg(a), ValueList(a.begin() + 1, a.end()));
      Ref<LTable> t = newLTable();
      rawSet(*t, strV("OK"), boolV(r.ok));
      rawSet(*t, strV("N"), intV(int64_t(r.values.size())));
      for (size_t i = 0; i < r.values.size(); ++i) rawSet(*t, intV(int64_t(i + 1)), r.values[i]);
      return {tableV(t)};
    });
    native("ceder", [](Interp& I, const ValueList& a) -> ValueList { return yieldCo(I, a); });
    native("etat", [](Interp&, const ValueList& a) -> ValueList { return {strV(coStatusText(taskArg(a).status))}; });
    native("clore", [](Interp&, const ValueList& a) -> ValueList {
      closeCoroutine(taskArg(a));
      return {};
    });
    native("boum", [](Interp&, const ValueList& a) -> ValueList { rtError(rawToString(a.at(0))); });
    native("pile", [](Interp&, const ValueList&) -> ValueList { return {strV(traceback())}; });
    native("appeler", [](Interp& I, const ValueList& a) -> ValueList {
      return call(I, a.at(0), ValueList(a.begin() + 1, a.end()));
    });
    native("arreter", [](Interp& I, const ValueList&) -> ValueList {
      I.stop = true;
      return {};
    });
    native("quitter", [](Interp&, const ValueList& a) -> ValueList { throw VarnoExit(a.at(0).i); });
  }
  ~TaskProg() override {
    if (!shutDown) shutdown(*I);
    EXPECT_LE(settledThreadCount(threadsBefore), threadsBefore) << "task threads left behind";
  }
  void native(const std::string& name, NativeFn f) { rawSet(*I->builtins, strV(cle(name)), fnV(name, f)); }
  ValueList run(const std::string& src) { return runMain(*I, {}, load(*I, src, "main.prg")); }
  std::string output(const std::string& src) {
    run(src);
    return out;
  }
  Ref<Coroutine> task(size_t i) { return I->tasks.at(i); }
};

// ---------------------------------------------------------------------------
// Hand-off

TEST_F(TaskProg, GeneratorHandsValuesBothWays) {
  std::string src =
      "procedure gen(n, depart)\n"
      " i = depart\n"
      " tantque i <= n\n"
      "  recu = ceder(i * i)\n"
      "  ? 'recu', recu\n"
      "  i = i + 1\n"
      " fintantque\n"
      " retourner 'fin'\n"
      "finprocedure\n"
      "t = creer(@gen)\n"
      "? etat(t)\n"
      "r = reprendre(t, 3, 2)\n"  // the first resume's values are gen's arguments
      "? r.ok, r.n, r[1], etat(t)\n"
      "r = reprendre(t, 'a')\n"
      "? r.ok, r[1]\n"
      "r = reprendre(t, 'b')\n"
      "? r.ok, r[1], etat(t)\n"
      "r = reprendre(t)\n"
      "? r.ok, r[1]\n";
  EXPECT_EQ(output(src),
            "suspendue\n"
            "vrai 1 4 suspendue\n"
            "recu a\n"
            "vrai 9\n"
            "recu b\n"
            "vrai fin terminee\n"
            "faux impossible de reprendre une tâche terminée\n");
}

TEST_F(TaskProg, NativeFunctionReturnsSeveralValues) {
  rawSet(*I->globals, strV("DEUX"), fnV("deux", [](Interp&, const ValueList& a) -> ValueList {
    return {a.at(0), intV(2)};
  }));
  EXPECT_EQ(output("t = creer(deux)\nr = reprendre(t, 1)\n? r.ok, r.n, r[1], r[2]\n"), "vrai 2 1 2\n");
}

// A consumer task drives a producer task: while the producer runs, the
// consumer waits for it in the normal state; each resume gives one item.
TEST_F(TaskProg, ProducerAndConsumerTasks) {
  std::string src =
      "procedure producteur(n)\n"
      " pour i = 1 a n\n"
      "  ceder('article ' .. i, etat(conso))\n"
      " suivant\n"
      "finprocedure\n"
      "procedure consommateur(p)\n"
      " recus = ''\n"
      " tantque vrai\n"
      "  r = reprendre(p, 3)\n"
      "  si r.n = 0\n"
      "   sortir\n"
      "  finsi\n"
      "  recus = recus .. r[1] .. ' (' .. r[2] .. ') '\n"
      "  ceder(etat(p))\n"
      " fintantque\n"
      " retourner recus\n"
      "finprocedure\n"
      "prod = creer(@producteur)\n"
      "conso = creer(@consommateur)\n"
      "r = reprendre(conso, prod)\n"
      "tantque r.ok et r[1] = 'suspendue'\n"
      " r = reprendre(conso)\n"
      "fintantque\n"
      "? r[1]\n"
      "? etat(prod), etat(conso)\n";
  EXPECT_EQ(output(src),
            "article 1 (normale) article 2 (normale) article 3 (normale) \n"
            "terminee terminee\n");
}

TEST_F(TaskProg, RefusedResumes) {
  std::string src =
      "procedure soi()\n"
      " r = reprendre(moi)\n"
      " retourner r[1]\n"
      "finprocedure\n"
      "moi = creer(@soi)\n"
      "r = reprendre(moi)\n"
      "? r.ok, r[1]\n";
  EXPECT_EQ(output(src), "vrai impossible de reprendre une tâche non suspendue\n");
  try {
    run("ceder(1)\n");
    ADD_FAILURE() << "yield outside a task";
  } catch (const VarnoError& e) {
    EXPECT_STREQ(e.what(), "main.prg:1: céder la main n'est possible que dans une tâche");
  }
}

// ---------------------------------------------------------------------------
// Errors, stops and exits inside a task

TEST_F(TaskProg, ErrorInsideTaskGoesToItsResumeOnce) {
  std::string src =
      "procedure calcul(x)\n"
      " ceder(x)\n"
      " ? pile()\n"
      " boum('raté ' .. x)\n"
      "finprocedure\n"
      "procedure lancer()\n"
      " t = creer(@calcul)\n"
      " ? reprendre(t, 7)[1]\n"
      " r = reprendre(t)\n"
      " ? r.ok, r.n, r[1]\n"
      " r = reprendre(t)\n"
      " ? r.ok, r[1]\n"
      "finprocedure\n"
      "lancer()\n";
  // The task's traceback shows its own frames only.
  EXPECT_EQ(output(src),
            "7\n"
            "pile d'appels :\n  [intégrée] pile\n  main.prg:3 dans CALCUL\n"
            "faux 1 main.prg:4: raté 7\n"
            "faux impossible de reprendre une tâche terminée\n");
  EXPECT_EQ(ctx().size(), 0u);
}

TEST_F(TaskProg, StopInsideTaskStopsTheResumerToo) {
  std::string src =
      "procedure t1()\n"
      " arreter()\n"
      " ? 'jamais'\n"
      "finprocedure\n"
      "t = creer(@t1)\n"
      "essayer\n"
      " reprendre(t)\n"
      "capturer e\n"
      " ? 'capturé'\n"
      "finessayer\n"
      "? 'jamais non plus'\n";
  try {
    run(src);
    ADD_FAILURE() << "no stop";
  } catch (const VarnoStop& e) {
    EXPECT_STREQ(e.what(), "exécution arrêtée");
  }
  EXPECT_EQ(out, "");
  EXPECT_EQ(task(0)->status, csDead);
  EXPECT_TRUE(task(0)->closed);
}

TEST_F(TaskProg, ExitInsideTaskKeepsItsCode) {
  try {
    run("procedure t1()\n quitter(3)\nfinprocedure\nt = creer(@t1)\nreprendre(t)\n? 'jamais'\n");
    ADD_FAILURE() << "no exit";
  } catch (const VarnoExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(out, "");
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(TaskProg, ClosingUnwindsASuspendedTask) {
  std::string unwound;
  native("ceder_note", [&](Interp& I, const ValueList& a) -> ValueList {
    try {
      return yieldCo(I, a);
    } catch (const VarnoStop& e) {
      unwound = e.what();
      throw;
    }
  });
  std::string src =
      "procedure attente()\n"
      " essayer\n"
      "  ceder_note(1)\n"
      "  ? 'après'\n"
      " capturer e\n"
      "  ? 'capturé'\n"
      " finessayer\n"
      " ? 'fin'\n"
      "finprocedure\n"
      "t = creer(@attente)\n"
      "jamais = creer(@attente)\n"
      "reprendre(t)\n"
      "? etat(t)\n"
      "clore(t)\n"
      "clore(jamais)\n"
      "? etat(t), etat(jamais)\n"
      "? reprendre(t)[1]\n"
      "clore(t)\n";  // closing twice does nothing
  EXPECT_EQ(output(src), "suspendue\nterminee terminee\nimpossible de reprendre une tâche terminée\n");
  EXPECT_EQ(unwound, "tâche fermée");
  EXPECT_FALSE(task(0)->hasThread);
  EXPECT_FALSE(task(1)->started);  // never resumed: no thread was ever made
  EXPECT_FALSE(task(1)->hasThread);
}

TEST_F(TaskProg, RunningTaskCannotBeClosedFromItsChain) {
  std::string src =
      "procedure soi()\n"
      " clore(moi)\n"
      "finprocedure\n"
      "moi = creer(@soi)\n"
      "r = reprendre(moi)\n"
      "? r.ok, r[1]\n";
  EXPECT_EQ(output(src), "faux main.prg:2: impossible de fermer une tâche en cours d'exécution\n");
}

// ---------------------------------------------------------------------------
// Call depth: a task counts its own frames, and the limit is reached well
// inside its thread's stack whatever path the recursion takes.

TEST_F(TaskProg, DeepRecursionInTaskGivesDepthError) {
  struct Path {
    const char* name;
    const char* src;  // defines procedure r(n) and starts it with r(n)
  };
  const Path paths[] = {
      {"instruction", "procedure r(n)\n mesure(n)\n si n > 0\n  r(n - 1)\n finsi\nfinprocedure\n"},
      {"expression",
       "procedure r(n)\n mesure(n)\n si n > 0\n  retourner r(n - 1) + 1\n finsi\n retourner 0\nfinprocedure\n"},
      {"methode",
       "O = {}\nprocedure m(self, n)\n mesure(n)\n si n > 0\n  self:m(n - 1)\n finsi\nfinprocedure\n"
       "O:procedure m\nprocedure r(n)\n O:m(n)\nfinprocedure\n"},
      {"native", "procedure r(n)\n mesure(n)\n si n > 0\n  appeler(@r, n - 1)\n finsi\nfinprocedure\n"},
      {"index",
       "Grille = {}\nprocedure lire(t, k)\n mesure(k)\n si k > 0\n  retourner t[k - 1]\n finsi\nfinprocedure\n"
       "fixermetatable Grille, {__index = @lire}\nprocedure r(n)\n retourner Grille[n]\nfinprocedure\n"},
      {"imbrication",
       "procedure r(n)\n mesure(n)\n si n > 0\n  pour i = 1 a 1\n   tantque vrai\n    si vrai\n"
       "     essayer\n      r(n - 1)\n     capturer e\n      erreur e\n     finessayer\n"
       "     sortir\n    finsi\n   fintantque\n  suivant\n finsi\nfinprocedure\n"},
  };
  std::map<int64_t, uintptr_t> marks;
  native("mesure", [&](Interp&, const ValueList& a) -> ValueList {
    marks[a.at(0).i] = uintptr_t(__builtin_frame_address(0));
    return {};
  });
  double worst = 0;
  for (const Path& p : paths) {
    marks.clear();
    std::string src = std::string(p.src) +
                      "t = creer(@r)\n"
                      "r1 = reprendre(t, 60)\n"
                      "t = creer(@r)\n"
                      "r2 = reprendre(t, 100000)\n"
                      "? r1.ok, r2.ok, r2[1]\n";
    out.clear();
    run(src);
    EXPECT_NE(out.find("vrai faux "), std::string::npos) << p.name << ": " << out;
    EXPECT_NE(out.find("profondeur d'appel maximale atteinte"), std::string::npos) << p.name << ": " << out;
    // Stack bytes per frame: the recursion's levels are one or two frames.
    ASSERT_GT(marks.size(), 50u) << p.name;
    int64_t hi = marks.rbegin()->first, lo = hi - 40;
    ASSERT_TRUE(marks.count(lo)) << p.name;
    double perLevel = double(marks[hi] - marks[lo]) / 40.0;  // the stack grows down
    double perFrame = perLevel / (std::string(p.name) == "native" || std::string(p.name) == "index" ? 2 : 1);
    worst = std::max(worst, perFrame);
  }
  RecordProperty("bytes_per_frame", int(worst));
  // Room for the whole depth limit at the heaviest path, twice over.
  EXPECT_LT(worst * double(I->maxDepth) * 2, double(taskStackSize())) << "bytes per frame: " << worst;
}

// ---------------------------------------------------------------------------
// Shutdown

TEST_F(TaskProg, ShutdownClosesLiveTasks) {
  int unwound = 0;
  native("ceder_note", [&](Interp& I, const ValueList& a) -> ValueList {
    try {
      return yieldCo(I, a);
    } catch (const VarnoStop& e) {
      if (std::string(e.what()) == "tâche fermée") ++unwound;
      throw;
    }
  });
  std::string src =
      "procedure boucle()\n"
      " tantque vrai\n"
      "  ceder_note(1)\n"
      " fintantque\n"
      "finprocedure\n"
      "procedure courte()\n"
      "finprocedure\n"
      "a = creer(@boucle)\nb = creer(@boucle)\nc = creer(@boucle)\nd = creer(@courte)\n"
      "reprendre(a)\nreprendre(b)\nreprendre(b)\nreprendre(d)\n";  // c never starts
  run(src);
  EXPECT_TRUE(task(0)->hasThread && task(1)->hasThread);  // a and b wait in a yield
  EXPECT_FALSE(task(2)->hasThread || task(3)->hasThread);
  shutdown(*I);
  shutDown = true;
  EXPECT_EQ(unwound, 2);
  EXPECT_TRUE(I->tasks.empty());
  EXPECT_FALSE(stopRequested(*I));  // no task was blocked: the program was not stopped
}

// A task blocked outside a yield (in a native wait that released the lock)
// while another thread holds the lock for shutdown: the stop flag ends the
// wait, the lock is lent to the task so that it can unwind, and the
// handler thread that resumed it receives the stop.
TEST_F(TaskProg, ShutdownEndsTaskBlockedOutsideAYield) {
  std::atomic<int> blocked{0};
  native("bloquer", [&](Interp& I, const ValueList&) -> ValueList {
    leave(I);
    blocked.fetch_add(1);
    while (!stopRequested(I)) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a wait only a stop ends
    enter(I);
    checkStop(I);
    return {};
  });
  load(*I,
       "procedure attend()\n bloquer()\nfinprocedure\n"
       "procedure relais(t)\n reprendre(t)\nfinprocedure\n",
       "main.prg");
  // Two handler threads: one resumes a blocked task directly, the other
  // through a task that waits for it in the normal state.
  std::atomic<int> stopped{0};
  auto handler = [&](const char* src) {
    setCtx(std::make_shared<ExecCtx>());
    enter(*I);
    try {
      runMain(*I, {}, load(*I, src, "main.prg"));
    } catch (const VarnoStop&) {
      stopped.fetch_add(1);
    }
    leave(*I);
  };
  std::thread h1(handler, "reprendre(creer(@attend))\n");
  EXPECT_TRUE(waitUntil([&] { return blocked >= 1; }, std::chrono::seconds(10)));
  std::thread h2(handler, "reprendre(creer(@relais), creer(@attend))\n");
  EXPECT_TRUE(waitUntil([&] { return blocked >= 2; }, std::chrono::seconds(10)));

  std::string logged;
  enter(*I);
  I->logLine = [&](const std::string& s) { logged += s; };
  EXPECT_EQ(task(0)->status, csRunning);
  EXPECT_EQ(task(1)->status, csNormal);
  shutdown(*I);
  shutDown = true;
  leave(*I);
  h1.join();
  h2.join();
  EXPECT_EQ(stopped, 2);
  EXPECT_TRUE(stopRequested(*I));
  EXPECT_EQ(logged, "") << "shutdown gave up on a blocked task";
}

// After a program makes and finishes many tasks, their threads are gone
// and the list of tasks does not keep every one of them.
TEST_F(TaskProg, FinishedTasksDoNotAccumulate) {
  run("procedure vite(x)\n retourner x\nfinprocedure\npour i = 1 a 300\n reprendre(creer(@vite), i)\nsuivant\n");
  EXPECT_LE(settledThreadCount(threadsBefore), threadsBefore);
  EXPECT_LT(I->tasks.size(), 300u);
  for (auto& t : I->tasks) EXPECT_FALSE(t->hasThread) << "an ended task's thread was not joined";
}

}  // namespace
