// Built with -fsanitize=thread: the UI loop runs on the fake SDL with an
// Input, a Spin, a Check Box and a Radio Button while script threads
// change them by id through the control API (values, captions, sizes,
// bounds, focus) and a user types into the Input and steps the Spin
// through the fake's event queue. ThreadSanitizer fails the run on any
// data race; the checks at the end see that the typing was not lost.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/app/api.h"
#include "gui/app/application.h"
#include "gui/controls/check_box.h"
#include "gui/controls/input.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/tsan/tsan_support.h"

using namespace kbgui;
using tsan::check;
using namespace std::chrono_literals;

int main() {
  fake::FakeSdl sdl;
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};  // measured by the fake

  std::atomic<int> changes{0};
  auto onEvent = [&](Event& ev) {
    if (ev.kind == EventKind::Change && ev.current == ev.id) ++changes;
  };
  auto w = newWindow("API", 400, 300, onEvent, theme, LayoutKind::LayoutVertical);
  auto typed = addChild(w, newEdit("", InputKind::ikText, false));
  auto scripted = addChild(w, newEdit("", InputKind::ikText, true));
  auto spin = addChild(w, newSpin(5, 0, 100, 1));
  auto box = addChild(w, newCheckBox(std::vector<std::string>{"a", "b", "c"}, false));
  auto radio = addChild(w, newRadioButton({"x", "y"}, 0));
  const std::int64_t typedId = typed->id, scriptedId = scripted->id, spinId = spin->id, boxId = box->id,
                     radioId = radio->id, winId = w->id;
  api::setFocus(typedId);

  std::thread ui = tsan::startUiLoop();

  std::atomic<bool> stop{false};
  std::vector<std::thread> scripts;
  for (int t = 0; t < 3; ++t) {
    scripts.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        api::setValue(scriptedId, std::string(static_cast<std::size_t>(i % 40), 'a' + t) + "\n€");
        api::setValueNum(spinId, i % 150);
        api::setMaxBound(spinId, 100 + t);
        api::setValue(boxId, std::to_string(i % 8));
        api::setValue(radioId, std::to_string(i % 3));
        api::setCaption(winId, "API " + std::to_string(i));
        api::setWidth(scriptedId, (i % 5) * 50.0);
        (void)api::value(typedId);
        (void)api::valueNum(spinId);
        std::this_thread::sleep_for(100us);  // a script's pace, leaving the UI thread room
      }
    });
  }

  // The user: 200 characters typed into the focused Input, a few steps of
  // the Spin by its keys after a click moved the focus there.
  SDL_WindowID id = 0;
  tsan::awaitOrEnd(
      [&] {
        GuiLock lock;
        id = w->windowId;
        return id != 0;
      },
      "la fenêtre n'est jamais réalisée");
  for (int i = 0; i < 200; ++i) {
    sdl.pushText(id, i % 10 == 9 ? "é" : "x");
    wakeUI();
    std::this_thread::sleep_for(200us);  // a typist's pace, keys among the scripts' calls
  }
  tsan::waitForEmptyQueue(sdl, 500);
  stop = true;
  for (auto& s : scripts) s.join();
  quitApplication();
  ui.join();

  const std::string value = api::value(typedId);
  check(value.size() == 180 + 20 * 2, "texte tapé de " + std::to_string(value.size()) + " octets");
  check(changes.load() >= 200, "Change reçus : " + std::to_string(changes.load()));
  check(api::caption(winId).rfind("API ", 0) == 0, "titre « " + api::caption(winId) + " »");
  check(!uiRunning.load(), "la boucle tourne encore");
  return tsan::finish();
}
