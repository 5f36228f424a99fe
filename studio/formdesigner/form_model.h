// The form model: one form being designed, as a tree of nodes (one per
// control, the root being the form's window) holding each control's kind,
// name, explicitly set properties (always text) and event bindings.
//
// Invariants: the root's kind is "fenetre" and it has no parent; every
// child's `parent` is the node whose `children` holds it, and a node is in
// one `children` list only; `props` has at most one pair per key; `parent`
// is a back link (the tree is owned from the root down, so no cycle of
// counted references). The model has no lock: its users hold the GUI lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varno {

struct FormNode;
using FormNodeP = std::shared_ptr<FormNode>;
using StringPairs = std::vector<std::pair<std::string, std::string>>;

struct FormNode {
  int64_t uid = 0;  // identity for this run, never written to files
  std::string kind;
  std::string name;
  StringPairs props;   // (key, value) in the order first set
  StringPairs events;  // (event, handler) in order
  std::vector<FormNodeP> children;
  std::weak_ptr<FormNode> parent;  // empty for the root
};

struct FormModel {
  FormNodeP root;
  std::string code;  // the source whose procedures handle the events; empty: the project
};
using FormModelP = std::shared_ptr<FormModel>;

// The process-wide uid counter, 0 at start: each new node takes the next
// value, so the first node of a run has uid 1 and none is given twice.
extern std::atomic<int64_t> uidCounter;

// A new node with the next uid and no props, events, children or parent.
FormNodeP newNode(const std::string& kind, const std::string& name);
// A model whose root window is named `name` and titled "Formulaire <name>".
FormModelP newModel(const std::string& name);

// The node's own value for key (even ""), else the catalogue default, else "".
std::string getProp(const FormNode& node, const std::string& key);
// Replaces the value of key in place, else appends the pair.
void setProp(FormNode& node, const std::string& key, const std::string& value);
// "true", "1", "vrai", "yes", "oui" after trimming, in any letter case.
bool isTrue(std::string_view text);
// The ";"-separated items, trimmed, empty ones dropped.
std::vector<std::string> listOf(std::string_view text);

// Appends the node, then each child's subtree (depth-first pre-order).
void walk(const FormNodeP& node, std::vector<FormNodeP>& out);
std::vector<FormNodeP> allNodes(const FormModel& model);
// True when a is b or one of b's ancestors; false when b is null.
bool isAncestor(const FormNode* a, const FormNode* b);
// Links child under parent at the end of its children.
void appendChild(const FormNodeP& parent, const FormNodeP& child);

// The event names offered for a kind (a user kind: its base's).
std::vector<std::string> eventsOf(const std::string& kind);
// The handler of the first pair for the event, else "".
std::string handlerFor(const FormNode& node, const std::string& event);
// Removes every pair of the event, then appends (event, handler) unless the
// handler is empty. Both are written into the form's source, so an event or
// a non-empty handler that is not an identifier is refused (false, nothing
// changed).
bool setHandler(FormNode& node, const std::string& event, const std::string& handler);

// A form name: ASCII letters, digits and "_", not empty.
bool isFormName(std::string_view text);
// A control (or event, or handler) name: an ASCII letter, then ASCII
// letters, digits and "_", and not a reserved word in any letter case.
bool isIdent(std::string_view text);

}  // namespace varno
