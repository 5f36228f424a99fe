#include "base/json_tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "base/json_lexer.h"
#include "base/kb_assert.h"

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
// Reader

namespace {

using JsonLexer = jsonlex::Lexer;
using JsonScalar = jsonlex::Scalar;

// Invariant: stack_[0..depth_) holds the open arrays and objects,
// outermost first; each points at its node inside its parent (or at
// root_), and a parent's vector never grows while a child is open, so the
// pointers stay valid. Entries past depth_ are kept for their buffers. An
// object's `index` is empty or maps every one of its keys to its member.
class DocumentBuilder {
 public:
  DocumentBuilder(std::string_view text, const JsonReadOptions& options) : lex_(text, options) {}

  JsonNode build() {
    jsonlex::readDocument(lex_, *this);
    return std::move(root_);
  }

  // The sink's side of readDocument.
  size_t depth() const { return depth_; }
  bool inArray() const {
    KB_ASSERT(depth_ > 0 && depth_ <= stack_.size());
    return stack_[depth_ - 1].node->kind == JsonNode::Kind::Array;
  }
  void open(bool array) {
    JsonNode* slot = store(array ? JsonNode::array() : JsonNode::object());
    if (!array) slot->members.reserve(std::min<size_t>(lastObjectSize_, 64));
    if (depth_ == stack_.size()) stack_.emplace_back();
    Level& lv = stack_[depth_++];
    lv.node = slot;
    if (!lv.index.empty()) lv.index.clear();
  }
  void close() {
    const JsonNode& node = *top().node;
    if (node.kind == JsonNode::Kind::Object) lastObjectSize_ = node.members.size();
    --depth_;
  }
  void key(const JsonScalar& name) { top().key.assign(name.s); }
  void place(const JsonScalar& v) { store(jsonlex::nodeOf(v)); }

 private:
  struct Level {
    JsonNode* node;
    std::unordered_map<std::string, size_t> index;  // objects: key -> member
    std::string key;                                // objects: pending key
  };
  // Objects up to this many members find a repeated key by a scan; larger
  // ones through their index.
  static constexpr size_t kScanMembers = 16;
  JsonLexer lex_;
  JsonNode root_;
  std::vector<Level> stack_;
  size_t depth_ = 0;
  // Members of the last object closed: documents repeat objects of one
  // shape (rows of a table), so the next one gets room for as many.
  size_t lastObjectSize_ = 0;

  Level& top() {
    KB_ASSERT(depth_ > 0 && depth_ <= stack_.size());
    return stack_[depth_ - 1];
  }

  // Puts n where the document has it: the root, the end of the open array,
  // or the open object's pending member.
  JsonNode* store(JsonNode&& n) {
    if (depth_ == 0) {
      root_ = std::move(n);
      return &root_;
    }
    Level& lv = top();
    if (lv.node->kind == JsonNode::Kind::Array) {
      lv.node->items.push_back(std::move(n));
      return &lv.node->items.back();
    }
    // A repeated key keeps its first place and takes the last value.
    auto& members = lv.node->members;
    if (members.size() < kScanMembers) {
      for (auto& [key, value] : members)
        if (key == lv.key) return &(value = std::move(n));
      members.emplace_back(std::move(lv.key), std::move(n));
      return &members.back().second;
    }
    if (lv.index.empty())
      for (size_t k = 0; k < members.size(); ++k) lv.index.emplace(members[k].first, k);
    auto [it, fresh] = lv.index.try_emplace(lv.key, members.size());
    if (fresh)
      members.emplace_back(std::move(lv.key), std::move(n));
    else
      members[it->second].second = std::move(n);
    KB_ASSERT(lv.index.size() == members.size());  // the index maps every key once
    return &members[it->second].second;
  }
};

}  // namespace

JsonError::JsonError(int64_t position, std::string detail)
    : std::runtime_error(position < 0 ? "JSON invalide : " + detail
                                      : "JSON invalide à la position " + std::to_string(position + 1) + " : " + detail),
      position(position),
      detail(std::move(detail)) {}

