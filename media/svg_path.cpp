/*
 * Turns the text of an SVG path into flattened point lists. parsePath pulls tokens through a
 * PathState, which always holds one token of lookahead, and a switch on the active command adds
 * points to the open polygon. Curves are sampled in place, while arcs go through arcPoints, which
 * measures its angles with ang. The current point, subpath start and last control point carry over
 * from one command to the next, so commands must be handled strictly in text order. Finished
 * subpaths move into the result by flush.
 */
#include "media/svg_path.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/text.h"

namespace varno::media {

namespace {

bool pathIsCommand(char c) {
  switch (asciiUpperChar(c)) {
    case 'M':
    case 'L':
    case 'H':
    case 'V':
    case 'C':
    case 'S':
    case 'Q':
    case 'T':
    case 'A':
    case 'Z': return true;
    default: return false;
  }
}

bool pathDigit(char c) { return c >= '0' && c <= '9'; }

// The next token of d from i on (a command letter or a number's text,
// other bytes skipped); false at the end. Tokens are read one at a time,
// so a long path costs no list of them.
bool pathNextToken(std::string_view d, size_t& i, std::string_view& tok) {
  const size_t n = d.size();
  while (i < n) {
    const char c = d[i];
    if (pathIsCommand(c)) {
      tok = d.substr(i, 1);
      ++i;
      return true;
    }
    // A sign is taken before the digit loop, so it can open a number but also ends the one before
    // it: "10-5" reads as 10 and -5.
    size_t j;
    if (c == '+' || c == '-')
      j = i + 1;
    else if (pathDigit(c) || c == '.')
      j = i;
    else {
      ++i;
      continue;
    }
    // A second dot ends the token, so "1.5.5" reads as 1.5 and then .5.
    bool dot = false;
    while (j < n && (pathDigit(d[j]) || (d[j] == '.' && !dot))) {
      if (d[j] == '.') dot = true;
      ++j;
    }
    // The exponent joins the token when a digit or sign follows the e.
    if (j + 1 < n && (d[j] == 'e' || d[j] == 'E')) {
      const char after = d[j + 1];
      if (pathDigit(after) || after == '+' || after == '-') {
        j += 2;
        while (j < n && pathDigit(d[j])) ++j;
      }
    }
    tok = d.substr(i, j - i);
    i = std::max(j, i + 1);
    return true;
  }
  return false;
}

// Tokens are either one command letter or a number's text, so the first byte is enough to tell
// them apart.
bool pathIsNum(std::string_view tok) { return !tok.empty() && !isAsciiLetter(tok[0]); }

// from_chars refuses a leading plus, hence its removal. A text that is not a number to its last
// byte, such as "1e-", gives 0.
double pathNumber(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  if (t.empty() || t.front() == '+') return 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (end != t.data() + t.size()) return 0;
  // from_chars leaves v untouched when out of range, so strtod supplies the limit value: "1e999"
  // becomes infinity.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(t).c_str(), nullptr);
  return ec == std::errc() ? v : 0;
}

struct PathState {
  std::string_view d;
  size_t pos = 0;  // where the token after `next` starts
  std::string_view next;
  bool hasNext = false;
  std::vector<Polygon> result;
  // Running total of the points already flushed, so the limit test in parsePath need not walk the
  // result.
  int64_t resultPoints = 0;
  Polygon poly;
  PointF cur, start, ctrl;

  // Loads the first token at once, since parsePath tests hasNext before anything else.
  explicit PathState(std::string_view data) : d(data) { advance(); }
  void advance() { hasNext = pathNextToken(d, pos, next); }
  double num() {
    if (!hasNext) return 0;
    const double v = pathNumber(next);
    advance();
    return v;
  }
  // Ends the open subpath. A single point draws nothing and is dropped. The clear also gives the
  // moved-from vector a known empty state before it is filled again.
  void flush() {
    if (poly.size() >= 2) {
      resultPoints += int64_t(poly.size());
      result.push_back(std::move(poly));
    }
    poly.clear();
  }
};

constexpr double kPathPi = 3.141592653589793;
constexpr double kPathTau = 6.283185307179586;

}  // namespace

// Signed angle from u to v in radians, from their cross and dot products: ang(1, 0, 0, 1) is π/2,
// and swapping the vectors changes the sign.
double ang(double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); }

