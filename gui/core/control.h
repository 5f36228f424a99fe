// The widget base types: Control, Supercontrol and Window.
//
// Every visible element of the toolkit is a Control. A Supercontrol holds
// an ordered list of children and places them with one of seven layouts
// (gui/core/layout.cpp); a Window stands for one top-level system window
// and holds one root Supercontrol. Concrete controls derive from these
// classes and override the virtual operations they need; a call always runs
// the most derived override, else the base behaviour defined here.
//
// Objects are shared by reference counting (std::shared_ptr, made with
// std::make_shared). Every control that has once been attached stays
// referenced by the control registry (gui/core/registry.h) until the
// process ends, so the parent and window references between them never
// dangle. Every field is read and written under the GUI lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/drawing.h"

namespace kbgui {

class Control;
class Supercontrol;
class Window;
struct Event;
class EventSink;

// How a container places its children (gui/core/layout.cpp).
enum class LayoutKind : std::uint8_t {
  LayoutAbsolute = 0,
  LayoutVertical = 1,
  LayoutHorizontal = 2,
  LayoutGrid = 3,
  LayoutFlow = 4,
  LayoutDock = 5,
  LayoutStack = 6,
};

// Side used by the dock layout. The field is a byte: a value outside the
// five below is kept, and such a child is never placed.
enum class DockSide : std::uint8_t {
  DockFill = 0,  // the space left over
  DockTop = 1,
  DockBottom = 2,
  DockRight = 3,
  DockLeft = 4,
};

enum class MouseButton : std::uint8_t { None = 0, Left = 1, Middle = 2, Right = 3 };

enum class MouseAction : std::uint8_t { Down = 0, Up = 1, Move = 2 };

// What onMouse receives. A Move carries no button and no clicks.
struct MouseInput {
  MouseAction action = MouseAction::Down;
  double x = 0, y = 0;  // window pixels
  MouseButton button = MouseButton::None;
  int clicks = 0;               // 1 single, 2 double click
  std::uint16_t modifiers = 0;  // SDL key modifier mask
};

// What onKey receives, by value.
struct KeyInput {
  std::uint32_t key = 0;  // SDL key code: 9 Tab, 13 Return, 27 Escape...
  std::uint16_t modifiers = 0;
  bool isRepeat = false;
};

// A preferred size, float64 pixels.
struct Size {
  double w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The item and column under a point (0 for none), carried by button events.
struct HitInfo {
  int index = 0, column = 0;
  friend bool operator==(const HitInfo&, const HitInfo&) = default;
};

// Receives every event of a window, on a handler thread, once for each id
// of the event's propagation chain; it may change the event.
using EventHandler = std::function<void(Event&)>;

// The root of every widget. Never built on its own: each concrete control
// derives from it, and its constructor runs initControl.
//
// Invariant: `id` is 0 until the first attach, then fixed for good and
// the control's key in the registry; `window` is the window the control
// was last attached to (a window refers to itself) until that window is
// destroyed, then nil; `parent` holds the control in its `children`
// exactly once.
class Control : public std::enable_shared_from_this<Control> {
 public:
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  std::int64_t id = 0;
  std::string name;
  std::string text;                      // caption; the base value text
  std::shared_ptr<Supercontrol> parent;  // nil for a window and a window's root
  std::shared_ptr<Window> window;        // nil until attached
  Rect rect;                             // set by the layout at each draw
  double requestedX = 0;                 // absolute layout position
  double requestedY = 0;
  double requestedWidth = 0;   // above 0: replaces the preferred width
  double requestedHeight = 0;  // above 0: replaces the preferred height
  double grow = 0;             // share of a box's extra space
  bool stretch = false;        // fill a box slot's cross axis
  DockSide dock = DockSide::DockFill;
  bool visible = false;   // invisible: not drawn, hit nor focused, nor its inside
  bool grayed = false;    // disabled, with everything inside it
  bool readOnly = false;  // drawn as usual, but takes no input, nor anything inside it
  std::string tooltip;
  std::optional<Color> backgroundColor;  // absent: the theme's colour
  std::optional<Color> color;            // text colour
  std::optional<Color> borderColor;
  std::optional<Color> accentColor;
  std::optional<double> radius;       // absent: the theme's radius (radiusOf)
  std::optional<double> borderWidth;  // absent: the control's default
  bool hovered = false;               // kept by the UI loop
  bool pressed = false;               // a left button went down on it, still held
  bool focused = false;               // has its window's keyboard focus
  bool focusable = false;             // takes part in Tab, takes the focus on click

