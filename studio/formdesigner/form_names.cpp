// Names and literals of the form designer.

#include "studio/formdesigner/form_names.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "gui/core/registry.h"
#include "base/json_lexer.h"
#include "studio/formdesigner/form_catalogue.h"
#include "base/text.h"

namespace varno {

namespace {

// True when the decimal number (sign, digits, point, exponent) has a
// magnitude below 1: from_chars reports underflow and overflow alike, and
// only overflow makes the text unusable (an underflow reads as 0). The
// JSON reader answers the same question for its own literals, whose integer
// part has no sign, no leading zero and at least one digit.
bool belowOne(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  size_t digits = text.find_first_not_of('0');
  if (digits == std::string_view::npos) return true;  // zero
  text.remove_prefix(digits);
  std::string lit(text);
  if (lit.empty() || !isAsciiDigit(lit[0])) lit.insert(0, "0");
  return jsonlex::tinyMagnitude(lit);
}

// Sign, digits with at most one point (at least one digit), then an
// optional exponent with digits: what pnum reads as a number.
bool isDecimal(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && isAsciiDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && isAsciiDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && isAsciiDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == n;
}

// The nearest integer, halves away from zero, kept inside the 64-bit range
// so that the conversion is defined whatever the number.
int64_t roundClamped(double x) {
  constexpr double kMax = 9223372036854774784.0;  // largest double below 2^63
  double r = std::round(x);
  if (r >= kMax) return int64_t(kMax);
  if (r <= -kMax) return -int64_t(kMax);
  return int64_t(r);
}

}  // namespace

std::string namePrefix(const std::string& kind) {
  if (const ui::ControlKind* k = ui::findKind(kind); k && !k->prefix.empty()) return std::string(k->prefix);
  if (kind.size() < 3) return "ctl";
  return asciiLower(std::string_view(kind).substr(0, 3));
}

std::string uniqueName(const FormModel& model, const std::string& kind) {
  const std::string p = namePrefix(kind);
  const std::vector<FormNodeP> nodes = allNodes(model);
  for (int64_t i = 1;; ++i) {
    std::string candidate = p + std::to_string(i);
    bool taken = false;
    for (const FormNodeP& n : nodes) taken = taken || equalsIgnoringAsciiCase(n->name, candidate);
    if (!taken) return candidate;
  }
}

std::string formVar(const std::string& formName) { return "form" + asciiLower(formName); }

std::string openProc(const std::string& formName) { return "FORM" + asciiUpper(formName) + "_OUVRIR"; }

std::string lit(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

double pnum(std::string_view text, double fallback) {
  while (!text.empty() && isAsciiBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiBlank(text.back())) text.remove_suffix(1);
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  if (!isDecimal(s)) return fallback;
  // from_chars takes no "+" sign.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double d = 0;
  auto r = std::from_chars(first, s.data() + s.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    if (!belowOne(s)) return fallback;
    d = s[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return fallback;
  }
  return std::isfinite(d) ? d : fallback;
}

std::string numLit(double x) {
  if (!std::isfinite(x)) return "0";  // pnum never gives one; kept total
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) return std::to_string(int64_t(x));
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
  std::string s(buf, r.ptr);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string boolLit(std::string_view text) { return isTrue(text) ? "vrai" : "faux"; }

std::string listLits(std::string_view text) {
  std::string out;
  for (const std::string& item : listOf(text)) {
    if (!out.empty()) out += ", ";
    out += lit(item);
  }
  return out;
}

std::string_view propIn(const FormNode& node, const KindView& view, std::string_view key) {
  for (const auto& [k, v] : node.props)
    if (k == key) return v;
  const PropDef* d = view.def(key);
  return d ? std::string_view(d->defaultValue) : std::string_view();
}

std::string_view paramIn(const FormNode& node, const KindView& view, const ui::KindParam& param) {
  return view.def(param.name) ? propIn(node, view, param.name) : param.start;
}

std::string valueLitIn(const FormNode& node, const KindView& view, const std::string& key) {
  std::string_view v = propIn(node, view, key);
  const PropDef* d = view.def(key);
  if (!d) return lit(v);
  switch (d->kind) {
    case pkInt: return std::to_string(roundClamped(pnum(v, pnum(d->defaultValue, 0))));
    case pkNum: return numLit(pnum(v, pnum(d->defaultValue, 0)));
    case pkBool: return boolLit(v);
    case pkList: return "{" + listLits(v) + "}";
    default: return lit(v);
  }
}

bool isDefaultIn(const FormNode& node, const KindView& view, const std::string& key) {
  const PropDef* d = view.def(key);
  if (!d) return true;
  std::string_view v = propIn(node, view, key);
  switch (d->kind) {
    case pkInt:
    case pkNum: {
      double dd = pnum(d->defaultValue, 0);
      return pnum(v, dd) == dd;
    }
    case pkBool: return isTrue(v) == isTrue(d->defaultValue);
    default: return v == d->defaultValue;
  }
}

std::string valueLit(const FormNode& node, const std::string& key) {
  kbgui::GuiLock hold;
  return valueLitIn(node, resolveKind(node.kind), key);
}

bool isDefault(const FormNode& node, const std::string& key) {
  kbgui::GuiLock hold;
  return isDefaultIn(node, resolveKind(node.kind), key);
}

}  // namespace varno
