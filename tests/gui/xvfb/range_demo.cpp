// A program of the toolkit alone, driven by run_range.sh under Xvfb: a
// Splitter, a Tab of three pages, an overlay Panel of twenty lines and an
// Image (a BMP given as the first argument) fitted in 200 x 100.
//
// Standard output: once laid out, one "geometrie NAME X Y W H" line per
// control, one "entete I X Y W H" line per page header of the Tab, then
// "pret"; afterwards one "Change NAME INDEX TEXT" line per Change event, and
// "defilement SX SY TX TY TW TH" (offsets and vertical thumb) after each
// wheel turn or button release on the Panel.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gui/app/application.h"
#include "gui/controls/cell.h"
#include "gui/controls/image.h"
#include "gui/controls/label.h"
#include "gui/controls/panel.h"
#include "gui/controls/splitter.h"
#include "gui/controls/tab.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "tests/gui/xvfb/demo_support.h"

using namespace kbgui;
using demo::place;
using demo::rectText;
using demo::say;

namespace {

std::int64_t windowId = 0, panelId = 0, tabId = 0;

void reportGeometry() {
  demo::reportWhenReady(windowId, demo::laidOutAndDrawn, [](Window& w) {
    for (const auto& c : w.root->children) demo::sayGeometry(c->name, c->rect);
    auto tab = std::dynamic_pointer_cast<Tab>(control(tabId));
    const auto rects = tabRects(*tab, *w.drawing, w.theme);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      say("entete " + std::to_string(i + 1) + " " + rectText(rects[i]));
    }
  });
}

void onEvent(Event& ev) {
  if (ev.kind == EventKind::WindowOpen) {
    std::thread(reportGeometry).detach();
    return;
  }
  if (ev.current == panelId && (ev.kind == EventKind::Wheel || ev.kind == EventKind::ButtonUp)) {
    GuiLock lock;
    auto p = std::dynamic_pointer_cast<Panel>(control(panelId));
    say("defilement " + std::to_string(static_cast<int>(p->scrollX)) + " " +
        std::to_string(static_cast<int>(p->scrollY)) + " " + rectText(p->thumbV()));
    return;
  }
  if (ev.current != ev.id || ev.kind != EventKind::Change) return;
  std::string name;
  {
    GuiLock lock;
    if (auto c = control(ev.id)) name = c->name;
  }
  say("Change " + name + " " + std::to_string(ev.index) + " " + ev.text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  loadSdl3();
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  auto w = newWindow("Plages kbgui", 640, 340, onEvent, theme, LayoutKind::LayoutAbsolute);
  windowId = w->id;

  auto split = place(w, newSplitter(1, 0.5), "Separateur", 20, 20, 300, 120);
  addChild(std::static_pointer_cast<Supercontrol>(split), newCell(LayoutKind::LayoutVertical, "Gauche", 1));
  addChild(std::static_pointer_cast<Supercontrol>(split), newCell(LayoutKind::LayoutVertical, "Droite", 1));

  auto tab = place(w, newTab(), "Onglets", 340, 20, 280, 140);
  tabId = tab->id;
  for (const char* t : {"Général", "Options", "Aide"}) {
    addChild(addPage(tab, t, LayoutKind::LayoutVertical, 1), newLabel(std::string("Page ") + t));
  }

  auto panel =
      place(w, newPanel(LayoutKind::LayoutVertical, PanelBarMode::BarsOverlay, 1, 8, 0), "Panneau", 20, 160, 300, 160);
  panel->bordered = true;
  panelId = panel->id;
  for (int i = 1; i <= 20; ++i) {
    addChild(std::static_pointer_cast<Supercontrol>(panel), newLabel("Ligne " + std::to_string(i) + " du panneau"));
  }

  place(w, newImage(argv[1], ImageFit::FitContain), "Image", 340, 200, 200, 100);
  runApplication();
  say("fin");
  return 0;
}
