// A program of the toolkit alone, driven from outside by run_inputs.sh
// under Xvfb: an integer Input, a text Input, a password Input and a Spin.
//
// Standard output gets one line per Change event ("Change Entier 12-3";
// a password Input's text is never written, only its length), once the
// controls are laid out one "geometrie" line per control and a "mot" line
// with the x of the middle of the text Input's second word.
//
// The file named by --commandes (a FIFO) takes commands, read on another
// thread, as a script would send them through the control API by id:
//   titre TEXTE       renames the window
//   valeur NOM        prints "valeur NOM TEXTE"
//   selection NOM     prints "selection NOM ANCHOR CARET"
//   focus NOM         waits (8 s at most) for the control to have the
//                     focus, then prints "focus NOM oui" (or "focus NOM non")
//   quitter           closes the window
// Arguments: --theme linux|linux-sombre|macos|macos-sombre, --commandes FILE.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "gui/app/api.h"
#include "gui/app/application.h"
#include "gui/controls/input.h"
#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "tests/gui/xvfb/demo_support.h"

using namespace kbgui;
using demo::say;
using demo::themeNamed;

namespace {

std::map<std::string, std::int64_t> ids;  // by name; written before the loop starts
std::int64_t windowId = 0;

std::int64_t idOf(const std::string& name) {
  auto it = ids.find(name);
  return it == ids.end() ? 0 : it->second;
}

void reportGeometry() {
  demo::reportWhenReady(windowId, demo::laidOutAndDrawn, [](Window& w) {
    for (const auto& c : w.root->children) demo::sayGeometry(c->name, c->rect);
    auto text = std::dynamic_pointer_cast<Input>(control(idOf("Texte")));
    const Rect area = text->textArea();
    const double before = w.drawing->textWidth("un ");
    const double word = w.drawing->textWidth("deux");
    say("mot " + std::to_string(static_cast<int>(area.x + before + word / 2)) + " " +
        std::to_string(static_cast<int>(area.y + area.h / 2)));
  });
}

// Focus moves counted, so that the focus command waits on them rather
// than polling.
std::mutex focusMutex;
std::condition_variable focusMoved;
long focusMoves = 0;

bool hasFocus(std::int64_t id) {
  GuiLock lock;
  auto c = control(id);
  return c && c->focused;
}

// Whether the control has the focus, or gets it within 8 s.
bool waitFocus(std::int64_t id) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  std::unique_lock<std::mutex> held(focusMutex);
  for (;;) {
    const long seen = focusMoves;
    held.unlock();
    const bool focused = hasFocus(id);
    held.lock();
    if (focused) return true;
    if (!focusMoved.wait_until(held, until, [&] { return focusMoves != seen; })) return false;
  }
}

void onEvent(Event& ev) {
  if (ev.kind == EventKind::FocusGained || ev.kind == EventKind::FocusLost) {
    {
      std::lock_guard<std::mutex> held(focusMutex);
      ++focusMoves;
    }
    focusMoved.notify_all();
  }
  if (ev.current != ev.id) return;
  std::string name;
  bool secret = false;
  {
    GuiLock lock;
    if (auto c = control(ev.id)) {
      name = c->name;
      auto* in = dynamic_cast<Input*>(c.get());
      secret = in && in->kind == InputKind::ikPassword;
    }
  }
  if (ev.kind == EventKind::Change) {
    // The text of a password field stays out of every trace.
    say("Change " + name + " " + (secret ? "(" + std::to_string(ev.text.size()) + " octets)" : ev.text));
  } else if (ev.kind == EventKind::WindowOpen) {
    std::thread(reportGeometry).detach();
  } else if (ev.kind == EventKind::WindowClose) {
    say("WindowClose");
  }
}

// The script side: commands read on standard input, run through the API.
void commands(std::string path) {
  std::ifstream in(path);  // waits for the driving script to open it
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t sp = line.find(' ');
    const std::string verb = line.substr(0, sp);
    const std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (verb == "titre") {
      api::setCaption(windowId, arg);
      say("titre fait");
    } else if (verb == "valeur") {
      say("valeur " + arg + " " + api::value(idOf(arg)));
    } else if (verb == "selection") {
      GuiLock lock;
      auto in = std::dynamic_pointer_cast<Input>(control(idOf(arg)));
      if (!in) continue;
      say("selection " + arg + " " + std::to_string(in->anchor) + " " + std::to_string(in->caret));
    } else if (verb == "focus") {
      say("focus " + arg + (waitFocus(idOf(arg)) ? " oui" : " non"));
    } else if (verb == "quitter") {
      api::closeWindow(windowId);
    }
  }
}

template <typename T>
std::shared_ptr<T> place(const std::shared_ptr<Window>& w, std::shared_ptr<T> c, const std::string& name, double x,
                         double y, double width) {
  c->name = name;
  c->requestedX = x;
  c->requestedY = y;
  c->requestedWidth = width;
  addChild(w, c);
  ids[name] = c->id;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string theme = "linux", commandFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--theme") == 0) theme = argv[i + 1];
    if (std::strcmp(argv[i], "--commandes") == 0) commandFile = argv[i + 1];
  }
  loadSdl3();
  auto w = newWindow("Saisies kbgui", 360, 260, onEvent, themeNamed(theme), LayoutKind::LayoutAbsolute);
  windowId = w->id;
  place(w, newEdit("", InputKind::ikInteger, false, "Entier"), "Entier", 20, 16, 200);
  place(w, newEdit("un deux trois"), "Texte", 20, 66, 260);
  place(w, newEdit("", InputKind::ikPassword, false, "Mot de passe"), "Secret", 20, 116, 200);
  place(w, newSpin(5, 0, 10, 1), "Nombre", 20, 166, 120);
  if (!commandFile.empty()) std::thread(commands, commandFile).detach();
  runApplication();
  say("fin");
  std::fflush(stdout);
  std::_Exit(0);  // the command thread may still wait for a line
}
