// Latency of the event bridge: 200 clicks on a real window (under an X
// server, see bench/interface_latency.sh), each measured from the moment
// its button-up reaches the toolkit's SDL queue to the entry of the
// handler. Two buttons of the same window take turns: one answered by the
// program's `surclic` procedure (through the package's event sink), one
// answered at once by a native C++ sink put in front of it. The difference
// is what the bridge adds: queueing, starting a handler thread, taking the
// interpreter lock, building `ev`, calling the procedure. Prints p50 and
// p99 of both, and of the bridge alone (from the sink receiving the click
// to the procedure's entry).
//
// Also checks that pointer moves that no handler can receive do not wait
// for the interpreter while the program runs a long loop: the loop holds
// the lock for a second while 2,000 moves arrive, and their handler calls
// must all have returned at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_interp.h"
#include "gui/app/application.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "packages/pkg_systeme.h"

using namespace varno;
using namespace kbgui;  // the SDL layer lives in the toolkit's namespace
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClicks = 200;

const char* kProgram = R"(
procedure clic(ev)
 marque()
finprocedure
fen = interface.fenetre({titre = "latence", largeur = 400, hauteur = 120, disposition = "horizontal"})
s = interface.bouton("script")
n = interface.bouton("natif")
fen:ajouter(s, n)
s.surclic = @clic
)";

std::mutex mu;
std::condition_variable arrived;
bool marked = false;
Clock::time_point markedAt;
// When the window's handler received the script button's click, before
// the bridge ran: the bridge alone is markedAt - bridgeIn.
Clock::time_point bridgeIn;

void mark() {
  std::lock_guard<std::mutex> hold(mu);
  markedAt = Clock::now();
  marked = true;
  arrived.notify_all();
}

struct ClickPoint {
  double x, y;
};

ClickPoint centreOf(const std::shared_ptr<kbgui::Control>& c) {
  return kbgui::withGuiLock([&] { return ClickPoint{c->rect.x + c->rect.w / 2, c->rect.y + c->rect.h / 2}; });
}

void push(const SDL_Event& ev) {
  SDL_Event copy = ev;
  SDL_PushEvent(&copy);
}

// One click at t; returns the microseconds to the handler's entry, -1 when
// it never came.
double clickAndWait(SDL_WindowID win, ClickPoint t) {
  SDL_Event ev{};
  ev.motion.type = SDL_EVENT_MOUSE_MOTION;
  ev.motion.windowID = win;
  ev.motion.x = float(t.x);
  ev.motion.y = float(t.y);
  push(ev);
  SDL_Event down{};
  down.button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  down.button.windowID = win;
  down.button.button = 1;
  down.button.down = true;
  down.button.clicks = 1;
  down.button.x = float(t.x);
  down.button.y = float(t.y);
  push(down);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SDL_Event up = down;
  up.button.type = SDL_EVENT_MOUSE_BUTTON_UP;
  up.button.down = false;
  std::unique_lock<std::mutex> hold(mu);
  marked = false;
  Clock::time_point t0 = Clock::now();
  push(up);
  if (!arrived.wait_for(hold, std::chrono::seconds(2), [] { return marked; })) return -1;
  return std::chrono::duration<double, std::micro>(markedAt - t0).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main() {
  loadSdl3();  // linOS/libSDL3.so, found through KBGUI_PATH
  initSysteme();
  initFonctions();
  initInterface();
  Ref<Interp> I = openBenchInterp();
  set(*I->globals, "marque", fnV("marque", [](Interp&, const ValueList&) -> ValueList {
    mark();
    return {};
  }));
  runMain(*I, {}, load(*I, kProgram, "latence.prg"));

  std::shared_ptr<kbgui::Window> win;
  std::shared_ptr<kbgui::Control> scriptButton, nativeButton;
  {
    kbgui::GuiLock hold;
    win = kbgui::windowList().back();
    scriptButton = win->root->children[0];
    nativeButton = win->root->children[1];
    // The program's windows hand their events to its sink at emission:
    // a sink in front of it answers the native button's click at once and
    // notes when the script button's click reached the bridge.
    struct Front : kbgui::EventSink {
      std::shared_ptr<kbgui::EventSink> bridge;
      const kbgui::Control* native = nullptr;
      void post(const kbgui::Event& ev) override {
        if (ev.kind == kbgui::EventKind::Click && ev.id == native->id) {
          mark();
          return;
        }
        if (ev.kind == kbgui::EventKind::Click) {
          std::lock_guard<std::mutex> hold(mu);
          bridgeIn = Clock::now();
        }
        bridge->post(ev);
      }
    };
    auto front = std::make_shared<Front>();
    front->bridge = win->sink;
    front->native = nativeButton.get();
    win->sink = front;
  }

  std::vector<double> script, nativeTimes, bridgeOnly;
  bool movesWaited = false;
  int lost = 0;
  std::thread driver([&] {
    SDL_WindowID sdlId = 0;
    for (int i = 0; i < 500 && sdlId == 0; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      sdlId = kbgui::withGuiLock([&] { return win->sdlWindow ? win->windowId : SDL_WindowID(0); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // first frames, layout
    ClickPoint s = centreOf(scriptButton), n = centreOf(nativeButton);
    for (int i = 0; i < kClicks; i++) {
      double us = clickAndWait(sdlId, i % 2 ? n : s);
      if (us < 0) {
        lost++;
      } else {
        (i % 2 ? nativeTimes : script).push_back(us);
        std::lock_guard<std::mutex> hold(mu);
        if (i % 2 == 0) bridgeOnly.push_back(std::chrono::duration<double, std::micro>(markedAt - bridgeIn).count());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }

    // Moves while the program holds its lock: the bridge must drop them
    // without waiting (no move handler, no trace).
    enter(*I);
    std::atomic<int> done{0};
    std::thread mover([&] {
      kbgui::Event ev;
      ev.window = win->id;
      ev.id = ev.current = scriptButton->id;
      ev.kind = kbgui::EventKind::MouseMove;
      for (int i = 0; i < 2000; i++) {
        kbgui::Event copy = ev;
        varno::ui::scriptHandler(copy);
        done++;
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    movesWaited = done.load() < 2000;
    leave(*I);
    mover.join();
    kbgui::quitApplication();
  });

  leave(*I);
  kbgui::runApplication();
  driver.join();
  enter(*I);

  std::printf("clics : %d script, %d natif, %d perdus\n", int(script.size()), int(nativeTimes.size()), lost);
  std::printf("script (surclic) : p50 %.0f µs, p99 %.0f µs\n", percentile(script, 0.5), percentile(script, 0.99));
  std::printf("natif (C++)      : p50 %.0f µs, p99 %.0f µs\n", percentile(nativeTimes, 0.5),
              percentile(nativeTimes, 0.99));
  std::printf("pont seul (file du programme -> entrée de surclic) : p50 %.0f µs, p99 %.0f µs\n",
              percentile(bridgeOnly, 0.5), percentile(bridgeOnly, 0.99));
  std::printf("déplacements pendant une longue boucle : %s\n",
              movesWaited ? "ONT ATTENDU le verrou" : "rendus sans attendre");
  shutdown(*I);
  leave(*I);
  return lost == 0 && !movesWaited ? 0 : 1;
}
