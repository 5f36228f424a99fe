#include "lang/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "lang/interp.h"

namespace varno {

// ---------------------------------------------------------------------------
// Nodes

JsonNode::JsonNode() = default;
JsonNode::JsonNode(const JsonNode&) = default;
JsonNode::JsonNode(JsonNode&&) noexcept = default;
JsonNode& JsonNode::operator=(const JsonNode&) = default;
JsonNode& JsonNode::operator=(JsonNode&&) noexcept = default;
JsonNode::~JsonNode() = default;

JsonNode JsonNode::null() { return {}; }

JsonNode JsonNode::boolean(bool v) {
  JsonNode n;
  n.kind = Kind::Bool;
  n.b = v;
  return n;
}

JsonNode JsonNode::integer(int64_t v) {
  JsonNode n;
  n.kind = Kind::Int;
  n.i = v;
  return n;
}

JsonNode JsonNode::number(double v) {
  JsonNode n;
  n.kind = Kind::Double;
  n.d = v;
  return n;
}

JsonNode JsonNode::string(std::string v) {
  JsonNode n;
  n.kind = Kind::String;
  n.s = std::move(v);
  return n;
}

JsonNode JsonNode::array() {
  JsonNode n;
  n.kind = Kind::Array;
  return n;
}

JsonNode JsonNode::object() {
  JsonNode n;
  n.kind = Kind::Object;
  return n;
}

void JsonNode::set(std::string key, JsonNode value) {
  for (auto& [k, v] : members)
    if (k == key) {
      v = std::move(value);
      return;
    }
  members.emplace_back(std::move(key), std::move(value));
}

const JsonNode* JsonNode::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Script value -> document

namespace {

// Builds an object whose keys may repeat (a key set again keeps its first
// position), in time linear in the member count.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(JsonNode& obj) : obj_(obj) {}
  void set(std::string key, JsonNode value) {
    auto [it, fresh] = index_.try_emplace(key, obj_.members.size());
    if (fresh)
      obj_.members.emplace_back(std::move(key), std::move(value));
    else
      obj_.members[it->second].second = std::move(value);
  }

 private:
  JsonNode& obj_;
  std::unordered_map<std::string, size_t> index_;
};

JsonNode numberNode(double x) {
  if (std::isnan(x) || std::isinf(x)) rtError("json : nombre non représentable");
  if (std::floor(x) == x && std::fabs(x) < 9e15) return JsonNode::integer(int64_t(x));
  return JsonNode::number(x);
}

JsonNode tableNode(Interp& ctx, const LTable& t, int depth) {
  // Converting reads the table raw and runs no script code, so the table
  // cannot change under the loops below.
  int64_t n = rawLen(t);
  if (n >= 1 && n == count(t)) {
    JsonNode arr = JsonNode::array();
    arr.items.reserve(size_t(n));
    for (int64_t k = 1; k <= n; ++k) arr.items.push_back(toJsonNode(ctx, rawGetInt(t, k), depth + 1));
    return arr;
  }
  JsonNode obj = JsonNode::object();
  ObjectBuilder members(obj);
  for (size_t k = 0; k < t.arr.size(); ++k)
    if (!t.arr[k].isNil()) members.set(std::to_string(k + 1), toJsonNode(ctx, t.arr[k], depth + 1));
  for (size_t k = 0; k < t.slotCount(); ++k)
    if (!t.valAt(k).isNil()) members.set(rawToString(t.keyAt(k)), toJsonNode(ctx, t.valAt(k), depth + 1));
  return obj;
}

}  // namespace

JsonNode toJsonNode(Interp& ctx, const Value& v, int depth) {
  if (depth > kJsonMaxDepth) rtError("json : structure trop profonde (cycle ?)");
  switch (v.kind) {
    case vkNil: return JsonNode::null();
    case vkBool: return JsonNode::boolean(v.b);
    case vkInt: return JsonNode::integer(v.i);
    case vkNum: return numberNode(v.n);
    case vkStr: return JsonNode::string(std::string(v.str()));
    case vkTable: return tableNode(ctx, *v.t, depth);
    case vkFunc: return JsonNode::string("procedure:" + v.f->name);
    case vkUser: break;
  }
  if (v.u->typeName == kJsonNullType) return JsonNode::null();
  std::string type = v.u->typeName.empty() ? typeName(v) : v.u->typeName;
  rtError("json : objet " + type + " non représentable");
}

