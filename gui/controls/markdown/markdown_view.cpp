/*
 * Keeps a Markdown source as a flat list of positioned draw items and shows a scrolled window onto
 * it inside a field frame. A draw refreshes the fonts, rebuilds the items when the layout key
 * differs, settles a pending jump to the end, clamps the offset and then paints the visible band.
 * Mouse, key and wheel input works from the sizes of the last draw and changes the shared scroll
 * offset, while text changes empty the key. Painting and link hits use the same band search and
 * the same rounded offset, so they agree on where an item lies.
 */
#include "gui/controls/markdown/markdown_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/controls/markdown/markdown_layout.h"
#include "gui/core/events.h"

namespace kbgui::markdown {

namespace {

// The frame of edit-like controls: field fill (or the control's
// background), border (accent while focused on the Linux theme) and the
// focus marking while focused.
void drawMarkdownFrame(Drawing& d, const Theme& theme, const Control& c, const Rect& r) {
  const double radius = c.radius ? *c.radius : theme.fieldRadius;
  d.fillRoundRect(r, c.backgroundColor ? *c.backgroundColor : theme.field, radius);
  Color border = c.borderColor ? *c.borderColor : theme.border;
  if (c.focused && theme.platform == Platform::Linux) border = theme.accent;
  d.strokeRoundRect(r, border, radius, 1);
  if (c.focused) d.drawFocus(theme, r, radius);
}

// The top of an item's box (discs and rings hold their centre in y).
double itemTop(const MdDrawItem& it) { return it.kind == itemDisc || it.kind == itemRing ? it.y - it.h / 2 : it.y; }

bool ctrlHeld(std::uint16_t modifiers) { return (modifiers & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL)) != 0; }

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// layoutKey starts empty and a built key always contains "|", so the first draw is sure to lay
// out.
Markdown::Markdown(const std::string& text) : Control(std::string()), source(text) { focusable = true; }

std::shared_ptr<Markdown> newMarkdownView(const std::string& text) { return std::make_shared<Markdown>(text); }

// --- Geometry -------------------------------------------------------------------

Rect Markdown::viewport() const { return shrink(rect, 1); }

// Half a pixel of excess is tolerated: content of 300.4 in a view of 300 shows no bar.
bool Markdown::overflows() const { return contentHeight > viewHeight + 0.5; }

double Markdown::maxScroll() const { return std::max(0.0, contentHeight - viewHeight); }

Rect Markdown::barTrack() const { return Rect{rect.x + rect.w - 13, rect.y + 3, 10, std::max(0.0, rect.h - 6)}; }

Rect Markdown::barThumb() const {
  const Rect track = barTrack();
  // A view of 200, a track of 196 and content of 800 give a thumb of 200 * 196 / 800 = 49. The
  // floor of 1 keeps an empty document from dividing by zero.
  double length = viewHeight * track.h / std::max(contentHeight, 1.0);
  // The lower bound is itself capped by the track, since std::clamp needs low <= high: a 10 px
  // track gets a 10 px thumb, not 24.
  length = std::clamp(length, std::min(track.h, 24.0), track.h);
  double f = 0;
  if (contentHeight > viewHeight) f = std::clamp(scroll / (contentHeight - viewHeight), 0.0, 1.0);
  return Rect{track.x, track.y + (track.h - length) * f, 10, length};
}

// Running maxima from the front and running minima from the back make both arrays sorted even
// where items overlap or are out of order, which the binary searches in itemsBetween need. Bottoms
// of 20, 60, 40 become 20, 60, 60.
void Markdown::indexItems() {
  const std::size_t n = items.size();
  reachDown.resize(n);
  reachUp.resize(n);
  double down = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    down = std::max(down, itemTop(items[i]) + items[i].h);
    reachDown[i] = down;
  }
  double up = std::numeric_limits<double>::infinity();
  // Tests before decrementing, so the unsigned index visits n-1 down to 0 and an empty list is
  // skipped.
  for (std::size_t i = n; i-- > 0;) {
    up = std::min(up, itemTop(items[i]));
    reachUp[i] = up;
  }
}

std::pair<std::size_t, std::size_t> Markdown::itemsBetween(double top, double bottom) const {
  if (reachDown.size() != items.size()) return {0, items.size()};  // not indexed: look at all
  // Items before `first` all end above the band and items from `last` on all start below it. With
  // items at 0-20, 20-40 and 40-60, the band 25-35 gives [1, 2). Items inside the range can still
  // miss the band, so callers test each one.
  const auto first = std::lower_bound(reachDown.begin(), reachDown.end(), top) - reachDown.begin();
  const auto last = std::upper_bound(reachUp.begin(), reachUp.end(), bottom) - reachUp.begin();
  return {static_cast<std::size_t>(first), std::max(static_cast<std::size_t>(first), static_cast<std::size_t>(last))};
}

