// m:entrainer under ThreadSanitizer: while training runs with the
// interpreter lock released, a second thread of the same interpreter (as a
// GUI handler thread would) takes the lock and runs script code that reads
// m.config, m.tokeniseur and d:taille(). The progress procedure, on the
// training thread, generates with the model being trained at every log
// point (generer leaves the lock again inside it). Once the reader has
// read enough it asks for a stop, which ends the run.
// Any race report stops the program (halt_on_error); a deadlock shows as
// the test's timeout.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lang/interp.h"
#include "llm/parallel/pool.h"
#include "tests/llm/script_fixture.h"
#include "train/pkg_train.h"

namespace varno::test {
namespace {

// The reader goes on until both counts are reached, so that its reads
// overlap steps, progress calls and the generation inside them.
constexpr int kLectures = 25;
constexpr int kJournaux = 6;

// The training thread's log points, counted for the reader without the
// interpreter lock.
std::mutex gJournalMu;
std::condition_variable gJournalCv;
int gJournaux = 0;
bool gFini = false;  // training ended: the reader gives up waiting

ValueList essaiJournal(Interp&, const ValueList&) {
  {
    std::lock_guard<std::mutex> lk(gJournalMu);
    ++gJournaux;
  }
  gJournalCv.notify_all();
  return {};
}

int journaux() {
  std::lock_guard<std::mutex> lk(gJournalMu);
  return gFini ? kJournaux : gJournaux;
}

TEST(EntrainerThreads, ASecondThreadReadsTheModelAndDataWhileTraining) {
  static const bool registered = [] {
    essaiLlmExtra().push_back({"journal", essaiJournal});
    initTrain();
    return true;
  }();
  (void)registered;
  // The kernels run on the calling thread: the worker pool comes
  // uninstrumented (it has a ThreadSanitizer test of its own), and its
  // hand-offs would show here as races between the training thread and
  // the workers.
  llm::setThreads(1);
  setCtx(std::make_shared<ExecCtx>());
  ScriptRunner sr;
  Interp& ip = sr.interp();
  enter(ip);
  sr.run(
      "tok = entrainement.tokeniseuroctets()\n"
      "m = entrainement.nouveau(tok, {dimension=32, couches=1, contexte=16})\n"
      "d = entrainement.textes(tok, \"Le chat dort sur le tapis. Le chien court dans le jardin.\")\n"
      "lectures = 0\n"
      "partage = {}\n"
      "fonction lire()\n"
      "  local c = m.config\n"
      "  lectures = lectures + 1\n"
      "  partage[#partage + 1] = c.dimension\n"
      "  retourner c.dimension + d:taille() + m.tokeniseur.taille\n"
      "finfonction\n"
      "lecteur = @lire\n"
      "echantillons = 0\n"
      "procedure P(j)\n"
      "  echantillons = echantillons + sisinon(type(m:generer(\"Le\", {maxtokens=2})) == \"chaine\", 1, 0)\n"
      "  partage[#partage + 1] = j.etape\n"
      "  essai_llm.journal()\n"
      "finprocedure\n");

  std::thread reader([&ip] {
    setCtx(std::make_shared<ExecCtx>());
    {
      std::unique_lock<std::mutex> lk(gJournalMu);
      gJournalCv.wait(lk, [] { return gJournaux > 0 || gFini; });
    }
    for (int i = 0; i < kLectures || journaux() < kJournaux; ++i) {
      enter(ip);
      try {
        const ValueList r = call(ip, rawGetStr(*ip.globals, "LECTEUR"), {});
        EXPECT_TRUE(r.size() == 1 && r[0].kind == vkInt && r[0].i > 32);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      leave(ip);
      std::this_thread::yield();
    }
    ip.stop.store(true);
  });

  std::string arret;
  try {
    // Far more steps than the reader needs: only its stop ends the run.
    sr.run("m:entrainer(d, {etapes=1000000, lot=1, sequence=8, journal=1, evaluation=0, rappel=@P})\n");
  } catch (const VarnoStop& e) {
    arret = e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  {
    std::lock_guard<std::mutex> lk(gJournalMu);
    gFini = true;
  }
  gJournalCv.notify_all();
  reader.join();
  ip.stop.store(false);
  // Seen between steps or at a log point, the stop is training's own; seen
  // by a statement of the progress procedure, it is the interpreter's.
  EXPECT_TRUE(arret == "entraînement arrêté" || arret == "exécution arrêtée") << arret;
  EXPECT_GE(sr.value("lectures").i, kLectures);
  EXPECT_GT(sr.value("echantillons").i, 0);
  leave(ip);
}

}  // namespace
}  // namespace varno::test