// ---------------------------------------------------------------------------
// Document -> script value

namespace {

// The keys of one conversion: a document repeats the same few member names
// in every object, so each distinct name is upper-cased and allocated once
// and its objects share the one key. Past kMaxKeys distinct names (a
// document whose names are data) the rest are made one by one.
class KeyMaker {
 public:
  explicit KeyMaker(bool upper) : upper_(upper) {}
  // `name` must stay in place while the maker lives: it is remembered by
  // view.
  const Value& operator()(std::string_view name) {
    auto it = made_.find(name);
    if (it != made_.end()) return it->second;
    Value k = strV(upper_ ? cle(name) : name);
    if (made_.size() < kMaxKeys) return made_.emplace(name, std::move(k)).first->second;
    spare_ = std::move(k);
    return spare_;
  }

 private:
  static constexpr size_t kMaxKeys = 4096;
  bool upper_;
  std::unordered_map<std::string_view, Value> made_;
  Value spare_;  // the last key made past kMaxKeys
};

Value convertNode(const JsonNode& node, KeyMaker& keyOf) {
  switch (node.kind) {
    case JsonNode::Kind::Null: return Value();
    case JsonNode::Kind::Bool: return boolV(node.b);
    case JsonNode::Kind::Int: return intV(node.i);
    case JsonNode::Kind::Double: return numV(node.d);
    case JsonNode::Kind::String: return strV(node.s);
    case JsonNode::Kind::Array: {
      auto t = newLTable(int64_t(node.items.size()));
      int64_t k = 0;
      for (const JsonNode& item : node.items) {
        Value v = convertNode(item, keyOf);
        if (!v.isNil()) rawSet(*t, intV(++k), v);
      }
      return tableV(t);
    }
    case JsonNode::Kind::Object: {
      auto t = newLTable();
      t->reserveKeys(node.members.size());
      for (const auto& [key, member] : node.members) {
        Value v = convertNode(member, keyOf);
        if (!v.isNil()) rawSet(*t, keyOf(key), v);
      }
      return tableV(t);
    }
  }
  return Value();
}

}  // namespace

Value fromJsonNode(const JsonNode& node, bool upper) {
  KeyMaker keyOf(upper);
  return convertNode(node, keyOf);
}

// ---------------------------------------------------------------------------
// Reader: a lexer turns the text into tokens and the parser places their
// values with an explicit stack of open arrays and objects, so that deep
// documents cannot overflow the call stack. Bytes beyond ASCII inside
// strings are kept as they are, valid UTF-8 or not, so that every text
// writeJson makes reads back.
//
// Positions in errors count the bytes read when the fault shows: the
// offending byte for a fault inside a token, the last byte of an unexpected
// token, one past the text at its end.

namespace {

enum class Tok : uint8_t { End, BeginArray, EndArray, BeginObject, EndObject, Colon, Comma, Value };

[[noreturn]] void fault(size_t offset, std::string detail) {
  throw JsonError(int64_t(offset), std::move(detail));
}

[[noreturn]] void syntaxFault(size_t offset) { fault(offset, "syntaxe incorrecte"); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {  // lone surrogates too, in their 3-byte form
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// True when the decimal literal (digits, point, exponent) is below 1 in
// magnitude: from_chars reports both underflow and overflow as out of
// range, and only overflow is a fault.
bool tinyMagnitude(std::string_view lit) {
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

// Invariant: pos_ is the offset of the next unread byte; after next(),
// tokStart_/tokEnd_ bound the token read and value_ holds its value when
// it is a Value token.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) { skipByteOrderMark(); }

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
      auto c = static_cast<unsigned char>(need());
      if (c == '"') {
        ++pos_;
        return;
      }
      if (c < 0x20) syntaxFault(pos_);
      if (c != '\\') {
        out += char(c);
        ++pos_;
        continue;
      }
      ++pos_;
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
        case 'u': appendUtf8(readEscapedCodePoint(), out); break;
        default: syntaxFault(pos_ - 1);
      }
    }
  }

