// The whole interpreter on fuzzed programs, with the built-ins and the
// packages json, csv, binaire and tache (no files, processes or network).
// A watchdog asks a program that runs longer than kBudget to stop, as a
// service's stop signal would, so that endless loops end as a stop rather
// than a hang. scripts/fuzz.sh runs it in a scratch folder, where a
// program's stray file (a database opened by name) lands.
#include <chrono>
#include <mutex>
#include <thread>

#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/lexer.h"
#include "packages/pkg_binaire.h"
#include "packages/pkg_csv.h"
#include "packages/pkg_json.h"
#include "packages/taches/pkg_tache.h"
#include "tests/fuzz/harness.h"

using namespace varno;

namespace {

using Clock = std::chrono::steady_clock;
// Short enough that a program stopped by it, with the freeing of what it
// built, stays far below libFuzzer's timeout when the cores are shared.
constexpr auto kBudget = std::chrono::milliseconds(150);

// The interpreter running the current input and when it must stop.
// Invariant: `running` is set only between the start and the end of one
// input, under `mu`, so the watchdog never touches a freed interpreter.
struct Watch {
  std::mutex mu;
  Interp* running = nullptr;
  Clock::time_point deadline;
};

Watch& watch() {
  static Watch* w = [] {
    auto* made = new Watch();
    std::thread([made] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(made->mu);
        if (made->running && Clock::now() > made->deadline) made->running->stop.store(true);
      }
    }).detach();
    return made;
  }();
  return *w;
}

void setUp() {
  initFonctions();
  registerPackage(jsonPackage());
  registerPackage(csvPackage());
  registerPackage(binairePackage());
  registerPackage(tachePackage());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setUp(), true);
  (void)ready;
  Watch& w = watch();
  fuzz::Session s;
  Interp& in = s.interp();
  {
    std::lock_guard<std::mutex> lock(w.mu);
    w.running = &in;
    w.deadline = Clock::now() + kBudget;
  }
  try {
    Value main = load(in, std::string(fuzz::bytes(data, size)), "fuzz.prg");
    runMain(in, {}, main);
  } catch (const SyntaxError&) {
  } catch (const VarnoStop&) {
  } catch (const VarnoError&) {
  } catch (const std::exception&) {
    // Reported to the user as "erreur : ..." by the runtime: no crash.
  }
  std::lock_guard<std::mutex> lock(w.mu);
  w.running = nullptr;
  return 0;
}
