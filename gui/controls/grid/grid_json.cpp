#include "gui/controls/grid/grid_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "gui/controls/grid/grid_number.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Nodes

const JsonNode* JsonNode::member(std::string_view key) const {
  if (type != Object) return nullptr;
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

JsonNode* JsonNode::member(std::string_view key) {
  return const_cast<JsonNode*>(std::as_const(*this).member(key));
}

void JsonNode::set(std::string key, JsonNode value) {
  type = Object;
  for (auto& m : members) {
    if (m.first == key) {
      m.second = std::move(value);
      return;
    }
  }
  members.emplace_back(std::move(key), std::move(value));
}

// ---------------------------------------------------------------------------
// Reader

namespace {

constexpr int kMaxDepth = 512;

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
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

// Recursive descent over the text; every method gives false on an error,
// which the caller passes up. Depth is bounded so that hostile nesting
// cannot exhaust the stack. A null output only checks the text: the grid's
// import checks a whole file first and then reads it one row at a time,
// so that a large file never stands in memory as a tree.
class Reader {
 public:
  explicit Reader(std::string_view s, std::size_t at = 0) : s_(s), i_(at) {}

  // The whole text is one value (stored in out unless null).
  bool document(JsonNode* out) {
    skipSpace();
    if (!value(out, 0)) return false;
    skipSpace();
    return i_ == s_.size();
  }

  // For a text already checked: where the rows of an import start, the
  // root array or the last "rows" member of a root object; npos when
  // there is neither.
  std::size_t rowsArray() {
    skipSpace();
    if (i_ >= s_.size()) return std::string_view::npos;
    if (s_[i_] == '[') return i_;
    if (s_[i_] != '{') return std::string_view::npos;
    std::size_t found = std::string_view::npos;
    ++i_;
    for (;;) {
      skipSpace();
      if (i_ >= s_.size() || s_[i_] == '}') return found;
      std::string key;
      if (!string(&key)) return std::string_view::npos;
      skipSpace();
      ++i_;  // ':'
      skipSpace();
      const std::size_t at = i_;
      if (!value(nullptr, 1)) return std::string_view::npos;
      if (key == "rows") found = s_[at] == '[' ? at : std::string_view::npos;  // the last one counts
      skipSpace();
      if (i_ < s_.size() && s_[i_] == ',') ++i_;
    }
  }

  // Walks the items of the checked array at the reader's position, each
  // parsed into `item` (reused) and handed to f.
  template <typename F>
  void eachItem(F&& f) {
    ++i_;  // '['
    JsonNode item;
    for (;;) {
      skipSpace();
      if (i_ >= s_.size() || s_[i_] == ']') return;
      item = JsonNode();
      if (!value(&item, 1)) return;
      f(item);
      skipSpace();
      if (i_ < s_.size() && s_[i_] == ',') ++i_;
    }
  }

 private:
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool value(JsonNode* out, int depth) {
    if (i_ >= s_.size()) return false;
    JsonNode scratch;
    JsonNode& n = out ? *out : scratch;
    switch (s_[i_]) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': n.type = JsonNode::String; return string(out ? &n.text : nullptr);
      case 't': n.type = JsonNode::Bool; n.boolean = true; return literal("true");
      case 'f': n.type = JsonNode::Bool; n.boolean = false; return literal("false");
      case 'n': n.type = JsonNode::Null; return literal("null");
      default: return number(out);
    }
  }

  bool object(JsonNode* out, int depth) {
    if (depth > kMaxDepth) return false;
    if (out) {
      out->type = JsonNode::Object;
      // Rows of a file are alike: room for as many members as the last object.
      out->members.reserve(lastObjectSize_);
    }
    ++i_;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    // Large objects find repeated keys through an index instead of a scan.
    std::unordered_map<std::string, std::size_t> index;
    for (;;) {
      skipSpace();
      if (i_ >= s_.size() || s_[i_] != '"') return false;
      std::string key;
      if (!string(out ? &key : nullptr)) return false;
      skipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      skipSpace();
      if (out) {
        JsonNode v;
        if (!value(&v, depth)) return false;
        store(*out, index, std::move(key), std::move(v));
      } else if (!value(nullptr, depth)) {
        return false;
      }
      skipSpace();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != '}') return false;
      ++i_;
      if (out) lastObjectSize_ = out->members.size();
      return true;
    }
  }

  // A repeated key keeps its first place and takes the last value.
  static void store(JsonNode& obj, std::unordered_map<std::string, std::size_t>& index,
                    std::string key, JsonNode v) {
    auto& m = obj.members;
    if (m.size() < 16) {
      for (auto& kv : m) {
        if (kv.first == key) {
          kv.second = std::move(v);
          return;
        }
      }
      m.emplace_back(std::move(key), std::move(v));
      return;
    }
    if (index.empty()) {
      for (std::size_t k = 0; k < m.size(); ++k) index.emplace(m[k].first, k);
    }
    auto [it, added] = index.emplace(key, m.size());
    if (!added) {
      m[it->second].second = std::move(v);
      return;
    }
    m.emplace_back(std::move(key), std::move(v));
  }

  bool array(JsonNode* out, int depth) {
    if (depth > kMaxDepth) return false;
    if (out) out->type = JsonNode::Array;
    ++i_;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (out) {
        out->items.emplace_back();
        if (!value(&out->items.back(), depth)) return false;
      } else if (!value(nullptr, depth)) {
        return false;
      }
      skipSpace();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != ']') return false;
      ++i_;
      return true;
    }
  }

  bool hex4(std::uint32_t& out) {
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= std::uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') out |= std::uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= std::uint32_t(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // A string from its opening quote; its text goes to out unless null.
  bool string(std::string* out) {
    ++i_;  // the opening quote
    for (;;) {
      // Plain bytes are copied in runs up to the next quote, backslash or
      // control character.
      std::size_t j = i_;
      while (j < s_.size() && s_[j] != '"' && s_[j] != '\\' && static_cast<unsigned char>(s_[j]) >= 0x20) ++j;
      if (out) out->append(s_.data() + i_, j - i_);
      i_ = j;
      if (i_ >= s_.size()) return false;
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') return false;  // a raw control character
      if (i_ >= s_.size()) return false;
      char plain = 0;
      switch (s_[i_++]) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate joins the low one that must follow; alone,
            // it stands for a character that cannot be, written U+FFFD.
            std::uint32_t low = 0;
            const std::size_t back = i_;
            if (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
              i_ += 2;
              if (!hex4(low)) return false;
              if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              } else {
                i_ = back;
                cp = 0xFFFD;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          if (out) appendUtf8(*out, cp);
          continue;
        }
        default: return false;
      }
      if (out) *out += plain;
    }
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool number(JsonNode* out) {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
      integral = false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
      integral = false;
    }
    if (!out) return true;
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    if (integral) {
      std::int64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        out->type = JsonNode::Int;
        out->integer = v;
        return true;
      }
    }
    out->type = JsonNode::Float;
    const auto r = std::from_chars(first, last, out->number);
    if (r.ec == std::errc()) return true;
    // Beyond the double range: the infinity or 0 of the C conversion.
    out->number = std::strtod(std::string(first, last).c_str(), nullptr);
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t lastObjectSize_ = 0;
};

