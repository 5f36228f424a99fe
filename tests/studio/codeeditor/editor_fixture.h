// An editor for the tests: its events go to a list and its clipboard is a
// fake, so nothing needs a window or SDL.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/codeeditor/editor.h"

namespace varno::testing {

class FakeClipboard : public EditorClipboard {
 public:
  std::optional<std::string> text;
  int writes = 0;
  std::optional<std::string> get() override { return text; }
  void set(const std::string& s) override {
    text = s;
    ++writes;
  }
};

struct EditorRig {
  std::shared_ptr<CodeEditor> e = newCodeEditor();
  std::shared_ptr<FakeClipboard> clip = std::make_shared<FakeClipboard>();
  std::vector<EditorEvent> events;

  EditorRig() {
    e->clipboard = clip;
    e->eventSink = [this](const EditorEvent& ev) { events.push_back(ev); };
    e->rect = {0, 0, 800, 600};
  }
  // Opens a document with the text and makes it active.
  EditorDocument& open(const std::string& text) {
    e->documents.push_back(newDocument("t", text, ""));
    e->active = int64_t(e->documents.size()) - 1;
    return *e->documents.back();
  }
  EditorDocument& d() { return *doc(*e); }
  std::vector<std::string> lines() { return d().lines.toVector(); }
  // The events as "kind index column text" ("C" Change, "S" Selection).
  std::vector<std::string> eventTexts() {
    std::vector<std::string> out;
    for (const auto& ev : events)
      out.push_back(std::string(ev.kind == kbgui::EventKind::Change ? "C " : "S ") + std::to_string(ev.index) + " " +
                    std::to_string(ev.column) + " " + ev.text);
    return out;
  }
};

inline void place(EditorDocument& d, int64_t al, int64_t ac, int64_t cl, int64_t cc) {
  d.anchorLine = al, d.anchorCol = ac, d.curLine = cl, d.curCol = cc;
}

}  // namespace varno::testing
