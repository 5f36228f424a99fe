// A Grid in a real window for the tests under Xvfb, on the toolkit's UI
// loop: columns and rows given through the control API by id, as a
// script's calls do; manual fill mode. Every Change, Validate and Selection of the grid is
// printed as "KIND INDEX COLUMN TEXT" (tabs shown as "|"), with a
// "geometrie" line for the grid and "pret" once the first frame is shown.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gui/app/application.h"
#include "gui/controls/grid/grid_api.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"

using namespace kbgui;

namespace {

std::int64_t windowId = 0;
std::int64_t gridId = 0;

void say(const std::string& line) {
  std::string out = line + "\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

std::string shown(std::string s) {
  for (char& c : s) {
    if (c == '\t') c = '|';
  }
  return s;
}

void reportGeometry() {
  for (int tries = 0; tries < 500; ++tries) {
    {
      GuiLock lock;
      auto w = std::dynamic_pointer_cast<Window>(control(windowId));
      auto g = control(gridId);
      if (w && g && g->rect.w > 0 && w->drawing && !w->dirty) {
        char line[160];
        std::snprintf(line, sizeof line, "geometrie %.0f %.0f %.0f %.0f", g->rect.x, g->rect.y, g->rect.w, g->rect.h);
        say(line);
        say("pret");
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void onEvent(Event& ev) {
  if (ev.current != ev.id) return;
  switch (ev.kind) {
    case EventKind::Change:
    case EventKind::Validate:
    case EventKind::Selection:
      if (ev.id == gridId) {
        say(eventKindName(ev.kind) + " " + std::to_string(ev.index) + " " + std::to_string(ev.column) + " " +
            shown(ev.text));
      }
      break;
    case EventKind::WindowOpen: std::thread(reportGeometry).detach(); break;
    default: break;
  }
}

}  // namespace

int main() {
  loadSdl3();
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  auto w = newWindow("Grille kbgui", 640, 360, onEvent, theme, LayoutKind::LayoutDock);
  windowId = w->id;
  auto g = addChild(w, newGrid(false, true, FillManual));
  gridId = g->id;
  api::gridAddColumn(gridId, "nom", "Nom", ColumnText, 160, {}, -1);
  api::gridAddColumn(gridId, "qte", "Quantité", ColumnNumber, 120, {}, -1);
  api::gridAddColumn(gridId, "date", "Date", ColumnDate, 140, {}, -1);
  api::gridAddLine(gridId, {"Pommes", "12", "20240131"});
  api::gridAddLine(gridId, {"Poires", "3", "20240204"});
  api::gridAddLine(gridId, {"Cerises", "25", ""});
  runApplication();
  say("fin");
  std::fflush(stdout);
  std::_Exit(0);
}
