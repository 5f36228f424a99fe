/*
 * Works from the cell texts as they are stored and parses them anew at each call, with no cache
 * and without changing the grid. Numbers go through parseNum: displayValue, aggregate and
 * compareForFormat each have a fallback for a text it refuses. aggregate gives a bare double,
 * which formatAggregate then turns into text with the column's decimals. cellColors runs every
 * format of the grid through matches, which decides by the text alone or by the sign of
 * compareForFormat.
 */
#include "gui/controls/grid/grid_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gui/core/control.h"
#include "gui/core/number_text.h"

namespace kbgui {

namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay whole and the result does not
// depend on the locale.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = foldAscii(c);
  return out;
}

int compareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes of non-ASCII letters sort after ASCII whether or not plain
    // char is signed.
    const unsigned char x = foldAscii(a[i]), y = foldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter text comes first: "ab" against "ABC" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isBlankText(std::string_view s) { return stripAsciiBlanks(s).empty(); }

}  // namespace

std::string formatFixed(double v, std::int64_t decimals) {
  const int d = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, 32));
  // 1e300 with 32 decimals needs over 330 bytes: ask for the length first.
  const int n = std::snprintf(nullptr, 0, "%.*f", d, v);
  if (n <= 0) return {};
  // One byte more than the text, for the terminating null that snprintf writes; the resize below
  // drops it.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", d, v);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool isChecked(std::string_view text) { return text == "1" || lowerAscii(text) == "true"; }

std::string displayValue(const GridColumn& col, const std::string& text) {
  switch (col.kind) {
    case GridColumnKind::ColumnNumber: {
      double v = 0;
      // Negative decimals mean "show the text as stored".
      if (col.decimals >= 0 && parseNum(text, v)) return formatFixed(v, col.decimals);
      return text;
    }
    case GridColumnKind::ColumnDate:
      // Regroups by position only: "20240131" becomes "2024-01-31", and any other shape is shown
      // untouched.
      if (text.size() == 8 &&
          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
      }
      return text;
    case GridColumnKind::ColumnImage:
    case GridColumnKind::ColumnCheck:
      return {};
    case GridColumnKind::ColumnButton:
      return col.buttonCaption.empty() ? text : col.buttonCaption;
    default:
      return text;
  }
}

// Each row must hold a cell for every column, as cells are indexed without a check. An empty grid,
// or a first past last, runs no loop and gives 0.
double aggregate(const Grid& g, std::int64_t col, FooterKind kind, std::int64_t first,
                 std::int64_t last) {
  const auto nCols = static_cast<std::int64_t>(g.columns.size());
  const auto nRows = static_cast<std::int64_t>(g.rows.size());
  if (col < 0 || col >= nCols) return 0;
  first = std::max<std::int64_t>(0, first);
  if (last < 0 || last >= nRows) last = nRows - 1;
  const auto c = static_cast<std::size_t>(col);
  // A count takes every cell that is not blank, numeric or not, so it cannot share n with the loop
  // below.
  if (kind == FooterKind::FooterCount) {
    std::int64_t n = 0;
    for (std::int64_t r = first; r <= last; ++r) {
      if (!isBlankText(g.rows[static_cast<std::size_t>(r)].cells[c])) ++n;
    }
    return static_cast<double>(n);
  }
  std::int64_t n = 0;
  double sum = 0, lo = 0, hi = 0;
  for (std::int64_t r = first; r <= last; ++r) {
    double v = 0;
    // Refused texts are left out of n too: 10, a refused text and 20 average to 30 / 2 = 15.
    if (!parseNum(g.rows[static_cast<std::size_t>(r)].cells[c], v)) continue;
    // The first number seeds both bounds; otherwise the initial 0 would be the minimum of 5 and 8.
    if (n == 0 || v < lo) lo = v;
    if (n == 0 || v > hi) hi = v;
    sum += v;
    ++n;
  }
  switch (kind) {
    case FooterKind::FooterSum: return sum;
    case FooterKind::FooterAverage: return n ? sum / static_cast<double>(n) : 0;
    case FooterKind::FooterMin: return n ? lo : 0;
    case FooterKind::FooterMax: return n ? hi : 0;
    default: return 0;
  }
}

