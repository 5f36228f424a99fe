// The form designer's canvas holding 500 controls (labels, buttons, fields,
// check boxes and nested frames), drawn for real (SDL's offscreen driver,
// DejaVu Sans), against the same controls in a plain window. Targets: a
// canvas frame (layout, drawing, overlay) at most twice the plain frame; an
// edit (a property set, the rebuild of the whole preview, layout and a
// frame) within 16 ms. And memory: 10,000 edits keep no old preview.
//
//   designer_canvas    prints the medians; exit status 2 when a target is
//                      missed, 1 when SDL or the font cannot be loaded.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machine_info.h"
#include "bench/timing.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "gui_package/ui.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/canvas.h"
#include "studio/formdesigner/operations.h"
#include "studio/formdesigner/preview.h"
#include "tests/gui/harness/offscreen.h"

using namespace varno;
using namespace varno::designer;

namespace {

constexpr int kWidth = 1400, kHeight = 1000;

FormModelP bigForm() {
  FormModelP m = newModel("Grand");
  setProp(*m->root, "largeur", "1240");
  setProp(*m->root, "hauteur", "860");
  setProp(*m->root, "disposition", "flux");
  const char* kinds[] = {"etiquette", "bouton", "saisie", "cases"};
  int made = 0;
  for (int f = 0; made < 500; ++f) {
    FormNodeP frame = newNode("cadre", "cadre" + std::to_string(f));
    setProp(*frame, "titre", "Groupe " + std::to_string(f));
    appendChild(m->root, frame);
    ++made;
    for (int i = 0; i < 9 && made < 500; ++i, ++made) {
      FormNodeP n = newNode(kinds[i % 4], "c" + std::to_string(made));
      setProp(*n, "libelle", "Champ " + std::to_string(made));
      appendChild(frame, n);
    }
  }
  return m;
}

double median(std::vector<double> v) { return kbbench::Percentiles(std::move(v)).median(); }

}  // namespace

int main() {
  kbbench::printMachine();
  kbbench::useLinosOfBuildFolder();
  kbgui::harness::Offscreen screen;
  if (std::string e = screen.open(kWidth, kHeight); !e.empty()) {
    std::fprintf(stderr, "SDL3 indisponible : %s\n", e.c_str());
    return 1;
  }
  kbgui::Theme theme = kbgui::themeLinux(false);
  theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  kbgui::Drawing d(screen.renderer);
  d.configure(theme);
  if (!d.font) {
    std::fprintf(stderr, "DejaVu Sans introuvable\n");
    return 1;
  }
  kbgui::GuiLock hold;
  initPalette();
  FormModelP model = bigForm();

  // The plain window: the same controls built the same way, no canvas.
  auto plainWin = kbgui::newWindow("plain", kWidth, kHeight, nullptr, theme, kbgui::LayoutKind::LayoutAbsolute);
  plainWin->drawing = std::shared_ptr<kbgui::Drawing>(&d, [](kbgui::Drawing*) {});
  auto plainRoot = kbgui::newContainer(ui::layoutOf("flux"), 2, -1, -1);
  kbgui::addChild(plainWin, plainRoot);
  for (const FormNodeP& frameNode : model->root->children) {
    auto frame = makeControl(*frameNode);
    kbgui::addChildControl(plainRoot, frame);
    for (const FormNodeP& k : frameNode->children)
      kbgui::addChildControl(std::static_pointer_cast<kbgui::Supercontrol>(frame), makeControl(*k));
  }
  plainRoot->requestedWidth = 1240;
  plainRoot->requestedHeight = 860;

  auto designWin = kbgui::newWindow("design", kWidth, kHeight, nullptr, theme, kbgui::LayoutKind::LayoutAbsolute);
  designWin->drawing = plainWin->drawing;
  FormCanvasP canvas = newFormCanvas(model);
  kbgui::addChild(designWin, canvas);
  canvas->selected = model->root->children[3]->children[2];

  auto frameOf = [&](kbgui::Window& w) {
    d.configure(theme);
    kbgui::layoutControl(*w.root, {0, 0, double(kWidth), double(kHeight)}, d, theme);
    d.clearWith(theme.window);
    kbgui::drawTree(*w.root, d, theme);
  };
  for (int i = 0; i < 5; ++i) {
    frameOf(*plainWin);
    frameOf(*designWin);
  }
  std::vector<double> plain, design, edit;
  for (int i = 0; i < 60; ++i) {
    kbbench::Stopwatch a;
    frameOf(*plainWin);
    plain.push_back(a.wallMs());
    kbbench::Stopwatch b;
    frameOf(*designWin);
    design.push_back(b.wallMs());
    kbbench::Stopwatch c;
    canvasSetProp(*canvas, *canvas->selected, "libelle", "Modifié " + std::to_string(i));
    frameOf(*designWin);
    edit.push_back(c.wallMs());
  }
  std::vector<double> rebuilds;
  for (int i = 0; i < 30; ++i) {
    kbbench::Stopwatch a;
    rebuild(*canvas);
    rebuilds.push_back(a.wallMs());
  }
  const double p = median(plain), f = median(design), e = median(edit);
  std::printf(
      "500 contrôles : fenêtre simple %.2f ms, canevas %.2f ms (rapport %.2f, cible 2), édition %.2f ms "
      "(cible 16) dont reconstruction %.2f ms\n",
      p, f, f / p, e, median(rebuilds));

  // Memory: rebuilds release the old previews and never grow the registry.
  const std::int64_t registered = kbgui::registryLength();
  std::weak_ptr<kbgui::Control> first = canvas->ctls.back().ctl;
  for (int i = 0; i < 10000; ++i) rebuild(*canvas);
  const bool flat = kbgui::registryLength() == registered && first.expired();
  std::printf("10 000 reconstructions : registre %s, ancien aperçu %s\n",
              kbgui::registryLength() == registered ? "inchangé" : "agrandi", first.expired() ? "libéré" : "gardé");

  plainWin->destroyed = designWin->destroyed = true;
  plainWin->drawing.reset();
  designWin->drawing.reset();
  d.dispose();
  return (f <= 2 * p && e <= 16 && flat) ? 0 : 2;
}
