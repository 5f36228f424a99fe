// Completion of the word before the cursor: the proposals (documentation
// index, keywords, the interface's event and property names, the
// document's own names), their filtering while the user types, and what
// accepting one inserts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varno {

class CodeEditor;

struct CompletionItem {
  std::string label;
  std::string detail;
  std::string insertion;  // inserted instead of label when not empty
  std::string docText;
  int64_t kind = 0;  // LSP CompletionItemKind
};

struct CompletionState {
  bool open = false;
  std::vector<CompletionItem> items;
  std::vector<int64_t> filtered;  // indices into items, in display order
  int64_t sel = 0;                // index into filtered
  int64_t first = 0;              // first row shown
  int64_t line = 0;
  int64_t startCol = 0;
};

// The interface's event names (27) and every property name its controls
// answer to (the control vocabulary's), in order.
const std::vector<std::string>& completionEventNames();
const std::vector<std::string>& completionPropertyNames();

void openCompletion(CodeEditor& e);
void refilter(CodeEditor& e);
void acceptCompletion(CodeEditor& e);
// True when the open list's selected entry is the word as already typed
// (ASCII case aside): accepting it would change nothing the user wants.
bool selectionIsTyped(CodeEditor& e);

}  // namespace varno
