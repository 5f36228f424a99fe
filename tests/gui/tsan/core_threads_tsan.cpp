// Built with -fsanitize=thread: eight threads add controls and emit events
// while another lays out, draws and hit-tests the window, and a reader
// drains the event channel. ThreadSanitizer fails the run on any data race;
// the counts at the end check that nothing was lost.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/core/control.h"
#include "gui/core/events.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/tsan/tsan_support.h"

using namespace kbgui;
using tsan::check;

namespace {

class Cell : public Control {
 public:
  explicit Cell(const std::string& label) : Control(label) { focusable = true; }
  void draw(Drawing& d, const Theme& t) override {
    d.fillRoundRect(rect, t.face, t.radius);
    d.textIn(rect, text, t.text, TextAlign::Center, 4);
  }
};
}  // namespace

int main() {
  fake::FakeSdl sdl;
  Theme theme = themeLinux(false);
  theme.fonts.clear();
  auto w = newWindow("Fils", 800, 600, nullptr, theme, LayoutKind::LayoutFlow);
  wakeEvent = sdl.nextEventType;
  uiRunning = true;  // emit reads the clock and wakeUI pushes, from every thread

  constexpr int kThreads = 8, kPerThread = 150;
  std::atomic<int> emitted{0};
  std::atomic<bool> building{true};

  std::thread reader([&] {
    int received = 0;
    for (;;) {
      Event ev = eventChannel().receive();
      if (ev.id < 0) break;
      ++received;
    }
    check(received == emitted.load(),
          "événements reçus " + std::to_string(received) + " sur " + std::to_string(emitted.load()));
  });

  std::thread painter([&] {
    Drawing d(nullptr);
    int frames = 0;
    while (building.load() || frames < 5) {
      withGuiLock([&] {
        d.configure(w->theme);
        layoutControl(*w->root, {0, 0, double(w->width), double(w->height)}, d, w->theme);
        d.clearWith(w->theme.window);
        drawTree(*w->root, d, w->theme);
        if (auto hit = controlAt(w->root, 40, 40)) markDirty(hit.get());
        std::vector<std::shared_ptr<Control>> focusables;
        collectFocusables(w->root, focusables);
        w->dirty = false;
      });
      ++frames;
      // A real UI thread waits for events between frames. Without a pause the
      // painter takes the lock back at once (a mutex is not fair) and the
      // builders can starve for minutes.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::vector<std::thread> builders;
  for (int t = 0; t < kThreads; ++t) {
    builders.emplace_back([&, t] {
      auto box = addChild(w, newSupercontrol(LayoutKind::LayoutVertical, 2));
      for (int i = 0; i < kPerThread; ++i) {
        auto cell = addChild(box, std::make_shared<Cell>(std::to_string(t) + "." + std::to_string(i)));
        withGuiLock([&] {
          emit(cell.get(), {.kind = EventKind::Click, .index = i});
          ++emitted;
          if (i % 10 == 0) {
            // FocusLost on the old control, if any, then FocusGained.
            emitted += w->focusedControl ? 2 : 1;
            setFocusInternal(w, cell);
          }
          if (auto again = control(cell->id)) again->tooltip = "info";
        });
        if (i % 25 == 0) addChild(w, box);  // move the whole box to the end
      }
    });
  }
  for (auto& b : builders) b.join();
  building = false;
  painter.join();

  Event stop;
  stop.id = -1;
  uiRunning = false;
  wakeEvent = 0;

  std::size_t cells = 0;
  withGuiLock([&] {
    for (auto& child : w->root->children) cells += asSupercontrol(child.get())->children.size();
  });
  check(cells == std::size_t(kThreads) * kPerThread, "cellules " + std::to_string(cells));
  // Wake-ups coalesce and no loop takes them here: at least one was pushed.
  check(sdl.count("SDL_PushEvent") >= 1, "réveils");
  wakeTaken();
  eventChannel().send(stop);
  reader.join();
  return tsan::finish();
}
