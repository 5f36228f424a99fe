// A program of the toolkit alone, driven from outside by run_charts.sh
// under Xvfb: a Calendar showing March 2026 and a Kanban of three lists.
//
// Standard output gets one line per Selection or Change event ("Change
// Tableau 3 Devis"), and once the controls are laid out the window points
// the scenario aims at: "carte L C X Y" (the centre of card C of list L),
// "colonne L X Y" (a point low in list L) and "jour I X Y" (the centre of
// grid cell I of the calendar), then "pret".
//
// The file named by --commandes (a FIFO) takes commands, read on another
// thread as a script would send them:
//   mois              prints "mois YEAR MONTH", the month on display
//   quitter           closes the window
// Arguments: --theme linux|linux-sombre, --commandes FILE.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "gui/app/api.h"
#include "gui/app/application.h"
#include "gui/controls/calendar.h"
#include "gui/controls/kanban.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "tests/gui/xvfb/demo_support.h"

using namespace kbgui;
using demo::say;

namespace {

std::int64_t windowId = 0;
std::shared_ptr<Calendar> calendar;
std::shared_ptr<Kanban> board;

std::string point(double x, double y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}

void reportGeometry() {
  demo::reportWhenReady(windowId, demo::laidOutAndDrawn, [](Window& w) {
    const Theme& theme = w.theme;
    for (std::int64_t l = 0; l < 3; ++l) {
      const Rect c = cardRect(*board, theme, l, 0);
      say("carte " + std::to_string(l) + " 0 " + point(c.x + c.w / 2, c.y + c.h / 2));
      const Rect col = columnRect(*board, theme, l);
      say("colonne " + std::to_string(l) + " " + point(col.x + col.w / 2, col.y + col.h - 20));
    }
    const CalGeometry g = calGeometry(*calendar, theme);
    for (int i : {0, 20, 41})
      say("jour " + std::to_string(i) + " " +
          point(g.grid.x + (i % 7 + 0.5) * g.cellWidth(), g.grid.y + (i / 7 + 0.5) * g.cellHeight()));
  });
}

void onEvent(Event& ev) {
  if (ev.current != ev.id) return;
  std::string name;
  {
    GuiLock lock;
    if (auto c = control(ev.id)) name = c->name;
  }
  if (ev.kind == EventKind::Change || ev.kind == EventKind::Selection) {
    say(eventKindName(ev.kind) + " " + name + " " + std::to_string(ev.index) + " " + ev.text);
  } else if (ev.kind == EventKind::WindowOpen) {
    std::thread(reportGeometry).detach();
  }
}

void commands(std::string path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "mois") {
      GuiLock lock;
      say("mois " + std::to_string(calendar->shownYear) + " " + std::to_string(calendar->shownMonth));
    } else if (line == "quitter") {
      api::closeWindow(windowId);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string theme = "linux", commandFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--theme") == 0) theme = argv[i + 1];
    if (std::strcmp(argv[i], "--commandes") == 0) commandFile = argv[i + 1];
  }
  loadSdl3();
  Theme t = themeLinux(theme == "linux-sombre");
  t.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  auto w = newWindow("Planning kbgui", 860, 330, onEvent, t, LayoutKind::LayoutAbsolute);
  windowId = w->id;
  calendar = newCalendar("20260315");
  calendar->name = "Calendrier";
  calendar->requestedX = 10;
  calendar->requestedY = 10;
  calendar->requestedWidth = 270;
  calendar->requestedHeight = 290;
  addChild(w, calendar);
  board = newKanban();
  board->name = "Tableau";
  board->lists = {{"À faire", {"Relancer client", "Devis"}}, {"En cours", {"Inventaire"}}, {"Fini", {}}};
  board->requestedX = 290;
  board->requestedY = 10;
  board->requestedWidth = 540;
  board->requestedHeight = 290;
  addChild(w, board);
  if (!commandFile.empty()) std::thread(commands, commandFile).detach();
  runApplication();
  say("fin");
  std::fflush(stdout);
  std::_Exit(0);
}
