// A small program of the toolkit alone, driven from outside by
// tests/gui/demo/demo_test.sh under Xvfb: a Label counting the clicks, the
// buttons "Annuler" (cancel) and "OK" (default), and two grayed buttons
// whose faces the script reads.
//
// Standard output gets one line per event ("Click OK bouton=1 mods=0"),
// once the controls are laid out one "geometrie" line per control, and the
// theme's colours the script compares pixels with.
//
// Arguments: --theme linux|linux-sombre|macos|macos-sombre, --clics N (the
// count shown at start), --commandes oui: standard input then gives
// commands, one a line: "theme NAME" puts the window in another theme and
// answers as at start (the colours, the geometry, "pret"), so that one run
// checks every theme.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "gui/app/api.h"
#include "gui/app/application.h"
#include "gui/controls/button.h"
#include "gui/controls/label.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "tests/gui/xvfb/demo_support.h"

using namespace kbgui;
using demo::say;
using demo::themeNamed;

namespace {

std::shared_ptr<Label> counter;
int clicks = 0;  // under the GUI lock

std::string colorText(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

void sayColours(const Theme& t) {
  say("couleurs face=" + colorText(t.face) + " survol=" + colorText(t.hover) + " appui=" + colorText(t.pressed) +
      " fenetre=" + colorText(t.window) + " accent=" + colorText(t.accent) +
      " accentsurvol=" + colorText(t.accentHover));
}

bool isClickKind(EventKind k) {
  return k == EventKind::Click || k == EventKind::DoubleClick || k == EventKind::RightClick ||
         k == EventKind::MiddleClick || k == EventKind::ButtonDown || k == EventKind::ButtonUp;
}

// The controls are laid out at the first frame, after WindowOpen reached
// us: wait for it, then tell where each control lies.
void reportGeometry(std::int64_t windowId) {
  demo::reportWhenReady(
      windowId, [](const Window& w) { return w.root->rect.w > 0; },
      [](Window& w) {
        for (const auto& c : w.root->children) demo::sayGeometry(c->name, c->rect);
      });
}

void onEvent(Event& ev) {
  if (ev.current != ev.id) return;  // one line per event, not per chain step
  std::string name;
  {
    GuiLock lock;
    if (auto c = control(ev.id)) name = c->name;
  }
  std::string line = eventKindName(ev.kind) + " " + name;
  if (ev.kind == EventKind::KeyDown || ev.kind == EventKind::KeyUp) {
    line += " touche=" + std::to_string(ev.key) + " mods=" + std::to_string(ev.modifiers);
  } else if (isClickKind(ev.kind)) {
    line += " bouton=" + std::to_string(static_cast<int>(ev.button)) + " mods=" + std::to_string(ev.modifiers);
  }
  say(line);

  if (ev.kind == EventKind::WindowOpen) reportGeometry(ev.window);
  if (ev.kind == EventKind::Click) {
    {
      GuiLock lock;
      ++clicks;
      counter->text = "Clics : " + std::to_string(clicks);
      markDirty(counter.get());
    }
    wakeUI();
  }
}

// Reads the commands of standard input until it ends. A theme applies once
// the window holds it; the geometry is told again (a theme may change the
// controls' heights), then "pret".
void readCommands(std::int64_t windowId) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("theme ", 0) != 0) continue;
    const Theme t = themeNamed(line.substr(6));
    sayColours(t);
    api::setTheme(windowId, t);
    demo::reportWhenReady(
        windowId,
        [face = t.face, window = t.window](const Window& w) {
          return demo::laidOutAndDrawn(w) && w.theme.face == face && w.theme.window == window;
        },
        [](Window& w) {
          for (const auto& c : w.root->children) demo::sayGeometry(c->name, c->rect);
        });
  }
}

template <typename T>
std::shared_ptr<T> place(const std::shared_ptr<Window>& w, std::shared_ptr<T> c, const std::string& name, double x,
                         double y, double width) {
  c->name = name;
  c->requestedX = x;
  c->requestedY = y;
  c->requestedWidth = width;
  return addChild(w, c);
}

}  // namespace

int main(int argc, char** argv) {
  std::string theme = "linux";
  int start = 0;
  bool commands = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--theme") == 0) theme = argv[i + 1];
    if (std::strcmp(argv[i], "--clics") == 0) start = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--commandes") == 0) commands = std::strcmp(argv[i + 1], "oui") == 0;
  }
  loadSdl3();
  Theme t = themeNamed(theme);
  sayColours(t);

  auto w = newWindow("Démo kbgui", 300, 180, onEvent, t, LayoutKind::LayoutAbsolute);
  w->name = "Fenetre";
  clicks = start;
  counter = place(w, newLabel("Clics : " + std::to_string(start)), "Compteur", 20, 16, 260);
  place(w, newButton("Annuler", false, true), "Annuler", 20, 66, 120);
  place(w, newButton("OK", true, false), "OK", 160, 66, 120);
  place(w, newButton("Inactif"), "Inactif", 20, 120, 120)->grayed = true;
  place(w, newButton("Valider", true, false), "Valider", 160, 120, 120)->grayed = true;

  // Blocked in its read when the program ends: left to the process's exit.
  if (commands) std::thread(readCommands, w->id).detach();
  runApplication();
  say("fin");
  return 0;
}
