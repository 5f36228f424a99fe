// A Panel of 500 labels, about 30 of them in view, laid out and drawn on a
// real renderer (SDL's offscreen driver, DejaVu Sans) at 200 scroll
// offsets. Target: a frame (layout and drawing, without presenting) within
// 4 ms; the children outside the viewport cost their layout only.
//
//   gui_panel_bench    prints the median and the worst frame; exit status 2
//                      when the median misses the target (the worst is
//                      printed too: on a shared machine it measures the
//                      other processes as much as the frame), 1 when SDL or
//                      the font cannot be loaded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "gui/controls/label.h"
#include "gui/controls/panel.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/offscreen.h"

using namespace kbgui;

int main() {
  kbbench::useLinosOfBuildFolder();
  harness::Offscreen screen;
  if (std::string e = screen.open(420, 620); !e.empty()) {
    std::fprintf(stderr, "SDL3 indisponible : %s\n", e.c_str());
    return 1;
  }
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  Drawing d(screen.renderer);
  d.configure(theme);
  if (!d.font) {
    std::fprintf(stderr, "DejaVu Sans introuvable\n");
    return 1;
  }
  auto w = newWindow("banc", 420, 620, nullptr, theme, LayoutKind::LayoutAbsolute);
  auto panel = newPanel(LayoutKind::LayoutVertical, PanelBarMode::BarsOverlay, 1, 0, 0);
  panel->requestedWidth = 400;
  panel->requestedHeight = 600;
  addChild(w, panel);
  for (int i = 0; i < 500; ++i) {
    auto l = newLabel("Ligne " + std::to_string(i + 1) + " : client, facture, montant réglé");
    l->requestedHeight = 20;  // 30 in a 600 px viewport
    addChild(std::static_pointer_cast<Supercontrol>(panel), l);
  }
  GuiLock hold;
  w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
  auto frame = [&] {
    d.configure(theme);
    layoutControl(*w->root, {0, 0, 420, 620}, d, theme);
    d.clearWith(theme.window);
    drawTree(*w->root, d, theme);
  };
  // Every text is rendered once before the timing, as a user scrolling
  // through the list would have seen it: the frames time layout and drawing.
  for (double y = 0; y < 10000; y += 300) {
    panel->scrollY = y;
    frame();
  }
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    panel->scrollY = (i * 9973) % 9400;
    panel->lastActivity = SDL_GetTicks();
    const kbbench::Stopwatch watch;
    frame();
    ms.push_back(watch.wallMs());
  }
  const kbbench::Percentiles frames(ms);
  std::printf("Panel de 500 enfants, 30 visibles : médiane %.3f ms, pire %.3f ms (cible 4 ms)\n", frames.median(),
              frames.worst());
  w->drawing.reset();
  w->destroyed = true;
  d.dispose();
  return frames.median() <= 4 ? 0 : 2;
}
