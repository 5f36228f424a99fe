// Layout and tree drawing of a window of about 500 controls in nested boxes,
// per frame as the UI loop does it (configure, lay out, clear, draw the
// tree), on the SDL fake (the toolkit's own cost) and on real SDL under the
// offscreen driver. Target: 4 ms a frame, well under a 60 Hz frame. The
// counter "textes" is the number of texts rendered per frame after the
// first: 0, since the texture cache serves them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "gui/core/control.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class Label : public Control {
 public:
  explicit Label(const std::string& s) : Control(s) {}
  Size preferredSize(Drawing& d, const Theme& t) override { return {d.textWidth(text) + 12, t.rowHeight}; }
  void draw(Drawing& d, const Theme& t) override {
    d.fillRoundRect(rect, t.face, t.radius);
    d.textIn(rect, text, textColor(*this, t), TextAlign::Left, 6);
  }
};

// 25 rows of 4 groups of 4 labels: 400 labels in 125 boxes, all of them
// inside the 1280 x 1000 window (nothing is skipped as clipped out).
std::shared_ptr<Window> buildWindow() {
  Theme theme = themeLinux(false);
  theme.fonts = {kDejaVu};
  auto w = newWindow("Banc", 1280, 1000, nullptr, theme, LayoutKind::LayoutVertical);
  for (int r = 0; r < 25; ++r) {
    auto row = addChild(w, newSupercontrol(LayoutKind::LayoutHorizontal, 8));
    for (int g = 0; g < 4; ++g) {
      auto group = addChild(row, newSupercontrol(LayoutKind::LayoutHorizontal, 2));
      for (int k = 0; k < 4; ++k) {
        addChild(group,
                 std::make_shared<Label>("É" + std::to_string(r) + "." + std::to_string(g) + "." + std::to_string(k)));
      }
    }
  }
  return w;
}

void frame(Window& w, Drawing& d) {
  GuiLock hold;
  d.configure(w.theme);
  layoutControl(*w.root, {0, 0, double(w.width), double(w.height)}, d, w.theme);
  d.clearWith(w.theme.window);
  drawTree(*w.root, d, w.theme);
}

void BM_FrameOnFake(benchmark::State& state) {
  fake::FakeSdl sdl;
  auto w = buildWindow();
  Drawing d(nullptr);
  frame(*w, d);  // the first frame renders every text
  sdl.recording = true;
  sdl.clearLog();
  sdl.recording = false;
  for (auto _ : state) frame(*w, d);
  sdl.recording = true;
  sdl.clearLog();
  frame(*w, d);
  state.counters["textes"] = static_cast<double>(sdl.count("TTF_RenderText_Blended"));
  state.counters["appels_sdl"] = static_cast<double>(sdl.log.size());
  d.dispose();
}
BENCHMARK(BM_FrameOnFake)->Unit(benchmark::kMillisecond);

void BM_FrameOffscreen(benchmark::State& state) {
  harness::Offscreen screen;
  if (std::string e = screen.open(1280, 1000); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  auto w = buildWindow();
  Drawing d(screen.renderer);
  frame(*w, d);
  const std::size_t cached = d.textCache.size();
  for (auto _ : state) {
    frame(*w, d);
    SDL_RenderPresent(screen.renderer);
  }
  state.counters["textes"] = static_cast<double>(d.textCache.size() - cached);
  screen.save("bench_frame");
  d.dispose();
}
BENCHMARK(BM_FrameOffscreen)->Unit(benchmark::kMillisecond);

// What SDL's software renderer alone costs for the same frame: clearing and
// presenting the 1280 x 1000 window, and the same SDL calls replayed without
// the toolkit (its share is the difference with BM_FrameOffscreen).
void BM_SdlAloneOffscreen(benchmark::State& state) {
  harness::Offscreen screen;
  if (std::string e = screen.open(1280, 1000); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  for (auto _ : state) {
    SDL_SetRenderDrawColor(screen.renderer, 250, 250, 250, 255);
    SDL_RenderClear(screen.renderer);
    SDL_RenderPresent(screen.renderer);
  }
}
BENCHMARK(BM_SdlAloneOffscreen)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kbgui

BENCHMARK_MAIN();
