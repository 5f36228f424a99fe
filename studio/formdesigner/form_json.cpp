// Writing and reading the form model's JSON.

#include "studio/formdesigner/form_json.h"

namespace varno {

namespace {

// parseModel cuts the marker by this string's own size, so the byte length of the section sign is
// never written out as a number.
const std::string kLinePrefix = "&&\u00a7 ";  // two ampersands, the section sign, a blank
// The marker of an empty line whose final blank is gone; such a line no longer starts with
// kLinePrefix and needs its own test.
const std::string kBareLinePrefix = "&&\u00a7";

// Takes the result of a find unchecked: a null pointer and a value that is no string both give "",
// so a "name" of 12 reads as an empty name.
std::string textOf(const JsonNode* v) { return v && v->kind == JsonNode::Kind::String ? v->s : std::string(); }

bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\r' || c == '\n' || c == '\f'; }

// Names read from a file are written into the form's source as they are.
bool namesAreSafe(const FormNode& n, bool root) {
  // An empty name passes, since fromJson gives one to a node without a "name". The root has the
  // looser rule: "12" will do for a form but not for a control.
  if (!n.name.empty() && !(root ? isFormName(n.name) : isIdent(n.name))) return false;
  // Empty texts fail here, unlike names: a pair [1, "h"] is read as ("", "h") and makes the whole
  // file hold no model.
  for (const auto& [event, handler] : n.events)
    if (!isIdent(event) || !isIdent(handler)) return false;
  for (const FormNodeP& c : n.children)
    if (!namesAreSafe(*c, false)) return false;
  return true;
}

}  // namespace

// The order of the members is part of the format, and appendNode repeats it by hand: a member
// added or moved here must change there too.
JsonNode toJson(const FormNode& node) {
  JsonNode o = JsonNode::object();
  o.members.reserve(5);
  o.members.emplace_back("kind", JsonNode::string(node.kind));
  o.members.emplace_back("name", JsonNode::string(node.name));
  JsonNode props = JsonNode::object();
  // setProp keeps the keys unique, so members go in directly, in order.
  for (const auto& [k, v] : node.props) props.members.emplace_back(k, JsonNode::string(v));
  o.members.emplace_back("props", std::move(props));
  JsonNode events = JsonNode::array();
  for (const auto& [e, h] : node.events) {
    JsonNode pair = JsonNode::array();
    pair.items = {JsonNode::string(e), JsonNode::string(h)};
    events.items.push_back(std::move(pair));
  }
  o.members.emplace_back("events", std::move(events));
  JsonNode children = JsonNode::array();
  for (const FormNodeP& c : node.children) children.items.push_back(toJson(*c));
  o.members.emplace_back("children", std::move(children));
  return o;
}

namespace {

// modelToJson writes the text that writeJson gives for toJson's tree (plus
// "code"), straight from the nodes: a regenerated form must fit in a
// frame, and building and freeing the tree cost more than the writing.
// Strings still go through the JSON facility's own escaping.
void appendString(std::string& out, const std::string& s) { appendJson(out, JsonNode::string(s), -1, 0); }

void appendIndent(std::string& out, int level) { out.append(size_t(level) * 2, ' '); }

// The key is written without escaping, so it must be plain text such as the literals appendNode
// passes.
void appendKey(std::string& out, int level, std::string_view key) {
  appendIndent(out, level);
  out += '"';
  out += key;
  out += "\": ";
}

// Items of an array or object, one per line at `level`, then the closing
// bracket one level up; "[]" or "{}" when there is none.
template <class Items, class Write>
void appendItems(std::string& out, int level, const Items& items, char open, char close, Write write) {
  out += open;
  if (items.empty()) {
    out += close;
    return;
  }
  out += '\n';
  for (size_t i = 0; i < items.size(); ++i) {
    appendIndent(out, level);
    write(items[i]);
    // The comma goes between items only, as JSON allows none after the last.
    out += i + 1 < items.size() ? ",\n" : "\n";
  }
  // Items at level 2 put their closing bracket at level 1, in line with the key that opened them.
  appendIndent(out, level - 1);
  out += close;
}

// The node's object, its members at `level`; the root adds "code".
void appendNode(std::string& out, const FormNode& n, int level, const std::string* code) {
  // The opening brace gets no indent because the caller has already placed the cursor; the closing
  // one goes at level - 1.
  out += "{\n";
  appendKey(out, level, "kind");
  appendString(out, n.kind);
  out += ",\n";
  appendKey(out, level, "name");
  appendString(out, n.name);
  out += ",\n";
  appendKey(out, level, "props");
  appendItems(out, level + 1, n.props, '{', '}', [&](const auto& pair) {
    appendString(out, pair.first);
    out += ": ";
    appendString(out, pair.second);
  });
  out += ",\n";
  appendKey(out, level, "events");
  // appendItems indents the inner bracket at level + 1, so the two texts go one level deeper and
  // the closing bracket returns to level + 1.
  appendItems(out, level + 1, n.events, '[', ']', [&](const auto& pair) {
    out += "[\n";
    appendIndent(out, level + 2);
    appendString(out, pair.first);
    out += ",\n";
    appendIndent(out, level + 2);
    appendString(out, pair.second);
    out += '\n';
    appendIndent(out, level + 1);
    out += ']';
  });
  out += ",\n";
  appendKey(out, level, "children");
  // A child's brace stands at level + 1, hence its members at level + 2. The null pointer keeps
  // "code" out of every node but the root.
  appendItems(out, level + 1, n.children, '[', ']',
              [&](const FormNodeP& c) { appendNode(out, *c, level + 2, nullptr); });
  if (code) {
    out += ",\n";
    appendKey(out, level, "code");
    appendString(out, *code);
  }
  out += '\n';
  appendIndent(out, level - 1);
  out += '}';
}

}  // namespace

std::string modelToJson(const FormModel& model) {
  std::string out;
  out.reserve(4096);
  // Level 1 indents the root's members by two blanks and leaves its closing brace at the margin.
  // The model must have a root.
  appendNode(out, *model.root, 1, &model.code);
  return out;
}

// Builds the node first and its children under it, recursively. A value that is no object is not
// refused: every lookup stays null and it becomes an unnamed "etiquette". Each node takes a fresh
// uid, so reading one file twice gives different uids.
FormNodeP fromJson(const JsonNode& value, const FormNodeP& parent) {
  using K = JsonNode::Kind;
  const bool object = value.kind == K::Object;
  const JsonNode* kind = object ? value.find("kind") : nullptr;
  const JsonNode* name = object ? value.find("name") : nullptr;
  const JsonNode* props = object ? value.find("props") : nullptr;
  const JsonNode* events = object ? value.find("events") : nullptr;
  const JsonNode* children = object ? value.find("children") : nullptr;
  // A missing member is accepted and leaves its list empty; only one of the wrong type ends the
  // reading.
  if ((props && props->kind != K::Object) || (events && events->kind != K::Array) ||
      (children && children->kind != K::Array))
    return nullptr;
  FormNodeP n = newNode(kind && kind->kind == K::String ? kind->s : "etiquette", textOf(name));
  n->parent = parent;
  // A value that is no string is stored as "", which getProp then returns in place of the
  // catalogue default.
  if (props)
    for (const auto& [k, v] : props->members) n->props.emplace_back(k, textOf(&v));
  if (events)
    for (const JsonNode& e : events->items) {
      // A malformed pair is skipped without failing the file, and items after the second are
      // ignored.
      if (e.kind != K::Array || e.items.size() < 2) continue;
      n->events.emplace_back(textOf(&e.items[0]), textOf(&e.items[1]));
    }
  if (children)
    for (const JsonNode& c : children->items) {
      FormNodeP child = fromJson(c, n);
      // One bad child fails every level above it, so no partial tree comes out.
      if (!child) return nullptr;
      n->children.push_back(std::move(child));
    }
  return n;
}

FormModelP parseModel(std::string_view text) {
  std::string buffer;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // Steps over one line ending: CR LF counts as one, a lone CR or LF too. At the end of the text
    // there is nothing to skip.
    if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    while (!line.empty() && isLeadingBlank(line.front())) line.remove_prefix(1);
    if (line.starts_with(kLinePrefix)) {
      buffer.append(line.substr(kLinePrefix.size()));
      buffer += '\n';
    } else if (line == kBareLinePrefix) {
      buffer += '\n';
    }
  }
  // Also true for an empty buffer, which is what a file without marker lines leaves.
  if (buffer.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return nullptr;
  JsonNode doc;
  try {
    doc = parseJson(buffer);
  } catch (const JsonError&) {
    return nullptr;
  }
  FormNodeP root = fromJson(doc, nullptr);
  // The null test must come first, as the other two dereference the root.
  if (!root || root->kind != "fenetre" || !namesAreSafe(*root, true)) return nullptr;
  auto model = std::make_shared<FormModel>();
  model->root = std::move(root);
  // "code" is free text and gets no identifier check; when missing it is "", which means the
  // project.
  model->code = textOf(doc.kind == JsonNode::Kind::Object ? doc.find("code") : nullptr);
  return model;
}

}  // namespace varno