  // After "\u": the code point, joining a surrogate pair; a surrogate
  // without its partner stands alone.
  uint32_t readEscapedCodePoint() {
    uint32_t cp = readHex4();
    if (cp < 0xD800 || cp > 0xDBFF) return cp;
    if (text_.substr(pos_, 2) != "\\u") return cp;
    size_t save = pos_;
    pos_ += 2;
    uint32_t low = readHex4();
    if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    pos_ = save;  // not a partner: read again as its own escape
    return cp;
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
      } else {
        value_.kind = Scalar::Kind::BigInt;  // beyond 64 bits: its digits
        value_.s = lit;
        value_.inText = true;
      }
      return;
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      if (!tinyMagnitude(lit)) fault(pos_ - 1, "nombre trop grand");
      d = lit[0] == '-' ? -0.0 : 0.0;
    }
    value_.kind = Scalar::Kind::Double;
    value_.d = d;
  }
};

// Invariant: stack_ holds the open arrays and objects, outermost first;
// each points at its node inside its parent (or at root_), and a parent's
// vector never grows while a child is open, so the pointers stay valid.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::string_view text) : lex_(text) {}

  JsonNode build() {
    Tok t = lex_.next();
    for (;;) {
      // t starts a value.
      if (t == Tok::BeginArray || t == Tok::BeginObject) {
        open(t == Tok::BeginArray ? JsonNode::array() : JsonNode::object());
        t = lex_.next();
        if (t == (isArray() ? Tok::EndArray : Tok::EndObject)) {
          stack_.pop_back();
        } else {
          if (!isArray()) t = readKey(t);
          continue;
        }
      } else if (t == Tok::Value) {
        place(nodeOf(lex_.value()));
      } else {
        lex_.unexpected(t);
      }
      // A value is complete: close the containers it ends, then find the
      // start of the next value.
      for (;;) {
        t = lex_.next();
        if (stack_.empty()) {
          if (t != Tok::End) lex_.unexpected(t);
          return std::move(root_);
        }
        if (t == Tok::Comma) {
          t = lex_.next();
          if (!isArray()) t = readKey(t);
          break;
        }
        if (t != (isArray() ? Tok::EndArray : Tok::EndObject)) lex_.unexpected(t);
        stack_.pop_back();
      }
    }
  }

 private:
  struct Level {
    JsonNode* node;
    std::unordered_map<std::string, size_t> index;  // objects: key -> member
    std::string key;                                // objects: pending key
  };
  Lexer lex_;
  JsonNode root_;
  std::vector<Level> stack_;

  bool isArray() const { return stack_.back().node->kind == JsonNode::Kind::Array; }

  static JsonNode nodeOf(const Scalar& v) {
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

  // Reads `"key" :` starting at token t; gives the token after the colon.
  Tok readKey(Tok t) {
    if (t != Tok::Value || lex_.value().kind != Scalar::Kind::String) lex_.unexpected(t);
    stack_.back().key.assign(lex_.value().s);
    t = lex_.next();
    if (t != Tok::Colon) lex_.unexpected(t);
    return lex_.next();
  }

  JsonNode* place(JsonNode&& n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      return &root_;
    }
    Level& top = stack_.back();
    if (top.node->kind == JsonNode::Kind::Array) {
      top.node->items.push_back(std::move(n));
      return &top.node->items.back();
    }
    auto& members = top.node->members;
    auto [it, fresh] = top.index.try_emplace(top.key, members.size());
    if (fresh)
      members.emplace_back(std::move(top.key), std::move(n));
    else
      members[it->second].second = std::move(n);
    return &members[it->second].second;
  }

  void open(JsonNode&& container) {
    if (stack_.size() >= size_t(kJsonMaxReadDepth))
      throw JsonError(-1, "plus de " + std::to_string(kJsonMaxReadDepth) + " niveaux d'imbrication");
    JsonNode* slot = place(std::move(container));
    stack_.push_back({slot, {}, {}});
  }
};

}  // namespace

JsonError::JsonError(int64_t position, std::string detail)
    : std::runtime_error(position < 0 ? "JSON invalide : " + detail
                                      : "JSON invalide à la position " + std::to_string(position + 1) + " : " +
                                            detail),
      position(position),
      detail(std::move(detail)) {}

JsonNode parseJson(std::string_view text) { return DocumentBuilder(text).build(); }

// ---------------------------------------------------------------------------
// Reader straight into script values: the rules of fromJsonNode applied to
// the tokens as they come, with the faults of parseJson, and no tree between.
// A container's contents wait on a scratch stack until it closes, and then
// become one table of exactly their size.