std::string formatAggregate(const GridColumn& col, FooterKind kind, double value) {
  if (kind == FooterKind::FooterCount) {
    return std::to_string(static_cast<std::int64_t>(std::trunc(value)));
  }
  // Without set decimals, at most two are kept: 2.34567 becomes 235 / 100 = 2.35.
  if (col.decimals < 0) return formatNumber(std::round(value * 100) / 100);
  return formatFixed(value, col.decimals);
}

std::string footerSymbol(FooterKind kind) {
  switch (kind) {
    case FooterKind::FooterSum: return "\u2211";
    case FooterKind::FooterAverage: return "x\u0305";
    case FooterKind::FooterMin: return "\u2193";
    case FooterKind::FooterMax: return "\u2191";
    case FooterKind::FooterCount: return "#";
    default: return "\u2205";
  }
}

int compareForFormat(std::string_view a, std::string_view b) {
  double x = 0, y = 0;
  // "10" against "9" gives 1 here, where a comparison of texts would put "10" first.
  if (parseNum(a, x) && parseNum(b, y)) return x < y ? -1 : (y < x ? 1 : 0);
  return compareFolded(a, b);
}

bool matches(const GridFormat& f, const std::string& cell) {
  // These three look at the text itself; the remaining operators need an order and share one
  // comparison below.
  switch (f.op) {
    case FormatOp::FormatContains:
      return lowerAscii(cell).find(lowerAscii(f.value)) != std::string::npos;
    case FormatOp::FormatEmpty: return isBlankText(cell);
    case FormatOp::FormatNotEmpty: return !isBlankText(cell);
    default: break;
  }
  const int r = compareForFormat(cell, f.value);
  switch (f.op) {
    case FormatOp::FormatEqual: return r == 0;
    case FormatOp::FormatNotEqual: return r != 0;
    case FormatOp::FormatLess: return r < 0;
    case FormatOp::FormatLessEqual: return r <= 0;
    case FormatOp::FormatGreater: return r > 0;
    case FormatOp::FormatGreaterEqual: return r >= 0;
    default: return false;
  }
}

std::pair<Color, Color> cellColors(const Grid& g, std::int64_t row, std::int64_t col) {
  Color back, fore;
  const auto nCols = static_cast<std::int64_t>(g.columns.size());
  if (row < 0 || row >= static_cast<std::int64_t>(g.rows.size())) return {back, fore};
  const GridRow& r = g.rows[static_cast<std::size_t>(row)];
  for (const GridFormat& f : g.formats) {
    if (f.column < 0 || f.column >= nCols) continue;
    // A whole-row format tests the cell of its own column but colours all of them: one on column 2
    // also counts when col is 0.
    if (f.column != col && !f.wholeRow) continue;
    if (!matches(f, r.cells[static_cast<std::size_t>(f.column)])) continue;
    // Each colour is replaced separately, so the background may come from one format and the text
    // colour from another.
    if (f.back.a != 0) back = f.back;
    if (f.fore.a != 0) fore = f.fore;
  }
  // A negative col asks for the row alone: only whole-row formats have counted, and there is no
  // cell colour to look up.
  if (col >= 0) {
    const auto c = static_cast<std::size_t>(col);
    // The colour lists may be shorter than the row; a missing entry counts as not set.
    if (c < r.cellBack.size() && r.cellBack[c].a != 0) back = r.cellBack[c];
    if (c < r.cellFore.size() && r.cellFore[c].a != 0) fore = r.cellFore[c];
  }
  return {back, fore};
}

}  // namespace kbgui
