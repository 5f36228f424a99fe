// The control API by id: the thread-safe face of the toolkit for scripts
// and event handlers. Every member names a control by a Target: its
// registry id, or its handle (gui/core/target.h), which reaches a control
// not yet placed as well; it runs under the GUI lock, and a
// member that changes something marks the control's window dirty and wakes
// the UI loop after releasing the lock.
//
// No member raises or refuses: an id that names no control (0, negative,
// past the registry) or a control of the wrong kind gives the neutral
// result ("", 0, false) to a getter and makes a setter do nothing. Values
// are stored as given, NaN and 1e12 sizes included; layout and drawing
// cope with them. Texts and lists are copied in and out. A change made
// here is never reported back as an event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/control.h"
#include "gui/core/target.h"

namespace kbgui::api {

using Id = std::int64_t;

// --- Value and identity ---------------------------------------------------
std::string value(const Target& id);                       // valueText
void setValue(const Target& id, const std::string& text);  // setValueText: the control decides
double valueNum(const Target& id);
void setValueNum(const Target& id, double v);
std::string caption(const Target& id);                       // a window's title, any other control's text
void setCaption(const Target& id, const std::string& text);  // a window's title follows at the next redraw
std::string controlType(const Target& id);
std::string name(const Target& id);
void setName(const Target& id, const std::string& text);

// --- Flags and tooltip ------------------------------------------------------
bool visible(const Target& id);
void setVisible(const Target& id, bool v);
// The state byte: 0 active, 1 grayed (drawn disabled, takes no input),
// 2 read-only (drawn as usual, takes no input).
inline constexpr std::uint8_t stateActive = 0, stateGrayed = 1, stateReadOnly = 2;
std::uint8_t state(const Target& id);
// Any other value than 1 or 2 makes the control active.
void setState(const Target& id, std::uint8_t state);
std::string tooltip(const Target& id);
void setTooltip(const Target& id, const std::string& text);  // "" removes it

// --- Geometry: read from the last layout, written as requests ---------------
double x(const Target& id);
double y(const Target& id);
double width(const Target& id);
double height(const Target& id);
void setX(const Target& id, double v);
void setY(const Target& id, double v);
void setWidth(const Target& id, double v);
void setHeight(const Target& id, double v);

// --- Bounds of ranged controls (gui/controls/bounded.h); 0 for others -------
double minBound(const Target& id);
double maxBound(const Target& id);
void setMinBound(const Target& id, double v);  // other controls are only marked dirty
void setMaxBound(const Target& id, double v);

// --- Style options: can be set, not cleared ------------------------------------
void setColor(const Target& id, Color c);
void setBackgroundColor(const Target& id, Color c);
void setBorderColor(const Target& id, Color c);
void setAccentColor(const Target& id, Color c);
void setRadius(const Target& id, double r);

// --- Actions ------------------------------------------------------------------
// Moves the keyboard focus to a focusable control of a window.
void setFocus(const Target& id);
// Opens a popup list of the items under the control at (x, y) of its
// window; a negative coordinate means the pointer's last one. The choice
// reaches the control's onPopupChoice. The toolkit's popup list
// (gui/controls/popup_list.h) opens it unless another opener is installed.
void openContextMenu(const Target& id, std::vector<std::string> items, double x, double y);
// Takes the control out of its container; it keeps its id and answers the
// API, but is no longer laid out, drawn or hit. The same as detach below.
void deleteControl(const Target& id);
void refresh(const Target& id);
// Windows only; other controls: nothing, not even a wake-up.
void closeWindow(const Target& id);
void setTheme(const Target& id, const Theme& theme);
// Windows only: with true, a close request (the close box, the session's
// quit) still reports WindowClose but leaves the window open, for the
// program to ask before losing anything; closeWindow closes it.
void setKeepOpen(const Target& id, bool keep);
bool keepOpen(const Target& id);  // (false)

// --- A control by its handle, placed or not ---------------------------------
// A control a program makes has no id until it is first put into a
// container, and the program lays it out, gives it a value, fills it and
// takes it out before then as well as after. These members take the handle
// the control's constructor gave and act on that very control, with or
// without an id, under the GUI lock; a change marks its window dirty (when
// it has one) and wakes the UI loop, as the members by id do. A nil handle
// reads as neutral and changes nothing.
using Handle = std::shared_ptr<Control>;
Id idOf(const Handle& c);  // 0 until the control is first placed
// Layout requests, used at the next layout.
void setDock(const Handle& c, DockSide side);
void setGrow(const Handle& c, double share);
void setStretch(const Handle& c, bool on);
// A container holds children and places them: a window does through its
// root. The three settings below change a container itself; a window
// (whose root has its own) and any other control are left alone.
bool isContainer(const Handle& c);
void setMargin(const Handle& c, double v);
void setSpacing(const Handle& c, double v);
void setColumns(const Handle& c, int columns);
// Moves the child to the end of the container (a window: of its root), as
// addChildControl does; false, changing nothing, where addChildControl
// refuses and for a container that is not one.
bool addChild(const Handle& container, const Handle& child);
// The control and everything inside it, each before its children.
std::vector<Handle> subtree(const Handle& c);
// Takes the control out of its container (the whole of deleteControl),
// with or without an id. Its subtree stays whole.
void detach(const Handle& c);
// The sink a window's events go to (gui/core/events.h), shared by the
// windows of one program; other controls are left alone. For a window just
// made, before its first event.
void setEventSink(const Handle& window, std::shared_ptr<EventSink> sink);

// The popup list of the data controls: opens `items` as the popup of the
// owner's window at (x, y), at least minWidth wide, `selected` marked
// (-1 for none). Installed by the module that provides the list; called
// with the GUI lock held.
using PopupListOpener = void (*)(const std::shared_ptr<Control>& owner, const std::vector<std::string>& items,
                                 int selected, double x, double y, double minWidth);
void setPopupListOpener(PopupListOpener opener);

}  // namespace kbgui::api