namespace {

// Invariant: levels_ holds the open arrays and objects, outermost first.
// The items of an open array are items_[start..] and the members of an
// open object members_[start..] up to the next open level's, in document
// order; closing a container turns its part of the scratch into its table
// and drops it. Every member name viewed here stays in place until the
// read ends: in the document, or in names_ for names with escapes.
class ValueReader {
 public:
  ValueReader(std::string_view text, bool upper) : lex_(text), keyOf_(upper) {}

  Value read() {
    Tok t = lex_.next();
    for (;;) {
      // t starts a value.
      if (t == Tok::BeginArray || t == Tok::BeginObject) {
        open(t == Tok::BeginArray);
        t = lex_.next();
        if (t == (isArray() ? Tok::EndArray : Tok::EndObject)) {
          close();
        } else {
          if (!isArray()) t = readKey(t);
          continue;
        }
      } else if (t == Tok::Value) {
        place(valueOf(lex_.value()));
      } else {
        lex_.unexpected(t);
      }
      // A value is complete: close the containers it ends, then find the
      // start of the next value.
      for (;;) {
        t = lex_.next();
        if (levels_.empty()) {
          if (t != Tok::End) lex_.unexpected(t);
          return std::move(root_);
        }
        if (t == Tok::Comma) {
          t = lex_.next();
          if (!isArray()) t = readKey(t);
          break;
        }
        if (t != (isArray() ? Tok::EndArray : Tok::EndObject)) lex_.unexpected(t);
        close();
      }
    }
  }

 private:
  struct Level {
    bool array;
    size_t start;          // first scratch entry of this container
    std::string_view key;  // objects: the pending member name
  };
  struct Member {
    std::string_view name;
    Value value;
  };
  Lexer lex_;
  KeyMaker keyOf_;
  Value root_;
  std::vector<Level> levels_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::deque<std::string> names_;

  bool isArray() const { return levels_.back().array; }

  static Value valueOf(const Scalar& v) {
    switch (v.kind) {
      case Scalar::Kind::Null: return Value();
      case Scalar::Kind::Bool: return boolV(v.b);
      case Scalar::Kind::Int: return intV(v.i);
      case Scalar::Kind::Double: return numV(v.d);
      case Scalar::Kind::String:
      case Scalar::Kind::BigInt: return strV(v.s);
    }
    return Value();
  }

  // Reads `"key" :` starting at token t; gives the token after the colon.
  Tok readKey(Tok t) {
    const Scalar& v = lex_.value();
    if (t != Tok::Value || v.kind != Scalar::Kind::String) lex_.unexpected(t);
    levels_.back().key = v.inText ? v.s : std::string_view(names_.emplace_back(v.s));
    t = lex_.next();
    if (t != Tok::Colon) lex_.unexpected(t);
    return lex_.next();
  }

  void place(Value v) {
    if (levels_.empty()) {
      root_ = std::move(v);
    } else if (levels_.back().array) {
      items_.push_back(std::move(v));
    } else {
      members_.push_back({levels_.back().key, std::move(v)});
    }
  }

  void open(bool array) {
    if (levels_.size() >= size_t(kJsonMaxReadDepth))
      throw JsonError(-1, "plus de " + std::to_string(kJsonMaxReadDepth) + " niveaux d'imbrication");
    levels_.push_back({array, array ? items_.size() : members_.size(), {}});
  }

  void close() {
    Level lv = levels_.back();
    levels_.pop_back();
    place(lv.array ? arrayOf(lv.start) : objectOf(lv.start));
  }

  // A list of the non-null items, numbered from 1 without gaps.
  Value arrayOf(size_t start) {
    size_t n = 0;
    for (size_t k = start; k < items_.size(); ++k) n += items_[k].isNil() ? 0 : 1;
    auto t = newLTable(int64_t(n));
    for (size_t k = start; k < items_.size(); ++k)
      if (!items_[k].isNil()) t->arr.push_back(std::move(items_[k]));
    items_.resize(start);
    return tableV(t);
  }

