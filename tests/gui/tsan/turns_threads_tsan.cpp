// Built with -fsanitize=thread: the dispatcher starts one handler thread
// per event while two script threads emit on two windows of one program.
// Each handler appends its event to a plain list in its turn, with no lock
// of its own: ThreadSanitizer fails the run if the turns do not order those
// writes, and the list must hold each emitter's events in its own order.
// Some handlers return without taking their turn; the worker finishes
// their tickets for them.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gui/app/dispatcher.h"
#include "gui/core/control.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/tsan/tsan_support.h"

using namespace kbgui;
using tsan::check;

int main() {
  fake::FakeSdl sdl;
  Theme theme = themeLinux(false);
  theme.fonts.clear();

  std::vector<int> order;  // touched only in turn
  std::atomic<int> skipped{0};
  auto inTurn = [&](Event& ev) {
    if (ev.index % 11 == 5) {
      ++skipped;
      return;
    }
    ev.turns->wait(ev.ticket);
    order.push_back(ev.index);
    ev.turns->finish(ev.ticket);
  };
  auto one = newWindow("Un", 100, 100, inTurn, theme, LayoutKind::LayoutVertical);
  auto two = newWindow("Deux", 100, 100, inTurn, theme, LayoutKind::LayoutVertical);
  auto turns = std::make_shared<EventTurns>();
  {
    GuiLock lock;
    one->turns = turns;
    two->turns = turns;
  }

  constexpr int kPerThread = 400;
  startDispatcher();
  // Thread t emits t*1000 + i on its own window, i rising.
  std::vector<std::thread> emitters;
  for (int t = 0; t < 2; ++t) {
    emitters.emplace_back([&, t] {
      auto w = t ? two : one;
      for (int i = 0; i < kPerThread; ++i) {
        GuiLock lock;
        emit(w.get(), {.kind = EventKind::KeyDown, .index = t * 1000 + i});
      }
    });
  }
  for (auto& e : emitters) e.join();
  stopDispatcher();

  int last[2] = {-1, -1};
  bool rising = true;
  for (int v : order) {
    int t = v / 1000, i = v % 1000;
    if (i <= last[t]) rising = false;
    last[t] = i;
  }
  check(rising, "les événements d'un même fil sont arrivés dans le désordre");
  check(int(order.size()) + skipped.load() == 2 * kPerThread,
        "événements traités " + std::to_string(order.size()) + " + ignorés " + std::to_string(skipped.load()));
  return tsan::finish();
}
