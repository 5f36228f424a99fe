/*
 * Paints one frame of the editor, back to front. drawEditor readies the font, draws the tab strip,
 * and stops at the welcome page when there is no active document. Otherwise it analyses the
 * document, clamps scroll and cursor, and hands one range of visible lines to the gutter, text and
 * underline painters; minimap, scroll indicator and completion list follow. Every position depends
 * on charW and lineH, which ensureFont sets, so it must run first. Text goes through monoText,
 * whose textures live in the editor's cache.
 */
#include "studio/codeeditor/paint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "gui/core/font_file.h"
#include "gui/controls/markdown/markdown_fonts.h"
#include "gui/core/tree.h"
#include "gui/sdl3.h"
#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/commands.h"

namespace varno {

using kbgui::Color;
using kbgui::hex;
using kbgui::Rect;

namespace {

struct PaletteRow {
  const char* dark;
  const char* light;
};

// The 34 colours in EditorColors order: 14 named, 12 token, 8 block.
constexpr PaletteRow kPalette[34] = {
    {"#1E1F22", "#FFFFFF"},
    {"#1E1F22", "#FAFAFA"},
    {"#4B4F57", "#B0B4BA"},
    {"#8C9099", "#5F6368"},
    {"#26282E", "#F5F8FE"},
    {"#214283", "#ADD6FF"},
    {"#FFC200", "#1B1B1B"},
    {"#2B2D30", "#EEF0F3"},
    {"#1E1F22", "#FFFFFF"},
    {"#8C9099", "#6B6F76"},
    {"#E6E8EC", "#1B1B1B"},
    {"#1B1C1F", "#F7F7F8"},
    {"#FFFFFF1C", "#0000001A"},
    {"#393B40", "#E1E3E6"},
    // tokens
    {"#D4D7DD", "#24292E"},
    {"#C678DD", "#A626A4"},
    {"#E5C07B", "#C18401"},
    {"#56B6C2", "#0184BC"},
    {"#61AFEF", "#4078F2"},
    {"#98C379", "#50A14F"},
    {"#D19A66", "#986801"},
    {"#6C7280", "#A0A1A7"},
    {"#7FA37F", "#6F8F6F"},
    {"#56B6C2", "#0184BC"},
    {"#ABB2BF", "#383A42"},
    {"#9DA5B4", "#696C77"},
    // blocks
    {"#61AFEF", "#4078F2"},
    {"#E5C07B", "#C18401"},
    {"#E5C07B", "#C18401"},
    {"#D19A66", "#986801"},
    {"#98C379", "#50A14F"},
    {"#E06C75", "#E45649"},
    {"#ABB2BF", "#696C77"},
    {"#C678DD", "#A626A4"},
};

const Color kBreakpoint = hex("#E5484D");

// The cache owns its textures, so they are destroyed before the entries go, and the byte count
// restarts with them.
void emptyTextCache(CodeEditor& e) {
  for (auto& [key, entry] : e.textCache)
    if (entry.texture) kbgui::SDL_DestroyTexture(entry.texture);
  e.textCache.clear();
  e.textCacheBytes = 0;
}

// A token's text as drawn: a tab (kept in string literals) is two blanks.
std::string tabsAsSpaces(std::string_view t) {
  // Going byte by byte is enough: in UTF-8 a tab byte never occurs inside a longer rune.
  std::string out;
  out.reserve(t.size());
  for (char ch : t) {
    if (ch == '\t')
      out += "  ";
    else
      out += ch;
  }
  return out;
}

// The part of a run of text that falls inside [left, right) when its first
// rune is at x: exact in monospace. Returns the runes' text and moves x to
// where the first kept rune is drawn.
std::string visibleRunes(const std::string& t, double& x, double charW, double left, double right) {
  // Without a character width there is nothing to divide by, so the text is returned whole.
  if (charW <= 0) return t;
  int64_t runes = runeCol(t, int64_t(t.size()));
  // With x = -100, a width of 10 and an area from 0 to 50, a run of 40 runes keeps runes 10 up to
  // 16, and x moves to 0. The extra rune on the right covers one that is partly visible.
  int64_t from = std::max<int64_t>(0, int64_t(std::floor((left - x) / charW)));
  int64_t to = std::min<int64_t>(runes, int64_t(std::ceil((right - x) / charW)) + 1);
  if (from == 0 && to == runes) return t;
  if (to <= from) return {};
  int64_t a = byteColOfRune(t, from), b = byteColOfRune(t, to);
  x += double(from) * charW;
  return t.substr(size_t(a), size_t(b - a));
}

void paintTabs(CodeEditor& e, kbgui::Drawing& d, const kbgui::Theme& theme, const EditorColors& c) {
  std::vector<Rect> rects = tabRects(e, d);
  e.tabBoxes = rects;
  for (size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    const EditorDocument& doc = *e.documents[i];
    int64_t ii = int64_t(i);
    bool isActive = ii == e.active;
    if (isActive) {
      // The 6 extra pixels of height equal the corner radius, so the bottom corners round off
      // below the tab's own box.
      d.fillRoundRect({r.x, r.y, r.w, r.h + 6}, c.activeTab, 6);
      d.fillRect({r.x + 8, r.y, r.w - 16, 2}, theme.accent);
    } else if (ii == e.hoverTab) {
      d.fillRoundRect({r.x, r.y, r.w, r.h + 6}, kbgui::withAlpha(c.activeTab, 110), 6);
    }
    // The title starts 12 pixels in and stops 24 before the right edge, just where the close
    // button's disc begins: its centre is 16 from the edge and its radius 8.
    d.textIn({r.x + 12, r.y, r.w - 36, r.h}, doc.title, isActive ? c.activeText : c.tabText, kbgui::TextAlign::Left, 0);
    double cx = r.x + r.w - 16, cy = r.y + r.h / 2;
    if (ii == e.hoverClose) d.fillCircle(cx, cy, 8, c.border);
    // The dot for unsaved changes and the closing cross share one place; the dot gives way while
    // the pointer is on the tab.
    if (doc.modified && ii != e.hoverTab && ii != e.hoverClose) {
      d.fillCircle(cx, cy, 4, theme.accent);
    } else if (isActive || ii == e.hoverTab) {
      d.line(cx - 3.5, cy - 3.5, cx + 3.5, cy + 3.5, c.tabText, 1.5);
      d.line(cx + 3.5, cy - 3.5, cx - 3.5, cy + 3.5, c.tabText, 1.5);
    }
  }
}

void paintLineNumbers(CodeEditor& e, kbgui::Drawing& d, EditorDocument& doc, const EditorColors& c, int64_t first,
                      int64_t last) {
  double gx = bodyRect(e).x;
  double nw = numbersW(e);
  // n is the number shown, counted from 1; l is the line index, counted from 0.
  for (int64_t n = first + 1; n <= last + 1; ++n) {
    int64_t l = n - 1;
    double y = lineY(e, l);
    Color col = l == doc.curLine ? c.activeText : (n % 10 == 0 ? c.mutedText : c.lineNumber);
    double mid = y + e.lineH / 2;
    if (l == doc.execLine) {
      d.fillRect({gx, y, nw, e.lineH}, c.execGutter);
      col = readableOn(col, c.execGutter);
    }
    if (doc.breakpoints.count(l)) d.fillCircle(gx + 9, mid, 5, kBreakpoint);
    // Drawn after the breakpoint's disc, so a line stopped at its own breakpoint shows the arrow
    // on top.
    if (l == doc.execLine) d.fillPolygon({{gx + 3, mid - 5}, {gx + 13, mid}, {gx + 3, mid + 5}}, c.execArrow);
    monoText(e, d, lineNumberText(n), col, gx + 20, y);
  }
}

void paintLines(CodeEditor& e, kbgui::Drawing& d, EditorDocument& doc, const EditorColors& c, int64_t first,
                int64_t last) {
  Rect code = codeRect(e);
  bool sel = hasSelection(doc);
  TextRange r = selectionRange(doc);
  double right = code.x + code.w;
  for (int64_t l = first; l <= last; ++l) {
    double y = lineY(e, l);
    const std::string& s = doc.lines[l];
    // The execution line's background wins over the current line's, which is also left out while
    // there is a selection.
    if (l == doc.execLine) {
      d.fillRect({code.x, y, code.w, e.lineH}, c.execLine);
    } else if (l == doc.curLine && !sel) {
      d.fillRect({code.x, y, code.w, e.lineH}, c.currentLine);
    }
    if (sel && l >= r.sl && l <= r.el) {
      int64_t a = l == r.sl ? displayCol(s, r.sc) : 0;
      // On lines before the last selected one, an extra column stands for the line break; without
      // it an empty line inside a selection would show nothing.
      int64_t b = l == r.el ? displayCol(s, r.ec) : displayCol(s, int64_t(s.size())) + 1;
      d.fillRect({xOfRune(e, a), y, double(b - a) * e.charW, e.lineH}, c.selection);
    }
    if (size_t(l) >= doc.hl.size()) continue;
    // Display columns walk forward with the tokens instead of being
    // counted from the line's start for each token.
    int64_t byte = 0, rune = 0;
    for (const HlToken& t : doc.hl[size_t(l)]) {
      // Token bounds are cut to the line before any substring is taken, and the end is added with
      // saturation, so a token reaching past the text cannot index outside it.
      int64_t start = std::clamp<int64_t>(t.start, 0, int64_t(s.size()));
      int64_t end = std::clamp<int64_t>(saturatingAdd(t.start, t.len), start, int64_t(s.size()));
      // A token that starts before the previous one sends the count back to the line's start, as
      // the walk only goes forward.
      if (start < byte) {
        byte = 0;
        rune = 0;
      }
      rune += displayCol(std::string_view(s).substr(size_t(byte)), start - byte);
      byte = start;
      double x = xOfRune(e, rune);
      // A token starting right of the area ends the line; one ending left of it is only skipped,
      // since later ones may be visible.
      if (x > right) break;
      std::string_view tv = std::string_view(s).substr(size_t(start), size_t(end - start));
      int64_t tr = displayCol(tv, int64_t(tv.size()));
      if (x + double(tr) * e.charW < code.x) continue;
      std::string piece = tabsAsSpaces(tv);
      double px = x;
      std::string shown = visibleRunes(piece, px, e.charW, code.x, right);
      // A class beyond the table takes the last token colour instead of reading past the array.
      size_t cls = std::min<size_t>(t.cls, c.tokenColors.size() - 1);
      Color tc = c.tokenColors[cls];
      if (l == doc.execLine) tc = readableOn(tc, c.execLine);
      monoText(e, d, shown, tc, px, y);
    }
  }
}

void paintUnderlines(CodeEditor& e, kbgui::Drawing& d, EditorDocument& doc, int64_t first, int64_t last) {
  for (const Diagnostic& dg : doc.diags) {
    if (dg.line < first || dg.line > last) continue;
    double x0 = 0, x1 = 0;
    if (!underlineExtent(e, doc, dg, x0, x1)) continue;
    double base = lineY(e, dg.line) + e.lineH - 3;
    if (!(x1 > x0)) continue;
    Color col = severityColor(dgSeverity(dg));
    // Only the visible part of a very long underline costs segments.
    Rect code = codeRect(e);
    // Starts a whole number of 5-pixel waves after x0, so the zigzag keeps its phase when scrolled
    // sideways: with x0 = -12 and the area at 0, it starts at -2. An underline that begins inside
    // the area starts at x0.
    double from = std::max(x0, x0 + std::floor((code.x - x0) / 5) * 5);
    double to = std::min(x1, code.x + code.w + 5);
    bool up = true;
    for (double x = from; x < to; x += 2.5) {
      double nx = std::min(x + 2.5, x1);
      d.line(x, up ? base : base - 2, nx, up ? base - 2 : base, col, 1.2);
      up = !up;
    }
  }
}

}  // namespace

bool underlineExtent(CodeEditor& e, const EditorDocument& doc, const Diagnostic& dg, double& x0, double& x1) {
  // A diagnostic can name a line outside the document; x0 and x1 are then left untouched, so
  // callers must test the result.
  if (dg.line < 0 || dg.line >= doc.lines.size()) return false;
  const std::string& s = doc.lines[dg.line];
  int64_t c0 = displayCol(s, dg.col);
  int64_t c1 = displayCol(s, std::min<int64_t>(int64_t(s.size()), saturatingAdd(dg.col, dg.len)));
  // At least one column wide, so a diagnostic of length 0 at column 5 still covers columns 5 to 6.
  c1 = std::max(c1, c0 + 1);
  x0 = xOfRune(e, c0);
  x1 = xOfRune(e, c1);
  return true;
}

const char* const kWelcomeNotice = "kbvarno+ \xC2\xA9 ses auteurs, tous droits r\xC3\xA9serv\xC3\xA9s";

EditorColors colorsFor(const kbgui::Theme& theme) {
  Color v[34];
  for (int i = 0; i < 34; ++i) v[i] = hex(theme.dark ? kPalette[i].dark : kPalette[i].light);
  // Filled by position: the order of kPalette must follow the order of the members of
  // EditorColors, and a colour added to one shifts the other.
  EditorColors c{v[0],  v[1],  v[2],  v[3],  v[4], v[5], v[6], v[7], v[8], v[9],
                 v[10], v[11], v[12], v[13], {},   {},   {},   {},   {}};
  // Rows 14 to 25 of the palette are the tokens, rows 26 to 33 the blocks.
  for (int i = 0; i < 12; ++i) c.tokenColors[size_t(i)] = v[14 + i];
  for (int i = 0; i < 8; ++i) c.blockColors[size_t(i)] = v[26 + i];
  c.execLine = hex(theme.dark ? "#4A3B10" : "#FFF1C2");
  c.execGutter = hex(theme.dark ? "#5A4A10" : "#FFE49A");
  c.execArrow = hex(theme.dark ? "#FFC200" : "#B25E00");
  return c;
}

namespace {
// Turns an 8-bit sRGB channel into linear light with the WCAG formula: a straight line near black,
// a power curve above it.
double editorChannelLum(uint8_t v) {
  double c = v / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The weights add up to 1, so black gives 0 and white gives 1.
double editorRelLum(Color c) {
  return 0.2126 * editorChannelLum(c.r) + 0.7152 * editorChannelLum(c.g) + 0.0722 * editorChannelLum(c.b);
}
}  // namespace

// The order of the two colours does not matter. The ratio runs from 1 for equal colours to 1.05 /
// 0.05 = 21 for black and white.
double contrastRatio(Color a, Color b) {
  double la = editorRelLum(a), lb = editorRelLum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color readableOn(Color fg, Color bg) {
  // The WCAG AA minimum for text of normal size.
  const double target = 4.5;
  if (contrastRatio(fg, bg) >= target) return fg;
  // Near a luminance of 0.18, black and white contrast equally with the background, about 4.6 to
  // 1. Picking black above it and white below means the far end of the mix can reach the target.
  int to = editorRelLum(bg) > 0.18 ? 0 : 255;
  Color out = fg;
  for (int step = 1; step <= 20 && contrastRatio(out, bg) < target; ++step) {
    double t = step / 20.0;
    // Each step mixes from the original colour, 5% further each time, so step 20 is exactly black
    // or white and the first step that is readable keeps the most of the hue.
    auto mix = [&](uint8_t v) { return uint8_t(std::lround(v + (to - v) * t)); };
    out = {mix(fg.r), mix(fg.g), mix(fg.b), fg.a};
  }
  return out;
}

Color severityColor(int64_t severity) {
  switch (severity) {
    case 1: return hex("#F14C4C");
    case 2: return hex("#E5A33B");
    case 3: return hex("#3E9BFF");
    default: return hex("#8C8F96");
  }
}

// Shifts the zero-based sev to the numbering severityColor uses: 0 becomes 1, the red.
int64_t dgSeverity(const Diagnostic& dg) { return int64_t(dg.sev) + 1; }

std::string lineNumberText(int64_t n) {
  std::string s;
  if (n % 10 != 0) {
    s = std::to_string(n % 1000);
    return std::string(s.size() < 5 ? 5 - s.size() : 0, ' ') + s;
  }
  s = std::to_string(n / 1000);
  return s + std::string(s.size() < 5 ? 5 - s.size() : 0, ' ');
}

// The toolkit's list of monospaced fonts, the one its code views use.
std::vector<std::string> monoFonts() { return kbgui::markdown::monoFonts(); }

void ensureFont(CodeEditor& e, kbgui::Drawing& d) {
  if (e.fontReady) return;
  // Set before the search, so that when no font is found the list of files is not tried again on
  // every frame.
  e.fontReady = true;
  // The cache is keyed by text alone and would go on returning glyphs of the old font or size.
  emptyTextCache(e);
  if (e.font) {
    kbgui::TTF_CloseFont(e.font);
    e.font = nullptr;
  }
  // A size from a script is clamped here, where the font renderer is asked
  // for glyphs: 10^6 points would mean glyphs a million pixels tall.
  if (std::isnan(e.fontSize)) e.fontSize = 14.0;
  // NaN has to be replaced before this, as clamp would let it through.
  e.fontSize = std::clamp(e.fontSize, CodeEditor::kMinFontSize, CodeEditor::kMaxFontSize);
  for (const std::string& path : monoFonts()) {
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined is passed
    // over like a missing file.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    e.font = kbgui::openFontFile(path, float(e.fontSize));
    if (e.font) break;
  }
  if (e.font) {
    int w = 0, h = 0;
    if (kbgui::TTF_GetStringSize(e.font, "M", 1, &w, &h)) {
      // The font is monospaced, so the width of one "M" serves for every column.
      e.charW = w;
      e.lineH = h + 5;
    }
  } else {
    // Without a font file, the cell follows the bitmap text that monoText then draws through
    // d.text.
    e.charW = 8 * d.bitmapScale;
    e.lineH = 8 * d.bitmapScale + 7;
  }
}

void monoText(CodeEditor& e, kbgui::Drawing& d, const std::string& text, Color col, double x, double y) {
  if (text.empty()) return;
  if (!e.font) {
    d.text(text, x, y + (e.lineH - d.textHeight()) * 0.5, col);
    return;
  }
  auto it = e.textCache.find(text);
  if (it == e.textCache.end()) {
    if (e.textCache.size() > CodeEditor::kTextCacheEntries) emptyTextCache(e);
    // Rendered in white because the colour is applied when drawing, so one texture serves a word
    // in every colour. A failure caches nothing, and the next frame tries again.
    kbgui::SDL_Surface* surface =
        kbgui::TTF_RenderText_Blended(e.font, text.c_str(), text.size(), {255, 255, 255, 255});
    if (!surface) return;
    kbgui::SDL_Texture* tex = kbgui::SDL_CreateTextureFromSurface(d.renderer, surface);
    size_t bytes = size_t(std::max(surface->w, 0)) * size_t(std::max(surface->h, 0)) * 4;
    kbgui::SDL_DestroySurface(surface);
    if (!tex) return;
    float w = 0, h = 0;
    kbgui::SDL_GetTextureSize(tex, &w, &h);
    // At the limit the whole cache goes rather than single entries. The new texture is counted
    // after that, so one larger than the limit is still kept, alone.
    if (e.textCacheBytes + bytes > CodeEditor::kTextCacheBytes) emptyTextCache(e);
    e.textCacheBytes += bytes;
    it = e.textCache.emplace(text, kbgui::CachedText{tex, w, h}).first;
  }
  const kbgui::CachedText& ct = it->second;
  // Set before each draw, since the same texture may last have been used in another colour.
  kbgui::SDL_SetTextureColorMod(ct.texture, col.r, col.g, col.b);
  kbgui::SDL_SetTextureAlphaMod(ct.texture, col.a);
  d.drawTexture(ct.texture, {std::round(x), std::round(y + (e.lineH - ct.height) * 0.5), ct.width, ct.height});
}

void drawWelcome(CodeEditor& e, kbgui::Drawing& d, const kbgui::Theme& theme, const EditorColors& c) {
  Rect body = bodyRect(e);
  d.fillRect(body, c.background);
  double rh = theme.rowHeight;
  struct Row {
    std::string text;
    Color col;
  };
  // Two words are split after their accented letter because a hex escape takes every hex digit
  // that follows: the c of "cuter" would otherwise become part of the number.
  const Row rows[7] = {
      {"kbvarno+ [S]tudio", theme.accent},
      {"D\xC3\xA9veloppez naturellement vos applications m\xC3\xA9tier", c.mutedText},
      {kWelcomeNotice, c.tabText},
      {"", c.mutedText},
      {"Ctrl+N  nouveau fichier      Ctrl+O  ouvrir", c.mutedText},
      {"Ctrl+S  enregistrer          Ctrl+F  rechercher", c.mutedText},
      {"Ctrl+R  ex\xC3\xA9"
       "cuter   F5  d\xC3\xA9"
       "boguer   F9  point d'arr\xC3\xAAt   F10 / F11  pas \xC3\xA0 pas",
       c.mutedText},
  };
  double y = body.y + body.h / 3;
  for (const Row& r : rows) {
    d.textIn({body.x, y, body.w, rh}, r.text, r.col, kbgui::TextAlign::Center, 0);
    y += rh;
  }
}

void drawEditor(CodeEditor& e, kbgui::Drawing& d, const kbgui::Theme& theme) {
  ensureFont(e, d);
  runPending(e);
  EditorColors c = colorsFor(theme);
  const Rect& er = e.rect;
  d.fillRect({er.x, er.y, er.w, 34}, c.tabStrip);
  d.fillRect({er.x, er.y + 33, er.w, 1}, c.border);
  // With the pointer outside the editor, the last hovered tab must not stay lit.
  if (!e.hovered) {
    e.hoverTab = -1;
    e.hoverClose = -1;
  }
  e.compRect = {};
  d.pushClip({er.x, er.y, er.w, 34});
  paintTabs(e, d, theme, c);
  d.popClip();
  EditorDocument* dp = doc(e);
  if (!dp) {
    drawWelcome(e, d, theme, c);
    return;
  }
  EditorDocument& doc = *dp;
  // Comes before the painters, which read doc.hl and doc.diags.
  analyze(doc);
  clampScroll(e);
  // The caret below indexes the line at curLine, so the cursor must be valid before painting.
  clampCursor(doc);
  Rect body = bodyRect(e);
  Rect code = codeRect(e);
  // The body is the gutter, the text area and the minimap, each filled
  // below: filling only the text area here gives the same pixels without
  // blending the other two twice (a software renderer blends every pixel).
  d.fillRect(code, c.background);
  int64_t n = doc.lines.size();
  int64_t first = std::max<int64_t>(0, int64_t(doc.topLine));
  int64_t rows = e.lineH > 0 ? std::max<int64_t>(1, int64_t(code.h / e.lineH)) : 1;
  int64_t last = std::min<int64_t>(n - 1, first + rows + 1);
  double nw = numbersW(e), cw = csdW(e);

  Rect gutter{body.x, body.y, nw + cw, body.h};
  d.fillRect(gutter, c.gutter);
  d.pushClip(gutter);
  paintLineNumbers(e, d, doc, c, first, last);
  if (e.showCsd) {
    d.fillRect({body.x + nw, body.y, 1, body.h}, c.border);
    drawCsd(e, d, doc, c, int64_t(body.x + nw), first, last);
  }
  d.popClip();

  d.pushClip(code);
  paintLines(e, d, doc, c, first, last);
  paintUnderlines(e, d, doc, first, last);
  if (e.focused && e.window && e.window->caretOn) {
    d.fillRect(
        {xOfRune(e, displayCol(doc.lines[doc.curLine], doc.curCol)) - 1, lineY(e, doc.curLine) + 1, 2, e.lineH - 2},
        c.caret);
  }
  d.popClip();

  // A separate pass after the line numbers, so the severity bars lie over the execution line's
  // fill.
  d.pushClip({body.x, body.y, nw, body.h});
  for (const Diagnostic& dg : doc.diags) {
    if (dg.line < first || dg.line > last) continue;
    d.fillRoundRect({body.x + 1, lineY(e, dg.line) + 3, 3, e.lineH - 6}, severityColor(dgSeverity(dg)), 1.5);
  }
  d.popClip();

  if (e.showMinimap) {
    drawMinimap(e, d, doc, c);
    Rect m = minimapRect(e);
    for (const Diagnostic& dg : doc.diags) {
      if (dg.sev == sevInfo) continue;
      double y = double(dg.line) / double(std::max<int64_t>(1, n)) * (m.h - 8) + m.y + 4;
      d.fillRect({m.x + m.w - 5, y, 4, 3}, severityColor(dgSeverity(dg)));
    }
  }
  kbgui::drawScrollIndicator(d, theme, {code.x + code.w - 10, code.y, 8, code.h}, double(n + rows - 1), double(rows),
                             doc.topLine);
  // Drawn last and clipped to the whole editor, so the list can lie over the gutter and the
  // minimap.
  d.pushClip(er);
  drawCompletion(e, d, theme, c);
  d.popClip();
}

void CodeEditor::draw(kbgui::Drawing& d, const kbgui::Theme& theme) { drawEditor(*this, d, theme); }

}  // namespace varno