  // A table of the non-null members. A name written twice keeps the place
  // of its first writing and the value of its last, as in the document
  // tree; when nothing repeats, setting the members in order is that.
  Value objectOf(size_t start) {
    size_t m = members_.size() - start, live = 0;
    for (size_t k = start; k < members_.size(); ++k) live += members_[k].value.isNil() ? 0 : 1;
    auto t = newLTable();
    t->reserveKeys(live);
    for (size_t k = start; k < members_.size(); ++k)
      if (!members_[k].value.isNil()) rawSet(*t, keyOf_(members_[k].name), members_[k].value);
    // Only a repeated name can make the two differ, and one shows as a
    // key set twice unless a null stood in between.
    bool mayRepeat = live < m ? m > 1 : t->slotCount() < live;
    if (mayRepeat && namesRepeat(start)) t = mergedObject(start);
    members_.resize(start);
    return tableV(t);
  }

  bool namesRepeat(size_t start) const {
    size_t m = members_.size() - start;
    if (m <= 8) {
      for (size_t a = start; a < members_.size(); ++a)
        for (size_t b = a + 1; b < members_.size(); ++b)
          if (members_[a].name == members_[b].name) return true;
      return false;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(m);
    for (size_t k = start; k < members_.size(); ++k)
      if (!seen.insert(members_[k].name).second) return true;
    return false;
  }

  Ref<LTable> mergedObject(size_t start) {
    std::vector<std::pair<std::string_view, const Value*>> merged;
    std::unordered_map<std::string_view, size_t> at;
    for (size_t k = start; k < members_.size(); ++k) {
      auto [it, fresh] = at.try_emplace(members_[k].name, merged.size());
      if (fresh)
        merged.emplace_back(members_[k].name, &members_[k].value);
      else
        merged[it->second].second = &members_[k].value;
    }
    auto t = newLTable();
    for (const auto& [name, value] : merged)
      if (!value->isNil()) rawSet(*t, keyOf_(name), *value);
    return t;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Writer

namespace {

void writeString(std::string_view s, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Characters beyond ASCII go out as their bytes, and so does any byte
      // that is not UTF-8: a text survives the trip byte for byte.
      out += char(c);
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += char(c);
        }
    }
    ++i;
  }
  out += '"';
}

void writeDouble(double d, std::string& out) {
  if (std::isnan(d) || std::isinf(d)) {
    out += "null";  // JSON has no form for them
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, size_t(r.ptr - buf));
  if (text.find_first_of(".e") != std::string_view::npos) {
    out += text;
    return;
  }
  // Written as digits alone it would read back as an integer: take the
  // shorter of the exponent form and the digits followed by ".0".
  char sci[64];
  auto rs = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view sciText(sci, size_t(rs.ptr - sci));
  if (sciText.size() <= text.size() + 2)
    out += sciText;
  else
    (out += text) += ".0";
}

void newline(int indent, int level, std::string& out) {
  if (indent < 0) return;
  out += '\n';
  out.append(size_t(indent) * size_t(level), ' ');
}

void writeNode(const JsonNode& n, int indent, int level, std::string& out) {
  switch (n.kind) {
    case JsonNode::Kind::Null: out += "null"; return;
    case JsonNode::Kind::Bool: out += n.b ? "true" : "false"; return;
    case JsonNode::Kind::Int: out += std::to_string(n.i); return;
    case JsonNode::Kind::Double: writeDouble(n.d, out); return;
    case JsonNode::Kind::String: writeString(n.s, out); return;
    case JsonNode::Kind::Array: {
      out += '[';
      for (size_t k = 0; k < n.items.size(); ++k) {
        if (k) out += ',';
        newline(indent, level + 1, out);
        writeNode(n.items[k], indent, level + 1, out);
      }
      if (!n.items.empty()) newline(indent, level, out);
      out += ']';
      return;
    }
    case JsonNode::Kind::Object: {
      out += '{';
      for (size_t k = 0; k < n.members.size(); ++k) {
        if (k) out += ',';
        newline(indent, level + 1, out);
        writeString(n.members[k].first, out);
        out += indent < 0 ? ":" : ": ";
        writeNode(n.members[k].second, indent, level + 1, out);
      }
      if (!n.members.empty()) newline(indent, level, out);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string writeJson(const JsonNode& node, int indent) {
  std::string out;
  writeNode(node, indent, 0, out);
  return out;
}

std::string toJsonText(Interp& ctx, const Value& v, int indent) { return writeJson(toJsonNode(ctx, v, 0), indent); }

Value fromJsonText(std::string_view text, bool upper) { return ValueReader(text, upper).read(); }

}  // namespace varno
