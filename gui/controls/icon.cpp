/*
 * Draws each picture from filled shapes laid out on a 48 by 48 design grid, centred in the control
 * and scaled by its shorter side. Darker shapes go down first and smaller, brighter ones over
 * them, which leaves a rim; the sign itself comes last. The question mark's curve is a list of
 * points handed to thickPolyline.
 */
#include "gui/controls/icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kbgui {

Icon::Icon(int k) : Control(""), kind(k) {}

std::shared_ptr<Icon> newIconView(int kind, double size) {
  auto icon = std::make_shared<Icon>(kind);
  icon->requestedWidth = size;
  icon->requestedHeight = size;
  icon->stretch = false;
  return icon;
}

Size Icon::preferredSize(Drawing&, const Theme&) { return {48, 48}; }

std::string Icon::typeName() { return "Icon"; }

void thickPolyline(Drawing& d, const std::vector<Point>& pts, Color c, double width) {
  for (std::size_t i = 1; i < pts.size(); ++i) {
    d.line(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y, c, width);
  }
  for (const Point& p : pts) d.fillCircle(p.x, p.y, width / 2, c);
}

void Icon::draw(Drawing& d, const Theme&) {
  const double pi = std::numbers::pi;
  const double cx = rect.x + rect.w / 2;
  const double cy = rect.y + rect.h / 2;
  // Size of one design unit: a 96 by 60 rectangle gives 60 / 48 = 1.25, a picture 60 wide in its
  // middle.
  const double s = std::min(rect.w, rect.h) / 48;
  const Color white = rgb(255, 255, 255);
  auto octagon = [&](double radius) {
    std::vector<Point> pts;
    for (int i = 0; i < 8; ++i) {
      // Starting at an eighth of pi puts flat sides, not corners, at the top, bottom, left and
      // right.
      double a = pi / 8 + i * pi / 4;
      pts.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return pts;
  };
  auto blueDiscs = [&] {
    d.fillCircle(cx, cy, 23 * s, hex("#005FB8"));
    d.fillCircle(cx, cy, 21.5 * s, hex("#0078D4"));
  };
  switch (kind) {
    case iconError:
      d.fillPolygon(octagon(23 * s), hex("#A4262C"));
      d.fillPolygon(octagon(21 * s), hex("#E81123"));
      d.fillRoundRect({cx - 13 * s, cy - 4 * s, 26 * s, 8 * s}, white, 3 * s);
      break;
    case iconWarning:
      d.fillPolygon({{cx, cy - 22 * s}, {cx + 24 * s, cy + 19 * s}, {cx - 24 * s, cy + 19 * s}}, hex("#C19C00"));
      d.fillPolygon({{cx, cy - 18 * s}, {cx + 20.5 * s, cy + 17 * s}, {cx - 20.5 * s, cy + 17 * s}}, hex("#FFC83D"));
      d.fillRoundRect({cx - 2.5 * s, cy - 8 * s, 5 * s, 15 * s}, hex("#1B1B1B"), 2.5 * s);
      d.fillCircle(cx, cy + 12 * s, 3 * s, hex("#1B1B1B"));
      break;
    case iconQuestion: {
      blueDiscs();
      std::vector<Point> hook;
      // Three quarters of a circle in 16 steps. As y grows downwards, the angle runs from the left
      // over the top and the right to the bottom, where the stem starts.
      for (int k = 0; k <= 16; ++k) {
        double a = pi + k * 1.5 * pi / 16;
        hook.push_back({cx + 7 * s * std::cos(a), cy - 6 * s + 7 * s * std::sin(a)});
      }
      hook.push_back({cx, cy + 5 * s});
      thickPolyline(d, hook, white, 4.5 * s);
      d.fillCircle(cx, cy + 12.5 * s, 3 * s, white);
      break;
    }
    case iconInformation:
      blueDiscs();
      d.fillCircle(cx, cy - 11 * s, 3 * s, white);
      d.fillRoundRect({cx - 2.5 * s, cy - 5 * s, 5 * s, 17 * s}, white, 2.5 * s);
      break;
    default: break;
  }
}

}  // namespace kbgui
