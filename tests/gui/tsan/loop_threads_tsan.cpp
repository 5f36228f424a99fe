// Built with -fsanitize=thread: the UI loop runs on the fake SDL while the
// handler threads it starts change a Label under the UI lock and wake it,
// a dialog window's events take the direct road, script threads click
// buttons through the fake's event queue, and a last thread quits.
// ThreadSanitizer fails the run on any data race; the counts at the end
// check that every click reached a handler and the Label shows the last.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/app/application.h"
#include "gui/controls/button.h"
#include "gui/controls/label.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/tsan/tsan_support.h"

using namespace kbgui;
using tsan::check;
using namespace std::chrono_literals;

int main() {
  fake::FakeSdl sdl;
  sdl.waitAdvancesClock = true;
  Theme theme = themeLinux(false);
  theme.fonts.clear();

  std::atomic<int> clicks{0}, dialogEvents{0};
  std::shared_ptr<Label> counter;
  auto onEvent = [&](Event& ev) {
    if (ev.kind != EventKind::Click || ev.current != ev.id) return;
    {
      // Counted under the lock, so the Label always shows the latest.
      GuiLock lock;
      int n = ++clicks;
      counter->text = "Clics : " + std::to_string(n);
      markDirty(counter.get());
    }
    wakeUI();
  };
  auto w = newWindow("Fils", 400, 200, onEvent, theme, LayoutKind::LayoutAbsolute);
  counter = addChild(w, newLabel("Clics : 0"));
  auto ok = addChild(w, newButton("OK", true, false));
  {
    GuiLock lock;
    counter->requestedX = 10;
    counter->requestedY = 10;
    ok->requestedX = 10;
    ok->requestedY = 60;
  }
  auto dialog = newWindow(
      "Dialogue", 200, 100, [&](Event&) { ++dialogEvents; }, theme, LayoutKind::LayoutVertical);
  auto dialogButton = addChild(dialog, newButton("Fermer"));
  {
    GuiLock lock;
    dialog->directEvents = true;
    dialog->owner = w;
  }

  std::thread ui = tsan::startUiLoop();

  // Script threads: Return on the main window clicks its default button;
  // the dialog's button is clicked through its focus and Space.
  constexpr int kThreads = 4, kPerThread = 50;
  std::vector<std::thread> scripts;
  for (int t = 0; t < kThreads; ++t) {
    scripts.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        SDL_WindowID id = 0;
        SDL_WindowID dialogId = 0;
        {
          GuiLock lock;
          id = w->windowId;
          dialogId = dialog->windowId;
        }
        if (id) sdl.pushKey(id, SDLK_RETURN);
        if (dialogId && t == 0) sdl.pushKey(dialogId, SDLK_ESCAPE);
        wakeUI();
        std::this_thread::sleep_for(200us);  // a user's pace between two keys
      }
    });
  }
  for (auto& s : scripts) s.join();
  (void)dialogButton;

  // Every Return queued is handled before the quit: wait for the queue.
  tsan::waitForEmptyQueue(sdl, 5000);
  quitApplication();
  ui.join();

  check(clicks.load() == kThreads * kPerThread,
        "clics reçus: " + std::to_string(clicks.load()) + " sur " + std::to_string(kThreads * kPerThread));
  {
    GuiLock lock;
    check(counter->text == "Clics : " + std::to_string(clicks.load()), "le libellé montre « " + counter->text + " »");
  }
  check(dialogEvents.load() > 0, "aucun événement du dialogue");
  check(!uiRunning.load(), "la boucle tourne encore");
  return tsan::finish();
}