  // --- The virtual operations, in dispatch order ---------------------------
  // 1. After attach has set `window` (w may be nil).
  virtual void onAttach(Window* w);
  // 2. Paints the control over its rect. Base: nothing.
  virtual void draw(Drawing& d, const Theme& theme);
  // 3. Base: 100 wide, the theme's controlHeight high.
  virtual Size preferredSize(Drawing& d, const Theme& theme);
  // 4. Base: nothing.
  virtual void onMouse(const MouseInput& m);
  // 5. True when the key was handled. Base: false.
  virtual bool onKey(KeyInput k);
  // 6. Typed text, UTF-8. Base: nothing.
  virtual void onText(const std::string& s);
  // 7. True when the control used the movement. Base: false.
  virtual bool onWheel(double dx, double dy);
  // 8. Base: nothing.
  virtual void onFocus(bool gained);
  // 9. Wants typed text while focused. Base: false.
  virtual bool acceptsText();
  // 10. Takes Tab instead of moving the focus. Base: false.
  virtual bool acceptsTab();
  // 11. An SDL system cursor 0-11 (any other value counts as 0). Base: 0.
  virtual int mouseCursor(double x, double y);
  // 12. Base: `text`.
  virtual std::string valueText();
  // 13. Base: `text` := s.
  virtual void setValueText(const std::string& s);
  // 14. Base: valueText, blanks stripped, read as a number; 0 when not one.
  virtual double valueNum();
  // 15. Base: setValueText(formatNumber(v)).
  virtual void setValueNum(double v);
  // 16. Base: "Control".
  virtual std::string typeName();
  // 17. Return activates this control. Base: false.
  virtual bool isDefaultButton();
  // 18. Escape activates this control. Base: false.
  virtual bool isCancelButton();
  // 19. Item and column under a point. Base: (0, 0).
  virtual HitInfo hitInfo(double x, double y);
  // 20. A choice (index from 0) made in a popup this control opened.
  // Base: emits Selection with index + 1 and the text.
  virtual void onPopupChoice(int index, const std::string& text);

 protected:
  // initControl with the given text.
  explicit Control(const std::string& text = std::string());
};

// Sets text, visible, not grayed and stretch; leaves every other field.
void initControl(Control& c, const std::string& text);

// A control holding an ordered list of children.
//
// Invariant: every child's `parent` is this container and every child's
// `window` is this container's window (both kept by addChild and attach).
class Supercontrol : public Control {
 public:
  Supercontrol(LayoutKind layout, int columns, double margin, double spacing);

  std::vector<std::shared_ptr<Control>> children;  // drawn first to last, hit last to first
  LayoutKind layout;
  int columns;            // grid columns (at least 1 is used)
  double margin;          // negative: the theme's margin
  double spacing;         // negative: the theme's spacing
  int active = 0;         // the child a stack shows
  bool bordered = false;  // set by containers that draw a frame (Cell, Panel)

  // --- Container operations (layout ones in gui/core/layout.cpp) -----------
  // 21. The rectangle the children are placed in. Base: rect less the margin.
  virtual Rect contentArea(const Theme& theme);
  // 22. Child i takes part in layout, drawing, hit testing and focus. Base:
  // for a stack only the `active` child, else every child.
  virtual bool childShown(int i);
  // 23. Places the shown children by `layout`.
  virtual void layoutChildren(Drawing& d, const Theme& theme);
  // 24. Hit testing looks into the children at this point. Base: true.
  virtual bool hitChildren(double x, double y);
  // 25. Drawn after the children, inside the container's clip. Base: nothing.
  virtual void drawOverlay(Drawing& d, const Theme& theme);
  // 26. A control inside this container took the focus. Base: nothing.
  virtual void onDescendantFocus(Control& child);

