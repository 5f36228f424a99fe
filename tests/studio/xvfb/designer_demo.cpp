// The report designer's two widgets in a real window, driven by
// run_designer.sh under Xvfb: the default design on the canvas and the
// palette beside it.
//
// Standard output: once laid out, "geometrie Canevas|Palette X Y W H" and
// "corps NAME X Y W H" for each band's body, then "pret"; afterwards
// "Selection TEXT" and "Change" for each event of the canvas, a Change
// followed by "elements NAME N X Y" for the band holding the selected item
// (its count of items and the item's position in mm).
#include <cstdio>
#include <string>
#include <thread>

#include "gui/app/application.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "reports/design_file.h"
#include "studio/reportdesigner/canvas.h"
#include "studio/reportdesigner/palette.h"
#include "tests/gui/xvfb/demo_support.h"

using namespace kbgui;
using demo::place;
using demo::rectText;
using demo::say;

namespace {

std::int64_t windowId = 0, canvasId = 0;

std::shared_ptr<varno::ReportCanvas> theCanvas() {
  return std::dynamic_pointer_cast<varno::ReportCanvas>(control(canvasId));
}

void reportGeometry() {
  demo::reportWhenReady(windowId, demo::laidOutAndDrawn, [](Window& w) {
    for (const auto& c : w.root->children) demo::sayGeometry(c->name, c->rect);
    auto c = theCanvas();
    for (const auto& b : c->design->bands) say("corps " + b->name + " " + rectText(varno::bodyRect(*c, *b)));
  });
}

void onEvent(Event& ev) {
  if (ev.kind == EventKind::WindowOpen) {
    std::thread(reportGeometry).detach();
    return;
  }
  if (ev.current != ev.id || ev.id != canvasId) return;
  if (ev.kind == EventKind::Selection) say("Selection " + ev.text);
  if (ev.kind != EventKind::Change) return;
  say("Change");
  GuiLock lock;
  auto c = theCanvas();
  if (c->selItem && c->selBand) {
    char pos[64];
    std::snprintf(pos, sizeof pos, " %g %g", c->selItem->x, c->selItem->y);
    say("elements " + c->selBand->name + " " + std::to_string(c->selBand->items.size()) + pos);
  }
}

}  // namespace

int main() {
  loadSdl3();
  Theme theme = demo::themeNamed("linux");
  auto w = newWindow("Concepteur d'etats", 900, 400, onEvent, theme, LayoutKind::LayoutAbsolute);
  windowId = w->id;
  auto canvas = place(w, varno::newReportCanvas(varno::newReport("essai"), ""), "Canevas", 10, 10, 656, 300);
  canvasId = canvas->id;
  place(w, varno::newReportPalette(canvas), "Palette", 690, 10, 190, 360);
  runApplication();
  say("fin");
  return 0;
}
