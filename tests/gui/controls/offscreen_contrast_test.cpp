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
#include "gui/controls/chart.h"
#include "gui/controls/check_box.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/input.h"
#include "gui/controls/list_box.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/range_track.h"
#include "gui/controls/slider.h"
#include "gui/controls/spin.h"
#include "gui/controls/tab.h"
#include "gui/controls/table.h"
#include "gui/controls/toolbar.h"
#include "gui/controls/tree_view.h"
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

// Which edge of the shape is measured: the left one, across its middle,
// unless the left end is not the boundary (a slider's filled part is the
// accent; its thumb sits on the track, so only its top meets the surface).
enum class Edge { Left, Right, Top };

// One control to measure: its name and the shape whose edge is its boundary
// (the box of a check box, the circle of a radio, else the whole control).
struct Probe {
  std::string name;
  std::shared_ptr<Control> c;
  std::function<Rect()> shape;
  Edge edge = Edge::Left;
};

// The best contrast between the pixels just inside the edge and the
// surface three pixels outside it, with the place measured.
double edgeContrast(const harness::Image& img, const Rect& s, Edge edge, int& px, int& py) {
  double best = 1;
  if (edge == Edge::Top) {
    px = static_cast<int>(s.x + s.w / 2);
    py = static_cast<int>(std::floor(s.y));
    const harness::Image::Pixel around = img.at(px, py - 3);
    for (int y = py; y <= py + 3; ++y) best = std::max(best, contrast(img.at(px, y), around));
    return best;
  }
  py = static_cast<int>(s.y + s.h / 2);
  if (edge == Edge::Right) {
    px = static_cast<int>(std::ceil(s.x + s.w)) - 1;
    const harness::Image::Pixel around = img.at(px + 3, py);
    for (int x = px - 3; x <= px; ++x) best = std::max(best, contrast(img.at(x, py), around));
    return best;
  }
  px = static_cast<int>(std::floor(s.x));
  const harness::Image::Pixel around = img.at(px - 3, py);
  for (int x = px; x <= px + 3; ++x) best = std::max(best, contrast(img.at(x, py), around));
  return best;
}

// Which controls a column holds: the first set or the second (sliders,
// switches, tables, trees, charts); a tool bar takes the small ones of either.
enum class Kinds { First, Second };

// The controls of one container, in a vertical column (a row in a tool
// bar), each stretched across it so the container's margin lies beside it.
// `boxFor` gives the container of the next control.
std::vector<Probe> fill(const std::function<std::shared_ptr<Supercontrol>()>& boxFor, const Theme& theme, Drawing& d,
                        bool small, Kinds kinds) {
  std::vector<Probe> probes;
  auto add = [&](const std::string& name, std::shared_ptr<Control> c, std::function<Rect()> shape = nullptr,
                 Edge edge = Edge::Left) {
    if (small) c->requestedWidth = 120;
    addChild(boxFor(), c);
    Control* raw = c.get();
    if (!shape) shape = [raw] { return raw->rect; };
    probes.push_back({name, c, shape, edge});
  };
  if (kinds == Kinds::Second) {
    // The slider's track past the value, and its thumb from above.
    auto slider = newSlider(40, 0, 100, 1, false);
    Slider* sl = slider.get();
    add(
        "curseur", slider, [sl] { return trackOf(sl->rect, false); }, Edge::Right);
    probes.push_back({"curseur (bouton)", slider,
                      [sl] {
                        const Point p =
                            pointFor(trackOf(sl->rect, false), false, fraction(sl->value, sl->min, sl->max));
                        return Rect{p.x - 10, p.y - 10, 20, 20};
                      },
                      Edge::Top});
    auto off = newCheckBox("Éteint", false, true);
    add("interrupteur", off, [off, &theme] { return off->boxRect(0, theme); });
    auto on = newCheckBox("Allumé", true, true);
    add("interrupteur (allumé)", on, [on, &theme] { return on->boxRect(0, theme); });
    if (small) return probes;
    auto table = newTable(false);
    table->addColumn("Nom", 90, TextAlign::Left);
    table->addLine({"Dupont"});
    table->requestedHeight = 90;
    add("tableau", table);
    auto tree = newTreeView();
    tree->addPath("Racine/Branche");
    tree->requestedHeight = 80;
    add("arbre", tree);
    auto chart = newChart(ChartKind::ChartColumns, "");
    ensureSize(*chart, 0, 2);
    chart->series[0] = {3, 5, 2};
    chart->seriesLabels.resize(1);
    chart->requestedHeight = 110;
    add("graphique", chart);
    return probes;
  }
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

std::string measureContrast(Kinds kinds) {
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
      groups.push_back({"fenêtre", fill([&] { return onWindow; }, theme, d, false, kinds)});
      auto frame = column(224, newCell(LayoutKind::LayoutVertical, "Cadre", 1));
      groups.push_back({"cadre", fill([&] { return frame; }, theme, d, false, kinds)});
      auto tab = newTab();
      column(440, tab);
      auto page = addPage(tab, "Page", LayoutKind::LayoutVertical, 1);
      page->margin = 8;
      addPage(tab, "Autre", LayoutKind::LayoutVertical, 1);
      groups.push_back({"onglet", fill([&] { return page; }, theme, d, false, kinds)});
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
      groups.push_back({"barre", fill(nextBar, theme, d, true, kinds)});
      w->drawing = std::shared_ptr<Drawing>(&d, [](Drawing*) {});
      layoutControl(*w->root, {0, 0, double(W), double(H)}, d, theme);
      d.clearWith(theme.window);
      drawTree(*w->root, d, theme);
    }
    screen.save(std::string(kinds == Kinds::First ? "contraste_" : "contraste2_") + themeName);
    const harness::Image img = screen.read();
    GuiLock hold;
    for (const auto& [container, probes] : groups) {
      for (const Probe& p : probes) {
        int x0 = 0, y = 0;
        const double best = edgeContrast(img, p.shape(), p.edge, x0, y);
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
  EXPECT_EQ(inChild([] { return measureContrast(Kinds::First); }), "");
}

TEST(OffscreenContrast, SlidersSwitchesTablesTreesAndChartsStandOutToo) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core absent";
  EXPECT_EQ(inChild([] { return measureContrast(Kinds::Second); }), "");
}

}  // namespace
}  // namespace kbgui
