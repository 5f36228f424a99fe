// The drawing context: the only path by which the toolkit puts pixels on a
// window. Every control's draw receives its window's Drawing and Theme and
// calls the operations below.
//
// Coordinates are float64 logical pixels of the window, x to the right, y
// downwards. Rounded and curved shapes are built from one-pixel spans and
// point sequences of fixed geometry, using only four renderer calls (fill a
// rectangle, draw a line, draw a point, copy a texture), so that their
// pixels are the same on every renderer.
//
// Geometry reaches these operations unchecked from scripts. A shape with a
// coordinate that is not finite draws nothing, and the loops of curved and
// wide shapes visit only the rows, rings and points that can touch the
// visible area (the innermost clip, or the largest canvas SDL can have when
// there is none): a shape 1e12 pixels wide costs what its visible part
// costs, while a shape inside the clip gets exactly its full set of calls.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/text_atlas.h"
#include "gui/core/text_batch.h"
#include "gui/sdl3.h"

namespace kbgui {

// A rectangle in window pixels; empty when w or h is 0 or less.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  double x = 0, y = 0;
};

inline Rect rect(double x, double y, double w, double h) { return {x, y, w, h}; }
// Readable in test failures and traces: (x, y, w, h).
std::string toString(const Rect& r);
// Inset by d on every side (a negative d grows); w and h never below 0.
Rect shrink(const Rect& r, double d);
Rect shrink(const Rect& r, double dx, double dy);
// Left and top edges inside, right and bottom edges outside.
bool containsPoint(const Rect& r, double x, double y);
// The overlap; w and h are 0, never negative, for disjoint rectangles.
Rect intersect(const Rect& a, const Rect& b);

// Horizontal placement of textIn. Any other value counts as Left.
enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

// One rendered text in opaque white, cut to its ink (the pixels that are
// not fully transparent) and placed at (dx, dy) in the text's box. The cut
// pixels would blend into nothing: the copy draws the same picture while
// the renderer skips them. The text lies in a slot of the window's text
// atlas (page 0 or more, at `src`), or, too large for one, in a texture of
// its own; a text without ink (blanks) has neither and draws nothing.
struct CachedText {
  SDL_Texture* texture = nullptr;  // its own texture, if any
  double width = 0;
  double height = 0;
  double dx = 0, dy = 0;
  int page = -1;  // its atlas page, if any
  SDL_FRect src{};
};

// The drawing context of one window, made with its renderer and used only
// by the UI thread under the UI lock.
//
// Invariants: clippedOut is true exactly when the innermost clip is
// narrower or lower than half a pixel; between frames clipStack is empty
// (every pushClip has its popClip, every suspendClip its restoreClip);
// every texture and atlas slot of textCache was made for the current font,
// and textCacheBytes is the sum of the sizes of the texts' own textures
// (4 bytes a pixel; the atlas holds at most its pages); outside a frame's
// text batch no text copy is held back.
struct Drawing {
  SDL_Renderer* renderer = nullptr;
  std::vector<Rect> clipStack;  // innermost last; empty: no clipping
  bool clippedOut = false;
  double bitmapScale = 2.0;  // never below 1 once configured
  std::string fontKey;       // theme name | font size | bitmap scale
  TTF_Font* font = nullptr;  // none: the bitmap font
  double fontHeight = 0;
  std::unordered_map<std::string, CachedText> textCache;
  TextAtlas atlas;
  // Between beginTextBatch and endTextBatch text copies are held in
  // heldTexts (see text_batch.h); otherwise each goes out at once.
  bool batchingTexts = false;
  TextBatch heldTexts;
  // The innermost clip as the renderer takes it at scale 1 (none: no
  // clip). It reaches the renderer only before a shape that it cuts: a
  // shape inside it is drawn under whatever clip the renderer holds, when
  // that clip leaves the shape whole too, or under none. The pixels are
  // the same, and on GL drivers the draws between two clip changes go out
  // as one: a frame of hundreds of controls, each drawing inside its own
  // clip, took a clip change and a draw call per shape.
  std::optional<SDL_Rect> wantedClip;
  // The clip the renderer holds; a new renderer clips nothing.
  std::optional<SDL_Rect> sentClip;

  // The text cache is emptied wholesale past kTextCacheEntries entries, or
  // before an entry that would take it past kTextCacheBytes (one long line
  // rebuilt at each keystroke would otherwise hold a large texture per
  // keystroke).
  static constexpr std::size_t kTextCacheEntries = 1000;
  static constexpr std::size_t kTextCacheBytes = 32u << 20;
  std::size_t textCacheBytes = 0;

  // Widths measured with the current font, kept from frame to frame: a
  // frame asks for the same texts again (preferred sizes at each level of
  // nested containers, every shown cell of a grid), and a width depends
  // only on the text and the font. Emptied with the font (configure of
  // another font, dispose) and wholesale past kWidthCacheEntries.
  std::unordered_map<std::string, double> widthCache;
  // The last shortening of each text (ellipsize): the width it was fitted
  // to and the result. A text that does not fit is otherwise measured
  // prefix by prefix at every frame. Emptied with widthCache.
  struct Fitted {
    double maxWidth = 0;
    std::string text;
  };
  std::unordered_map<std::string, Fitted> fitCache;
  static constexpr std::size_t kWidthCacheEntries = 8192;

  explicit Drawing(SDL_Renderer* r) : renderer(r), atlas(r) {}
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // --- Frame -------------------------------------------------------------
  // Sets the draw colour and clears the whole target (ignores the clip,
  // alpha and clippedOut).
  void clearWith(Color col);

