// The design file's writer and reader on a large design (200 bands of 50
// items, 10,000 items), one timed step per process, run by bench/reports.sh
// against python3's json module on the same JSON:
//
//   etat_design make FILE     writes the design's source file
//   etat_design write FILE    times generateReportCode of the design read from FILE
//   etat_design read FILE     times parseReportCode of FILE's text
//
// Prints "ms <wall milliseconds> bytes <size of the text>".
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/timing.h"
#include "reports/design_file.h"
#include "reports/design_props.h"

using namespace varno;

namespace {

ReportDesignP bigDesign() {
  ReportDesignP d = newReport("grand");
  const char* kinds[] = {"texte", "rectangle", "ligne", "image"};
  for (int b = 0; d->bands.size() < 200; ++b) {
    ReportBandP band = newBand(uniqueBandName(*d, "zone"), 7.5 + b % 5);
    if (b % 3 == 0) setProp(*band, "extensible", "true");
    for (int i = 0; i < 50; ++i) {
      const char* kind = kinds[i % 4];
      ReportItemP it = newItem(kind, kind + std::to_string(b * 50 + i), i * 3.6, 1, 0.7 * 36, 5);
      if (i % 4 == 0) {
        setProp(*it, "texte", "Ligne {libelle} n° " + std::to_string(i));
        setProp(*it, "taille", "9");
        setProp(*it, "alignement", "droite");
      } else if (i % 4 == 3) {
        setProp(*it, "chemin", "images/logo.png");
      } else {
        setProp(*it, "couleur", "#336699");
      }
      band->items.push_back(std::move(it));
    }
    d->bands.push_back(std::move(band));
  }
  // 200 bands: the three of the default design are replaced by plain ones.
  d->bands.erase(d->bands.begin(), d->bands.begin() + 3);
  while (d->bands.size() < 200) d->bands.push_back(d->bands.back());
  return d;
}

std::string slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage : etat_design make|write|read FICHIER\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "make") {
    std::ofstream(argv[2], std::ios::binary) << generateReportCode(*bigDesign());
    return 0;
  }
  const std::string text = slurp(argv[2]);
  if (mode == "write") {
    ReportDesignP d = parseReportCode(text);
    if (!d) return 1;
    kbbench::Stopwatch sw;
    std::string code = generateReportCode(*d);
    double ms = sw.wallMs();
    std::printf("ms %.3f bytes %zu\n", ms, code.size());
    return code == text ? 0 : 1;
  }
  if (mode == "read") {
    kbbench::Stopwatch sw;
    ReportDesignP d = parseReportCode(text);
    double ms = sw.wallMs();
    size_t items = 0;
    if (d)
      for (auto& b : d->bands) items += b->items.size();
    std::printf("ms %.3f bytes %zu items %zu\n", ms, text.size(), items);
    return d ? 0 : 1;
  }
  return 2;
}
