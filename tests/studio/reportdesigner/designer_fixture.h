// What the report designer's tests share: a window on the recording SDL
// fake holding a canvas (and a palette beside it), scripted mouse and key
// input, and the events the widgets emitted.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "reports/design_file.h"
#include "reports/design_props.h"
#include "studio/reportdesigner/canvas.h"
#include "studio/reportdesigner/interaction.h"
#include "studio/reportdesigner/items.h"
#include "studio/reportdesigner/palette.h"
#include "tests/gui/controls/controls_fixture.h"

namespace varno::testing {

using kbgui::MouseAction;
using kbgui::MouseButton;
using kbgui::MouseInput;
using kbgui::Rect;
using kbgui::testctl::Emitted;

inline Emitted selection(const std::string& text) { return {kbgui::EventKind::Selection, 0, text}; }
inline Emitted change() { return {kbgui::EventKind::Change, 0, ""}; }

class DesignerFixture : public kbgui::testctl::ControlsFixture {
 protected:
  // The canvas at (0, 0), as wide and high as it asks, in a window whose
  // Drawing is measured by the fake.
  ReportCanvasP canvasFor(ReportDesignP design, const std::string& dir = "") {
    auto c = newReportCanvas(std::move(design), dir);
    kbgui::GuiLock hold;
    const kbgui::Size s = c->preferredSize(drawing(), win->theme);
    put(c, {0, 0, s.w, s.h});
    return c;
  }
  // A design whose only band is a 10 mm body band "zone", printable width 180.
  static ReportDesignP oneBand(double height = 10, const std::string& name = "zone") {
    auto d = newDesign("essai");
    d->bands.push_back(newBand(name, height));
    return d;
  }
  static ReportItemP addItem(ReportBand& band, double x, double y, double w, double h,
                             const std::string& kind = "texte") {
    auto it = newItem(kind, kind + std::to_string(band.items.size() + 1), x, y, w, h);
    band.items.push_back(it);
    return it;
  }
  static MouseInput mouse(MouseAction a, double x, double y, MouseButton b = MouseButton::Left) {
    return {a, x, y, a == MouseAction::Move ? MouseButton::None : b, 1, 0};
  }
  // Press, moves through every point, release at the last.
  static void dragPath(kbgui::Control& c, std::vector<std::pair<double, double>> pts) {
    c.onMouse(mouse(MouseAction::Down, pts.front().first, pts.front().second));
    for (size_t i = 1; i < pts.size(); ++i) c.onMouse(mouse(MouseAction::Move, pts[i].first, pts[i].second));
    c.onMouse(mouse(MouseAction::Up, pts.back().first, pts.back().second));
  }
  // Window pixels of a point given in mm inside a band's body.
  static std::pair<double, double> at(const ReportCanvas& c, const ReportBand& band, double xMm, double yMm) {
    const Rect b = bodyRect(c, band);
    return {b.x + xMm * c.zoom, b.y + yMm * c.zoom};
  }
  std::vector<Emitted> events() { return kbgui::testctl::takeEmitted(); }
};

}  // namespace varno::testing
