// A click in one long line of an Input: the time posFromXY takes to find
// the caret position in a line of 10,000 characters measured with DejaVu
// Sans (real SDL3_ttf, no display needed). Target: under 5 ms a click.
//
//   gui_input_bench    prints the median, p95 and worst of 200 clicks spread
//                      over the line, in wall time and in the thread's CPU
//                      time; exit status 2 when the worst CPU time misses
//                      the target (wall time on a machine shared with other
//                      work mostly measures waiting for a core), 1 when SDL
//                      or the font cannot be loaded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "gui/controls/input.h"
#include "gui/sdl3.h"

using namespace kbgui;

namespace {

// "median m ms, p95 p ms, worst w ms" of the samples.
std::string summary(const std::vector<double>& samples) {
  const kbbench::Percentiles v(samples);
  char buf[128];
  std::snprintf(buf, sizeof buf, "médiane %.3f ms, p95 %.3f ms, pire %.3f ms", v.median(), v.at(95), v.worst());
  return buf;
}

}  // namespace

int main() {
  kbbench::useLinosOfBuildFolder();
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

  std::vector<double> ms, cpu;
  std::size_t mostMeasures = 0;
  for (int i = 0; i < 200; ++i) {
    d.widthCache.clear();  // each click measures afresh, as at a new frame
    const double x = 8 + full * i / 199.0;
    const kbbench::Stopwatch watch;
    volatile std::int64_t p = in->posFromXY(d, theme, x, 17);
    (void)p;
    cpu.push_back(watch.cpuMs());
    ms.push_back(watch.wallMs());
    mostMeasures = std::max(mostMeasures, d.widthCache.size());  // one entry a prefix measured
  }
  std::printf("posFromXY, ligne de %zu octets (%.0f px), 200 clics\n", line.size(), full);
  std::printf("  temps réel : %s\n", summary(ms).c_str());
  std::printf("  temps CPU  : %s\n", summary(cpu).c_str());
  std::printf("  au plus %zu préfixes mesurés pour un clic\n", mostMeasures);
  d.dispose();
  return *std::max_element(cpu.begin(), cpu.end()) < 5 ? 0 : 2;
}
