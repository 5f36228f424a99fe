// The code editor's painting: the monospace font and its text cache, the
// two colour palettes, and the paint itself (tab strip, welcome screen,
// gutter, text, diagnostics, caret), with the block diagram, the minimap
// and the completion popup drawn by the parts of paint_parts.cpp.
//
// Painting changes no document beyond bringing its analysis and scroll
// position up to date; it runs the queued commands first.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "gui/core/drawing.h"
#include "studio/codeeditor/editor.h"

namespace varno {

struct EditorColors {
  kbgui::Color background, gutter, lineNumber, mutedText, currentLine, selection, caret, tabStrip, activeTab, tabText,
      activeText, minimap, minimapView, border;
  std::array<kbgui::Color, 12> tokenColors;
  std::array<kbgui::Color, 8> blockColors;
  // The debugger's execution line: a band under the text and in the gutter
  // (light in the light theme, so that the text stays readable).
  kbgui::Color execLine, execGutter, execArrow;
};

EditorColors colorsFor(const kbgui::Theme& theme);
kbgui::Color severityColor(int64_t severity);
// WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(kbgui::Color a, kbgui::Color b);
// fg moved towards black (on a light bg) or white (on a dark one) until it
// reaches a 4.5:1 contrast with bg; unchanged when it already does.
kbgui::Color readableOn(kbgui::Color fg, kbgui::Color bg);
int64_t dgSeverity(const Diagnostic& dg);
// The 5-character gutter text of 1-based line n.
std::string lineNumberText(int64_t n);
std::vector<std::string> monoFonts();
void ensureFont(CodeEditor& e, kbgui::Drawing& d);
// One run of text, vertically centred in a line of height lineH at top y.
void monoText(CodeEditor& e, kbgui::Drawing& d, const std::string& text, kbgui::Color col, double x, double y);
// Where a diagnostic's underline runs (x0 to x1 on the text's x scale):
// at least one cell, cut at its line's end; false for a line beyond the
// text.
bool underlineExtent(CodeEditor& e, const EditorDocument& doc, const Diagnostic& dg, double& x0, double& x1);
// The text welcome line 3 shows.
extern const char* const kWelcomeNotice;

void drawEditor(CodeEditor& e, kbgui::Drawing& d, const kbgui::Theme& theme);
void drawWelcome(CodeEditor& e, kbgui::Drawing& d, const kbgui::Theme& theme, const EditorColors& colors);
void drawCsd(CodeEditor& e, kbgui::Drawing& d, EditorDocument& doc, const EditorColors& colors, int64_t x,
             int64_t first, int64_t last);
void drawMinimap(CodeEditor& e, kbgui::Drawing& d, EditorDocument& doc, const EditorColors& colors);
void drawCompletion(CodeEditor& e, kbgui::Drawing& d, const kbgui::Theme& theme, const EditorColors& colors);
// The badge colours parsed once.
const std::array<kbgui::Color, 6>& badgeColors();

}  // namespace varno