  Size preferredSize(Drawing& d, const Theme& theme) override;
  std::string typeName() override;
};

// One top-level system window. The fields from sdlWindow on are kept by the
// UI loop, the window's realisation and its drawing.
//
// Invariant: `window` is the window itself; `root` is attached to it and
// has no parent; a destroyed window is never realized again.
// The largest side of a window before its renderer tells its own limit (or
// when it does not): within the maximum texture size of every renderer SDL
// may choose (a software renderer asked for a larger surface brings the
// process down), and above any screen in use. Sizes asked for beyond it are
// clamped when the window is made; once the renderer exists, its largest
// texture side takes over, and the system is told to keep every later
// resize within it.
inline constexpr int maxWindowSide = 8192;

class Window : public Control {
 public:
  Window(const std::string& title, int width, int height, EventHandler handler, const Theme& theme);

  std::string title;
  std::string shownTitle;  // the title last given to the system window
  int iconVersion = 0;     // application icon version last applied
  int width;               // asked at creation, then read at each draw
  int height;
  // The largest side this window takes: maxWindowSide until its renderer
  // exists, then the renderer's own largest texture side when it tells it.
  int maxSide = maxWindowSide;
  std::shared_ptr<Supercontrol> root;
  EventHandler handler;  // nil drops the events
  Theme theme;           // the window's own copy

  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_WindowID windowId = 0;
  std::shared_ptr<Drawing> drawing;
  std::shared_ptr<Control> focusedControl;
  std::shared_ptr<Control> hoveredControl;
  std::shared_ptr<Control> pressedControl;              // gets the moves and the release
  std::shared_ptr<Control> popup;                       // drawn above everything, offered input first
  std::array<std::shared_ptr<Control>, 4> pressTarget;  // by MouseButton
  bool realized = false;
  bool destroyed = false;
  bool closing = false;
  bool dirty = false;
  bool keepOpen = false;
  bool reportMoves = false;
  bool textInputOn = false;
  // This window's key presses still in SDL's queue, oldest first, as far as
  // known when text input last went on or off: true for a press pumped while
  // it was off (SDL made no text for it), false for one pumped while it was
  // on. Presses queued later were pumped in the current state.
  std::deque<bool> queuedKeysTextless;
  double lastX = 0;
  double lastY = 0;
  std::uint64_t lastMoveTicks = 0;  // SDL ms when the hovered control last changed
  bool tooltipShown = false;
  bool caretOn = false;
  bool redrawAgain = false;  // set while drawing to ask for another frame
  bool resizable = true;
  bool modal = false;
  std::shared_ptr<Window> owner;
  bool directEvents = false;  // events bypass the channel (dialogs)
  // Set for the windows of a program that queues its own events: every
  // event of the window goes there (see EventSink), not to the channel.
  std::shared_ptr<EventSink> sink;

  std::string typeName() override;
};

// Class tests: true for the class named and every class derived from it.
inline Supercontrol* asSupercontrol(Control* c) { return dynamic_cast<Supercontrol*>(c); }
inline Window* asWindow(Control* c) { return dynamic_cast<Window*>(c); }

std::shared_ptr<Supercontrol> newContainer(LayoutKind layout, int columns, double margin, double spacing);
// Two grid columns and no margin.
std::shared_ptr<Supercontrol> newSupercontrol(LayoutKind layout, double spacing);
// A requested window side as the toolkit applies it: at most maxWindowSide,
// and within int for any 64-bit request.
int windowSide(std::int64_t side);

// Registers and lists the window (and its root, margin and spacing from the
// theme) at once; the UI loop makes its system window later.
std::shared_ptr<Window> newWindow(const std::string& title, int width, int height, EventHandler handler,
                                  const Theme& theme, LayoutKind layout);

double radiusOf(const Control& c, const Theme& theme);
// The control or an ancestor has `grayed` set.
bool isGrayed(const Control& c);
// The control and every ancestor are visible and none is grayed or
// read-only: only active controls take input.
bool isActive(const Control& c);
// isActive with read-only controls counted active, for the input that reads
// a control without changing it (the wheel scrolling an output pane).
bool isActiveEvenReadOnly(const Control& c);
Color textColor(const Control& c, const Theme& theme);
// Whole numbers below 1e15 as integers, else three decimals with trailing
// zeros and point removed; "inf", "-inf", "nan".
std::string formatNumber(double v);

}  // namespace kbgui
