/*
 * Paints a grid back to front: frame, header, visible rows, open editor, footer and scroll
 * indicator. drawGrid first refreshes the visual rows and works out the left edge of each shown
 * column; header, rows and footer share that layout, so they scroll sideways together. Each visual
 * row is either a group's break row or one record, whose cells go through drawCell by column kind.
 * Pictures come from a texture cache kept in the grid, tied to one renderer.
 */
#include "gui/controls/grid/grid_draw.h"

#include <algorithm>
#include <string>

#include "gui/controls/bmp_file.h"
#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/grid/grid_number.h"
#include "gui/controls/input.h"
#include "gui/controls/list_base.h"
#include "gui/core/tree.h"

namespace kbgui {

namespace {

Color gridAccent(const Grid& g, const Theme& theme) { return g.accentColor ? *g.accentColor : theme.accent; }

TextAlign alignOf(const GridColumn& c) {
  return c.align == 2 ? TextAlign::Right : (c.align == 1 ? TextAlign::Center : TextAlign::Left);
}

// The column rects hold the header cells (set by drawGrid first).
void drawHeader(Grid& g, Drawing& d, const Theme& theme, const GridFrame& f, const std::vector<std::int64_t>& shown) {
  const Color accent = gridAccent(g, theme);
  d.fillRect(f.header, theme.header);
  d.fillRect({f.inner.x, f.inner.y + f.headerH - 1, f.inner.w, 1}, theme.border);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::int64_t c = shown[i];
    GridColumn& col = *g.columns[static_cast<std::size_t>(c)];
    const Rect h = col.rect;
    if (g.pressedCol == c && g.draggingCol) d.fillRect(h, withAlpha(accent, 50));
    // A grayed column wins over the column's own colour.
    const Color capCol = isGrayed(col) ? theme.disabled : (col.color ? *col.color : theme.secondary);
    // 14 units on the right are kept free for the sort triangle, sorted or not: in a column 100
    // wide the text area ends at 86 and the triangle is placed at 90.
    d.textIn({h.x, h.y, h.w - 14, h.h}, col.text, capCol, col.align == 2 ? TextAlign::Right : TextAlign::Left, 8);
    if (g.sortColumn == c) {
      d.triangle(g.sortAscending ? '^' : 'v', theme.secondary, h.x + h.w - 10, h.y + f.headerH / 2, 7);
    }
    d.fillRect({h.x + h.w - 1, h.y + 5, 1, f.headerH - 10}, theme.border);
  }
  // While a column is dragged, a line marks the left edge of the column under the pointer; a
  // pointer over no column gives a negative index and no line.
  if (g.pressedCol >= 0 && g.draggingCol && g.window) {
    const std::int64_t under = columnAtX(g, g.window->lastX);
    if (under >= 0) d.fillRect({colLeft(g, under), f.inner.y, 2, f.inner.h}, accent);
  }
}

// Draws the heading of one group. v.first and v.last are inclusive indexes into g.rows, so 3 and 7
// show (5), and the group's value is read from its first record.
void drawBreakRow(Grid& g, Drawing& d, const Theme& theme, const GridFrame& f, const VisualRow& v, const Rect& R,
                  const std::vector<std::int64_t>& shown, const std::vector<double>& lefts) {
  d.fillRect(R, mix(theme.header, gridAccent(g, theme), 0.12));
  d.fillRect({R.x, R.y + f.rowH - 1, R.w, 1}, theme.border);
  // Checked after the band is painted, so a break column out of range leaves an empty band instead
  // of reading past the columns.
  if (g.breakColumn < 0 || g.breakColumn >= static_cast<std::int64_t>(g.columns.size())) return;
  const GridColumn& bc = *g.columns[static_cast<std::size_t>(g.breakColumn)];
  std::string value = displayValue(bc, cellText(g.rows[static_cast<std::size_t>(v.first)], g.breakColumn));
  if (value.empty()) value = "-";
  const std::string label = bc.text + ": " + value + "  (" + std::to_string(v.last - v.first + 1) + ")";
  d.text(label, R.x + 8, R.y + (f.rowH - d.textHeight()) / 2, theme.text);
  const double labelEnd = R.x + d.textWidth(label) + 16;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const GridColumn& col = *g.columns[static_cast<std::size_t>(shown[i])];
    // A group total is left out when its column starts under the label. With R.x 10 and a label
    // 150 wide, labelEnd is 176: a column at 170 shows no total, one at 180 does.
    if (col.footer == FooterKind::FooterNone || lefts[i] < labelEnd) continue;
    const double value = cachedAggregate(g, shown[i], col.footer, v.first, v.last);
    d.textIn({lefts[i], R.y, colWidth(g, shown[i]), f.rowH}, formatAggregate(col, col.footer, value), theme.secondary,
             TextAlign::Right, 8);
  }
}

