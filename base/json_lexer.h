// The JSON lexer shared by the two readers of JSON text: the document tree
// (json_tree.cpp) and the reader straight into script values (json.cpp).
// Internal to those two; callers use parseJson or fromJsonText.
//
// The lexer turns the text into tokens; the readers place their values with
// an explicit stack of open arrays and objects, so that deep documents
// cannot overflow the call stack. Bytes beyond ASCII inside strings are
// kept as they are, valid UTF-8 or not, so that every text writeJson makes
// reads back.
//
// Positions in errors count the bytes read when the fault shows: the
// offending byte for a fault inside a token, the last byte of an unexpected
// token, one past the text at its end.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/json_tree.h"
#include "base/kb_assert.h"
#include "base/text.h"

namespace varno::jsonlex {

enum class Tok : uint8_t { End, BeginArray, EndArray, BeginObject, EndObject, Colon, Comma, Value };

[[noreturn]] inline void fault(size_t offset, std::string detail) {
  throw JsonError(int64_t(offset), std::move(detail));
}

[[noreturn]] inline void syntaxFault(size_t offset) { fault(offset, "syntaxe incorrecte"); }

[[noreturn]] inline void tooDeep() {
  throw JsonError(-1, "plus de " + std::to_string(kJsonMaxReadDepth) + " niveaux d'imbrication");
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the decimal literal (digits, point, exponent) is below 1 in
// magnitude: from_chars reports both underflow and overflow as out of
// range, and only overflow is a fault.
inline bool tinyMagnitude(std::string_view lit) {
  if (!lit.empty() && lit[0] == '-') lit.remove_prefix(1);
  size_t e = lit.find_first_of("eE");
  std::string_view mant = lit.substr(0, e);
  int64_t exp = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = lit.substr(e + 1);
    bool neg = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
    for (char c : ex) exp = std::min<int64_t>(exp * 10 + (c - '0'), int64_t(1) << 40);
    if (neg) exp = -exp;
  }
  // Decimal magnitude of the mantissa: the power of ten of its first
  // non-zero digit.
  size_t point = mant.find('.');
  std::string_view intPart = mant.substr(0, point);
  int64_t mag;
  if (intPart != "0") {
    mag = int64_t(intPart.size()) - 1;
  } else {
    std::string_view frac = point == std::string_view::npos ? std::string_view() : mant.substr(point + 1);
    size_t nz = frac.find_first_not_of('0');
    if (nz == std::string_view::npos) return true;  // zero
    mag = -int64_t(nz) - 1;
  }
  return mag + exp < 0;
}

// One scalar read by the lexer. `s` (String, BigInt) views either the
// document itself, when the string had no escape (`inText`), or the
// lexer's own buffer, which the next token overwrites.
struct Scalar {
  enum class Kind : uint8_t { Null, Bool, Int, Double, String, BigInt };
  Kind kind = Kind::Null;
  bool b = false;
  bool inText = false;
  int64_t i = 0;
  double d = 0;
  std::string_view s;
};

// The tree node of a scalar; a number beyond 64 bits kept as its digits
// is a String node.
inline JsonNode nodeOf(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::Null: return JsonNode::null();
    case Scalar::Kind::Bool: return JsonNode::boolean(v.b);
    case Scalar::Kind::Int: return JsonNode::integer(v.i);
    case Scalar::Kind::Double: return JsonNode::number(v.d);
    case Scalar::Kind::String:
    case Scalar::Kind::BigInt: return JsonNode::string(std::string(v.s));
  }
  return JsonNode::null();
}

// Invariant: pos_ is the offset of the next unread byte; after next(),
// tokStart_/tokEnd_ bound the token read and value_ holds its value when
// it is a Value token.
class Lexer {
 public:
  explicit Lexer(std::string_view text, const JsonReadOptions& options = {}) : text_(text), options_(options) {
    skipByteOrderMark();
  }

