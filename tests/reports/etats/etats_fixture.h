// Small report designs for the run and drawing tests: Courier texts (every
// glyph 600 units wide) so that line counts and heights are plain
// arithmetic, and readers of a page's content stream.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "reports/etats/report_run.h"
#include "reports/design_props.h"

namespace varno::testing {

constexpr double kK = 72 / 25.4;

// An item width in mm that leaves room for exactly n Courier characters
// of size 10 (6 points each), with half a point to spare.
inline double courierWidthMm(int n) { return (6.0 * n + 2.5) / kK; }

using Props = std::initializer_list<std::pair<std::string, std::string>>;

// An item of any kind added to the band, its properties set in order.
inline ReportItemP addItem(ReportBand& band, const std::string& kind, const std::string& name, double x, double y,
                           double w, double h, Props props = {}) {
  ReportItemP item = newItem(kind, name, x, y, w, h);
  for (const auto& [k, v] : props) setProp(*item, k, v);
  band.items.push_back(item);
  return item;
}

// A Courier text of size 10, then the given properties.
inline ReportItemP addText(ReportBand& band, const std::string& name, double x, double y, double w, double h,
                           const std::string& text, Props props = {}) {
  ReportItemP item =
      addItem(band, "texte", name, x, y, w, h, {{"texte", text}, {"police", "courier"}, {"taille", "10"}});
  for (const auto& [k, v] : props) setProp(*item, k, v);
  return item;
}

// Margins 10 mm top and bottom on A4 (297 mm): header "entete" 20 mm,
// footer "pied" 15 mm, so rows start at 30 mm and end by 272 mm.
inline ReportDesignP marginDesign() {
  ReportDesignP d = newDesign("essai");
  setProp(*d, "margehaut", "10");
  setProp(*d, "margebas", "10");
  d->bands.push_back(newBand("entete", 20));
  d->bands.push_back(newBand("pied", 15));
  return d;
}

inline ReportBandP addBand(ReportDesign& d, const std::string& name, double height) {
  ReportBandP b = newBand(name, height);
  d.bands.push_back(b);
  return b;
}

inline ReportVars varsOf(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  ReportVars v;
  for (const auto& [k, val] : pairs) v.set(k, val);
  return v;
}

// The content lines that end with the operator.
inline std::vector<std::string> linesWith(const std::string& content, const std::string& op) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(pos, end - pos);
    if (line.size() >= op.size() && line.compare(line.size() - op.size(), op.size(), op) == 0 &&
        (line.size() == op.size() || line[line.size() - op.size() - 1] == ' '))
      out.push_back(line);
    pos = end + 1;
  }
  return out;
}

}  // namespace varno::testing
