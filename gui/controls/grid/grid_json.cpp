#include "gui/controls/grid/grid_json.h"

#include <cmath>
#include <utility>
#include <vector>

#include "gui/controls/grid/grid_number.h"

namespace kbgui {

namespace {

using Kind = JsonNode::Kind;

// Files exchanged with other programs: a number is read as a number
// whatever its size, and text always decodes to valid UTF-8.
constexpr varno::JsonReadOptions kReadOptions{
    .bigIntegersAsDoubles = true, .hugeNumbersAsInfinity = true, .loneSurrogatesAsReplacement = true};
// Output that is always valid UTF-8, with floats as Python writes them,
// so that our pretty form and Python's json.dumps(indent=2) agree.
constexpr varno::JsonWriteOptions kWriteOptions{.replaceInvalidUtf8 = true, .doubles = varno::JsonDoubles::Python};
constexpr int kPrettyIndent = 2;

int indentOf(bool pretty) { return pretty ? kPrettyIndent : -1; }

}  // namespace

bool parseJson(std::string_view text, JsonNode& out) {
  try {
    out = varno::parseJson(text, kReadOptions);
    return true;
  } catch (const varno::JsonError&) {
    return false;
  }
}

std::string printJson(const JsonNode& node, bool pretty) {
  return varno::writeJson(node, indentOf(pretty), kWriteOptions);
}

std::uint8_t kindFromJson(const JsonNode& node) {
  switch (node.kind) {
    case Kind::Bool: return ColumnCheck;
    case Kind::Int:
    case Kind::Double: return ColumnNumber;
    default: return ColumnText;
  }
}

std::string jsonToCell(const JsonNode& node) {
  switch (node.kind) {
    case Kind::Null: return std::string();
    case Kind::Bool: return node.b ? "1" : "0";
    case Kind::Int: return std::to_string(node.i);
    case Kind::Double: return formatNumber(node.d);
    case Kind::String: return node.s;
    default: return printJson(node, false);
  }
}

namespace {

// The value of a cell in the export, by the column's kind, into `value`
// (reused from row to row, so that its text keeps its buffer). A number
// cell that does not parse, or parses as nan or an infinity (which JSON
// cannot hold), keeps its text.
void cellValue(const GridColumn& c, const std::string& cell, JsonNode& value) {
  if (c.kind == ColumnCheck) {
    value.kind = Kind::Bool;
    value.b = cell == "1";
    return;
  }
  double v = 0;
  if (c.kind == ColumnNumber && parseNum(cell, v) && std::isfinite(v)) {
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
      value.kind = Kind::Int;
      value.i = static_cast<std::int64_t>(v);
    } else {
      value.kind = Kind::Double;
      value.d = v;
    }
    return;
  }
  value.kind = Kind::String;
  value.s.assign(cell);
}

// jsonToCell for a node that is not needed afterwards: a string is moved.
std::string takeCell(JsonNode& node) { return node.kind == Kind::String ? std::move(node.s) : jsonToCell(node); }

}  // namespace

std::string toJson(const Grid& g, bool pretty) {
  // One member per distinct key, at the place of its first column, holding
  // the cell of its last column: `source[k]` is the column of member k.
  JsonNode row = JsonNode::object();
  std::vector<std::size_t> source;
  for (std::size_t c = 0; c < g.columns.size(); ++c) {
    const GridColumn& col = *g.columns[c];
    const std::string& key = col.name.empty() ? col.text : col.name;
    std::size_t k = 0;
    while (k < source.size() && row.members[k].first != key) ++k;
    if (k == source.size()) {
      row.members.emplace_back(key, JsonNode());
      source.push_back(c);
    } else {
      source[k] = c;
    }
  }
  if (g.rows.empty()) return "[]";
  // Rows are written one at a time through the one object, so that a large
  // grid never stands in memory as a second, tree-shaped copy.
  const int indent = indentOf(pretty);
  std::string out;
  out.reserve(g.rows.size() * (source.size() * 16 + 8));
  out += '[';
  for (std::size_t r = 0; r < g.rows.size(); ++r) {
    if (r) out += ',';
    if (pretty) out.append("\n  ");
    for (std::size_t k = 0; k < source.size(); ++k) {
      cellValue(*g.columns[source[k]], cellText(g.rows[r], static_cast<std::int64_t>(source[k])),
                row.members[k].second);
    }
    varno::appendJson(out, row, indent, 1, kWriteOptions);
  }
  if (pretty) out += '\n';
  out += ']';
  return out;
}

std::int64_t fromJson(Grid& g, std::string_view text, bool append) {
  // The whole text is read, and the rows found, before anything changes.
  JsonNode root;
  if (!parseJson(text, root)) return -1;
  JsonNode* rows = &root;
  if (root.kind == Kind::Object) {
    rows = nullptr;
    for (auto& [key, value] : root.members) {
      if (key == "rows") rows = &value;
    }
    if (!rows) return -1;
  }
  if (rows->kind != Kind::Array) return -1;
  const bool mayCreate = g.columns.empty() || g.fillMode == FillAutomatic;
  if (!append) clearRows(g);
  // Rows usually repeat the same keys in the same order: the column found
  // for the key at each member position is remembered; other keys are
  // looked up in an index of the columns, kept as columns are added.
  ColumnLookup lookup(g);
  std::vector<std::pair<std::string, std::int64_t>> seen;
  g.rows.reserve(g.rows.size() + rows->items.size());
  for (JsonNode& item : rows->items) {
    // A row holds the cells its element names and no more: an element
    // without a member for a column reads "" there (see GridRow).
    GridRow row;
    if (item.kind == Kind::Array) {
      const std::size_t n = std::min(item.items.size(), g.columns.size());
      row.cells.resize(n);
      for (std::size_t k = 0; k < n; ++k) row.cells[k] = takeCell(item.items[k]);
    } else if (item.kind == Kind::Object) {
      for (std::size_t k = 0; k < item.members.size(); ++k) {
        auto& [key, value] = item.members[k];
        std::int64_t index = -1;
        if (k < seen.size() && seen[k].first == key) {
          index = seen[k].second;
        } else {
          index = lookup.find(key);
          if (index < 0 && mayCreate) {
            addColumn(g, key, key, kindFromJson(value), 120.0, {}, -1);
            lookup.added(g);
            index = g.columnCount() - 1;
          }
          if (k >= seen.size()) seen.resize(k + 1);
          seen[k] = {key, index};
        }
        if (index < 0) continue;
        cellSlot(row, index) = takeCell(value);
      }
    }
    item = JsonNode();  // the row's share of the tree is no longer needed
    g.rows.push_back(std::move(row));
  }
  dataChanged(g);
  return static_cast<std::int64_t>(rows->items.size());
}

}  // namespace kbgui
