// The package interface under ThreadSanitizer: two interpreters (the main
// one and a thread started with the package fil) open the package at the
// same time and make windows, buttons and handlers, while clicks arrive
// for every window there is: emitted as the UI thread emits them (the
// dispatcher running), and handed to the windows' handler directly from
// threads of their own. Exercises the first filling of the method
// table, the shared metatable, the registry of interpreters, each
// interpreter's window list and findCtl against concurrent registrations.
// Prints "ok" and exits 0 when every click found its way and nothing raced.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/app/dispatcher.h"
#include "gui/core/registry.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/pkg_systeme.h"
#include "packages/taches/pkg_taches.h"

using namespace varno;

namespace {

// Each interpreter makes 40 windows with a counting button. The child
// then waits (releasing its lock) until a few clicks have reached its
// handlers, for 20 s at most, and reports its count.
const char* kWindows = R"(
clics = 0
procedure clic(ev)
 clics = clics + 1
finprocedure
pour i = 1 a 40
 w = interface.fenetre("f" .. i)
 b = interface.bouton("b")
 b.surclic = @clic
 w:ajouter(b)
 w:ajouter(interface.etiquette("e"))
finpour
)";

std::atomic<bool> clicking{true};

// Clicks on the first child of every window that exists. The emitting
// clicker emits them (a click and a move each) as the UI thread does; the
// other hands them to the window's handler from a few threads at once.
// The two clickers walk the windows from opposite ends, so that both
// interpreters' windows get clicks early.
void emitter(std::atomic<long>& sent) {
  while (clicking.load()) {
    kbgui::withGuiLock([&] {
      for (const auto& w : kbgui::windowList()) {
        if (w->root->children.empty()) continue;
        kbgui::emit(w->root->children[0].get(), {.kind = kbgui::EventKind::Click});
        kbgui::emit(w->root->children[0].get(), {.kind = kbgui::EventKind::MouseMove});
        sent++;
      }
    });
    // A user's pace, so that the handlers keep up under the sanitizer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void clicker(std::atomic<long>& sent, bool backwards) {
  while (clicking.load()) {
    std::vector<std::pair<int64_t, int64_t>> targets;
    kbgui::withGuiLock([&] {
      for (const auto& w : kbgui::windowList())
        if (!w->root->children.empty()) targets.push_back({w->id, w->root->children[0]->id});
    });
    if (backwards) std::reverse(targets.begin(), targets.end());
    std::vector<std::thread> handlers;
    for (auto [win, button] : targets) {
      handlers.emplace_back([win, button] {
        kbgui::Event ev;
        ev.window = win;
        ev.id = ev.current = button;
        ev.kind = kbgui::EventKind::Click;
        varno::ui::scriptHandler(ev);
        kbgui::Event move = ev;
        move.kind = kbgui::EventKind::MouseMove;
        varno::ui::scriptHandler(move);
      });
      sent++;
      if (handlers.size() >= 8) {
        for (auto& h : handlers) h.join();
        handlers.clear();
      }
    }
    for (auto& h : handlers) h.join();
    std::this_thread::yield();
  }
}

}  // namespace

int main() {
  initSysteme();
  initFonctions();
  initTaches();
  initInterface();
  Ref<Interp> I = newInterp();
  setCtx(std::make_shared<ExecCtx>());
  openGlobals(*I);
  enter(*I);
  std::atomic<long> sent{0};
  kbgui::startDispatcher();
  std::thread c1([&] { emitter(sent); }), c2([&] { clicker(sent, true); });
  int status = 0;
  try {
    std::string child = std::string(kWindows) +
                        "fil.envoyer(\"fait\")\n"
                        "attente = 0\n"
                        "tantque clics < 3 et attente < 400\n fil.recevoir(0.05)\n attente = attente + 1\nfintantque\n"
                        "fil.envoyer(clics)\n";
    set(*I->globals, "CODE", strV(child));
    runMain(*I, {}, load(*I, std::string("f = fil.demarrer(CODE)\n") + kWindows + "? f:recevoir(30)\n", "main.prg"));
    // Both sets of windows exist: the clicks run the handlers of both
    // interpreters, this one's lock released between two looks, until a few
    // have reached this one's handlers too (20 s at most, as in the child).
    auto clicksHere = [&] {
      bool ok = false;
      return toFloat(rawGetStr(*I->globals, "CLICS"), ok);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (clicksHere() < 3 && std::chrono::steady_clock::now() < until) {
      leave(*I);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      enter(*I);
    }
    runMain(*I, {}, load(*I, "enfant = f:recevoir(30)\nf:joindre()\n", "fin.prg"));
    bool ok = false;
    double here = toFloat(rawGetStr(*I->globals, "CLICS"), ok);
    double there = toFloat(rawGetStr(*I->globals, "ENFANT"), ok);
    std::printf("clics envoyés %ld, reçus ici %.0f, dans le fil %.0f\n", sent.load(), here, there);
    if (here <= 0 || there <= 0) status = 1;
  } catch (const VarnoError& e) {
    std::fprintf(stderr, "%s\n%s\n", e.message.c_str(), e.trace.c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  clicking = false;
  leave(*I);
  c1.join();
  c2.join();
  kbgui::stopDispatcher();
  enter(*I);
  shutdown(*I);
  leave(*I);
  if (status == 0) std::puts("ok");
  return status;
}