// ---------------------------------------------------------------------------
// Writer

// The length of the valid UTF-8 sequence at p (2 to 4), 0 when the bytes
// there are not one: overlong forms, surrogates and values past U+10FFFF
// are not valid.
std::size_t validSequence(std::string_view s, std::size_t p) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[p + k]); };
  const unsigned char c = b(0);
  std::size_t len = 0;
  std::uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
  else return 0;
  if (p + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

void writeString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of plain ASCII go out at once.
    std::size_t j = i;
    while (j < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[j]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++j;
    }
    out.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = validSequence(s, i);
      if (len) {
        out.append(s.data() + i, len);
        i += len;
      } else {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out += '"';
}

// The shortest text that reads back as the same double, laid out as
// Python's repr does (plain notation for exponents -4..15, a ".0" on whole
// numbers), so that files read the same in both.
void writeFloat(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  if (exponent < -4 || exponent >= 16) {
    out += sci;
    return;
  }
  std::string_view mantissa = sci.substr(0, e);
  const bool negative = mantissa[0] == '-';
  if (negative) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digitsOnly;
  for (char c : mantissa) {
    if (c != '.') digitsOnly += c;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digitsOnly;
    return;
  }
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digitsOnly.size() <= whole) {
    out += digitsOnly;
    out.append(whole - digitsOnly.size(), '0');
    out += ".0";
  } else {
    out.append(digitsOnly, 0, whole);
    out += '.';
    out.append(digitsOnly, whole, std::string::npos);
  }
}

