// The report designer's canvas: a toolkit control that shows one report
// design as it will print, bands stacked top to bottom, each under a
// coloured label bar, with a millimetre ruler on the left, a 5 mm dot
// grid, its items (items.h) and, over everything, the selection, the
// snapping guides, the measure label and the preview of a palette drop.
// Mouse and keys are in interaction.h, the palette's operations in
// palette.h.
//
// Invariants:
// - Geometry is read from the design and `zoom` at every call, never
//   kept: a program may change either between two frames.
// - Design numbers come unchecked from files and the inspector (1e308,
//   negative margins, "inf"): every loop that they size runs only over the
//   dots, ticks and dashes that meet the visible area, and every float to
//   int conversion saturates (kbgui::saturatingInt64).
// - The canvas holds counted references to its design, its selection and
//   its drop band; the caches own their textures and fonts, which are
//   released with the canvas (releaseCaches).
// - Everything runs under the UI lock; SDL calls only on the UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/core/control.h"
#include "reports/design_model.h"

namespace varno {

enum DragKind : std::uint8_t { dkNone = 0, dkMove = 1, dkResize = 2, dkBandEdge = 3, dkPaletteDrop = 4 };

// A segment in window pixels, drawn dashed.
struct GuideLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend bool operator==(const GuideLine&, const GuideLine&) = default;
};

// A texture with its size in pixels; a nil texture records a failure, so
// that it is not tried again at every frame.
struct CachedTexture {
  kbgui::SDL_Texture* texture = nullptr;
  double w = 0, h = 0;
};

class ReportCanvas : public kbgui::Control {
 public:
  ReportCanvas(ReportDesignP design, std::string programDir);
  ~ReportCanvas() override;

  ReportDesignP design;
  std::uint8_t selKind = 0;  // 0 the report, 1 a band, 2 an item
  ReportBandP selBand;       // with an item selected: the band holding it
  ReportItemP selItem;
  double zoom = 3;  // pixels per millimetre
  DragKind drag = dkNone;
  std::int64_t dragHandle = 0;
  double pressX = 0, pressY = 0;
  std::array<double, 4> startGeom{};  // x, y, w, h of the item at the press, mm
  double startHeight = 0;
  bool moved = false;
  std::string dropLabel;
  kbgui::Rect dropRect;  // width 0: no preview
  ReportBandP dropBand;
  bool dropActive = false;
  std::vector<GuideLine> guides;
  std::string measure;
  std::string programDir;
  std::unordered_map<std::string, CachedTexture> imageCache;
  std::unordered_map<std::int64_t, kbgui::TTF_Font*> fontCache;
  std::unordered_map<std::string, CachedTexture> textCache;
  std::size_t textCacheBytes = 0;  // 4 bytes a pixel of every cached text texture

  void draw(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  kbgui::Size preferredSize(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  void onMouse(const kbgui::MouseInput& m) override;
  bool onKey(kbgui::KeyInput k) override;
  int mouseCursor(double x, double y) override;
};
using ReportCanvasP = std::shared_ptr<ReportCanvas>;

ReportCanvasP newReportCanvas(ReportDesignP design, std::string programDir);

// Destroys every cached texture and closes every cached font, emptying the
// caches. Call it on the UI thread; the destructor does, when it runs there.
void releaseCaches(ReportCanvas& canvas);

// --- Geometry (window pixels) ---------------------------------------------------
double bodyW(const ReportCanvas& c);
double bandTop(const ReportCanvas& c, const ReportBand& band);
kbgui::Rect barRect(const ReportCanvas& c, const ReportBand& band);
kbgui::Rect bodyRect(const ReportCanvas& c, const ReportBand& band);
kbgui::Rect itemRect(const ReportCanvas& c, const ReportBand& band, const ReportItem& item);
// The same for a band whose body is already known.
kbgui::Rect itemRectIn(const kbgui::Rect& body, const ReportItem& item, double zoom);
// The bar and body of every band in design order, in one pass: asking
// barRect and bodyRect band by band sums the bands above each time, which a
// design of many bands would make quadratic at every frame and event.
struct BandGeometry {
  ReportBandP band;
  kbgui::Rect bar, body;
};
std::vector<BandGeometry> bandLayout(const ReportCanvas& c);
// The first band whose item list holds that very item; nil when none.
ReportBandP bandOfItem(const ReportCanvas& c, const ReportItem* item);
// The eight resize handles, 7 x 7, in the order the resize rules number them.
std::array<kbgui::Rect, 8> handleRects(const kbgui::Rect& r);

// --- Helpers ---------------------------------------------------------------------
kbgui::Color bandColor(const std::string& name);
inline const kbgui::Color kSelectionColor{59, 130, 246, 255};
inline const kbgui::Color kGuideColor{255, 45, 149, 255};
// The integer when x is within 0.001 of it, else one decimal with ".".
std::string fmt1(double x);
kbgui::Color toColor(const std::string& text, kbgui::Color fallback);
// 4-pixel dashes every 7 pixels; only the dashes that meet the visible
// area are drawn, so a segment of any length costs what shows of it.
void dashedLine(kbgui::Drawing& d, kbgui::Color col, double x1, double y1, double x2, double y2);
void dashedRect(kbgui::Drawing& d, const kbgui::Rect& r, kbgui::Color col);
// The label of a band's bar: "▾ name   12 mm" and its notes.
std::string bandLabel(const ReportBand& band);
void drawSelection(ReportCanvas& c, kbgui::Drawing& d, const kbgui::Theme& theme);

}  // namespace varno