JsonNode parseJson(std::string_view text, const JsonReadOptions& options) {
  return DocumentBuilder(text, options).build();
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// The length of the valid UTF-8 sequence at p (2 to 4), 0 when the bytes
// there are not one: overlong forms, surrogates and values past U+10FFFF
// are not valid.
size_t validSequence(std::string_view s, size_t p) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[p + k]); };
  const unsigned char c = b(0);
  size_t len = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, cp = c & 0x07;
  else
    return 0;
  if (p + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

void writeString(std::string_view s, const JsonWriteOptions& opt, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Bytes that need no escape go out in runs; beyond ASCII too, unless
    // they are to be checked as UTF-8.
    size_t j = i;
    while (j < s.size()) {
      auto c = static_cast<unsigned char>(s[j]);
      if (c < 0x20 || c == '"' || c == '\\' || (c >= 0x80 && opt.replaceInvalidUtf8)) break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t len = validSequence(s, i);
      if (len) {
        out.append(s.data() + i, len);
        i += len;
      } else {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is part of no character
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out += '"';
}

void writeShortestDouble(double d, std::string& out) {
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

// The shortest digits that read back as the same double, in plain
// notation with ".0" on whole numbers; with `pythonRange`, only for decimal
// exponents -4 to 15 and in the exponent form elsewhere, as Python's repr.
void writeDecimalDouble(double d, bool pythonRange, std::string& out) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, size_t(r.ptr - buf));
  size_t e = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (pythonRange && (exponent < -4 || exponent >= 16)) {
    out += sci;
    return;
  }
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  char digits[32];
  size_t n = 0;
  for (char c : mantissa)
    if (c != '.') digits[n++] = c;
  if (exponent < 0) {
    out += "0.";
    out.append(size_t(-exponent - 1), '0');
    out.append(digits, n);
    return;
  }
  size_t whole = size_t(exponent) + 1;
  if (n <= whole) {
    out.append(digits, n);
    out.append(whole - n, '0');
    out += ".0";
  } else {
    out.append(digits, whole);
    out += '.';
    out.append(digits + whole, n - whole);
  }
}

void writeDouble(double d, const JsonWriteOptions& opt, std::string& out) {
  if (std::isnan(d) || std::isinf(d)) {
    out += "null";  // JSON has no form for them
    return;
  }
  switch (opt.doubles) {
    case JsonDoubles::Python: writeDecimalDouble(d, true, out); break;
    case JsonDoubles::Plain: writeDecimalDouble(d, false, out); break;
    case JsonDoubles::Shortest: writeShortestDouble(d, out); break;
  }
}

void newline(int indent, int level, std::string& out) {
  if (indent < 0) return;
  out += '\n';
  out.append(size_t(indent) * size_t(level), ' ');
}

void writeNode(const JsonNode& n, int indent, int level, const JsonWriteOptions& opt, std::string& out) {
  switch (n.kind) {
    case JsonNode::Kind::Null: out += "null"; return;
    case JsonNode::Kind::Bool: out += n.b ? "true" : "false"; return;
    case JsonNode::Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, n.i);
      out.append(buf, size_t(r.ptr - buf));
      return;
    }
    case JsonNode::Kind::Double: writeDouble(n.d, opt, out); return;
    case JsonNode::Kind::String: writeString(n.s, opt, out); return;
    case JsonNode::Kind::Array: {
      out += '[';
      for (size_t k = 0; k < n.items.size(); ++k) {
        if (k) out += ',';
        newline(indent, level + 1, out);
        writeNode(n.items[k], indent, level + 1, opt, out);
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
        writeString(n.members[k].first, opt, out);
        out += indent < 0 ? ":" : ": ";
        writeNode(n.members[k].second, indent, level + 1, opt, out);
      }
      if (!n.members.empty()) newline(indent, level, out);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string writeJson(const JsonNode& node, int indent, const JsonWriteOptions& options) {
  std::string out;
  writeNode(node, indent, 0, options, out);
  return out;
}

void appendJson(std::string& out, const JsonNode& node, int indent, int level, const JsonWriteOptions& options) {
  writeNode(node, indent, level, options, out);
}

void appendJsonString(std::string& out, std::string_view s, const JsonWriteOptions& options) {
  writeString(s, options, out);
}

void appendJsonDouble(std::string& out, double d, const JsonWriteOptions& options) { writeDouble(d, options, out); }

}  // namespace varno