std::string Markdown::linkAt(double x, double y) const {
  const Rect vp = viewport();
  if (!containsPoint(vp, x, y)) return {};
  const double dx = x - vp.x;
  // Window to document coordinates, with the rounding that draw uses. For a viewport top of 100, a
  // scroll of 50.6 and y = 110, this is 51 + 110 - 100 = 61.
  const double dy = std::round(scroll) + y - vp.y;
  const auto [first, last] = itemsBetween(dy, dy);
  for (std::size_t i = first; i < last; ++i) {
    const MdDrawItem& it = items[i];
    if (it.kind == itemText && !it.url.empty() && containsPoint(Rect{it.x, it.y, it.w, it.h}, dx, dy)) {
      return it.url;
    }
  }
  return {};
}

double Markdown::lineStep() const { return std::max(12.0, 1.25 * fonts.fontHeights[styleRegular]); }

void Markdown::scrollBy(double delta) {
  const double to = scroll + delta;
  // Written so that a NaN sum fails the test and goes to the top. When the content fits,
  // maxScroll() is 0 and nothing moves.
  scroll = to >= 0 ? std::min(to, maxScroll()) : 0;
}

void Markdown::scrollToThumb(double thumbTop) {
  const Rect track = barTrack();
  // The inverse of barThumb: a track of 196 with a thumb of 49 leaves 147 px of travel, so a thumb
  // top 73.5 px down means half of maxScroll(). The floor of 1 covers a thumb that fills its
  // track.
  double range = track.h - barThumb().h;
  if (range <= 1) range = 1;
  scroll = std::clamp((thumbTop - track.y) / range, 0.0, 1.0) * maxScroll();
}

// --- Drawing ----------------------------------------------------------------------

void layout(Markdown& view, Drawing& d, const Theme& theme, double width) {
  ++view.layoutCount;
  const MdLayoutInput in{view.source, view.fonts, view.inset, textColor(view, theme),
                         view.accentColor ? *view.accentColor : theme.accent};
  view.contentHeight = layout(in, d, theme, width, view.items);
  // Must follow each rebuild of the items: itemsBetween compares only the sizes, so an old index
  // of equal length would be taken as current.
  view.indexItems();
}

void Markdown::draw(Drawing& d, const Theme& theme) {
  drawMarkdownFrame(d, theme, *this, rect);
  if (ensureFonts(fonts, d, theme)) layoutKey.clear();
  const Rect vp = viewport();
  viewHeight = vp.h;

  // The height belongs in the key because it decides whether room for the bar is needed. The width
  // is the full one, so the narrower second layout does not make the next frame lay out again.
  const std::string key = formatNumber(vp.w) + "|" + formatNumber(vp.h) + "|" + fonts.fontKey + "|" + theme.name + "|" +
                          boolText(theme.dark);
  if (key != layoutKey) {
    layoutKey = key;
    layout(*this, d, theme, vp.w);
    // Room for the scroll bar; the second layout stands whatever it gives.
    if (overflows()) layout(*this, d, theme, vp.w - 14);
  }
  // Resolved only now because maxScroll() needs the new content height; text appended just before
  // scrollToEnd is thus included.
  if (pendingEnd) {
    scroll = maxScroll();
    pendingEnd = false;
  }
  scroll = scroll >= 0 ? std::min(scroll, maxScroll()) : 0;  // NaN too goes to the top
  const double ox = vp.x;
  const double oy = vp.y - std::round(scroll);

  d.pushClip(vp);
  const double bottom = vp.y + vp.h;
  const auto [first, last] = itemsBetween(vp.y - oy, bottom - oy);
  for (std::size_t i = first; i < last; ++i) {
    const MdDrawItem& it = items[i];
    const double top = itemTop(it);
    // The index range is only an outer bound, so each item is still tested against the viewport.
    if (top + oy > bottom || vp.y > top + oy + it.h) continue;
    const double x = it.x + ox, y = it.y + oy;
    switch (it.kind) {
      case itemFill: d.fillRect(Rect{x, y, it.w, it.h}, it.colour); break;
      case itemRoundFill: d.fillRoundRect(Rect{x, y, it.w, it.h}, it.colour, std::min(it.h / 2, 5.0)); break;
      case itemDisc: d.fillCircle(x, y, it.w, it.colour); break;
      case itemRing: d.strokeCircle(x, y, it.w + 0.5, it.colour, 1.2); break;
      case itemText: drawText(fonts, d, it.style, it.text, it.colour, x, y); break;
    }
  }
  d.popClip();

  if (overflows()) {
    int trackAlpha = 22, thumbAlpha = 120;
    // Dragging is tested first because the pointer may leave the bar during a drag. barHover
    // changes only on mouse moves, so `hovered` masks a value left over after the pointer has
    // gone.
    if (dragging) {
      trackAlpha = 40;
      thumbAlpha = 210;
    } else if (hovered && barHover) {
      trackAlpha = 40;
      thumbAlpha = 170;
    }
    d.fillRoundRect(barTrack(), withAlpha(theme.secondary, trackAlpha), 5);
    d.fillRoundRect(shrink(barThumb(), 1, 0), withAlpha(theme.secondary, thumbAlpha), 4);
  }
}

