// SVG rendering speed (hand-timed): a 100,000-segment path filled and
// stroked at 4096 pixels (target: within 1 s), and a small corpus rendered
// at 300 pixels wide, in mean milliseconds per file. bench/svg.sh runs it
// beside resvg-js on the same files (target: no slower than resvg-js).
//
//   media_svg_bench [FOLDER]   FOLDER: SVG files of the corpus (optional)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/svg_render.h"

using namespace varno::media;

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // A chart line of 100,000 segments across a 4096-pixel square (each
  // segment spans a few rows, as a plotted series does), filled down to
  // its start and stroked.
  std::string d = "M0 2048";
  for (int i = 1; i <= 100000; ++i) {
    const double x = 4096.0 * i / 100000, y = 2048 + 1500 * std::sin(i / 3000.0) + 40 * std::sin(i * 0.7);
    d += " L" + std::to_string(x) + " " + std::to_string(y);
  }
  const std::string big = "<svg width='4096' height='4096'><path d='" + d + "' fill='teal' stroke='black'/></svg>";
  auto t0 = std::chrono::steady_clock::now();
  varno::Ref<RasterImage> img = renderSvg(big, 0, 0, ColorF{1, 1, 1, 1});
  std::printf("chemin de 100000 segments a 4096 px : %.0f ms (cible 1000 ms)\n", msSince(t0));

  if (argc < 2) return 0;
  std::vector<std::string> docs;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
    if (e.path().extension() != ".svg") continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    docs.push_back(ss.str());
  }
  if (docs.empty()) return 0;
  constexpr int kRounds = 5;
  t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r)
    for (const std::string& s : docs) renderSvg(s, 300, 0, ColorF{1, 1, 1, 1});
  std::printf("kbvarno : %.2f ms par fichier (%zu fichiers)\n", msSince(t0) / double(kRounds * docs.size()),
              docs.size());
  return 0;
}
