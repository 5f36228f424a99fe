#include "lang/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/json_lexer.h"
#include "base/kb_assert.h"
#include "lang/interp.h"
#include "lang/number_text.h"

namespace varno {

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
// Reader straight into script values: the rules of fromJsonNode applied to
// the tokens as they come, with the faults of parseJson, and no tree between.
// A container's contents wait on a scratch stack until it closes, and then
// become one table of exactly their size.

namespace {

using JsonLexer = jsonlex::Lexer;
using JsonScalar = jsonlex::Scalar;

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
    jsonlex::readDocument(lex_, *this);
    return std::move(root_);
  }

  // The sink's side of readDocument.
  size_t depth() const { return levels_.size(); }
  bool inArray() const {
    KB_ASSERT(!levels_.empty());
    return levels_.back().array;
  }
  void open(bool array) { levels_.push_back({array, array ? items_.size() : members_.size(), {}}); }
  void close() {
    KB_ASSERT(!levels_.empty());
    Level lv = levels_.back();
    levels_.pop_back();
    store(lv.array ? arrayOf(lv.start) : objectOf(lv.start));
  }
  // A name viewing the document stays valid until the read ends; one the
  // lexer decoded into its buffer is kept in names_.
  void key(const JsonScalar& name) {
    KB_ASSERT(!levels_.empty() && !levels_.back().array);  // only an object's members have names
    levels_.back().key = name.inText ? name.s : std::string_view(names_.emplace_back(name.s));
  }
  void place(const JsonScalar& v) { store(valueOf(v)); }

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
  JsonLexer lex_;
  KeyMaker keyOf_;
  Value root_;
  std::vector<Level> levels_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::deque<std::string> names_;

  static Value valueOf(const JsonScalar& v) {
    switch (v.kind) {
      case JsonScalar::Kind::Null: return Value();
      case JsonScalar::Kind::Bool: return boolV(v.b);
      case JsonScalar::Kind::Int: return intV(v.i);
      case JsonScalar::Kind::Double: return numV(v.d);
      case JsonScalar::Kind::String:
      case JsonScalar::Kind::BigInt: return strV(v.s);
    }
    return Value();
  }

  void store(Value v) {
    if (levels_.empty()) {
      root_ = std::move(v);
    } else if (levels_.back().array) {
      items_.push_back(std::move(v));
    } else {
      members_.push_back({levels_.back().key, std::move(v)});
    }
  }

  // A list of the non-null items, numbered from 1 without gaps.
  Value arrayOf(size_t start) {
    KB_ASSERT(start <= items_.size());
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
    KB_ASSERT(start <= members_.size());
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
// Script value -> text

namespace {

// Writes what writeJson(toJsonNode(v)) writes, straight from the values:
// the tree would copy every text of a large document once more. A table
// whose keys are all texts of its hash part (a record) or that is a list is
// written here; any other keeps its tree (its keys could meet as one name,
// which the tree's object builder settles) and the tree's text goes in at
// the same level.
class TextWriter {
 public:
  TextWriter(Interp& ctx, int indent, std::string& out) : ctx_(ctx), indent_(indent), out_(out) {}

  void value(const Value& v, int depth, int level) {
    if (depth > kJsonMaxDepth) rtError("json : structure trop profonde (cycle ?)");
    switch (v.kind) {
      case vkNil: out_ += "null"; return;
      case vkBool: out_ += v.b ? "true" : "false"; return;
      case vkInt: integer(v.i); return;
      case vkNum: number(v.n); return;
      case vkStr: appendJsonString(out_, v.str()); return;
      case vkTable: table(*v.t, depth, level); return;
      case vkFunc: appendJsonString(out_, "procedure:" + v.f->name); return;
      case vkUser: break;
    }
    appendJson(out_, toJsonNode(ctx_, v, depth), indent_, level);
  }

 private:
  void integer(int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, size_t(r.ptr - buf));
  }

  // As numberNode: whole numbers below 9e15 are written as integers.
  void number(double x) {
    if (std::isnan(x) || std::isinf(x)) rtError("json : nombre non représentable");
    if (std::floor(x) == x && std::fabs(x) < 9e15)
      integer(int64_t(x));
    else
      appendJsonDouble(out_, x);
  }

  void newline(int level) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(size_t(indent_) * size_t(level), ' ');
  }

  static bool record(const LTable& t) {
    for (const Value& v : t.arr)
      if (!v.isNil()) return false;
    for (size_t k = 0; k < t.slotCount(); ++k)
      if (!t.valAt(k).isNil() && t.keyAt(k).kind != vkStr) return false;
    return true;
  }

  void table(const LTable& t, int depth, int level) {
    int64_t n = rawLen(t);
    if (n >= 1 && n == count(t)) {
      out_ += '[';
      for (int64_t k = 1; k <= n; ++k) {
        if (k > 1) out_ += ',';
        newline(level + 1);
        value(rawGetInt(t, k), depth + 1, level + 1);
      }
      newline(level);
      out_ += ']';
      return;
    }
    if (!record(t)) {
      appendJson(out_, tableNode(ctx_, t, depth), indent_, level);
      return;
    }
    out_ += '{';
    bool any = false;
    for (size_t k = 0; k < t.slotCount(); ++k) {
      const Value& v = t.valAt(k);
      if (v.isNil()) continue;
      if (any) out_ += ',';
      any = true;
      newline(level + 1);
      appendJsonString(out_, t.keyAt(k).str());
      out_ += indent_ < 0 ? ":" : ": ";
      value(v, depth + 1, level + 1);
    }
    if (any) newline(level);
    out_ += '}';
  }

  Interp& ctx_;
  int indent_;
  std::string& out_;
};

}  // namespace

std::string toJsonText(Interp& ctx, const Value& v, int indent) {
  std::string out;
  TextWriter(ctx, indent, out).value(v, 0, 0);
  return out;
}

Value fromJsonText(std::string_view text, bool upper) { return ValueReader(text, upper).read(); }

}  // namespace varno