void newline(std::string& out, bool pretty, int level) {
  if (!pretty) return;
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void writeNode(std::string& out, const JsonNode& n, bool pretty, int level) {
  switch (n.type) {
    case JsonNode::Null: out += "null"; break;
    case JsonNode::Bool: out += n.boolean ? "true" : "false"; break;
    case JsonNode::Int: out += std::to_string(n.integer); break;
    case JsonNode::Float: writeFloat(out, n.number); break;
    case JsonNode::String: writeString(out, n.text); break;
    case JsonNode::Array:
      if (n.items.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (std::size_t k = 0; k < n.items.size(); ++k) {
        if (k) out += ',';
        newline(out, pretty, level + 1);
        writeNode(out, n.items[k], pretty, level + 1);
      }
      newline(out, pretty, level);
      out += ']';
      break;
    case JsonNode::Object:
      if (n.members.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      for (std::size_t k = 0; k < n.members.size(); ++k) {
        if (k) out += ',';
        newline(out, pretty, level + 1);
        writeString(out, n.members[k].first);
        out += pretty ? ": " : ":";
        writeNode(out, n.members[k].second, pretty, level + 1);
      }
      newline(out, pretty, level);
      out += '}';
      break;
  }
}

}  // namespace

bool parseJson(std::string_view text, JsonNode& out) {
  JsonNode root;
  if (!Reader(text).document(&root)) return false;
  out = std::move(root);
  return true;
}

std::string printJson(const JsonNode& node, bool pretty) {
  std::string out;
  writeNode(out, node, pretty, 0);
  return out;
}

// ---------------------------------------------------------------------------
// The grid's side

std::uint8_t kindFromJson(const JsonNode& node) {
  switch (node.type) {
    case JsonNode::Bool: return ColumnCheck;
    case JsonNode::Int:
    case JsonNode::Float: return ColumnNumber;
    default: return ColumnText;
  }
}

std::string jsonToCell(const JsonNode& node) {
  switch (node.type) {
    case JsonNode::Null: return std::string();
    case JsonNode::Bool: return node.boolean ? "1" : "0";
    case JsonNode::Int: return std::to_string(node.integer);
    case JsonNode::Float: return formatNumber(node.number);
    case JsonNode::String: return node.text;
    default: return printJson(node, false);
  }
}

namespace {

// The value of a cell in the export, by the column's kind. A number cell
// that does not parse, or parses as nan or an infinity (which JSON cannot
// hold), keeps its text.
void writeCell(std::string& out, const GridColumn& c, const std::string& cell) {
  if (c.kind == ColumnCheck) {
    out += cell == "1" ? "true" : "false";
    return;
  }
  double v = 0;
  if (c.kind == ColumnNumber && parseNum(cell, v) && std::isfinite(v)) {
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
      out += std::to_string(static_cast<std::int64_t>(v));
    } else {
      writeFloat(out, v);
    }
    return;
  }
  writeString(out, cell);
}

}  // namespace

std::string toJson(const Grid& g, bool pretty) {
  // One member per distinct key, at the place of its first column, holding
  // the cell of its last column.
  struct Slot {
    std::string key;
    std::size_t column;
  };
  std::vector<Slot> slots;
  for (std::size_t c = 0; c < g.columns.size(); ++c) {
    const GridColumn& col = *g.columns[c];
    const std::string& key = col.name.empty() ? col.text : col.name;
    bool known = false;
    for (Slot& s : slots) {
      if (s.key == key) {
        s.column = c;
        known = true;
        break;
      }
    }
    if (!known) slots.push_back({key, c});
  }
  std::vector<std::string> keyTexts;
  for (const Slot& s : slots) {
    std::string k;
    writeString(k, s.key);
    k += pretty ? ": " : ":";
    keyTexts.push_back(std::move(k));
  }
  if (g.rows.empty()) return "[]";
  std::string out;
  out.reserve(g.rows.size() * (slots.size() * 16 + 8));
  out += '[';
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    if (r) out += ',';
    newline(out, pretty, 1);
    if (slots.empty()) {
      out += "{}";
      continue;
    }
    out += '{';
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (k) out += ',';
      newline(out, pretty, 2);
      out += keyTexts[k];
      writeCell(out, *g.columns[slots[k].column], g.rows[r].cells[slots[k].column]);
    }
    newline(out, pretty, 1);
    out += '}';
  }
  newline(out, pretty, 0);
  out += ']';
  return out;
}

namespace {

// jsonToCell for a node that is not needed afterwards: a string is moved.
std::string takeCell(JsonNode& node) {
  return node.type == JsonNode::String ? std::move(node.text) : jsonToCell(node);
}

}  // namespace

std::int64_t fromJson(Grid& g, std::string_view text, bool append) {
  // The whole text is checked, and the rows found, before anything changes.
  if (!Reader(text).document(nullptr)) return -1;
  const std::size_t at = Reader(text).rowsArray();
  if (at >= text.size()) return -1;
  const bool mayCreate = g.columns.empty() || g.fillMode == FillAutomatic;
  if (!append) clearRows(g);
  // Rows usually repeat the same keys in the same order: the column found
  // for the key at each member position is remembered.
  std::vector<std::pair<std::string, std::int64_t>> seen;
  std::int64_t count = 0;
  Reader(text, at).eachItem([&](JsonNode& item) {
    ++count;
    GridRow row = newRow(g, {});
    if (item.type == JsonNode::Array) {
      const std::size_t n = std::min(item.items.size(), g.columns.size());
      for (std::size_t k = 0; k < n; ++k) row.cells[k] = takeCell(item.items[k]);
    } else if (item.type == JsonNode::Object) {
      for (std::size_t k = 0; k < item.members.size(); ++k) {
        auto& [key, value] = item.members[k];
        std::int64_t index = -1;
        if (k < seen.size() && seen[k].first == key) {
          index = seen[k].second;
        } else {
          index = columnIndex(g, key);
          if (index < 0 && mayCreate) {
            addColumn(g, key, key, kindFromJson(value), 120.0, {}, -1);
            index = g.columnCount() - 1;
          }
          if (k >= seen.size()) seen.resize(k + 1);
          seen[k] = {key, index};
        }
        if (index < 0) continue;
        ensureCells(g, row.cells);
        row.cells[static_cast<std::size_t>(index)] = takeCell(value);
      }
    }
    ensureCells(g, row.cells);
    g.rows.push_back(std::move(row));
  });
  dataChanged(g);
  return count;
}

}  // namespace kbgui