// Draws one record. i is its index in g.rows, not its place on screen, so stripes stay with the
// records while scrolling and break rows do not shift them.
void drawDataRow(Grid& g, Drawing& d, const Theme& theme, const GridFrame& f, std::int64_t i, const Rect& R,
                 const std::vector<std::int64_t>& shown, const std::vector<double>& lefts) {
  const GridRow& row = g.rows[static_cast<std::size_t>(i)];
  Color rowCol = textColor(g, theme);
  if (row.selected) {
    rowCol = drawSelectedRow(d, theme, g, shrink(R, 2, 1));
  } else if (g.striped && i % 2 == 1) {
    d.fillRect(R, withAlpha(theme.text, 8));
  }
  const Color accent = gridAccent(g, theme);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const std::int64_t c = shown[k];
    const GridColumn& col = *g.columns[static_cast<std::size_t>(c)];
    const Rect q{lefts[k], R.y, colWidth(g, c), f.rowH};
    const auto [back, fore] = cellColors(g, i, c);  // alpha 0: not set
    if (back.a != 0) d.fillRect(shrink(q, 1, 0), back);
    // The cell's format colour comes first, then the grayed column, then the row's colour, which a
    // selection may have changed.
    const Color col2 = fore.a != 0 ? fore : (col.grayed ? theme.disabled : rowCol);
    drawCell(g, d, theme, col, q, col2, cellText(row, c));
    d.fillRect({q.x + q.w - 1, q.y, 1, q.h}, withAlpha(theme.border, 90));
    // Drawn after the cell's content so that no fill of this cell covers the frame.
    if (g.focused && i == g.currentRow && c == g.currentCol && !g.editing) {
      d.strokeRect(shrink(q, 1), accent, 2);
    }
  }
}

}  // namespace

GridTexture gridTexture(Grid& g, Drawing& d, const std::string& path) {
  // Textures belong to one renderer: after a move to another window the
  // cached ones are unusable there (and may already be freed with it).
  if (g.textureRenderer != d.renderer) {
    g.textureCache.clear();
    g.textureRenderer = d.renderer;
  }
  const auto it = g.textureCache.find(path);
  if (it != g.textureCache.end()) return it->second;
  GridTexture t;
  if (SDL_Surface* s = loadRegularBmp(path)) {
    t.texture = SDL_CreateTextureFromSurface(d.renderer, s);
    // The texture has its own copy of the pixels, so the surface can go at once.
    SDL_DestroySurface(s);
    if (t.texture) {
      float w = 0, h = 0;
      SDL_GetTextureSize(t.texture, &w, &h);
      t.width = w;
      t.height = h;
    }
  }
  // A failed load is stored too, with a null texture, so a missing picture is not read again on
  // every repaint.
  g.textureCache.emplace(path, t);
  return t;
}

// text is the stored text. Image cells take it as a file path, check cells as a state, combo cells
// show it unchanged, and the others go through displayValue.
void drawCell(Grid& g, Drawing& d, const Theme& theme, const GridColumn& col, const Rect& r, Color textCol,
              const std::string& text) {
  switch (col.kind) {
    case GridColumnKind::ColumnImage: {
      if (text.empty()) return;
      const GridTexture t = gridTexture(g, d, text);
      if (!t.texture) return;
      const double w = t.width > 1 ? t.width : 1, h = t.height > 1 ? t.height : 1;
      // The smaller ratio keeps the whole picture inside with its proportions. A 200 by 100
      // picture in a 120 by 24 cell gives min(0.58, 0.2), so it is drawn 40 by 20. Small pictures
      // are enlarged the same way.
      const double scale = std::min((r.w - 4) / w, (r.h - 4) / h);
      const double iw = t.width * scale, ih = t.height * scale;
      d.drawTexture(t.texture, {r.x + (r.w - iw) / 2, r.y + (r.h - ih) / 2, iw, ih});
      return;
    }
    case GridColumnKind::ColumnButton: {
      const Rect b = shrink(r, 4, 3);
      d.fillRoundRect(b, theme.border, theme.radius);
      // The border is what remains visible of the larger shape beneath; the inner radius shrinks
      // with it but never below 0.
      d.fillRoundRect(shrink(b, 1), theme.face, std::max(0.0, theme.radius - 1));
      d.textIn(b, displayValue(col, text), theme.text, TextAlign::Center, 4);
      return;
    }
    case GridColumnKind::ColumnCombo:
      d.textIn({r.x, r.y, r.w - 16, r.h}, text, textCol, alignOf(col), 8);
      d.triangle('v', theme.secondary, r.x + r.w - 10, r.y + r.h / 2, 7);
      return;
    case GridColumnKind::ColumnCheck: {
      // The box leaves at least 3 units above and below: with a checkSize of 16, a cell 20 high
      // gets a box of 14.
      const double s = std::min(theme.checkSize, r.h - 6);
      const Rect box{r.x + (r.w - s) / 2, r.y + (r.h - s) / 2, s, s};
      if (isChecked(text)) {
        d.fillRoundRect(box, col.accentColor ? *col.accentColor : theme.accent, theme.smallRadius);
        d.drawCheckMark(shrink(box, 0.12 * s), theme.onAccent, 2);
      } else {
        d.fillRoundRect(box, theme.border, theme.smallRadius);
        d.fillRoundRect(shrink(box, 1), theme.field, std::max(0.0, theme.smallRadius - 1));
      }
      return;
    }
    default: d.textIn(r, displayValue(col, text), textCol, alignOf(col), 8);
  }
}