Size Markdown::preferredSize(Drawing&, const Theme& theme) { return Size{220, 4 * theme.rowHeight + 10}; }

// --- Input --------------------------------------------------------------------------

void Markdown::onMouse(const MouseInput& m) {
  const Rect track = barTrack();
  // The grab zone is 3 px wider than the track on both sides, 16 px in all, and ends at the
  // control's right edge.
  const Rect hit{track.x - 3, track.y, track.w + 6, track.h};
  switch (m.action) {
    case MouseAction::Move:
      barHover = overflows() && containsPoint(hit, m.x, m.y);
      if (dragging) scrollToThumb(m.y - grabOffset);
      break;
    case MouseAction::Up: dragging = false; break;
    case MouseAction::Down: {
      if (m.button != MouseButton::Left) break;
      if (overflows() && containsPoint(hit, m.x, m.y)) {
        const Rect thumb = barThumb();
        if (containsPoint(thumb, m.x, m.y)) {
          grabOffset = m.y - thumb.y;
        } else {
          // A press beside the thumb centres it on the pointer, and the drag then goes on from
          // there.
          grabOffset = thumb.h / 2;
          scrollToThumb(m.y - grabOffset);
        }
        dragging = true;
        break;
      }
      const std::string url = linkAt(m.x, m.y);
      if (!url.empty()) emit(this, {.kind = EventKind::Selection, .text = url});
      break;
    }
  }
}

bool Markdown::onKey(KeyInput k) {
  switch (k.key) {
    case SDLK_C:
      if (!ctrlHeld(k.modifiers)) return false;
      // Copies the whole source, and leaves the clipboard alone when there is none.
      if (!source.empty()) SDL_SetClipboardText(source.c_str());
      return true;
    case SDLK_HOME: scroll = 0; return true;
    case SDLK_END: scroll = maxScroll(); return true;
    // A page is 0.9 of the view, so some context stays: 180 px of a 200 px view.
    case SDLK_PAGEUP: scrollBy(-0.9 * viewHeight); return true;
    case SDLK_PAGEDOWN: scrollBy(0.9 * viewHeight); return true;
    case SDLK_UP: scrollBy(-lineStep()); return true;
    case SDLK_DOWN: scrollBy(lineStep()); return true;
    default: return false;
  }
}

bool Markdown::onWheel(double, double dy) {
  if (!overflows()) return false;
  // A positive dy moves towards the top, three line steps per unit: with a step of 20, dy = 1
  // scrolls by -60. At either end the wheel still counts as handled.
  scrollBy(lineStep() * dy * -3);
  return true;
}

int Markdown::mouseCursor(double x, double y) { return linkAt(x, y).empty() ? 0 : 11; }

std::string Markdown::valueText() { return source; }

// New text starts at the top and cancels a jump meant for the old text; the old items stay until
// the next draw.
void Markdown::setValueText(const std::string& s) {
  source = s;
  scroll = 0;
  pendingEnd = false;
  layoutKey.clear();
}

std::string Markdown::typeName() { return "Markdown"; }

// --- Operations of the GUI package ------------------------------------------------

void appendMarkdown(Markdown& view, const std::string& text) {
  // Keeps the added text off the last line: "a" plus "b" gives "a\nb". A single newline does not
  // end a Markdown paragraph, so the addition may continue it. The scroll offset is kept.
  if (!view.source.empty() && view.source.back() != '\n') view.source += '\n';
  view.source += text;
  view.layoutKey.clear();
}

void scrollToEnd(Markdown& view) { view.pendingEnd = true; }

void scrollTo(Markdown& view, double position) {
  // Otherwise the next draw would still jump to the end. The upper limit is applied there too, so
  // scrollPosition can report a larger value until then.
  view.pendingEnd = false;
  view.scroll = position > 0 ? position : 0;  // NaN fails the test too
}

double scrollPosition(const Markdown& view) { return view.scroll; }

}  // namespace kbgui::markdown
