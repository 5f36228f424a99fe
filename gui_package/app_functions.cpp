// The application functions: run the GUI loop (or wait, in a studio
// child), close the program's windows, the icon, the window count, and the
// event trace; the end of the program when its display goes away.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "gui/app/api.h"
#include "gui/app/application.h"
#include "gui/app/x11_errors.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/debugger.h"
#include "lang/without_lock.h"

namespace varno {

namespace {
std::atomic<IconDecoder> iconDecoder{nullptr};
}  // namespace

void setIconDecoder(IconDecoder decode) { iconDecoder.store(decode); }

}  // namespace varno

namespace varno::ui {

namespace {

// The interpreter whose program runs the GUI loop: the one that ends when
// the display goes away.
std::mutex loopOwnerLock;
Ref<Interp> loopOwner;

Ref<Interp> currentLoopOwner() {
  std::lock_guard<std::mutex> hold(loopOwnerLock);
  return loopOwner;
}

// How long the end waits for the script's threads to let the interpreter
// go before running the closers without its lock.
constexpr auto kLockWait = std::chrono::seconds(3);

// The display is gone (a thread of its own; the UI thread waits in Xlib).
// The program ends as when its last window closes: stopped, its closers run
// (their files written, their databases closed), its output flushed; but
// with the status of an error. The script's threads meet the stop flag at
// their next statement and let the interpreter go. One that met the loss
// itself inside Xlib (changing a control wakes the UI thread through the X
// server) waits there for ever with the lock held: past kLockWait the
// closers run without it, that thread never running again.
void endWithoutDisplay() {
  if (Ref<Interp> owner = currentLoopOwner()) {
    requestStop(*owner);
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> locked = entered->get_future();
    try {
      std::thread([owner, entered] {
        enter(*owner);
        entered->set_value();
      }).detach();
      locked.wait_for(kLockWait);
    } catch (...) {
      // no thread to wait with: the closers run at once
    }
    setCtx(std::make_shared<ExecCtx>());
    try {
      shutdown(*owner);
    } catch (...) {
      // the process ends below all the same
    }
  }
  std::fflush(stdout);
  _exit(1);
}

}  // namespace

void runLoop(Interp& ctx) {
  uiState(ctx)->loopRan = true;  // before the loop: the runner must not run it again
  {
    std::lock_guard<std::mutex> hold(loopOwnerLock);
    loopOwner = Ref<Interp>(&ctx);
  }
  struct ClearOwner {
    ~ClearOwner() {
      std::lock_guard<std::mutex> hold(loopOwnerLock);
      loopOwner = nullptr;
    }
  } clearOwner;
  kbgui::setDisplayLostHandler(endWithoutDisplay);
  std::fflush(stdout);  // the console lines so far show while the loop runs
  bool started;
  {
    WithoutLock unlocked(ctx);
    started = kbgui::runApplication();
    // A loop left because the display went away: the program is ending on
    // another thread, this one goes no further (nor takes the lock back).
    while (kbgui::displayLost()) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (!started) uiState(ctx)->loopFailed = true;
}

int64_t openWindows(Interp& ctx) {
  auto state = findUiState(ctx);
  if (!state) return 0;
  int64_t n = 0;
  for (const Ref<Ctl>& w : state->windowsCopy())
    if (!w->closed) n++;
  return n;
}

void closeAllWindows(Interp& ctx) {
  if (auto state = findUiState(ctx)) closeAllWindows(*state);
}

void closeAllWindows(UiState& state) {
  for (const Ref<Ctl>& w : state.windowsCopy()) {
    if (w->closed.exchange(true)) continue;
    kbgui::api::closeWindow(targetOf(*w));
  }
}

namespace {

ValueList executer(Interp& ctx, const ValueList&) {
  auto state = uiState(ctx);
  if (ctx.studioChild) {
    // The studio's loop shows our windows: wait for them to close.
    WithoutLock unlocked(ctx);
    for (;;) {
      int64_t n = 0;
      {
        WithLock held(ctx);
        n = openWindows(ctx);
      }
      if (n <= 0 || stopRequested(ctx)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  } else if (!state->loopRan && openWindows(ctx) > 0) {
    // With no window open the loop would wait for one that nothing can
    // make any more: the call returns at once instead.
    runLoop(ctx);
  }
  checkStop(ctx);
  return {Value()};
}

ValueList quitter(Interp& ctx, const ValueList&) {
  if (ctx.studioChild) {
    closeAllWindows(ctx);
    return {Value()};
  }
  // The windows count as closed from now on: the program's end does not
  // start the loop again for them, and interface.fenetres() says 0.
  if (auto state = findUiState(ctx))
    for (const Ref<Ctl>& w : state->windowsCopy()) w->closed = true;
  kbgui::quitApplication();
  return {Value()};
}

// A picture that cannot be used is an answer (faux), never an error. In a
// studio child the picture is only checked: the studio's windows keep
// their icon.
ValueList icone(Interp& ctx, const ValueList& args) {
  const std::string path = optPath(ctx, args, 1, "");
  const IconDecoder decode = iconDecoder.load();
  if (!decode) return {boolV(false)};
  try {
    const IconPicture pic = decode(path);
    if (!ctx.studioChild)
      kbgui::setApplicationIcon(static_cast<int>(pic.width), static_cast<int>(pic.height),
                                reinterpret_cast<const std::uint8_t*>(pic.pixels.data()), pic.pixels.size());
  } catch (const std::exception&) {
    return {boolV(false)};
  }
  return {boolV(true)};
}

ValueList fenetres(Interp& ctx, const ValueList&) { return {intV(openWindows(ctx))}; }

ValueList tracer(Interp& ctx, const ValueList& args) {
  auto state = uiState(ctx);
  state->trace = optBool(args, 1, true);
  if (state->trace) state->wantTraced();
  return {Value()};
}

constexpr NativeDef kAppFunctionRows[] = {
    {"executer", "interface.executer()",
     "Attend la fermeture des fenêtres (atelier) ou lance la boucle de kbgui (runtime).", executer},
    {"quitter", "interface.quitter()", "Ferme toutes les fenêtres du programme.", quitter},
    {"icone", "interface.icone(chemin)",
     "Icône des fenêtres du programme (PNG ou JPEG, carrée, 256 px conseillé) : barre de titre, barre des tâches, "
     "Dock. Rend faux si l'image est illisible. Sans effet sur les fenêtres de l'atelier quand le programme y est "
     "exécuté.",
     icone},
    {"fenetres", "interface.fenetres()", "Nombre de fenêtres ouvertes.", fenetres},
    {"tracer", "interface.tracer([actif])", "Affiche dans la console chaque événement reçu (diagnostic).", tracer},
};

}  // namespace

std::span<const NativeDef> appFunctions() { return kAppFunctionRows; }

}  // namespace varno::ui