  // --- Clipping ----------------------------------------------------------
  // Pushes r intersected with the innermost clip, then applies.
  void pushClip(const Rect& r);
  // Removes the innermost clip, if any, then applies.
  void popClip();
  // Makes the innermost clip the wanted one; at another scale than 1
  // (bitmap text drawn scaled) sends it at that scale at once.
  void applyClip(double scale);
  // Gives the renderer a clip under which a shape within `box` (the
  // shape's extent; `margin` whole pixels more on each side for shapes
  // whose edge pixels depend on the renderer) comes out as under `wanted`.
  void clipFor(const SDL_FRect& box, int margin, const std::optional<SDL_Rect>& wanted);
  void clipFor(const SDL_FRect& box, int margin) { clipFor(box, margin, wantedClip); }
  // Sends clip to the renderer unless it holds it already.
  void sendClip(const std::optional<SDL_Rect>& clip);
  // The innermost clip, or (-1e9, -1e9, 2e9, 2e9) when there is none.
  Rect clipRect() const;
  // clippedOut, or r does not meet the clip: callers skip whole subtrees.
  bool isClippedOut(const Rect& r) const;
  // Saves and empties the stack (clipping off), for popups and tooltips.
  std::vector<Rect> suspendClip();
  void restoreClip(std::vector<Rect> saved);

  // --- Shapes --------------------------------------------------------------
  // Alpha 0 draws nothing; every shape but fillRect draws nothing while
  // clippedOut; rectangle shapes draw nothing for an empty rectangle.
  void fillRect(const Rect& r, Color col);
  void fillRoundRect(const Rect& r, Color col, double radius);
  void strokeRoundRect(const Rect& r, Color col, double radius, double width);
  void strokeRect(const Rect& r, Color col, double width);
  void shadow(const Rect& r, Color col, double radius);
  void drawFocus(const Theme& theme, const Rect& r, double radius);
  void fillEllipse(const Rect& r, Color col);
  void fillCircle(double cx, double cy, double radius, Color col);
  void strokeEllipse(const Rect& r, Color col, double width);
  void strokeCircle(double cx, double cy, double radius, Color col, double width);
  void line(double x1, double y1, double x2, double y2, Color col, double width);
  void drawCheckMark(const Rect& r, Color col, double width);
  // Scan-line fill, even-odd rule; nothing with fewer than 3 points.
  void fillPolygon(const std::vector<Point>& pts, Color col);
  // A filled triangle size long across its base, size/2 deep, pointing
  // '<', '^', 'v', or right for any other character.
  void triangle(char dir, Color col, double cx, double cy, double size);
  // Copies the whole texture onto dst (stretched), unless clippedOut.
  void drawTexture(SDL_Texture* tex, const Rect& dst);
  // fillRect of each rectangle in turn, in one renderer call: the same
  // pixels as the loop of fillRect calls, for shapes made of many columns.
  void fillRects(const std::vector<Rect>& rs, Color col);

  // --- Fonts and text (gui/core/text.cpp) ----------------------------------
  // Makes the font follow the theme; called before every frame.
  void configure(const Theme& theme);
  // Empties the text cache and closes the font; keeps fontKey.
  void dispose();
  void clearCache();
  // Forgets every measured width and shortening.
  void clearMeasures();
  double textWidth(const std::string& s);
  double textHeight() const;
  // Draws s with its top-left corner at (x, y), rounded to whole pixels.
  void text(const std::string& s, double x, double y, Color col);
  // A frame's texts: held back from beginTextBatch, all sent by
  // endTextBatch (before the frame is presented or read).
  void beginTextBatch();
  void endTextBatch();
  // Sends the held text copies (uploading the atlas pages first).
  void flushTexts();
  // Keeps the ink of a rendered text in the atlas or a texture of its own;
  // false when no texture could be made.
  bool cacheInk(SDL_Surface& surface, CachedText& made);
  // Sends the held copies first when a shape within `area` may touch them.
  void beforeShape(const SDL_FRect& area) {
    if (!heldTexts.empty() && heldTexts.overlaps(area)) flushTexts();
  }
  // s when it fits maxWidth, else its longest fitting prefix + "...".
  std::string ellipsize(const std::string& s, double maxWidth);
  // s on one line inside r, shortened to r.w - 2 pad, vertically centred.
  void textIn(const Rect& r, const std::string& s, Color col, TextAlign align, double pad);

  // --- Internals shared by the shape code ----------------------------------
  // The area that drawing can still change: the innermost clip within the
  // largest canvas a renderer can have.
  Rect visibleArea() const;
  void setColor(Color col);
  void span(double x, double y, double w);  // a filled 1-pixel-high rectangle
  void point(double x, double y);

  // While a shape is drawn (batchDepth above 0) its spans and points are
  // gathered here and sent in one call each when the shape ends: SDL then
  // takes a few calls per shape instead of one per pixel row or point,
  // for the same rectangles and points in the same order. Empty between
  // shapes, so nothing is held back from a present or a pixel read.
  int batchDepth = 0;
  // The renderer's draw blend mode as last set here (-1: not known). An
  // opaque colour fills without blending: the same pixels (blending at
  // full alpha gives the colour itself) for a plain fill instead of a
  // per-pixel blend on software renderers.
  int drawBlend = -1;
  std::vector<SDL_FRect> spanBatch;
  std::vector<SDL_FPoint> pointBatch;
  void flushBatches();
};

std::shared_ptr<Drawing> newDrawing(SDL_Renderer* renderer);

}  // namespace kbgui
