/*
 * Gives the code editor control its geometry and scroll limits, and passes window input on to the
 * free functions of input.h. Areas are computed afresh from the control's rectangle, the font
 * metrics and the active document: the tab strip comes off the top, and the rest splits from left
 * to right into line numbers, structure diagram, text and minimap. Pointer handling uses the same
 * rectangles, so changing a width here moves the click areas too. Scroll positions belong to the
 * documents, and the scroll functions act on the active one.
 */
#include "studio/codeeditor/editor.h"

#include <algorithm>
#include <cmath>

#include "gui/sdl3.h"
#include "studio/codeeditor/input.h"

namespace varno {

namespace {

class SdlClipboard : public EditorClipboard {
 public:
  std::optional<std::string> get() override {
    char* raw = kbgui::SDL_GetClipboardText();
    if (!raw) return std::nullopt;
    // SDL allocates this buffer for the caller, so the text is copied out before the buffer is
    // freed.
    std::string s(raw);
    kbgui::SDL_free(raw);
    return s;
  }
  void set(const std::string& s) override { kbgui::SDL_SetClipboardText(s.c_str()); }
};

// input.cpp keeps its own constant of the same height to tell tab clicks from text clicks; change
// both together.
constexpr double kTabStrip = 34;

}  // namespace

std::shared_ptr<EditorClipboard> systemClipboard() { return std::make_shared<SdlClipboard>(); }

CodeEditor::CodeEditor() : kbgui::Control("") {
  focusable = true;
  clipboard = systemClipboard();
}

std::shared_ptr<CodeEditor> newCodeEditor() { return std::make_shared<CodeEditor>(); }
std::shared_ptr<CodeEditor> newVarnoEditor() { return newCodeEditor(); }

kbgui::Size CodeEditor::preferredSize(kbgui::Drawing&, const kbgui::Theme&) { return {600, 400}; }
bool CodeEditor::acceptsText() { return doc(*this) != nullptr; }
bool CodeEditor::acceptsTab() { return doc(*this) != nullptr; }
std::string CodeEditor::typeName() { return "CodeEditor"; }

void CodeEditor::onMouse(const kbgui::MouseInput& m) { varno::onMouse(*this, m); }
bool CodeEditor::onKey(kbgui::KeyInput k) { return varno::onKey(*this, k); }
void CodeEditor::onText(const std::string& s) { varno::onText(*this, s); }
bool CodeEditor::onWheel(double dx, double dy) { return varno::onWheel(*this, dx, dy, kbgui::SDL_GetModState()); }

int CodeEditor::mouseCursor(double x, double y) {
  return doc(*this) && kbgui::containsPoint(codeRect(*this), x, y) ? 1 : 0;
}

void editorEmit(CodeEditor& e, kbgui::EventKind kind, int index, int column, const std::string& text) {
  if (e.eventSink) {
    e.eventSink(EditorEvent{kind, index, column, text});
    return;
  }
  kbgui::emit(&e, {.kind = kind, .index = index, .text = text, .column = column});
}

EditorDocument* doc(CodeEditor& e) {
  if (e.active < 0 || e.active >= int64_t(e.documents.size())) return nullptr;
  return e.documents[size_t(e.active)].get();
}

void setFontSize(CodeEditor& e, double size) {
  // std::clamp would let NaN through, since every comparison with it is false.
  if (std::isnan(size)) return;
  e.fontSize = std::clamp(size, CodeEditor::kMinFontSize, CodeEditor::kMaxFontSize);
  e.fontReady = false;
}

kbgui::Rect bodyRect(const CodeEditor& e) {
  const kbgui::Rect& r = e.rect;
  return {r.x, r.y + kTabStrip, r.w, std::max(r.h - kTabStrip, 0.0)};
}

double numbersW(const CodeEditor& e) { return e.charW * 5 + 30; }

double csdW(CodeEditor& e) {
  EditorDocument* d = doc(e);
  if (!d || !e.showCsd) return 0;
  return double(std::min<int64_t>(d->csdDepth + 1, 10)) * 10 + 16;
}

double miniW(const CodeEditor& e) { return e.showMinimap ? 118 : 0; }

kbgui::Rect codeRect(CodeEditor& e) {
  kbgui::Rect b = bodyRect(e);
  double nw = numbersW(e), cw = csdW(e);
  // At width 600 with 9-pixel characters, diagram depth 0 and the minimap shown, the text gets 600
  // - 118 - 75 - 26 = 381 pixels. A control too narrow for its margins gets 0, not a negative
  // width.
  return {b.x + nw + cw, b.y, std::max(b.w - miniW(e) - nw - cw, 0.0), b.h};
}

kbgui::Rect minimapRect(const CodeEditor& e) {
  kbgui::Rect b = bodyRect(e);
  double mw = miniW(e);
  return {b.x + b.w - mw, b.y, mw, b.h};
}

double lineY(CodeEditor& e, int64_t line) {
  EditorDocument* d = doc(e);
  double top = d ? d->topLine : 0;
  // posFromPoint undoes this formula, so the 4-pixel inset must be the same in both.
  return (double(line) - top) * e.lineH + codeRect(e).y + 4;
}

double xOfRune(CodeEditor& e, int64_t r) {
  EditorDocument* d = doc(e);
  return double(r) * e.charW + codeRect(e).x + 6 - (d ? d->scrollX : 0);
}

std::vector<kbgui::Rect> tabRects(CodeEditor& e, kbgui::Drawing& d) {
  std::vector<kbgui::Rect> out;
  double x = e.rect.x + 6;
  for (const DocRef& doc : e.documents) {
    double w = std::min(d.textWidth(doc->title) + 52, 240.0);
    out.push_back({x, e.rect.y + 5, w, 29});
    x += w + 2;
  }
  return out;
}

int64_t visibleLines(CodeEditor& e) {
  double v = e.lineH > 0 ? codeRect(e).h / e.lineH : 0;
  if (!(v >= 2)) return 1;
  return int64_t(v);
}

void clampScroll(CodeEditor& e) {
  EditorDocument* d = doc(e);
  if (!d) return;
  double maxTop = double(std::max<int64_t>(0, d->lines.size() - 1));
  // Written as a negated test so that NaN also becomes 0.
  if (!(d->topLine >= 0)) d->topLine = 0;
  d->topLine = std::min(d->topLine, maxTop);
  if (!(d->scrollX >= 0)) d->scrollX = 0;
}

void ensureCursorVisible(CodeEditor& e) {
  EditorDocument* d = doc(e);
  if (!d) return;
  clampCursor(*d);
  double vis = double(visibleLines(e));
  double cl = double(d->curLine);
  double low = std::min(cl, d->topLine) + vis - 2;
  if (cl < d->topLine || cl > low) d->topLine = cl > low ? cl - vis + 2 : cl;
  double x = double(displayCol(d->lines[d->curLine], d->curCol)) * e.charW;
  double w = codeRect(e).w;
  if (d->scrollX > x) d->scrollX = std::max(0.0, x - 40);
  if (x > d->scrollX + (w - 20)) d->scrollX = x - (w - 20) + 40;
  clampScroll(e);
}

}  // namespace varno
