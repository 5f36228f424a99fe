// The code editor control: open documents in tabs, one of them active and
// edited. This module holds the widget record, its geometry (the areas the
// painting and the input handling share) and the scrolling rules; the
// editing model is document.h, analysis analysis.h, completion
// completion.h, named commands and notifications commands.h, painting
// paint.h.
//
// Test seams: events go to `eventSink` when it is set (emit sends nothing
// outside a window), and the clipboard is reached only through `clipboard`
// (the system one by default; only the UI thread runs the commands that
// use it).
//
// Invariants: `active` is -1 or a valid index of `documents`; every field
// is read and written under the UI lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/core/control.h"
#include "gui/core/events.h"
#include "studio/codeeditor/completion.h"
#include "studio/codeeditor/document.h"

namespace varno {

// A named command queued by another thread, bound to the document that was
// active when it was asked for (uid 0: no document, as for the clipboard
// write).
struct PendingCommand {
  std::string name;
  int64_t uid = 0;
  bool operator==(const PendingCommand&) const = default;
};

// The clipboard as the editor's commands see it.
class EditorClipboard {
 public:
  virtual ~EditorClipboard() = default;
  // The clipboard's text; nullopt when it cannot be read.
  virtual std::optional<std::string> get() = 0;
  virtual void set(const std::string& s) = 0;
};

// The system clipboard through SDL.
std::shared_ptr<EditorClipboard> systemClipboard();

// One event the editor reports about itself.
struct EditorEvent {
  kbgui::EventKind kind = kbgui::EventKind::None;
  int index = 0;
  int column = 0;
  std::string text;
};

class CodeEditor : public kbgui::Control {
 public:
  // Font sizes that the font renderer is asked for.
  static constexpr double kMinFontSize = 6;
  static constexpr double kMaxFontSize = 144;
  // The text cache empties wholesale past this many entries or bytes of
  // texture (4 bytes a pixel).
  static constexpr size_t kTextCacheEntries = 6000;
  static constexpr size_t kTextCacheBytes = 48u << 20;

  CodeEditor();

  std::vector<DocRef> documents;
  int64_t active = -1;
  bool showMinimap = true;
  bool showCsd = true;
  double fontSize = 14.0;
  std::vector<PendingCommand> pending;
  double charW = 9.0;
  double lineH = 19.0;
  bool fontReady = false;
  kbgui::TTF_Font* font = nullptr;
  std::unordered_map<std::string, kbgui::CachedText> textCache;
  size_t textCacheBytes = 0;
  bool selecting = false;
  bool miniDrag = false;
  int64_t hoverTab = -1;
  int64_t hoverClose = -1;
  CompletionState completion;
  kbgui::Rect compRect;
  bool skipSpace = false;
  std::string clipText;
  // The tab rectangles of the last paint: the pointer meets the tabs the
  // user sees (their widths depend on the font that painted them).
  std::vector<kbgui::Rect> tabBoxes;

  // Seams (see the header comment).
  std::function<void(const EditorEvent&)> eventSink;
  std::shared_ptr<EditorClipboard> clipboard;

  void draw(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  void onMouse(const kbgui::MouseInput& m) override;
  bool onKey(kbgui::KeyInput k) override;
  void onText(const std::string& s) override;
  bool onWheel(double dx, double dy) override;
  kbgui::Size preferredSize(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  bool acceptsText() override;
  bool acceptsTab() override;
  int mouseCursor(double x, double y) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;
};

std::shared_ptr<CodeEditor> newCodeEditor();
std::shared_ptr<CodeEditor> newVarnoEditor();

// Sends an event about the editor: to the sink when set, else emit.
void editorEmit(CodeEditor& e, kbgui::EventKind kind, int index, int column, const std::string& text);

// The active document, or null.
EditorDocument* doc(CodeEditor& e);
// A new font size: NaN keeps the size; the font reopens at the next paint,
// where the size is clamped to kMinFontSize .. kMaxFontSize.
void setFontSize(CodeEditor& e, double size);

// --- Geometry ------------------------------------------------------------
kbgui::Rect bodyRect(const CodeEditor& e);
double numbersW(const CodeEditor& e);
double csdW(CodeEditor& e);
double miniW(const CodeEditor& e);
kbgui::Rect codeRect(CodeEditor& e);
kbgui::Rect minimapRect(const CodeEditor& e);
double lineY(CodeEditor& e, int64_t line);
// x of rune column r in the text area.
double xOfRune(CodeEditor& e, int64_t r);
std::vector<kbgui::Rect> tabRects(CodeEditor& e, kbgui::Drawing& d);

// --- Scrolling -------------------------------------------------------------
int64_t visibleLines(CodeEditor& e);
void clampScroll(CodeEditor& e);
void ensureCursorVisible(CodeEditor& e);

}  // namespace varno
