// The list controls in a real window for the tests under Xvfb, on the
// toolkit's UI loop: a Menu bar at the top, a TreeView and a Table side by
// side, a Combo Box at the window's bottom edge. The controls are filled
// through the control API by id, as a script would. Every Selection,
// Expand and Collapse is printed ("Selection NAME INDEX TEXT", tabs shown
// as "|"), with one "geometrie" line per control and "pret" once the first
// frame is shown, so that the driving script knows where to click; then
// "popup N" once the window has drawn its Nth popup (a menu or a Combo
// Box's list), for the screenshots of open popups.
//
// Arguments: --theme linux|linux-sombre|macos|macos-sombre.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "gui/app/api.h"
#include "gui/app/api_lists.h"
#include "gui/app/application.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/menu_bar.h"
#include "gui/controls/table.h"
#include "gui/controls/tree_view.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "tests/gui/xvfb/demo_support.h"

using namespace kbgui;
using demo::say;
using demo::themeNamed;

namespace {

std::int64_t windowId = 0;
std::map<std::string, std::int64_t> ids;

std::string shown(std::string s) {
  for (char& c : s) {
    if (c == '\t') c = '|';
  }
  return s;
}

// "popup N" each time the window has drawn a popup opened since the last.
// Never ends: the program ends with its window.
void reportPopups() {
  std::shared_ptr<Control> last;
  int opened = 0;
  for (;;) {
    {
      GuiLock lock;
      auto w = std::dynamic_pointer_cast<Window>(control(windowId));
      if (w && !w->dirty && w->popup != last) {
        last = w->popup;
        if (last) say("popup " + std::to_string(++opened));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void reportGeometry() {
  demo::reportWhenReady(
      windowId, [](const Window& w) { return demo::laidOutAndDrawn(w) && !w.dirty; },
      [](Window&) {
        for (const auto& [name, id] : ids) demo::sayGeometry(name, control(id)->rect);
      });
  reportPopups();
}

void onEvent(Event& ev) {
  if (ev.current != ev.id) return;
  std::string name;
  {
    GuiLock lock;
    if (auto c = control(ev.id)) name = c->name;
  }
  switch (ev.kind) {
    case EventKind::Selection:
    case EventKind::Expand:
    case EventKind::Collapse:
      say(eventKindName(ev.kind) + " " + name + " " + std::to_string(ev.index) + " " + shown(ev.text));
      break;
    case EventKind::WindowOpen: std::thread(reportGeometry).detach(); break;
    default: break;
  }
}

template <typename T>
std::shared_ptr<T> named(std::shared_ptr<T> c, const std::string& name) {
  c->name = name;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string theme = "linux";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--theme") == 0) theme = argv[i + 1];
  }
  loadSdl3();
  auto w = newWindow("Listes kbgui", 560, 360, onEvent, themeNamed(theme), LayoutKind::LayoutDock);
  windowId = w->id;
  auto menu = addChild(w, named(newMenuBar(), "Menu"));
  auto combo = named(newComboBox({"Rouge", "Vert", "Bleu", "-", "Autre"}, 0), "Combo");
  combo->dock = DockSide::DockBottom;
  addChild(w, combo);
  auto tree = named(newTreeView(), "Arbre");
  tree->dock = DockSide::DockLeft;
  tree->requestedWidth = 200;
  addChild(w, tree);
  auto table = addChild(w, named(newTable(false), "Table"));
  for (auto c : std::initializer_list<std::shared_ptr<Control>>{menu, combo, tree, table}) {
    ids[c->name] = c->id;
  }

  api::menuAdd(menu->id, "Fichier\tOuvrir");
  api::menuAdd(menu->id, "Fichier\t-");
  api::menuAdd(menu->id, "Fichier\tExporter\tPDF");
  api::menuAdd(menu->id, "Edition\tCopier");
  api::treeAdd(tree->id, "Documents\tNotes\tBrouillon", false);
  api::treeAdd(tree->id, "Documents\tImages", false);
  api::treeAdd(tree->id, "Musique", false);
  api::tableAddColumn(table->id, "Nom", 140, 0);
  api::tableAddColumn(table->id, "Taille", 80, 2);
  api::tableAddColumn(table->id, "Ville", 100, 0);
  const char* rows[][3] = {{"Alice", "10", "Lyon"},
                           {"bob", "9", "Paris"},
                           {"Chloé", "100", "Nice"},
                           {"david", "abc", "Lille"},
                           {"Emma", "", "Brest"}};
  for (const auto& r : rows) api::tableAddLine(table->id, {r[0], r[1], r[2]});
  api::tableSelectPlus(table->id, 2);

  runApplication();
  say("fin");
  std::fflush(stdout);
  std::_Exit(0);
}