Polygon arcPoints(bool largeArc, bool sweep, double x1, double y1, double rx, double ry, double rotation, double x2,
                  double y2) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // Written as negations so that a NaN radius takes the straight segment.
  if (!(rx >= 1e-9) || !(ry >= 1e-9)) return {{x2, y2}};
  // With equal ends the centre is undefined, so the arc adds nothing.
  if (x1 == x2 && y1 == y2) return {};
  const double phi = rotation * kPathPi / 180;
  const double cphi = std::cos(phi), sphi = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes, where the centre can be solved without the
  // rotation.
  const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const double x1p = cphi * dx + sphi * dy, y1p = -sphi * dx + cphi * dy;
  // Above 1, the radii are too short to reach both ends, and both grow by the same factor. For
  // radii 1 and a chord of 4, lambda is 4 and the radii become 2.
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double D = rx * rx * y1p * y1p, E = ry * ry * x1p * x1p;
  double k = 0;
  // After that growth the numerator should be 0 but may round just below it; the max keeps the
  // square root from giving NaN.
  if (D + E > 0) k = std::sqrt(std::max(0.0, (rx * rx * ry * ry - D - E) / (D + E)));
  // Two ellipses fit the ends and radii; the sign picks the centre that matches the two flags.
  if (largeArc == sweep) k = -k;
  const double cxp = k * rx * y1p / ry, cyp = -k * ry * x1p / rx;
  const double cx = cphi * cxp - sphi * cyp + (x1 + x2) / 2;
  const double cy = sphi * cxp + cphi * cyp + (y1 + y2) / 2;
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double th1 = ang(1, 0, ux, uy);
  double dth = ang(ux, uy, vx, vy);
  // ang gives the short way round, so a full turn is added or removed when its direction disagrees
  // with sweep.
  if (!sweep && dth > 0) dth -= kPathTau;
  if (sweep && dth < 0) dth += kPathTau;
  // About one point per 3 units of length, at least 4: radius 30 over a half turn gives about 31.
  int64_t n = satInt(std::max(rx, ry) * std::fabs(dth) / 3);
  if (n < 5) n = 4;
  n = std::min(n, kMaxCurvePoints);
  Polygon pts;
  pts.reserve(size_t(n));
  for (int64_t i = 1; i <= n; ++i) {
    const double th = th1 + dth * double(i) / double(n);
    pts.push_back({cx + rx * std::cos(th) * cphi - ry * std::sin(th) * sphi,
                   cy + rx * std::cos(th) * sphi + ry * std::sin(th) * cphi});
  }
  return pts;
}

