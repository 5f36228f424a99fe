// Editing the report design on the canvas with the mouse and the keys:
// hit tests, selection and its events, snapping to the band and to the
// other items, keeping items in their band, and the gestures (move, resize
// by a handle, band edge) that onMouse and onKey run.
//
// Invariants:
// - Nothing fails on user input: a hit test may find nothing, and then the
//   gesture does nothing.
// - A program may delete the band or the item being dragged between two
//   events: every step finds the item's band again (bandOfItem) and does
//   nothing without it; the canvas holds counted references only.
// - Every change of the design emits Change, every change of the selection
//   Selection; neither marks the canvas dirty (the toolkit redraws after
//   every button and key event it handles).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "studio/reportdesigner/canvas.h"

namespace varno {

// --- Hit tests ---------------------------------------------------------------------
ReportBandP bandEdgeAt(const ReportCanvas& c, double x, double y);
// The handle of the selected item under the point, -1 for none.
std::int64_t handleAt(const ReportCanvas& c, double x, double y);
// r grown to at least 8 x 8 about its centre line.
kbgui::Rect hitRect(const kbgui::Rect& r);
std::pair<ReportBandP, ReportItemP> itemAt(const ReportCanvas& c, double x, double y);
// The band under the point and whether the point is on its label bar.
std::pair<ReportBandP, bool> bandAt(const ReportCanvas& c, double x, double y);

// --- Selection and notification ---------------------------------------------------
void selectBand(ReportCanvas& c, const ReportBandP& band);
void selectItem(ReportCanvas& c, const ReportItemP& item);
void selectNone(ReportCanvas& c);
void changed(ReportCanvas& c);

// --- Snapping and bounds (millimetres) -------------------------------------------------
double snapHalf(double v);
struct SnapCandidates {
  std::vector<double> xs, ys;
};
SnapCandidates snapCandidates(const ReportCanvas& c, const ReportBand& band, const ReportItem& item);
struct Snapped {
  double value = 0;
  bool snapped = false;
  double candidate = 0;
};
Snapped snapValue(const std::vector<double>& candidates, double v, double tolerance);
// Snaps a proposed top-left corner (x, y) of item in band; records guides.
void snapMove(ReportCanvas& c, const ReportBand& band, const ReportItem& item, double& x, double& y);
// Keeps the item inside its band's width and below its top; the band grows
// to hold it.
void clampItem(const ReportCanvas& c, ReportBand& band, ReportItem& item);

// --- Editing -------------------------------------------------------------------------
void deleteSelected(ReportCanvas& c);
// The gestures behind onMouse and onKey.
void canvasMouse(ReportCanvas& c, const kbgui::MouseInput& m);
bool canvasKey(ReportCanvas& c, const kbgui::KeyInput& k);
int canvasCursor(const ReportCanvas& c, double x, double y);

}  // namespace varno
