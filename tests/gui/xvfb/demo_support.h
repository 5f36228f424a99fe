// What the demo programs driven under Xvfb share: the theme named on their
// command line, and what they tell their driving script on standard
// output: one line at a time, flushed at once (the script waits for each),
// and where things lie once the window is laid out, followed by "pret" so
// that the script knows it may click.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "gui/core/colors_themes.h"
#include "gui/core/control.h"
#include "gui/core/registry.h"

namespace kbgui::demo {

// The theme of a --theme argument (linux, linux-sombre, macos,
// macos-sombre; anything else is linux), drawn with one font file known
// to be installed, so that every run draws the same pixels.
inline Theme themeNamed(const std::string& name) {
  Theme t = name == "macos"          ? themeMacOS(false)
            : name == "macos-sombre" ? themeMacOS(true)
            : name == "linux-sombre" ? themeLinux(true)
                                     : themeLinux(false);
  t.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  return t;
}

inline void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// "X Y W H", rounded to whole pixels.
inline std::string rectText(const Rect& r) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "%.0f %.0f %.0f %.0f", r.x, r.y, r.w, r.h);
  return buf;
}

// "geometrie NAME X Y W H".
inline void sayGeometry(const std::string& name, const Rect& r) { say("geometrie " + name + " " + rectText(r)); }

// The usual readiness: the window has been laid out and has drawn.
inline bool laidOutAndDrawn(const Window& w) { return w.root->rect.w > 0 && w.drawing != nullptr; }

// Waits up to 5 s, polling every 10 ms, for the window `windowId` to be
// `ready`; then, under the UI lock, `report(window)` says what the script
// needs and "pret" follows. Nothing is said when the window never gets
// ready: the script's wait for "pret" fails with the program's output.
template <typename Ready, typename Report>
void reportWhenReady(std::int64_t windowId, Ready&& ready, Report&& report) {
  for (int tries = 0; tries < 500; ++tries) {
    {
      GuiLock lock;
      auto w = std::dynamic_pointer_cast<Window>(control(windowId));
      if (w && ready(*w)) {
        report(*w);
        say("pret");
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Adds c to the window as `name`, asking for its place and size.
template <typename T>
std::shared_ptr<T> place(const std::shared_ptr<Window>& w, std::shared_ptr<T> c, const std::string& name, double x,
                         double y, double width, double height) {
  c->name = name;
  c->requestedX = x;
  c->requestedY = y;
  c->requestedWidth = width;
  c->requestedHeight = height;
  return addChild(w, c);
}

}  // namespace kbgui::demo
