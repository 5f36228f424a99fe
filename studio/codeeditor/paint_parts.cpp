// The three parts the editor's paint draws at fixed points of its order:
// the block diagram in the gutter, the minimap and the completion popup.

#include <algorithm>
#include <cmath>

#include "studio/codeeditor/paint.h"

namespace varno {

using kbgui::Color;
using kbgui::Rect;
using kbgui::withAlpha;

const std::array<Color, 6>& badgeColors() {
  static const std::array<Color, 6> colors = [] {
    std::array<Color, 6> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = kbgui::hex(std::string(kBadgeColors[i]));
    return out;
  }();
  return colors;
}

// Draws each block as a bar from its start line down to its end line, a faint guide towards the
// code, and a shape at the top that depends on its kind. All positions are offsets from x, and the
// order of the calls decides what covers what.
void drawCsd(CodeEditor& e, kbgui::Drawing& d, EditorDocument& doc, const EditorColors& colors, int64_t x,
             int64_t first, int64_t last) {
  double X = double(x);
  double cw = csdW(e);
  for (const CsdBlock& b : doc.csd) {
    if (b.endLine < first || b.startLine > last) continue;
    Color k = colors.blockColors[std::min<size_t>(b.kind, colors.blockColors.size() - 1)];
    // Each nesting level shifts the bar 10 pixels right, up to level 9: depth 3 gives X + 38, and
    // depth 9 or more gives X + 98.
    double bx = X + 8 + double(std::min<int64_t>(b.depth, 9)) * 10;
    double yT = lineY(e, b.startLine) + e.lineH / 2;
    double yB = lineY(e, b.endLine) + e.lineH - 3;
    if (b.startLine < b.endLine) {
      d.fillRect({bx - 1, yT, 2, yB - yT}, k);
      if (b.kind == bkLoop) d.fillRect({bx + 2, yT, 1, yB - yT}, withAlpha(k, 150));
      d.fillRect({bx - 1, yB - 1, 6, 2}, k);
    }
    // The guide starts at bx + 4 and is sized to end at X + cw - 4. A deep block in a narrow
    // column would make the width negative, hence the floor at zero.
    double guideW = std::max(cw + X - 4 - bx - 4, 0.0);
    d.fillRect({bx + 4, yT - 0.5, guideW, 1}, withAlpha(k, 90));
    switch (b.kind) {
      case bkRoutine:
        d.fillRoundRect({bx - 4, yT - 4, 8, 8}, k, 2);
        d.fillRect({bx - 2, yT - 1, 4, 2}, colors.background);
        break;
      case bkIf:
      case bkCase:
        d.fillPolygon({{bx, yT - 4.5}, {bx + 4.5, yT}, {bx, yT + 4.5}, {bx - 4.5, yT}}, k);
        // Inner markers are filtered one by one, because a block that overlaps the view may have
        // some of its middle lines outside it.
        for (int64_t m : b.mids) {
          if (m < first || m > last) continue;
          double ym = lineY(e, m) + e.lineH / 2;
          d.fillPolygon({{bx, ym - 3.5}, {bx + 3.5, ym}, {bx, ym + 3.5}, {bx - 3.5, ym}}, k);
          d.fillRect({bx + 4, ym - 0.5, guideW, 1}, withAlpha(k, 70));
        }
        break;
      case bkLoop:
        d.strokeCircle(bx, yT, 4.5, k, 1.5);
        d.fillPolygon({{bx + 3, yT - 6}, {bx + 7, yT - 4}, {bx + 3, yT - 1.5}}, k);
        break;
      case bkTry:
        d.fillPolygon({{bx - 4.5, yT + 4}, {bx + 4.5, yT + 4}, {bx, yT - 4.5}}, k);
        for (int64_t m : b.mids) {
          if (m < first || m > last) continue;
          double ym = lineY(e, m) + e.lineH / 2;
          d.fillPolygon({{bx - 3.5, ym - 3}, {bx + 3.5, ym - 3}, {bx, ym + 3.5}}, k);
        }
        break;
    }
  }
}

void drawMinimap(CodeEditor& e, kbgui::Drawing& d, EditorDocument& doc, const EditorColors& colors) {
  Rect m = minimapRect(e);
  d.fillRect(m, colors.minimap);
  d.fillRect({m.x, m.y, 1, m.h}, colors.border);
  int64_t n = doc.lines.size();
  // A line takes 2 pixels of height, so half the height is the number of lines that fit.
  int64_t cap = int64_t(m.h * 0.5);
  int64_t rows = e.lineH > 0 ? std::max<int64_t>(1, int64_t(codeRect(e).h / e.lineH)) : 1;
  int64_t f = 0;
  // A text too long for the map slides in proportion to the scroll position. With 1000 lines and
  // room for 300, topLine 0 gives f = 0, 500 gives 350 and 999 gives 700. The inner max avoids
  // dividing by zero for a single line.
  if (cap < n) f = int64_t(double(n - cap) * (doc.topLine / double(std::max<int64_t>(1, n - 1))));
  d.pushClip(m);
  int64_t end = std::min(n, f + cap);
  // The highlighting may cover fewer lines than the text, so both lengths bound the loop.
  for (int64_t i = f; i < end && size_t(i) < doc.hl.size(); ++i) {
    double y = m.y + 4 + double(i - f) * 2;
    for (const HlToken& t : doc.hl[size_t(i)]) {
      if (t.cls == hcPunct) continue;
      double x = m.x + 8 + double(t.start) * 1.1;
      if (x > m.x + m.w - 4) break;
      size_t cls = std::min<size_t>(t.cls, colors.tokenColors.size() - 1);
      d.fillRect({x, y, std::max(1.0, double(t.len) * 1.1), 1.4}, withAlpha(colors.tokenColors[cls], 170));
    }
  }
  // Painted after the tokens so that it tints them. For topLine 500 and f = 350 the band starts
  // 304 pixels below the map's top; topLine keeps its fraction, so the band moves smoothly.
  d.fillRect({m.x + 1, (doc.topLine - double(f)) * 2 + m.y + 4, m.w - 1, double(rows) * 2}, colors.minimapView);
  d.popClip();
}

void drawCompletion(CodeEditor& e, kbgui::Drawing& d, const kbgui::Theme& theme, const EditorColors& colors) {
  // Cleared before the early return, so a popup that is not drawn leaves no old rectangle behind.
  e.compRect = {};
  CompletionState& c = e.completion;
  EditorDocument* doc = varno::doc(e);
  if (!c.open || !doc || c.filtered.empty() || c.line < 0 || c.line >= doc->lines.size()) return;
  double R = theme.rowHeight;
  int64_t count = int64_t(c.filtered.size());
  int64_t shown = std::min<int64_t>(count, 10);
  double h = double(shown) * R + 8 + R + 4;
  double w = 520;
  const Rect& er = e.rect;
  double ax = xOfRune(e, displayCol(doc->lines[c.line], c.startCol));
  double y = lineY(e, doc->curLine) + e.lineH + 2;
  if (y + h > er.y + er.h) y = lineY(e, doc->curLine) - h - 2;
  // std::clamp needs its upper bound not to be below the lower one. In an editor 400 wide, er.x +
  // er.w - w - 4 is er.x - 124, so the max raises it to er.x + 4.
  double px = std::clamp(ax - 30, er.x + 4, std::max(er.x + 4, er.x + er.w - w - 4));
  Rect box{px, y, w, h};
  e.compRect = box;
  d.shadow(box, theme.shadow, 8);
  d.fillRoundRect(box, colors.border, 8);
  d.fillRoundRect(kbgui::shrink(box, 1), theme.face, 7);
  const auto& badges = badgeColors();
  for (int64_t u = 0; u < shown; ++u) {
    int64_t j = c.first + u;
    if (j >= count) break;
    if (j < 0) continue;
    // filtered holds indices into items; j is a position in filtered, as are c.first and c.sel.
    int64_t idx = c.filtered[size_t(j)];
    if (idx < 0 || idx >= int64_t(c.items.size())) continue;
    const CompletionItem& item = c.items[size_t(idx)];
    double ry = y + 4 + double(u) * R;
    Rect row{px + 4, ry, 512, R};
    bool selected = j == c.sel;
    if (selected) d.fillRoundRect(row, theme.selection, 5);
    KindBadge badge = kindBadge(item.kind);
    Color b = badges[size_t(badge.colorIndex) % badges.size()];
    Rect square{px + 10, ry + (R - 18) / 2, 18, 18};
    d.fillRoundRect(square, withAlpha(b, 60), 4);
    d.textIn(square, std::string(badge.letter), b, kbgui::TextAlign::Center, 0);
    // The label gets at most 55 % of the row, about 281 pixels; the detail takes what remains and
    // ends at px + 508 whatever the label's width.
    double lw = std::min(d.textWidth(item.label) + 8, 512 * 0.55);
    d.textIn({px + 36, ry, lw, R}, item.label, selected ? theme.selectionText : theme.text, kbgui::TextAlign::Left, 0);
    d.textIn({px + 44 + lw, ry, 512 - lw - 48, R}, item.detail, theme.secondary, kbgui::TextAlign::Right, 0);
  }
  if (c.sel >= 0 && c.sel < count) {
    const CompletionItem& item = c.items[size_t(c.filtered[size_t(c.sel)])];
    // Without a newline, find returns npos and substr keeps the whole text.
    std::string footer = item.docText.empty() ? item.detail : item.docText.substr(0, item.docText.find('\n'));
    double fy = y + h - R - 4;
    d.fillRect({px + 1, fy, 518, 1}, colors.border);
    d.textIn({px + 10, fy + 2, 500, R + 2}, footer, theme.secondary, kbgui::TextAlign::Left, 0);
  }
}

}  // namespace varno