  Tok next() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    tokStart_ = pos_;
    if (pos_ >= text_.size()) {
      tokEnd_ = text_.size() + 1;  // reading the end counts as one byte
      return Tok::End;
    }
    char c = text_[pos_];
    switch (c) {
      case '[': return single(Tok::BeginArray);
      case ']': return single(Tok::EndArray);
      case '{': return single(Tok::BeginObject);
      case '}': return single(Tok::EndObject);
      case ':': return single(Tok::Colon);
      case ',': return single(Tok::Comma);
      case '"': readString(); break;
      case 't':
        literal("true");
        value_.kind = Scalar::Kind::Bool;
        value_.b = true;
        break;
      case 'f':
        literal("false");
        value_.kind = Scalar::Kind::Bool;
        value_.b = false;
        break;
      case 'n':
        literal("null");
        value_.kind = Scalar::Kind::Null;
        break;
      default:
        if (c == '-' || isDigit(c)) {
          readNumber();
          break;
        }
        syntaxFault(pos_);
    }
    tokEnd_ = pos_;
    KB_ASSERT(tokStart_ < tokEnd_ && tokEnd_ <= text_.size());
    return Tok::Value;
  }

  const Scalar& value() const { return value_; }
  // The token just read, where it was not expected.
  [[noreturn]] void unexpected(Tok t) const {
    if (t == Tok::End) fault(text_.size(), "fin de texte inattendue");
    syntaxFault(tokEnd_ - 1);
  }

 private:
  std::string_view text_;
  JsonReadOptions options_;
  size_t pos_ = 0;
  size_t tokStart_ = 0;
  size_t tokEnd_ = 0;
  Scalar value_;
  std::string buf_;  // strings with escapes, decoded

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // The byte at pos_, or a fault there (at the end: past the text).
  char need() const {
    if (pos_ >= text_.size()) syntaxFault(text_.size());
    return text_[pos_];
  }

  void skipByteOrderMark() {
    if (text_.empty() || text_[0] != '\xEF') return;
    for (char want : {'\xEF', '\xBB', '\xBF'}) {
      if (need() != want) syntaxFault(pos_);
      ++pos_;
    }
  }

  Tok single(Tok t) {
    tokEnd_ = ++pos_;
    return t;
  }

  void literal(std::string_view word) {
    for (char want : word) {
      if (need() != want) syntaxFault(pos_);
      ++pos_;
    }
  }

  uint32_t readHex4() {
    uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hexDigit(need());
      if (h < 0) syntaxFault(pos_);
      cp = cp * 16 + uint32_t(h);
      ++pos_;
    }
    return cp;
  }

  // A string from its opening quote. Most strings have no escape: they are
  // viewed where they stand; the others are decoded into buf_.
  void readString() {
    ++pos_;  // opening quote
    size_t start = pos_;
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    value_.kind = Scalar::Kind::String;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      value_.s = text_.substr(start, pos_ - start);
      value_.inText = true;
      ++pos_;
      return;
    }
    buf_.assign(text_.substr(start, pos_ - start));
    readEscapedRest(buf_);
    value_.s = buf_;
    value_.inText = false;
  }

  // The rest of a string, from its first escape (or fault), into out.
  void readEscapedRest(std::string& out) {
    for (;;) {
      // Plain bytes go over in runs up to the next quote, backslash or
      // control character.
      size_t run = pos_;
      while (run < text_.size()) {
        auto b = static_cast<unsigned char>(text_[run]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++run;
      }
      out.append(text_.data() + pos_, run - pos_);
      pos_ = run;
      auto c = static_cast<unsigned char>(need());
      if (c == '"') {
        ++pos_;
        return;
      }
      if (c < 0x20) syntaxFault(pos_);
      ++pos_;  // the backslash
      char e = need();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': utf8Append(out, readEscapedCodePoint()); break;
        default: syntaxFault(pos_ - 1);
      }
    }
  }

  // After "\u": the code point, joining a surrogate pair; a surrogate
  // without its partner stands alone, or as U+FFFD when so asked.
  uint32_t readEscapedCodePoint() {
    uint32_t cp = readHex4();
    if (cp < 0xD800 || cp > 0xDFFF) return cp;
    if (cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      size_t save = pos_;
      pos_ += 2;
      uint32_t low = readHex4();
      if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      pos_ = save;  // not a partner: read again as its own escape
    }
    return options_.loneSurrogatesAsReplacement ? 0xFFFD : cp;
  }

  void digits() {
    if (!isDigit(need())) syntaxFault(pos_);
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
  }

  void readNumber() {
    size_t start = pos_;
    bool integral = true;
    if (text_[pos_] == '-') ++pos_;
    if (need() == '0')
      ++pos_;
    else
      digits();
    if (pos_ < text_.size() && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      digits();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      digits();
    }
    std::string_view lit = text_.substr(start, pos_ - start);
    const char* first = lit.data();
    const char* last = first + lit.size();
    if (integral) {
      if (std::from_chars(first, last, value_.i).ec == std::errc()) {
        value_.kind = Scalar::Kind::Int;
        return;
      }
      if (!options_.bigIntegersAsDoubles) {
        value_.kind = Scalar::Kind::BigInt;  // beyond 64 bits: its digits
        value_.s = lit;
        value_.inText = true;
        return;
      }
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      bool negative = lit[0] == '-';
      if (tinyMagnitude(lit))
        d = negative ? -0.0 : 0.0;
      else if (options_.hugeNumbersAsInfinity)
        d = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      else
        fault(pos_ - 1, "nombre trop grand");
    }
    value_.kind = Scalar::Kind::Double;
    value_.d = d;
  }
};

// The grammar of a document, once for both readers. The reader (the sink)
// hears of each piece as the lexer finds it and builds what it likes from
// them:
//   depth()            how many containers are open
//   inArray()          whether the innermost open container is an array
//   open(array)        a container starts (the depth is checked here first)
//   close()            the innermost container ends
//   key(name)          an object member's name, before its value
//   place(scalar)      a value that is not a container
// Every fault of the text is thrown by the lexer as a JsonError.
template <class Sink>
void readDocument(Lexer& lex, Sink& sink) {
  // Reads `"key" :` starting at token t; gives the token after the colon.
  auto readKey = [&](Tok t) {
    if (t != Tok::Value || lex.value().kind != Scalar::Kind::String) lex.unexpected(t);
    sink.key(lex.value());
    t = lex.next();
    if (t != Tok::Colon) lex.unexpected(t);
    return lex.next();
  };
  Tok t = lex.next();
  for (;;) {
    // t starts a value.
    if (t == Tok::BeginArray || t == Tok::BeginObject) {
      const bool array = t == Tok::BeginArray;
      if (sink.depth() >= size_t(kJsonMaxReadDepth)) tooDeep();
      sink.open(array);
      t = lex.next();
      if (t == (array ? Tok::EndArray : Tok::EndObject)) {
        sink.close();
      } else {
        if (!array) t = readKey(t);
        continue;
      }
    } else if (t == Tok::Value) {
      sink.place(lex.value());
    } else {
      lex.unexpected(t);
    }
    // A value is complete: close the containers it ends, then find the
    // start of the next value.
    for (;;) {
      t = lex.next();
      if (sink.depth() == 0) {
        if (t != Tok::End) lex.unexpected(t);
        return;
      }
      if (t == Tok::Comma) {
        t = lex.next();
        if (!sink.inArray()) t = readKey(t);
        break;
      }
      if (t != (sink.inArray() ? Tok::EndArray : Tok::EndObject)) lex.unexpected(t);
      sink.close();
    }
  }
}

}  // namespace varno::jsonlex
