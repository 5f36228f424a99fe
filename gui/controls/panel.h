// Panel: the scrollable container. Its children are laid out at their
// preferred content size and seen through a viewport that the user
// scrolls with the bars, the wheel and the keyboard focus, and that
// scripts scroll by id (gui/app/panel_api.h). Classic bars are always
// shown and take room; overlay bars lie over the content and fade out
// 900 to 1250 ms after the last activity, the window drawing frames only
// while they are visible; hidden bars are never drawn.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/core/control.h"

namespace kbgui {

enum class PanelBarMode : std::uint8_t {
  BarsClassic = 0,  // 15 px, opaque, taking room from the viewport
  BarsOverlay = 1,  // 14 px over the content, fading (any other value too)
  BarsHidden = 2,   // never drawn; wheel, focus and scripts still scroll
};

// Invariant: after every layout and every scroll, 0 <= scrollX <= maxScrollX
// and 0 <= scrollY <= maxScrollY, the maxima being those of the last
// layout (0 before the first, so earlier offsets are lost). `viewport`,
// the bars and the children's rects are those of the last layout, in
// window coordinates.
class Panel : public Supercontrol {
 public:
  Panel(LayoutKind layout, PanelBarMode barMode, int columns, double margin, double spacing);

  PanelBarMode barMode;
  double scrollX = 0, scrollY = 0;
  double wheelStep = 40;
  double contentWidth = 0, contentHeight = 0;
  double maxScrollX = 0, maxScrollY = 0;
  bool showVBar = false, showHBar = false;
  Rect viewport;
  std::uint8_t dragAxis = 0;  // 0 none, 1 vertical, 2 horizontal
  double grabOffset = 0;
  bool hoverVBar = false, hoverHBar = false;
  std::uint64_t lastActivity = 0;  // SDL ms of the last scroll activity; 0 never

  bool classic() const { return barMode == PanelBarMode::BarsClassic; }
  bool hidden() const { return barMode == PanelBarMode::BarsHidden; }
  double thickness() const { return classic() ? 15 : 14; }

  // Which bars show, the viewport and the maxima, from rect and content.
  void computeBars();
  void clampScroll();
  Rect vTrack() const;
  Rect hTrack() const;
  Rect thumbV() const;
  Rect thumbH() const;
  // Opacity of overlay bars now: 1 while hovered or dragged, else a fade
  // from 1 at 900 ms after the last activity to 0 at 1250 ms.
  double overlayAlpha() const;
  // Moves the offset so that the thumb's leading edge is at p.
  void scrollFromThumb(bool vertical, double p);
  // Records scroll activity now (wakes the overlay bars).
  void touch();
  // Scrolls so that the child's last rect is inside the viewport, margin
  // px clear of the edge it was beyond. Reads rects and the clock only:
  // it also runs on script threads.
  void ensureVisible(const Control& child, double margin);

  Size preferredSize(Drawing& d, const Theme& theme) override;
  void layoutChildren(Drawing& d, const Theme& theme) override;
  bool hitChildren(double x, double y) override;
  void draw(Drawing& d, const Theme& theme) override;
  void drawOverlay(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onWheel(double dx, double dy) override;
  void onDescendantFocus(Control& child) override;
  std::string typeName() override;

 private:
  void pressOnBar(bool vertical, const MouseInput& m);
  void drawBar(Drawing& d, const Theme& theme, const Rect& track, const Rect& thumb, bool vertical, double alpha,
               bool active);
};

std::shared_ptr<Panel> newPanel(LayoutKind layout, PanelBarMode barMode, int columns, double margin, double spacing);

// The track and edge colours of the bars at opacity a.
struct TrackColors {
  Color track, edge;
};
TrackColors trackColors(const Theme& theme, double a);
Color thumbColor(const Theme& theme, bool active, double a);

}  // namespace kbgui
