// What the road from `emit` to a program's handlers costs, without a
// display: a program's window with one button answered by `surclic`, the
// dispatcher running as under the UI loop, and the events a user makes
// emitted as the input code emits them.
//
//   1,000 clicks, one at a time (each one button-down, button-up and
//   click, the next one once the handler has run);
//   10,000 pointer moves over the button at once (the program has no
//   handler for them).
//
// For each: the threads started (every pthread_create of the process is
// counted) and the process's CPU time (all threads). Prints the machine's
// load beside them: on a shared machine, compare runs made at like loads.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench/machine_info.h"
#include "bench/bench_interp.h"
#include "gui/app/dispatcher.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui_package/pkg_interface.h"
#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "packages/pkg_systeme.h"

namespace {

std::atomic<long> threadsStarted{0};
// Clicks handled so far; the bench sleeps on `handled` rather than spin,
// so that its own waiting stays out of the CPU time.
std::mutex handledMutex;
std::condition_variable handled;
long clicksHandled = 0;

}  // namespace

// Every thread of the process starts here (std::thread included): counted,
// then handed to the C library's own.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  threadsStarted.fetch_add(1, std::memory_order_relaxed);
  return real(thread, attr, start, arg);
}

using namespace varno;

namespace {

const char* kProgram = R"(
procedure clic(ev)
 compte()
finprocedure
fen = interface.fenetre({titre = "banc", largeur = 300, hauteur = 100})
b = interface.bouton("b")
fen:ajouter(b)
b.surclic = @clic
)";

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Cost {
  long threads;
  double cpuMs;
};

// Runs `emitAll` between a dispatcher start and stop (which joins every
// handler thread), and tells what it cost.
template <class F>
Cost measure(F emitAll) {
  const long threads0 = threadsStarted.load();
  const double cpu0 = processCpuMs();
  kbgui::startDispatcher();
  emitAll();
  kbgui::stopDispatcher();
  return {threadsStarted.load() - threads0 - 1, processCpuMs() - cpu0};  // the dispatcher itself left out
}

// Waits for `n` handled clicks; false after ten seconds (a lost event).
bool waitClicks(long n) {
  std::unique_lock<std::mutex> hold(handledMutex);
  return handled.wait_for(hold, std::chrono::seconds(10), [n] { return clicksHandled >= n; });
}

}  // namespace

int main() {
  kbbench::printMachine();
  initSysteme();
  initFonctions();
  initInterface();
  Ref<Interp> I = openBenchInterp();
  set(*I->globals, "compte", fnV("compte", [](Interp&, const ValueList&) -> ValueList {
    {
      std::lock_guard<std::mutex> hold(handledMutex);
      ++clicksHandled;
    }
    handled.notify_all();
    return {};
  }));
  runMain(*I, {}, load(*I, kProgram, "banc.prg"));
  leave(*I);

  std::shared_ptr<kbgui::Control> button;
  {
    kbgui::GuiLock hold;
    button = kbgui::windowList().back()->root->children.at(0);
  }

  constexpr int kClicks = 1000;
  constexpr int kMoves = 10000;
  bool lost = false;
  const Cost clicks = measure([&] {
    for (int i = 0; i < kClicks && !lost; ++i) {
      {
        kbgui::GuiLock hold;
        const kbgui::MouseButton left = kbgui::MouseButton::Left;
        kbgui::emit(button.get(), {.kind = kbgui::EventKind::ButtonDown, .x = 5, .y = 5, .button = left});
        kbgui::emit(button.get(), {.kind = kbgui::EventKind::ButtonUp, .x = 5, .y = 5, .button = left});
        kbgui::emit(button.get(), {.kind = kbgui::EventKind::Click, .x = 5, .y = 5, .button = left});
      }
      lost = !waitClicks(i + 1);
    }
  });
  const Cost moves = measure([&] {
    for (int i = 0; i < kMoves; ++i) {
      kbgui::GuiLock hold;
      kbgui::emit(button.get(), {.kind = kbgui::EventKind::MouseMove, .x = double(i % 50), .y = 5});
    }
  });

  std::printf("charge (loadavg) : %s, %u cœurs\n", loadAverage().c_str(), std::thread::hardware_concurrency());
  std::printf("%d clics (3 événements chacun) : %ld fils démarrés, %.1f ms de CPU\n", kClicks, clicks.threads,
              clicks.cpuMs);
  std::printf("%d déplacements sans gestionnaire : %ld fils démarrés, %.1f ms de CPU\n", kMoves, moves.threads,
              moves.cpuMs);
  enter(*I);
  shutdown(*I);
  leave(*I);
  if (lost) std::printf("clics perdus\n");
  return lost ? 1 : 0;
}
