// Built with -fsanitize=thread: one colour dialog open over the UI loop on
// the fake SDL, and 200 swatch presses and slider moves reported as fast as
// possible, each handled on a handler thread of its own. The dialog's
// handler runs under its state's mutex, so the colour ends consistent:
// every control shows the state's colour and OK hands that colour back.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "gui/app/api.h"
#include "gui/app/application.h"
#include "gui/controls/swatch_grid.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/dialogs/color_dialog.h"
#include "tests/gui/tsan/tsan_support.h"

using namespace kbgui;
using tsan::check;
using namespace std::chrono_literals;

int main() {
  fake::FakeSdl sdl;
  Theme theme = themeLinux(false);
  theme.fonts.clear();
  auto main = newWindow("Principale", 400, 300, nullptr, theme, LayoutKind::LayoutVertical);
  std::thread ui = tsan::startUiLoop();

  // Threads with no handler running: these and the dialog's caller.
  const int threadsBefore = threadCount() + 1;
  Color col = rgb(0, 0, 0, 200);
  auto answer = std::async(std::launch::async, [&] { return colorDialog(col, "Couleur"); });
  std::shared_ptr<ColorDialogState> st;
  tsan::awaitOrEnd(
      [&] {
        GuiLock lock;
        for (auto& [id, state] : openDialogs()) st = std::static_pointer_cast<ColorDialogState>(state);
        return st != nullptr;
      },
      "le dialogue ne s'ouvre pas");
  const std::vector<Color> basic = basicColors();
  std::thread swatches([&] {
    for (int i = 0; i < 100; ++i) {
      GuiLock lock;
      auto grid = control(st->grid);
      emit(grid.get(), {.kind = EventKind::Change, .index = i % 48 + 1, .text = hexOf(basic[i % 48])});
    }
  });
  std::thread sliders([&] {
    for (int i = 0; i < 100; ++i) {
      std::int64_t id = st->sliders[i % 4];
      api::setValueNum(id, (i * 37) % 256);
      GuiLock lock;
      emit(control(id).get(), {.kind = EventKind::Change});
    }
  });
  swatches.join();
  sliders.join();
  // Every handler thread ends with the fields matching the colour (the
  // dialog's mutex serialises them). They have all ended once the process is
  // back to its threads from before the presses: wait for that, against a
  // hang only, since a loaded machine may take long to run the last ones.
  check(waitUntil([&] { return threadCount() <= threadsBefore; }, 60s, 2ms), "handler threads still running");
  Color shown;
  {
    std::lock_guard<std::mutex> serial(st->handlerMutex);
    shown = st->color;
  }
  for (int i = 0; i < 4; ++i) {
    check(api::valueNum(st->spins[i]) == channel(shown, i), "spin " + std::to_string(i));
    check(api::valueNum(st->sliders[i]) == channel(shown, i), "slider " + std::to_string(i));
  }
  check(api::value(st->hexEdit) == hexOf(shown), "hex " + api::value(st->hexEdit));
  {
    GuiLock lock;
    sdl.pushKey(st->window->windowId, SDLK_RETURN);
  }
  wakeUI();
  check(answer.get() == 1, "OK");
  check(hexOf(col) == hexOf(shown), "answer " + hexOf(col) + " " + hexOf(shown));
  quitApplication();
  ui.join();
  (void)main;
  return tsan::finish("dialogs_threads: ok");
}
