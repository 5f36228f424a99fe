// Nodes, property access with catalogue defaults, tree walks, event
// bindings and the two name checks.

#include "studio/formdesigner/form_model.h"

#include <algorithm>
#include <string_view>

#include "gui/core/registry.h"
#include "studio/formdesigner/form_catalogue.h"
#include "base/text.h"

namespace varno {

std::atomic<int64_t> uidCounter{0};

namespace {

// Bytes outside ASCII fail, so an accented letter is refused in names.
bool isNameByte(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

FormNodeP newNode(const std::string& kind, const std::string& name) {
  auto n = std::make_shared<FormNode>();
  // fetch_add returns the value before the addition, hence the + 1; being atomic, it gives two
  // threads different uids.
  n->uid = uidCounter.fetch_add(1) + 1;
  n->kind = kind;
  n->name = name;
  return n;
}

FormModelP newModel(const std::string& name) {
  auto m = std::make_shared<FormModel>();
  m->root = newNode("fenetre", name);
  setProp(*m->root, "titre", "Formulaire " + name);
  return m;
}

std::string getProp(const FormNode& node, const std::string& key) {
  for (const auto& [k, v] : node.props)
    if (k == key) return v;
  // Taken only when the node has no value of its own, and held until the default has been copied
  // into the result.
  kbgui::GuiLock hold;
  const PropDef* d = resolveKind(node.kind).def(key);
  return d ? d->defaultValue : std::string();
}

void setProp(FormNode& node, const std::string& key, const std::string& value) {
  for (auto& [k, v] : node.props)
    if (k == key) {
      // Overwriting in place keeps the pair's position, and so the order in which toJson writes
      // the properties.
      v = value;
      return;
    }
  node.props.emplace_back(key, value);
}

bool isTrue(std::string_view text) {
  std::string t = asciiLower(stripAsciiBlanks(text));
  return t == "true" || t == "1" || t == "vrai" || t == "yes" || t == "oui";
}

std::vector<std::string> listOf(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  // Each turn takes the text up to the next semicolon: "a; ;b;" gives the pieces "a", "", "b" and
  // "", of which "a" and "b" are kept.
  for (;;) {
    size_t semi = text.find(';', start);
    std::string_view piece =
        stripAsciiBlanks(text.substr(start, semi == std::string_view::npos ? text.npos : semi - start));
    if (!piece.empty()) items.emplace_back(piece);
    // Tested after the piece is stored, so the text behind the last semicolon counts as an item.
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return items;
}

// Adds to out without clearing it. The entries are counted references, so the listed nodes outlive
// a change to the tree.
void walk(const FormNodeP& node, std::vector<FormNodeP>& out) {
  if (!node) return;
  out.push_back(node);
  for (const FormNodeP& c : node->children) walk(c, out);
}

std::vector<FormNodeP> allNodes(const FormModel& model) {
  std::vector<FormNodeP> out;
  walk(model.root, out);
  return out;
}

bool isAncestor(const FormNode* a, const FormNode* b) {
  // hold keeps the locked parent alive while b points to it; the climb ends at the root, whose
  // parent link is empty.
  for (std::shared_ptr<FormNode> hold; b; hold = b->parent.lock(), b = hold.get())
    if (a == b) return true;
  return false;
}

// Does not detach the child from an earlier parent: the caller must do so first, or the node would
// stand in two lists.
void appendChild(const FormNodeP& parent, const FormNodeP& child) {
  child->parent = parent;
  parent->children.push_back(child);
}

std::vector<std::string> eventsOf(const std::string& kind) {
  PaletteEntry e = findEntry(kind);
  // A kind that is its own base carries its events itself; any other is looked up once more under
  // its base.
  if (e.base == e.kind) return e.events;
  return findEntry(e.base).events;
}

std::string handlerFor(const FormNode& node, const std::string& event) {
  for (const auto& [e, h] : node.events)
    if (e == event) return h;
  return {};
}

bool setHandler(FormNode& node, const std::string& event, const std::string& handler) {
  if (!isIdent(event) || (!handler.empty() && !isIdent(handler))) return false;
  // Erasing before appending leaves one pair at most for the event, and a rebound event moves to
  // the end of the list.
  std::erase_if(node.events, [&](const auto& pair) { return pair.first == event; });
  if (!handler.empty()) node.events.emplace_back(event, handler);
  return true;
}

bool isFormName(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isNameByte); }

bool isIdent(std::string_view text) {
  // The reserved words, then the spellings the lexer reads between two
  // points as a logical word (f.t.visible would read f .t. visible): a
  // control so named could not be written as f.<name>.<property>.
  static constexpr std::string_view kReserved[] = {
      "fenetre", "si",   "sinon",     "finsi",    "pour",      "et",     "ou",      "non",  "nul",
      "vrai",    "faux", "procedure", "fonction", "retourner", "locale", "globale", "dans", "chaque",
      "suivant", "v",    "t",         "f",        "and",       "or",     "not"};
  // The empty test guards the access to text[0].
  if (text.empty() || !isAsciiLetter(text[0])) return false;
  if (!std::all_of(text.begin(), text.end(), isNameByte)) return false;
  // Lowered first, so "Si" and "SI" are refused like "si". Only whole words count: "f" is
  // reserved, "f1" is not.
  std::string low = asciiLower(text);
  return std::find(std::begin(kReserved), std::end(kReserved), low) == std::end(kReserved);
}

}  // namespace varno
