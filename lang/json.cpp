#include "lang/json.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "lang/interp.h"

namespace varno {

// ---------------------------------------------------------------------------
// Nodes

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
  for (size_t k = 0; k < t.keys.size(); ++k)
    if (!t.vals[k].isNil()) members.set(rawToString(t.keys[k]), toJsonNode(ctx, t.vals[k], depth + 1));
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

Value fromJsonNode(const JsonNode& node, bool upper) {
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
        Value v = fromJsonNode(item, upper);
        if (!v.isNil()) rawSet(*t, intV(++k), v);
      }
      return tableV(t);
    }
    case JsonNode::Kind::Object: {
      auto t = newLTable();
      for (const auto& [key, member] : node.members) {
        Value v = fromJsonNode(member, upper);
        if (!v.isNil()) rawSet(*t, strV(upper ? cle(key) : key), v);
      }
      return tableV(t);
    }
  }
  return Value();
}

// ---------------------------------------------------------------------------
// Reader: nlohmann's parser drives a SAX handler that builds the nodes, so
// that the node rules (big integers as text, repeated keys replaced in
// place, bounded depth) are ours and the parser never recurses.

namespace {

using Json = nlohmann::json;

// True for an integer literal: optional minus sign, then digits only.
bool integerLiteral(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Invariant: stack_ holds the open arrays and objects, outermost first;
// each points at its node inside its parent (or at root_), and a parent's
// vector never grows while a child is open, so the pointers stay valid.
class DocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  JsonNode root;
  std::string error;

  bool null() override { return place(JsonNode::null(), false); }
  bool boolean(bool v) override { return place(JsonNode::boolean(v), false); }
  bool number_integer(number_integer_t v) override { return place(JsonNode::integer(v), false); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v <= uint64_t(INT64_MAX)) return place(JsonNode::integer(int64_t(v)), false);
    return place(JsonNode::string(std::to_string(v)), false);
  }
  bool number_float(number_float_t v, const string_t& text) override {
    // The parser falls back to a double for integers it cannot hold in 64
    // bits; such integers keep their digits as text.
    if (integerLiteral(text)) return place(JsonNode::string(text), false);
    return place(JsonNode::number(v), false);
  }
  bool string(string_t& v) override { return place(JsonNode::string(std::move(v)), false); }
  bool binary(binary_t&) override { return false; }  // not produced by JSON text
  bool start_object(std::size_t) override { return place(JsonNode::object(), true); }
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return place(JsonNode::array(), true); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string where = "JSON invalide à la position " + std::to_string(position);
    if (ex.id == 406)
      error = where + " : nombre trop grand";
    else if (std::string_view(ex.what()).find("unexpected end of input") != std::string_view::npos)
      error = where + " : fin de texte inattendue";
    else
      error = where + " : syntaxe incorrecte";
    return false;
  }

 private:
  struct Level {
    JsonNode* node;
    std::unordered_map<std::string, size_t> index;  // objects: key -> member
    std::string key;                                // objects: pending key
  };
  std::vector<Level> stack_;

  bool place(JsonNode&& n, bool opens) {
    JsonNode* slot;
    if (stack_.empty()) {
      root = std::move(n);
      slot = &root;
    } else if (Level& top = stack_.back(); top.node->kind == JsonNode::Kind::Array) {
      top.node->items.push_back(std::move(n));
      slot = &top.node->items.back();
    } else {
      auto& members = top.node->members;
      auto [it, fresh] = top.index.try_emplace(top.key, members.size());
      if (fresh)
        members.emplace_back(std::move(top.key), std::move(n));
      else
        members[it->second].second = std::move(n);
      slot = &members[it->second].second;
    }
    if (opens) {
      if (stack_.size() >= size_t(kJsonMaxReadDepth)) {
        error = "JSON invalide : plus de " + std::to_string(kJsonMaxReadDepth) + " niveaux d'imbrication";
        return false;
      }
      stack_.push_back({slot, {}, {}});
    }
    return true;
  }
};

}  // namespace

JsonNode parseJson(std::string_view text) {
  DocumentBuilder builder;
  bool ok;
  try {
    ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
  } catch (const Json::exception&) {
    ok = false;
  }
  if (!ok) throw JsonError(builder.error.empty() ? "JSON invalide" : builder.error);
  return std::move(builder.root);
}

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

Value fromJsonText(std::string_view text, bool upper) { return fromJsonNode(parseJson(text), upper); }

}  // namespace varno