void drawGrid(Grid& g, Drawing& d, const Theme& theme) {
  // Must come first: the row count, the scroll limit and the indexes below all rely on g.visual
  // matching the rows.
  updateVisual(g);
  drawFieldFrame(d, theme, g, g.rect);
  const GridFrame f = gridFrame(g, theme);
  const std::vector<std::int64_t> shown = shownColumns(g);
  std::vector<double> lefts(shown.size());
  double x = f.inner.x - g.scrollX;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    lefts[i] = x;
    const double w = colWidth(g, shown[i]);
    // drawHeader reads these rects, so they are set before it runs.
    g.columns[static_cast<std::size_t>(shown[i])]->rect = {x, f.inner.y, w, f.headerH};
    x += w;
  }
  d.pushClip(f.inner);
  drawHeader(g, d, theme, f, shown);
  d.pushClip(f.body);
  const auto nVisual = static_cast<std::int64_t>(g.visual.size());
  // Fewer rows than before keep no rows scrolled past the last one.
  g.scrollRow = clampedTop(g.scrollRow, nVisual, f.visibleRows);
  const std::int64_t first = std::max<std::int64_t>(0, g.scrollRow);
  // One row more than fits, so that a partly visible last row is drawn and cut by the clip:
  // scrollRow 10 with 8 visible rows draws 10 to 18.
  const std::int64_t end = std::min(nVisual, g.scrollRow + f.visibleRows + 1);
  for (std::int64_t v = first; v < end; ++v) {
    const VisualRow& vr = g.visual[static_cast<std::size_t>(v)];
    const Rect R{f.inner.x, f.body.y + static_cast<double>(v - g.scrollRow) * f.rowH, f.inner.w, f.rowH};
    if (vr.isBreak) {
      drawBreakRow(g, d, theme, f, vr, R, shown, lefts);
    } else {
      drawDataRow(g, d, theme, f, vr.first, R, shown, lefts);
    }
  }
  // The editor is placed anew on each draw, so it follows scrolling and column widths, and comes
  // after the rows to cover its cell. The body clip keeps it off header and footer.
  if (g.editing && g.editRow >= 0 && g.editRow < static_cast<std::int64_t>(g.rows.size())) {
    g.editor->rect = cellRect(g, theme, g.editRow, g.editCol);
    g.editor->draw(d, theme);
  }
  // Ends the body clip only; the footer is still cut to the inner frame.
  d.popClip();
  if (f.footerH > 0) {
    d.fillRect(f.footer, theme.header);
    d.fillRect({f.footer.x, f.footer.y, f.footer.w, 1}, theme.border);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const GridColumn& col = *g.columns[static_cast<std::size_t>(shown[i])];
      if (col.footer == FooterKind::FooterNone) continue;
      const double value = footerValue(g, shown[i], col.footer);
      d.textIn({lefts[i], f.footer.y, colWidth(g, shown[i]), f.footerH},
               footerSymbol(col.footer) + ": " + formatAggregate(col, col.footer, value), theme.text, TextAlign::Right,
               8);
    }
  }
  d.popClip();
  // Drawn outside both clips, as it is placed from the grid's outer rect. Its amounts are visual
  // rows, break rows included.
  drawScrollIndicator(d, theme, {g.rect.x + g.rect.w - 10, f.body.y, 8, f.body.h}, static_cast<double>(nVisual),
                      static_cast<double>(f.visibleRows), static_cast<double>(g.scrollRow));
}

}  // namespace kbgui
