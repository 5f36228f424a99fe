// Every control reads as a control: on real SDL (offscreen driver), each
// kind of control is drawn on each kind of container (the window, a frame,
// a tab page, a tool bar) in the four themes, and the edge of its shape is
// measured against the surface right beside it. Accessibility guidance asks
// 3:1 between a control's boundary and what surrounds it; a control the
// colour of its page reads as a label. The pictures are kept as
// build/screenshots/contraste_<theme>.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "gui/controls/button.h"
#include "gui/controls/cell.h"
#include "gui/controls/check_box.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/input.h"
#include "gui/controls/list_box.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/spin.h"
#include "gui/controls/tab.h"
#include "gui/controls/toolbar.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/gallery.h"
#include "tests/gui/harness/offscreen.h"

namespace kbgui {
namespace {

using harness::inChild;
using harness::kDejaVu;
using harness::Offscreen;

double channelLight(int v) {
  double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const harness::Image::Pixel& p) {
  return 0.2126 * channelLight(p.r) + 0.7152 * channelLight(p.g) + 0.0722 * channelLight(p.b);
}

double contrast(const harness::Image::Pixel& a, const harness::Image::Pixel& b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// One control to measure: its name and the shape whose edge is its boundary
// (the box of a check box, the circle of a radio, else the whole control).
struct Probe {
  std::string name;
  std::shared_ptr<Control> c;
  std::function<Rect()> shape;
};

// The controls of one container, in a vertical column (a row in a tool
// bar), each stretched across it so the container's margin lies beside it.
// `boxFor` gives the container of the next control.
std::vector<Probe> fill(const std::function<std::shared_ptr<Supercontrol>()>& boxFor, const Theme& theme, Drawing& d,
                        bool small) {
  std::vector<Probe> probes;
  auto add = [&](const std::string& name, std::shared_ptr<Control> c, std::function<Rect()> shape = nullptr) {
    if (small) c->requestedWidth = 120;
    addChild(boxFor(), c);
    Control* raw = c.get();
    if (!shape) shape = [raw] { return raw->rect; };
    probes.push_back({name, c, shape});
  };
  add("bouton", newButton("Bouton"));
  auto check = newCheckBox("Case", false, false);
  add("case", check, [check, &theme] { return check->boxRect(0, theme); });
  add("saisie", newEdit("texte"));
  add("combo", newComboBox({"un", "deux"}, 0));
  if (small) return probes;
  auto radio = newRadioButton({"Radio"}, -1);
  add("radio", radio, [radio, &theme, &d] { return radio->radioRect(0, d, theme); });
  add("compteur", newSpin(3, 0, 10, 1));
  add("liste", newListBox({"un", "deux", "trois"}, false));
  add("jauge", newProgressBar(40, 0, 100, false));
  return probes;
}

std::string measureContrast() {
  const int W = 880, H = 600;
  Offscreen screen;
  if (std::string e = screen.open(W, H); !e.empty()) return e;
  Drawing d(screen.renderer);
  std::ostringstream failures;
  for (auto [themeName, theme] : harness::fourThemes()) {
    theme.fonts = {kDejaVu};
    d.configure(theme);
    if (!d.font) return "DejaVu Sans did not open";
    auto w = newWindow("contraste", W, H, nullptr, theme, LayoutKind::LayoutAbsolute);
    std::vector<std::pair<std::string, std::vector<Probe>>> groups;
    {
      GuiLock hold;
      auto column = [&](double x, auto c) {
        c->requestedX = x;
        c->requestedY = 8;
        c->requestedWidth = 200;
        c->requestedHeight = H - 16;
        addChild(w, c);
        return c;
      };
      auto onWindow = column(8, newContainer(LayoutKind::LayoutVertical, 1, 8, -1));
      groups.push_back({"fenêtre", fill([&] { return onWindow; }, theme, d, false)});
      auto frame = column(224, newCell(LayoutKind::LayoutVertical, "Cadre", 1));
      groups.push_back({"cadre", fill([&] { return frame; }, theme, d, false)});
      auto tab = newTab();
      column(440, tab);
      auto page = addPage(tab, "Page", LayoutKind::LayoutVertical, 1);
      page->margin = 8;
      addPage(tab, "Autre", LayoutKind::LayoutVertical, 1);
      groups.push_back({"onglet", fill([&] { return page; }, theme, d, false)});
      // A tool bar's controls keep their own widths, side by side: one bar
      // for each, so that each has the bar's surface on its left.
      double barY = 8;
      auto nextBar = [&]() -> std::shared_ptr<Supercontrol> {
        auto bar = newToolbar();
        bar->requestedX = 656;
        bar->requestedY = barY;
        bar->requestedWidth = 216;
        barY += 56;
        addChild(w, bar);
        return bar;
      };
      groups.push_back({"barre", fill(nextBar, theme, d, true)});
      w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
      layoutControl(*w->root, {0, 0, double(W), double(H)}, d, theme);
      d.clearWith(theme.window);
      drawTree(*w->root, d, theme);
    }
    screen.save(std::string("contraste_") + themeName);
    const harness::Image img = screen.read();
    GuiLock hold;
    for (const auto& [container, probes] : groups) {
      for (const Probe& p : probes) {
        const Rect s = p.shape();
        const int y = static_cast<int>(s.y + s.h / 2);
        const int x0 = static_cast<int>(std::floor(s.x));
        const harness::Image::Pixel around = img.at(x0 - 3, y);
        double best = 1;
        for (int x = x0; x <= x0 + 3; ++x) best = std::max(best, contrast(img.at(x, y), around));
        if (best < 3.0) {
          failures << themeName << ": " << p.name << " sur " << container << " " << std::fixed;
          failures.precision(2);
          failures << best << ":1 (" << x0 << "," << y << ")\n";
        }
      }
    }
    w->drawing.reset();
    w->destroyed = true;
  }
  d.dispose();
  return failures.str();
}

TEST(OffscreenContrast, EveryControlStandsOutFromEveryContainerInTheFourThemes) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core absent";
  EXPECT_EQ(inChild(measureContrast), "");
}

}  // namespace
}  // namespace kbgui
