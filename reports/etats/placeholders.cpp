/*
 * Replaces the brace marks of a text with page numbers, clock readings or variable values, and
 * writes numbers the French way. substitute scans from left to right and hands the text of each
 * brace pair to phValue, which splits off a count of decimals, tries the built-in names and then
 * the variables. What it returns is not scanned again, so braces inside a value come out as they
 * are. Variable searches end in positionOf, whose index holds views into the stored keys and so
 * must be dropped before the vector grows.
 */
#include "reports/etats/placeholders.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/unicase.h"
#include "reports/white_space.h"

namespace varno {

namespace {

// The formatter's own limit on decimals; a placeholder asking for more
// writes its value unchanged rather than a silently shortened number.
constexpr int64_t kPhMaxDecimals = 32;

// "+12", "-3", "7": the integer, clamped far beyond any useful count of
// decimals; false for anything else (empty, "2.5", "2a", a lone sign).
bool phReadInteger(std::string_view s, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Growth stops once v has seven digits, so a long run of digits cannot overflow; the loop
    // still reads on, so a later letter is refused.
    if (v < 1000000) v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

// The whole text as a finite decimal number (after trimming and "," to
// "."); false when anything is left over.
bool phReadNumber(std::string_view value, double& out) {
  std::string s(trimUnicodeSpace(value));
  for (char& c : s)
    if (c == ',') c = '.';
  std::string_view v = s;
  // from_chars takes no "+"; a second sign after it is still refused.
  if (!v.empty() && v[0] == '+') {
    v.remove_prefix(1);
    if (!v.empty() && v[0] == '-') return false;
  }
  // "1e3" is read as 1000, while "1.234,5" has become "1.234.5", stops at the second point and is
  // refused below. "inf" and "nan" do parse, hence the isfinite test.
  const auto r = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
  return std::isfinite(out);
}

std::string phTwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string phClock(bool date) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  if (!date) return phTwoDigits(tm.tm_hour) + ":" + phTwoDigits(tm.tm_min);
  char year[16];
  std::snprintf(year, sizeof year, "%04d", tm.tm_year + 1900);
  return phTwoDigits(tm.tm_mday) + "/" + phTwoDigits(tm.tm_mon + 1) + "/" + year;
}

// The replacement of one placeholder, whose inner text is `inner`.
std::string phValue(std::string_view inner, int64_t page, int64_t pages, bool keepUnknown, const ReportVars& vars) {
  std::string_view name = trimUnicodeSpace(inner);
  int64_t decimals = -1;
  // The last colon counts, so "a:b:2" is the name "a:b" with 2 decimals. A leading colon, or a
  // suffix that is no integer, stays part of the name.
  const size_t colon = name.rfind(':');
  if (colon != std::string_view::npos && colon >= 1) {
    int64_t d = 0;
    if (phReadInteger(trimUnicodeSpace(name.substr(colon + 1)), d)) {
      decimals = d;
      // The suffix is cut even when the count is then unusable: "{total:-1}" still finds "total"
      // and writes its value unchanged.
      name = trimUnicodeSpace(name.substr(0, colon));
    }
  }
  const std::string key = varKey(name);
  std::string value;
  // Built-in names come first, so a variable called "page" is not reachable from a text. Their
  // values also pass through the decimals step: "{page:2}" on page 3 gives "3,00".
  if (key == "PAGE") {
    value = std::to_string(page);
  } else if (key == "NOMBRE DE PAGE" || key == "NOMBRE DE PAGES" || key == "NOMBREDEPAGES" ||
             key == "NOMBRE_DE_PAGES" || key == "PAGES") {
    value = std::to_string(pages);
  } else if (key == "DATE") {
    value = phClock(true);
  } else if (key == "HEURE") {
    value = phClock(false);
  } else if (const std::string* v = vars.findKey(key)) {
    value = *v;
  } else {
    // Second try with blanks as underscores: "{nom client}" also finds a variable stored as
    // NOM_CLIENT.
    std::string blanks = key;
    for (char& c : blanks)
      if (c == ' ') c = '_';
    const std::string* u = vars.findKey(blanks);
    if (!u) return keepUnknown ? "{" + std::string(name) + "}" : std::string();
    value = *u;
  }
  if (decimals < 0 || decimals > kPhMaxDecimals) return value;
  double x = 0;
  if (!phReadNumber(value, x)) return value;
  return frenchNumber(static_cast<int>(decimals), x);
}

}  // namespace

std::string varKey(std::string_view name) { return upperUtf8(name); }

size_t ReportVars::positionOf(std::string_view key) const {
  if (values_.size() > kIndexedVars) {
    if (!index_) {
      index_ = std::make_unique<std::unordered_map<std::string_view, size_t>>();
      // The map's keys are views into the strings of values_; adding a pair may move those
      // strings, which would leave the views dangling.
      for (size_t i = 0; i < values_.size(); ++i) index_->emplace(values_[i].first, i);
    }
    auto it = index_->find(key);
    return it == index_->end() ? values_.size() : it->second;
  }
  for (size_t i = 0; i < values_.size(); ++i)
    if (values_[i].first == key) return i;
  return values_.size();
}

void ReportVars::set(std::string_view name, std::string value) {
  std::string key = varKey(name);
  const size_t at = positionOf(key);
  if (at < values_.size()) {
    // Only the value changes; the key and its position stay, so an index already built remains
    // valid.
    values_[at].second = std::move(value);
    return;
  }
  index_.reset();  // the vector may move its keys
  values_.emplace_back(std::move(key), std::move(value));
}

const std::string* ReportVars::find(std::string_view name) const { return findKey(varKey(name)); }

// The pointer leads into values_, so it holds only until a set adds a name.
const std::string* ReportVars::findKey(std::string_view key) const {
  const size_t at = positionOf(key);
  return at < values_.size() ? &values_[at].second : nullptr;
}

std::string substitute(std::string_view text, int64_t page, int64_t pages, bool keepUnknown, const ReportVars& vars) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('{', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      // No placeholder can start at or after this brace.
      out.append(text.substr(open));
      break;
    }
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    if (inner.find('{') != std::string_view::npos) {
      // The first brace is plain text, as another opens before the close: "{a{b}" gives "{a"
      // followed by the value of b.
      out += '{';
      i = open + 1;
      continue;
    }
    out += phValue(inner, page, pages, keepUnknown, vars);
    i = close + 1;
  }
  return out;
}

std::string frenchNumber(int decimals, double x) {
  if (decimals < 0) decimals = 0;
  if (decimals > kPhMaxDecimals) decimals = kPhMaxDecimals;
  // The digits are made without a sign, so that the grouping below counts digits only.
  const double a = std::fabs(x);
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, a);
  if (n <= 0) return {};
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::snprintf(buf.data(), buf.size(), "%.*f", decimals, a);
  std::string_view s(buf.data(), static_cast<size_t>(n));
  const size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  std::string out;
  out.reserve(s.size() + s.size() / 3 * 3 + 2);
  if (x < 0) out += '-';
  for (size_t k = 0; k < whole.size(); ++k) {
    const size_t fromEnd = whole.size() - k;
    // U+202F goes wherever a multiple of three digits remains: 1234567 gets one before the 2 (six
    // left) and one before the 5 (three left).
    if (k > 0 && fromEnd % 3 == 0) out += "\xE2\x80\xAF";
    out += whole[k];
  }
  if (point != std::string_view::npos) {
    out += ',';
    out.append(s.substr(point + 1));
  }
  return out;
}

}  // namespace varno