std::vector<Polygon> parsePath(std::string_view d, int64_t maxPoints) {
  PathState s(d);
  char active = ' ', prev = ' ';
  // The limit is tested between commands, so the last one may pass it by its own points.
  while (s.hasNext && s.resultPoints + int64_t(s.poly.size()) < maxPoints) {
    const std::string_view tok = s.next;
    // A number where a command could stand repeats the active command: "L 1 2 3 4" draws two
    // lines. With no command active, or after Z, the number is dropped so the loop still moves on.
    if (pathIsNum(tok)) {
      if (active == ' ' || active == 'Z' || active == 'z') {
        s.advance();
        continue;
      }
    } else {
      s.advance();
      active = tok[0];
    }
    const bool rel = active >= 'a' && active <= 'z';
    // Taken once per command, so all the points of a relative curve are offsets from where that
    // curve starts.
    const PointF base = rel ? s.cur : PointF{0, 0};
    const char up = asciiUpperChar(active);
    auto point = [&](double x, double y) { return PointF{base.x + x, base.y + y}; };
    auto curve = [&](bool cubic, PointF c1, PointF c2, PointF end) {
      if (s.poly.empty()) s.poly.push_back(s.cur);
      const PointF p0 = s.cur;
      for (int j = 1; j <= 16; ++j) {
        const double t = j * 0.0625, u = 1 - t;
        if (cubic)
          s.poly.push_back({u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
        else
          s.poly.push_back(
              {u * u * p0.x + 2 * u * t * c1.x + t * t * end.x, u * u * p0.y + 2 * u * t * c1.y + t * t * end.y});
      }
      // Kept for a following S or T, which mirrors it.
      s.ctrl = cubic ? c2 : c1;
      s.cur = end;
    };
    const char prevUp = asciiUpperChar(prev);
    switch (up) {
      case 'M': {
        const double x = s.num(), y = s.num();
        s.flush();
        const PointF p = point(x, y);
        s.poly.push_back(p);
        s.cur = s.start = p;
        // Further pairs after a move are lines, in the same relative or absolute form.
        active = rel ? 'l' : 'L';
        prev = active;
        continue;
      }
      case 'L': {
        const double x = s.num(), y = s.num();
        const PointF p = point(x, y);
        s.poly.push_back(p);
        s.cur = p;
        break;
      }
      case 'H': {
        const double x = base.x + s.num();
        s.poly.push_back({x, s.cur.y});
        s.cur = {x, s.cur.y};
        break;
      }
      case 'V': {
        const double y = base.y + s.num();
        s.poly.push_back({s.cur.x, y});
        s.cur = {s.cur.x, y};
        break;
      }
      case 'C': {
        // Declarators run left to right, which keeps the reads in text order; as arguments of one
        // call their order would be unspecified.
        const double x1 = s.num(), y1 = s.num(), x2 = s.num(), y2 = s.num(), x = s.num(), y = s.num();
        curve(true, point(x1, y1), point(x2, y2), point(x, y));
        break;
      }
      case 'S': {
        const double x2 = s.num(), y2 = s.num(), x = s.num(), y = s.num();
        // Mirrors the last control point through the current point, for a smooth join: with cur.x
        // 10 and ctrl.x 8, c1.x is 12. After any other command the current point itself serves.
        const PointF c1 =
            prevUp == 'C' || prevUp == 'S' ? PointF{2 * s.cur.x - s.ctrl.x, 2 * s.cur.y - s.ctrl.y} : s.cur;
        curve(true, c1, point(x2, y2), point(x, y));
        break;
      }
      case 'Q': {
        const double x1 = s.num(), y1 = s.num(), x = s.num(), y = s.num();
        curve(false, point(x1, y1), PointF{}, point(x, y));
        break;
      }
      case 'T': {
        const double x = s.num(), y = s.num();
        const PointF c1 =
            prevUp == 'Q' || prevUp == 'T' ? PointF{2 * s.cur.x - s.ctrl.x, 2 * s.cur.y - s.ctrl.y} : s.cur;
        curve(false, c1, PointF{}, point(x, y));
        break;
      }
      case 'A': {
        const double rx = s.num(), ry = s.num(), rot = s.num(), large = s.num(), sweep = s.num(), x = s.num(),
                     y = s.num();
        const PointF end = point(x, y);
        if (s.poly.empty()) s.poly.push_back(s.cur);
        for (const PointF& p : arcPoints(large != 0, sweep != 0, s.cur.x, s.cur.y, rx, ry, rot, end.x, end.y))
          s.poly.push_back(p);
        // The exact end is kept rather than the computed last point, so rounding does not build up
        // over later relative commands.
        s.cur = end;
        break;
      }
      case 'Z': {
        if (!s.poly.empty()) {
          // Repeating the start makes first and last points equal, which is how drawShape
          // recognises a closed path.
          s.poly.push_back(s.start);
          s.flush();
        }
        s.poly.clear();
        // Commands after Z without a new M continue from the start point. If nothing follows, this
        // lone point is dropped by flush.
        s.poly.push_back(s.start);
        s.cur = s.start;
        break;
      }
      default: break;
    }
    prev = active;
  }
  s.flush();
  return s.result;
}

}  // namespace varno::media
