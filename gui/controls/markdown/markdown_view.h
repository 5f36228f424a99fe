// The Markdown view: a read-only, focusable control that shows a Markdown
// document in a field frame, with its own scroll bar, clickable links and
// keyboard scrolling. A click on a link goes back to the program as a
// Selection event (index 0, the link target as text); the view opens
// nothing itself.
//
// Scripts change the text and the scroll position through the operations
// below, under the UI lock; the work happens at the next draw, which lays
// the document out again only when its layout key (viewport size, fonts,
// theme, or an emptied key after a text change) differs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/markdown/markdown_flow.h"
#include "gui/controls/markdown/markdown_fonts.h"
#include "gui/core/control.h"

namespace kbgui::markdown {

// Invariants: `items` and `contentHeight` come from the source and the
// viewport width of the last layout, and `layoutKey` names that layout
// (empty: lay out at the next draw); after a draw, 0 <= scroll <=
// maxScroll(); `dragging` only while the left button held on the bar.
class Markdown : public Control {
 public:
  explicit Markdown(const std::string& source);

  std::string source;
  double scroll = 0;  // pixels from the top
  double inset = 10;  // empty border round the document
  std::vector<MdDrawItem> items;
  double contentHeight = 0;  // inset included
  double viewHeight = 0;     // viewport height at the last draw
  std::string layoutKey;
  MdFonts fonts;
  bool dragging = false;
  bool barHover = false;
  double grabOffset = 0;  // thumb top to pointer while dragging
  bool pendingEnd = false;

  // How many layouts have run (a view that overflows runs two per key).
  std::uint64_t layoutCount = 0;

  // Where to look in `items` for a band of the document, so that a frame
  // or a pointer test costs the items near the band, not the whole list.
  // reachDown[i]: the lowest bottom among items[0..i]; reachUp[i]: the
  // highest top among items[i..]. Both grow with i; rebuilt by indexItems
  // by each layout.
  std::vector<double> reachDown, reachUp;
  void indexItems();
  // The index range [first, last) outside which no item meets [top, bottom].
  std::pair<std::size_t, std::size_t> itemsBetween(double top, double bottom) const;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;
  int mouseCursor(double x, double y) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;

  // Geometry, from the control's rectangle and the last layout.
  Rect viewport() const;
  bool overflows() const;
  double maxScroll() const;
  Rect barTrack() const;
  Rect barThumb() const;
  std::string linkAt(double x, double y) const;
  void scrollBy(double delta);
  double lineStep() const;
  void scrollToThumb(double thumbTop);
};

std::shared_ptr<Markdown> newMarkdownView(const std::string& text);

// Lays the view's document out again for a viewport `width` wide (the
// inset included): items, contentHeight and their index, one more
// layoutCount.
void layout(Markdown& view, Drawing& d, const Theme& theme, double width);

// The operations of the GUI package, called under the UI lock.
void appendMarkdown(Markdown& view, const std::string& text);
void scrollToEnd(Markdown& view);
void scrollTo(Markdown& view, double position);
double scrollPosition(const Markdown& view);

}  // namespace kbgui::markdown
