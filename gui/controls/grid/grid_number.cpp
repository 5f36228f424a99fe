/*
 * Turns cell texts into numbers, shown texts, aggregates and colours. parseNum is the common gate:
 * display, sums and the format tests treat a cell as a number only when it accepts the text.
 * Aggregates go from aggregate, which walks the rows, through cachedAggregate, which keeps the
 * result in the grid, to formatAggregate for the text. Only cachedAggregate writes to the grid,
 * and its cache is right only as long as data changes also change dataVersion.
 */
#include "gui/controls/grid/grid_number.h"
#include "base/text.h"
#include "gui/controls/grid/grid_plain_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "gui/core/cell_order.h"
#include "gui/core/number_text.h"
#include "base/unicase.h"

namespace kbgui {

namespace {

bool isBlankText(std::string_view s) { return stripAsciiBlanks(s).empty(); }

}  // namespace

bool parseNum(std::string_view text, double& value) {
  const std::string_view s = stripAsciiBlanks(text);
  if (readPlainDecimal(s, value)) return true;  // most cells, read quickly
  // Without a comma there is nothing to replace, so the copy below is skipped. "1,5e3" needs it
  // and is read as "1.5e3"; "1,234,567" becomes "1.234.567", which is refused, so commas never
  // group thousands.
  if (s.find(',') == std::string_view::npos) return readStrictFloat(s, value);
  std::string dotted(s);
  std::replace(dotted.begin(), dotted.end(), ',', '.');
  return readStrictFloat(dotted, value);
}

std::string formatFixed(double v, std::int64_t decimals) {
  const int precision = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, kMaxDecimals));
  // to_chars is locale-free; the buffer grows until the number fits (a
  // magnitude of 1e300 with 32 decimals needs some 340 bytes).
  std::string out(64, '\0');
  // The 334 characters of 1e300 with 32 decimals fail at 64, 128 and 256 bytes and fit at 512. A
  // buffer that is too small is the only error to_chars reports, so the loop ends.
  for (;;) {
    const auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, precision);
    if (r.ec == std::errc()) {
      out.resize(static_cast<std::size_t>(r.ptr - out.data()));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

bool isChecked(std::string_view text) {
  if (text == "1") return true;
  // Both accepted words have four letters, so other lengths return before a lowered copy is made.
  // Blanks are not stripped: " 1" is not ticked.
  if (text.size() != 4) return false;
  const std::string lower = varno::asciiLower(text);
  return lower == "true" || lower == "vrai";
}

std::string toggledCheck(std::string_view text) {
  const std::string lower = varno::asciiLower(text);
  if (lower == "vrai") return "faux";
  if (lower == "faux") return "vrai";
  return text == "1" ? "0" : "1";
}

std::string displayValue(const GridColumn& c, const std::string& text) {
  switch (c.kind) {
    case ColumnNumber: {
      double v = 0;
      if (c.decimals >= 0 && parseNum(text, v)) return formatFixed(v, c.decimals);
      return text;
    }
    case ColumnDate:
      // Only the shape is tested, not the calendar: "20240315" shows as "2024-03-15", and
      // "99999999" as "9999-99-99".
      if (text.size() == 8 && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
      }
      return text;
    case ColumnImage:
    case ColumnCheck: return std::string();
    case ColumnButton: return c.buttonCaption.empty() ? text : c.buttonCaption;
    default: return text;
  }
}

double aggregate(const Grid& g, std::int64_t column, std::uint8_t kind, std::int64_t first, std::int64_t last) {
  if (!g.validColumn(column)) return 0;
  const std::int64_t n = g.rowCount();
  first = std::max<std::int64_t>(0, first);
  // In an empty grid last becomes -1, so neither loop below runs and the result is 0.
  if (last < 0 || last >= n) last = n - 1;
  if (kind == FooterCount) {
    std::int64_t count = 0;
    for (std::int64_t r = first; r <= last; ++r) {
      if (!isBlankText(cellText(g.rows[static_cast<std::size_t>(r)], column))) ++count;
    }
    return static_cast<double>(count);
  }
  std::int64_t count = 0;
  double sum = 0, lo = 0, hi = 0;
  for (std::int64_t r = first; r <= last; ++r) {
    double v = 0;
    if (!parseNum(cellText(g.rows[static_cast<std::size_t>(r)], column), v)) continue;
    // The first number sets both bounds; starting from the initial 0 instead, a column of 5 and 7
    // would have 0 as its minimum.
    if (count == 0 || v < lo) lo = v;
    if (count == 0 || v > hi) hi = v;
    sum += v;
    ++count;
  }
  switch (kind) {
    case FooterSum: return sum;
    case FooterAverage: return count ? sum / static_cast<double>(count) : 0;
    case FooterMin: return count ? lo : 0;
    case FooterMax: return count ? hi : 0;
    default: return 0;
  }
}

double cachedAggregate(Grid& g, std::int64_t column, std::uint8_t kind, std::int64_t first, std::int64_t last) {
  // One version covers the whole map, so a change in any column drops the entries of all of them.
  if (g.aggregatesVersion != g.dataVersion) {
    g.aggregates.clear();
    g.aggregatesVersion = g.dataVersion;
  }
  // The range is part of the key as passed, before aggregate clamps it: 0..-1 and 0..n-1 give the
  // same value but take two entries.
  const AggregateKey key{column, kind, first, last};
  const auto it = g.aggregates.find(key);
  if (it != g.aggregates.end()) return it->second;
  const double value = aggregate(g, column, kind, first, last);
  g.aggregates.emplace(key, value);
  return value;
}

std::string formatAggregate(const GridColumn& c, std::uint8_t kind, double value) {
  if (kind == FooterCount) {
    // NaN passes through clamp unchanged and has no integer value, so it is caught first. The
    // clamp limits lie just inside the int64 range, since casting a double beyond it is undefined.
    if (std::isnan(value)) return "0";
    return std::to_string(static_cast<std::int64_t>(std::clamp(value, -9.2e18, 9.2e18)));
  }
  if (c.decimals < 0) return formatNumber(std::round(value * 100) / 100);
  return formatFixed(value, c.decimals);
}

std::string footerSymbol(std::uint8_t kind) {
  switch (kind) {
    case FooterNone: return "\u2205";
    case FooterSum: return "\u2211";
    case FooterAverage: return "x\u0305";
    case FooterMin: return "\u2193";
    case FooterMax: return "\u2191";
    case FooterCount: return "#";
    default: return std::string();
  }
}

int compareFormatTexts(std::string_view a, std::string_view b) {
  double x = 0, y = 0;
  // As numbers "10" is above "9", and "1,5" equals "1.50"; against "9a" the texts are compared and
  // "10" comes first.
  if (parseNum(a, x) && parseNum(b, y)) return compareNumbers(x, y);
  return compareFolded(a, b);
}

bool matches(const GridFormat& f, std::string_view text) {
  switch (f.op) {
    case FormatEqual: return compareFormatTexts(text, f.value) == 0;
    case FormatNotEqual: return compareFormatTexts(text, f.value) != 0;
    case FormatLess: return compareFormatTexts(text, f.value) < 0;
    case FormatLessEqual: return compareFormatTexts(text, f.value) <= 0;
    case FormatGreater: return compareFormatTexts(text, f.value) > 0;
    case FormatGreaterEqual: return compareFormatTexts(text, f.value) >= 0;
    // Works on the characters even for numbers, so "1,5" does not contain "1.5". An empty format
    // value is found in every text.
    case FormatContains: return varno::asciiLower(text).find(varno::asciiLower(f.value)) != std::string::npos;
    case FormatEmpty: return isBlankText(text);
    case FormatNotEmpty: return !isBlankText(text);
    default: return false;
  }
}

CellColors cellColors(const Grid& g, std::int64_t row, std::int64_t column) {
  CellColors out;
  if (!g.validRow(row)) return out;
  const GridRow& r = g.rows[static_cast<std::size_t>(row)];
  for (const GridFormat& f : g.formats) {
    if (!g.validColumn(f.column)) continue;
    // A whole-row format colours every cell of the row, but the text tested is still that of its
    // own column.
    if (f.column != column && !f.wholeRow) continue;
    if (!matches(f, cellText(r, f.column))) continue;
    // There is no early exit, so the last matching format wins, separately for each colour: one
    // that sets only the background keeps the text colour of an earlier one.
    if (f.back.a != 0) out.back = f.back;
    if (f.fore.a != 0) out.fore = f.fore;
  }
  if (column >= 0) {
    const auto c = static_cast<std::size_t>(column);
    // The per-cell colour lists may be shorter than the column count; a cell beyond their end
    // keeps the format colours.
    if (c < r.cellBack.size() && r.cellBack[c].a != 0) out.back = r.cellBack[c];
    if (c < r.cellFore.size() && r.cellFore[c].a != 0) out.fore = r.cellFore[c];
  }
  return out;
}

}  // namespace kbgui
