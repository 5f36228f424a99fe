// Number reading and text forms: a text read as a number, values
// converted to integers and floats, and the text of a value.
#include "lang/number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/text.h"
#include "base/unicase.h"
#include "lang/core.h"

namespace varno {

// ---------------------------------------------------------------------------
// Number reading

// Reads a complete decimal float: optional sign, digits with an optional
// point (a mantissa may lack digits if it has the point), optional exponent
// with at least one digit. The whole text must be consumed.
static bool readFloat(std::string_view s, double& out) {
  // The reader runs in two passes: it checks the grammar by hand while copying the digits into
  // `canon` and `expo`, then lets from_chars compute the value from that copy.
  size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  std::string canon;
  size_t mantDigits = 0;
  bool point = false;
  while (p < s.size() && (std::isdigit((unsigned char)s[p]) || s[p] == '.')) {
    if (s[p] == '.') {
      if (point) return false;
      point = true;
    } else {
      ++mantDigits;
    }
    canon += s[p++];
  }
  if (mantDigits == 0 && !point) return false;
  std::string expo;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) expo += s[p++];
    size_t d = 0;
    while (p < s.size() && std::isdigit((unsigned char)s[p])) expo += s[p++], ++d;
    if (d == 0) return false;
  }
  if (p != s.size()) return false;
  double x = 0.0;
  // A mantissa that is only a point has no digits to convert, so x stays 0.0, whatever the
  // exponent.
  if (mantDigits > 0) {
    if (canon.front() == '.') canon.insert(canon.begin(), '0');
    if (!expo.empty()) canon += "e" + expo;
    auto r = std::from_chars(canon.data(), canon.data() + canon.size(), x);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars refuses overflow and underflow; the float reader gives
      // the infinity or zero of the right sign, as strtod does.
      x = std::strtod(canon.c_str(), nullptr);
    } else if (r.ec != std::errc() || r.ptr != canon.data() + canon.size()) {
      return false;
    }
  }
  // The sign is kept out of `canon` and applied last, so a negative zero keeps its sign.
  out = neg ? -x : x;
  return true;
}

