// A click in one long line of an Input: the time posFromXY takes to find
// the caret position in a line of 10,000 characters measured with DejaVu
// Sans (real SDL3_ttf, no display needed). Target: under 5 ms a click.
//
//   gui_input_bench    prints the median and the worst of 200 clicks spread
//                      over the line; exit status 2 when the worst misses
//                      the target, 1 when SDL or the font cannot be loaded.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/controls/input.h"
#include "gui/sdl3.h"

using namespace kbgui;
using Clock = std::chrono::steady_clock;

int main() {
  // linOS/ lies beside the benchmark's build folder.
  if (!std::getenv("KBGUI_PATH")) {
    const auto build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
    setenv("KBGUI_PATH", build.c_str(), 1);
  }
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  if (std::string e = tryLoadSdl3(); !e.empty() || !TTF_Init()) {
    std::fprintf(stderr, "SDL3 indisponible : %s\n", e.c_str());
    return 1;
  }
  Theme theme = themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  Drawing d(nullptr);
  d.configure(theme);
  if (!d.font) {
    std::fprintf(stderr, "DejaVu Sans introuvable\n");
    return 1;
  }
  std::string line;
  const std::string words[] = {"facture ", "n° ", "2024-117 ", "réglée ", "été ", "€ "};
  for (std::size_t i = 0; line.size() < 10000; ++i) line += words[i % 6];
  line.resize(10000);
  auto in = newEdit(line);
  in->rect = {0, 0, 1e6, 34};
  // The line was drawn before anyone clicks in it: its glyphs are loaded.
  const double full = d.textWidth(line);

  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    d.widthCache.clear();  // each click measures afresh, as at a new frame
    const double x = 8 + full * i / 199.0;
    const auto t0 = Clock::now();
    volatile std::int64_t p = in->posFromXY(d, theme, x, 17);
    (void)p;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("posFromXY, ligne de %zu octets (%.0f px) : médiane %.3f ms, p95 %.3f ms, pire %.3f ms (clic %d)\n",
              line.size(), full, sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100], sorted.back(),
              static_cast<int>(std::max_element(ms.begin(), ms.end()) - ms.begin()));
  d.dispose();
  return sorted.back() < 5 ? 0 : 2;
}
