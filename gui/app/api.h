// The control API by id: the thread-safe face of the toolkit for scripts
// and event handlers. Every member names a control by its registry id,
// runs under the GUI lock, and a member that changes something marks the
// control's window dirty and wakes the UI loop after releasing the lock.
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

namespace kbgui::api {

using Id = std::int64_t;

// --- Value and identity ---------------------------------------------------
std::string value(Id id);                       // valueText
void setValue(Id id, const std::string& text);  // setValueText: the control decides
double valueNum(Id id);
void setValueNum(Id id, double v);
std::string caption(Id id);                       // a window's title, any other control's text
void setCaption(Id id, const std::string& text);  // a window's title follows at the next redraw
std::string controlType(Id id);
std::string name(Id id);
void setName(Id id, const std::string& text);

// --- Flags and tooltip ------------------------------------------------------
bool visible(Id id);
void setVisible(Id id, bool v);
// The state byte: 0 active, 1 grayed (drawn disabled, takes no input),
// 2 read-only (drawn as usual, takes no input).
inline constexpr std::uint8_t stateActive = 0, stateGrayed = 1, stateReadOnly = 2;
std::uint8_t state(Id id);
// Any other value than 1 or 2 makes the control active.
void setState(Id id, std::uint8_t state);
std::string tooltip(Id id);
void setTooltip(Id id, const std::string& text);  // "" removes it

// --- Geometry: read from the last layout, written as requests ---------------
double x(Id id);
double y(Id id);
double width(Id id);
double height(Id id);
void setX(Id id, double v);
void setY(Id id, double v);
void setWidth(Id id, double v);
void setHeight(Id id, double v);

// --- Bounds of ranged controls (gui/controls/bounded.h); 0 for others -------
double minBound(Id id);
double maxBound(Id id);
void setMinBound(Id id, double v);  // other controls are only marked dirty
void setMaxBound(Id id, double v);

// --- Style options: can be set, not cleared ------------------------------------
void setColor(Id id, Color c);
void setBackgroundColor(Id id, Color c);
void setBorderColor(Id id, Color c);
void setAccentColor(Id id, Color c);
void setRadius(Id id, double r);

// --- Actions ------------------------------------------------------------------
// Moves the keyboard focus to a focusable control of a window.
void setFocus(Id id);
// Opens a popup list of the items under the control at (x, y) of its
// window; a negative coordinate means the pointer's last one. The choice
// reaches the control's onPopupChoice. The toolkit's popup list
// (gui/controls/popup_list.h) opens it unless another opener is installed.
void openContextMenu(Id id, std::vector<std::string> items, double x, double y);
// Takes the control out of its container; it keeps its id and answers the
// API, but is no longer laid out, drawn or hit.
void deleteControl(Id id);
void refresh(Id id);
// Windows only; other controls: nothing, not even a wake-up.
void closeWindow(Id id);
void setTheme(Id id, const Theme& theme);

// The popup list of the data controls: opens `items` as the popup of the
// owner's window at (x, y), at least minWidth wide, `selected` marked
// (-1 for none). Installed by the module that provides the list; called
// with the GUI lock held.
using PopupListOpener = void (*)(const std::shared_ptr<Control>& owner, const std::vector<std::string>& items,
                                 int selected, double x, double y, double minWidth);
void setPopupListOpener(PopupListOpener opener);

}  // namespace kbgui::api