// Tries the forms in a fixed order: prefixed hex or binary, plain decimal integer, then float. The
// first two give a vkInt and the last a vkNum. Any refusal returns false with nil, and nothing is
// raised.
std::pair<bool, Value> str2number(std::string_view in) {
  size_t a = 0, b = in.size();
  while (a < b && isAsciiBlank(in[a])) ++a;
  while (b > a && isAsciiBlank(in[b - 1])) --b;
  if (a == b) return {false, Value()};
  std::string text(in.substr(a, b - a));

  size_t commas = 0;
  bool hasPoint = false;
  for (char c : text) {
    if (c == ',') ++commas;
    if (c == '.') hasPoint = true;
  }
  // A single comma is a decimal comma when there is no point: "3,14" becomes "3.14". With two
  // commas, or a comma beside a point, the text is left alone and the character check below
  // refuses it.
  if (commas == 1 && !hasPoint) text[text.find(',')] = '.';

  std::string_view t = text;
  bool neg = false;
  // Reading t[0] needs the empty check above. The sign goes first so that "-0x10" still meets the
  // prefix test and gives -16.
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }

  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X' || t[1] == 'b' || t[1] == 'B')) {
    bool hex = t[1] == 'x' || t[1] == 'X';
    std::string_view digits = t.substr(2);
    if (digits.empty()) return {false, Value()};
    uint64_t acc = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return {false, Value()};
      if (!hex && d > 1) return {false, Value()};
      // Shifting drops the high bits of an overlong literal, so the low 64 bits remain.
      // "0xFFFFFFFFFFFFFFFF" fills them all and reads as -1.
      acc = hex ? (acc << 4) | uint64_t(d) : (acc << 1) | uint64_t(d);
    }
    if (neg) acc = ~acc + 1;  // wraps, no overflow trap
    return {true, intV(int64_t(acc))};
  }

  // Reached when the text was a sign alone.
  if (t.empty()) return {false, Value()};

  bool allDigits = true;
  for (char c : t)
    if (c < '0' || c > '9') {
      allDigits = false;
      break;
    }
  if (allDigits) {
    uint64_t acc = 0;
    bool fits = true;
    for (char c : t) {
      uint64_t d = uint64_t(c - '0');
      // Tests before multiplying, so acc never passes INT64_MAX. At acc = 922337203685477580 a
      // last digit 7 still fits, since (INT64_MAX - 7) / 10 equals acc; with 8 the quotient is one
      // less, and the number is read as a float instead.
      if (acc > (uint64_t(INT64_MAX) - d) / 10) {
        fits = false;
        break;
      }
      acc = acc * 10 + d;
    }
    if (fits) return {true, intV(neg ? -int64_t(acc) : int64_t(acc))};
  }

  for (char c : t)
    if (!(std::isdigit((unsigned char)c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
      return {false, Value()};
  double x;
  if (!readFloat(t, x)) return {false, Value()};
  return {true, numV(neg ? -x : x)};
}

static bool floatToInt(double x, int64_t& out) {
  // The range is checked before the cast, which is undefined outside it. The upper bound is
  // exclusive because 2^63 is a double but not an int64_t. Writing the test negated also refuses
  // NaN.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  if (std::trunc(x) != x) return false;
  out = int64_t(x);
  return true;
}

// On failure it returns 0 with ok false, so callers must test ok to tell that from a real zero. A
// number with a fraction fails rather than being rounded.
int64_t toInteger(const Value& v, bool& ok) {
  ok = true;
  switch (v.kind) {
    case vkBool: return v.b ? 1 : 0;
    case vkInt: return v.i;
    case vkNum: {
      int64_t r;
      if (floatToInt(v.n, r)) return r;
      break;
    }
    case vkStr: {
      auto [good, num] = str2number(v.str());
      // Recurses once at most, since str2number yields only numbers: "12,0" becomes 12.0, then 12.
      if (good) return toInteger(num, ok);
      break;
    }
    default: break;
  }
  ok = false;
  return 0;
}

double toFloat(const Value& v, bool& ok) {
  ok = true;
  switch (v.kind) {
    case vkBool: return v.b ? 1.0 : 0.0;
    // Integers beyond 2^53 in magnitude may be rounded here.
    case vkInt: return double(v.i);
    case vkNum: return v.n;
    case vkStr: {
      auto [good, num] = str2number(v.str());
      if (good) return num.kind == vkInt ? double(num.i) : num.n;
      break;
    }
    default: break;
  }
  ok = false;
  return 0.0;
}

// ---------------------------------------------------------------------------
// Text forms

const char* typeName(const Value& v) {
  switch (v.kind) {
    case vkNil: return "nul";
    case vkBool: return "logique";
    case vkInt:
    // Integers and floats share one name, so scripts can't tell them apart by it.
    case vkNum: return "nombre";
    case vkStr: return "chaine";
    case vkTable: return "table";
    case vkFunc: return "procedure";
    case vkUser: return (v.u && v.u->isTask()) ? "tache" : "objet";
  }
  return "nul";
}

std::string fmtNumber(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Integral values print without a point: 3.0 gives "3". The bound also keeps the cast within
  // int64_t.
  if (std::trunc(x) == x && std::fabs(x) < 1e15) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, int64_t(x));
    return std::string(buf, r.ptr);
  }
  // Shortest round-trip digits and their exponent, from "d.ddde[+-]x".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view sci(buf, size_t(r.ptr - buf));
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int nd = int(digits.size());
  // For 1234.5 the digits are "12345" and exp10 is 3, so p is 4 and the point falls after "1234".
  int p = exp10 + 1;  // position of the point relative to the digits
  std::string out = x < 0 ? "-" : "";
  if (p >= -6 && p <= 17) {
    // 0.00123 has digits "123" and p = -2, giving "0." then two zeros then "123".
    if (p <= 0) {
      out += "0.";
      out.append(size_t(-p), '0');
      out += digits;
    } else if (p < nd) {
      out += digits.substr(0, size_t(p));
      out += '.';
      out += digits.substr(size_t(p));
    } else {
      out += digits;
      out.append(size_t(p - nd), '0');
      // The ".0" makes the text read back as a float: 1e15 has p = 16 and prints as 1, fifteen
      // zeros and ".0".
      out += ".0";
    }
  } else {
    // Outside that window the exponent is written without padding: 1e-8 has p = -7 and gives
    // "1e-8".
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out += digits.substr(1);
    }
    int ex = p - 1;
    out += 'e';
    out += ex < 0 ? '-' : '+';
    out += std::to_string(ex < 0 ? -ex : ex);
  }
  return out;
}

static std::string addressText(const void* p) {
  char buf[24];
  // Keeps the low 48 bits, so the text is always "0x" and twelve digits.
  std::snprintf(buf, sizeof buf, "0x%012llx", (unsigned long long)(uintptr_t(p) & 0xFFFFFFFFFFFFULL));
  return buf;
}

std::string rawToString(const Value& v) {
  switch (v.kind) {
    case vkNil: return "";
    case vkBool: return v.b ? "vrai" : "faux";
    case vkInt: return std::to_string(v.i);
    case vkNum: return fmtNumber(v.n);
    case vkStr: return std::string(v.str());
    case vkTable: return "table: " + addressText(v.t);
    case vkFunc: return "procedure: " + v.f->name;
    case vkUser: {
      // A box without a type name falls back to its kind's name.
      std::string name = v.u->typeName.empty() ? typeName(v) : v.u->typeName;
      return name + ": " + addressText(v.u);
    }
  }
  return "";
}

std::string display(const Value& v) { return v.kind == vkNil ? "nul" : rawToString(v); }

const char* opText(int op) {
  static const char* const texts[] = {"+", "-", "*", "/", "%", "^", "..", "=", "<>", "<", "<=", ">", ">=", "$"};
  // `op` indexes the table directly, so its order must follow the callers' operator numbering, and
  // 14 must follow its length.
  return op >= 0 && op < 14 ? texts[op] : "";
}

}  // namespace varno
