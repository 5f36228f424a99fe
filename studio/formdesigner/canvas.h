// The form canvas: the widget on which a form is designed. It paints the
// designed window as a framed mock-up on a dotted background, holds inside
// that frame a live preview made of real toolkit controls built from the
// model (preview.h), and paints an overlay over it (selection, handles,
// drop marks, guides). The preview never receives input: `hitChildren`
// refuses every point, so the canvas takes every pointer event and edits
// the model (interaction.h, snapping.h).
//
// Invariants: the canvas's children list holds exactly `previewRoot` once a
// rebuild ran; `ctls` pairs each preview control with the node it shows,
// the root first, in build order, and is indexed by node in `ctlIndex`;
// every field is read and written under the GUI lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/core/control.h"
#include "gui/core/events.h"
#include "studio/formdesigner/form_model.h"

namespace varno::designer {

using kbgui::Rect;

struct DesignerCtl {
  std::shared_ptr<kbgui::Control> ctl;
  FormNodeP node;
};

struct GuideLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

enum DragMode : std::uint8_t { dmNone = 0, dmMove = 1, dmResize = 2, dmPalette = 3 };

// Where the event of the canvas goes: the toolkit's emit by default; tests
// install their own to watch Selection and Change without a window.
using CanvasEventSink = void (*)(const kbgui::Control& c, kbgui::EventKind kind, const std::string& text);

class FormCanvas : public kbgui::Supercontrol {
 public:
  explicit FormCanvas(FormModelP m);
  ~FormCanvas() override;

  FormModelP model;
  FormNodeP selected;
  FormNodeP hoverNode;
  std::shared_ptr<kbgui::Supercontrol> previewRoot;
  std::vector<DesignerCtl> ctls;
  DragMode mode = dmNone;
  std::int64_t handle = 0;
  double pressX = 0, pressY = 0;
  Rect startRect;
  bool moved = false;
  std::string ghostLabel;
  Rect ghostRect;
  FormNodeP dropTarget;
  std::int64_t dropIndex = -1;
  std::string dropZone;
  double dropX = 0, dropY = 0;
  Rect dropMark;
  bool dropOk = false;
  std::vector<GuideLine> guides;
  std::string sizeLabel;

  // Node to preview control, filled with `ctls` so that the overlay and the
  // geometry look a node up in constant time.
  std::unordered_map<const FormNode*, kbgui::Control*> ctlIndex;
  std::unordered_map<const kbgui::Control*, FormNodeP> nodeIndex;
  // Whether each `ctls` entry's kind takes children, taken at the rebuild
  // so that painting asks the catalogue nothing.
  std::vector<bool> boxFlags;
  CanvasEventSink sink = nullptr;

  void draw(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  kbgui::Size preferredSize(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  void onMouse(const kbgui::MouseInput& m) override;
  bool onKey(kbgui::KeyInput k) override;
  void layoutChildren(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  bool hitChildren(double x, double y) override;
  void drawOverlay(kbgui::Drawing& d, const kbgui::Theme& theme) override;
};
using FormCanvasP = std::shared_ptr<FormCanvas>;

// A canvas for the model, its preview built at once.
FormCanvasP newFormCanvas(const FormModelP& model);

// Sends Selection or Change of the canvas (through `sink` when set).
void emitCanvas(const FormCanvas& c, kbgui::EventKind kind, const std::string& text);

// --- Property readers -----------------------------------------------------
// The property's number (blanks trimmed, "," read as "."), 0 when none.
double pf(const FormNode& node, const std::string& key);
// pf rounded, halves away from zero.
std::int64_t pi(const FormNode& node, const std::string& key);
bool pb(const FormNode& node, const std::string& key);
// The decimal text of x rounded, halves away from zero.
std::string fmtNum(double x);
std::int64_t roundHalfAway(double x);

// --- Geometry -------------------------------------------------------------
// The designed window's content area (the title bar is the 28 px above).
Rect windowRect(const FormCanvas& c);
kbgui::Control* ctlOf(const FormCanvas& c, const FormNode* node);
Rect rectOf(const FormCanvas& c, const FormNode* node);
FormNodeP nodeAt(const FormCanvas& c, double x, double y);
// Where the node's children lie.
Rect contentOf(const FormCanvas& c, const FormNode* node);
std::vector<Rect> handleRects(const Rect& r);
// "tab", "splitter", the "disposition" of a container, or "".
std::string nodeLayout(const FormNode& node);

}  // namespace varno::designer
