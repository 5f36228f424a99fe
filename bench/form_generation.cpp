// The form designer regenerates a form's source after every edit and reads
// a form file back when a designer opens: on a 500-control form, each of
// generateCode and parseModel must fit in 5 ms, so that an edit and its
// regenerated file fit in one frame. Prints the median, 95th percentile and
// worst of each over many runs (thread CPU time, and wall time), with the
// target; exits 1 when a median misses it.
#include <cstdio>
#include <string>

#include "bench/machine_info.h"
#include "bench/timing.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_codegen.h"
#include "studio/formdesigner/form_json.h"
#include "studio/formdesigner/form_names.h"

using namespace varno;

namespace {

// 500 controls of every built-in kind, in frames of ten, with a few
// properties and a handler each: a large, realistic form.
FormModelP bigForm() {
  FormModelP m = newModel("Grand");
  std::vector<std::string> kinds;
  for (const PaletteEntry& e : paletteEntries())
    if (!e.container) kinds.push_back(e.kind);
  FormNodeP frame;
  for (int i = 0; i < 500; ++i) {
    if (i % 10 == 0) {
      frame = newNode("cadre", uniqueName(*m, "cadre"));
      setProp(*frame, "disposition", "grille");
      appendChild(m->root, frame);
      ++i;
    }
    const std::string& k = kinds[size_t(i) % kinds.size()];
    FormNodeP n = newNode(k, k.substr(0, 3) + std::to_string(i));
    setProp(*n, "infobulle", "Aide du contr\u00f4le " + std::to_string(i));
    setProp(*n, "largeurfixe", "120");
    setProp(*n, "couleur", "#336699");
    n->events = {{"surclic", "clic" + std::to_string(i)}};
    appendChild(frame, n);
  }
  return m;
}

bool report(const char* what, std::vector<double> cpu, std::vector<double> wall, double targetMs) {
  kbbench::Percentiles c(std::move(cpu)), w(std::move(wall));
  std::printf("%-13s cpu median %.3f ms  p95 %.3f  max %.3f | wall median %.3f ms | cible %.1f ms : %s\n", what,
              c.median(), c.at(95), c.worst(), w.median(), targetMs, c.median() <= targetMs ? "tenue" : "MANQUÉE");
  return c.median() <= targetMs;
}

}  // namespace

int main() {
  kbbench::printMachine();
  FormModelP m = bigForm();
  const size_t nodes = allNodes(*m).size();
  std::string src = generateCode(*m);
  std::printf("formulaire : %zu nœuds, source de %zu octets\n", nodes, src.size());
  std::vector<double> genCpu, genWall, parseCpu, parseWall;
  size_t sink = 0;
  for (int round = 0; round < 60; ++round) {  // interleaved
    {
      kbbench::Stopwatch sw;
      sink += generateCode(*m).size();
      genCpu.push_back(sw.cpuMs());
      genWall.push_back(sw.wallMs());
    }
    {
      kbbench::Stopwatch sw;
      FormModelP back = parseModel(src);
      sink += back ? back->root->children.size() : 0;
      parseCpu.push_back(sw.cpuMs());
      parseWall.push_back(sw.wallMs());
    }
  }
  bool ok = report("generateCode", genCpu, genWall, 5.0);
  ok = report("parseModel", parseCpu, parseWall, 5.0) && ok;
  return ok && sink ? 0 : 1;
}
