// The report designer canvas with a design of 20 bands and 500 items
// (texts and pictures) at zoom 3.
//   1. On the recording SDL fake: the second frame opens no font, decodes
//      no picture and renders no text line (counted calls must be 0).
//   2. On a real renderer (SDL's offscreen driver, Liberation fonts): a
//      redraw of the unchanged design within 8 ms (median), drawing only:
//      the rasterising happens at the present, which the renderer (and the
//      machine) decide.
//   3. A drag step (move, snapping against the 99 other items of its band)
//      within 0.5 ms (median).
//
//   gui_report_designer_bench    prints the counts and medians; exit status
//                                2 when a target is missed, 1 when SDL
//                                cannot be loaded.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "gui/core/registry.h"
#include "reports/design_props.h"
#include "studio/reportdesigner/canvas.h"
#include "studio/reportdesigner/interaction.h"
#include "pictures/zflate.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/harness/offscreen.h"

using namespace kbgui;

namespace {

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string pngChunk(const std::string& type, const std::string& data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + "CRC!";
}
// A 64 x 48 RGB picture in a gradient.
std::string gradientPng() {
  std::string rows;
  for (int y = 0; y < 48; ++y) {
    rows += '\0';
    for (int x = 0; x < 64; ++x) rows += std::string{static_cast<char>(x * 4), static_cast<char>(y * 5), '\x60'};
  }
  const std::string ihdr = be32(64) + be32(48) + std::string{8, 2, 0, 0, 0};
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + pngChunk("IDAT", varno::zflate::zlibCompress(rows)) +
         pngChunk("IEND", "");
}

// 20 bands of 20 mm; each holds 25 items, one in five a picture (four files).
varno::ReportDesignP bigDesign(const std::string& dir) {
  auto d = varno::newDesign("banc");
  for (int b = 0; b < 20; ++b) {
    auto band = varno::newBand("zone" + std::to_string(b + 1), 20);
    for (int i = 0; i < 25; ++i) {
      const double x = (i % 5) * 36, y = (i / 5) * 4;
      if (i % 5 == 4) {
        auto it = varno::newItem("image", "image" + std::to_string(i), x, y, 30, 4);
        varno::setProp(*it, "chemin", dir + "/photo" + std::to_string(i % 4) + ".png");
        band->items.push_back(it);
      } else {
        auto it = varno::newItem("texte", "texte" + std::to_string(i), x, y, 34, 4);
        varno::setProp(*it, "texte", "Client " + std::to_string(b * 25 + i) + " : facture réglée");
        varno::setProp(*it, "taille", "8");
        band->items.push_back(it);
      }
    }
    d->bands.push_back(band);
  }
  return d;
}

Theme benchTheme() {
  Theme t = themeLinux(false);
  t.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  return t;
}

}  // namespace

int main() {
  kbbench::useLinosOfBuildFolder();
  const std::string dir = std::filesystem::temp_directory_path() / "kbvarno-banc-etat";
  std::filesystem::create_directories(dir);
  for (int i = 0; i < 4; ++i)
    std::ofstream(dir + "/photo" + std::to_string(i) + ".png", std::ios::binary) << gradientPng();
  const Theme theme = benchTheme();
  bool ok = true;

  // 1. What the second frame calls, on the fake.
  {
    fake::FakeSdl sdl;
    Drawing d(nullptr);
    d.configure(theme);
    auto c = varno::newReportCanvas(bigDesign(dir), "");
    GuiLock hold;
    c->rect = {0, 0, 700, 5000};
    c->draw(d, theme);
    sdl.clearLog();
    c->draw(d, theme);
    size_t calls = 0;
    for (const char* fn : {"TTF_OpenFont", "TTF_RenderText_Blended", "SDL_CreateTexture",
                           "SDL_CreateTextureFromSurface", "SDL_UpdateTexture"}) {
      std::printf("deuxième image : %s × %zu\n", fn, sdl.count(fn));
      calls += sdl.count(fn);
    }
    ok = ok && calls == 0;
    varno::releaseCaches(*c);
  }

  // 2. Redraws on a real renderer.
  harness::Offscreen screen;
  if (std::string e = screen.open(700, 1000); !e.empty()) {
    std::fprintf(stderr, "SDL3 indisponible : %s\n", e.c_str());
    return 1;
  }
  Drawing d(screen.renderer);
  auto c = varno::newReportCanvas(bigDesign(dir), "");
  GuiLock hold;
  c->rect = {0, 0, 700, 1000};
  // A frame as the UI loop draws it: cleared, drawn under the window's
  // clip. It is timed without presenting, as the toolkit's frame benchmarks
  // are; each frame is presented after its timing, so the renderer's queue
  // never grows from one frame to the next.
  auto frame = [&] {
    d.configure(theme);
    d.clearWith(theme.window);
    d.pushClip({0, 0, 700, 1000});
    c->draw(d, theme);
    d.popClip();
  };
  frame();
  std::vector<double> ms;
  for (int i = 0; i < 100; ++i) {
    const kbbench::Stopwatch watch;
    frame();
    ms.push_back(watch.wallMs());
    SDL_RenderPresent(screen.renderer);
  }
  const kbbench::Percentiles frames(ms);
  std::printf("20 bandes, 500 éléments, zoom 3 : médiane %.3f ms, pire %.3f ms (cible 8 ms)\n", frames.median(),
              frames.worst());
  ok = ok && frames.median() <= 8;

  // 3. Drag steps against the 99 other items of the band.
  auto band = c->design->bands[0];
  for (int i = 0; i < 75; ++i)
    band->items.push_back(varno::newItem("texte", "plus" + std::to_string(i), (i % 9) * 20, 20 + (i / 9) * 5, 15, 4));
  auto item = band->items[0];
  const Rect r = varno::itemRect(*c, *band, *item);
  c->onMouse({MouseAction::Down, r.x + 5, r.y + 5, MouseButton::Left, 1, 0});
  std::vector<double> steps;
  for (int i = 0; i < 400; ++i) {
    const double dx = 5 + (i * 37) % 300, dy = (i * 13) % 40;
    const kbbench::Stopwatch watch;
    c->onMouse({MouseAction::Move, r.x + 5 + dx, r.y + 5 + dy, MouseButton::None, 0, 0});
    steps.push_back(watch.wallMs());
  }
  c->onMouse({MouseAction::Up, r.x, r.y, MouseButton::Left, 1, 0});
  const kbbench::Percentiles drag(steps);
  std::printf("pas de glissement, 100 éléments dans la bande : médiane %.4f ms, pire %.4f ms (cible 0,5 ms)\n",
              drag.median(), drag.worst());
  ok = ok && drag.median() <= 0.5;
  varno::releaseCaches(*c);
  d.dispose();
  std::filesystem::remove_all(dir);
  return ok ? 0 : 2;
}
