// The control vocabulary: every property a control object answers to, once.
//
// One row per property: its name, the kinds it is for, how the toolkit
// reads it and is told it (on the control or window a Target names), its
// description, its place in the code editor's completion list and, for
// the properties the form designer offers every control, the designer's
// default and when a form writes and shows it. The package's field access
// (props.cpp), the designer's catalogue, preview and code generator, the
// editor's completion and the package reference all read these rows, so a
// property added here is known to all of them.
//
// Plain data and toolkit members only: no interpreter state, so that the
// studio's tools read it as well as the package does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/propdef.h"
#include "gui/core/colors_themes.h"
#include "gui/core/control.h"
#include "gui/core/target.h"
#include "lang/api.h"

namespace varno::ui {

// The kinds a property is for. Only Captioned and Valued choose between two
// rows of one name; the others say what happens elsewhere, for the
// documentation and for the writer's refusals.
enum class PropKinds : std::uint8_t {
  Every,       // every kind
  Captioned,   // the kinds whose row says their text is their caption (textIsCaption, kinds.h)
  Valued,      // the other kinds: their text is their value
  Windows,     // used by windows; other kinds take the value and ignore it
  Controls,    // every kind but windows, which refuse it
  Containers,  // the controls holding others; a window refuses it first, then any other control
};

// What the toolkit is told when the property is written, by the type of the
// value it takes: at most one member is set. A program's value and a
// designer's text are each turned into that type before the call.
struct TargetWrite {
  void (*text)(const kbgui::Target&, const std::string&) = nullptr;
  void (*number)(const kbgui::Target&, double) = nullptr;
  void (*truth)(const kbgui::Target&, bool) = nullptr;
  void (*color)(const kbgui::Target&, kbgui::Color) = nullptr;
  constexpr bool any() const { return text || number || truth || color; }
};
// What a read gives, from the toolkit.
using TargetRead = Value (*)(const kbgui::Target&);

// When a form writes a designer property into its source and shows it in
// the preview, from the text the node holds (its default included).
enum class DesignRule : std::uint8_t {
  Filled,    // the text is not empty
  Cleared,   // the truth is false: written as faux
  Changed,   // the text is neither empty nor the default
  Positive,  // the number is above 0
  Placed,    // the parent lays its children out at absolute positions
};

// A property of the designer's sheet shared by every control kind.
struct DesignProp {
  std::uint8_t sheet = 0;  // place in the sheet from 1; 0: not on the sheet
  PropKind kind = pkText;
  std::string_view value;  // the default
  std::span<const std::string_view> choices;
  DesignRule rule = DesignRule::Filled;
  bool previewed = false;  // the preview shows it on its control
};

struct ControlProperty {
  std::string_view name;
  PropKinds kinds;
  TargetRead read;    // null: a read gives nil
  TargetWrite write;  // none: a write is refused as unknown
  std::string_view description;
  std::uint8_t offered;  // place in the editor's completion list from 1; 0 for a name's second row
  DesignProp design;
};

// The word for a background colour: the property every control answers to,
// and the option of a grid's conditional format that colours the cells it
// matches. One word for one idea, so a program writes the same for both.
extern const std::string_view kBackgroundName;

// Every property, in the order of their documentation.
std::span<const ControlProperty> controlProperties();
// The row's documentation: for the caption's row, followed by the kinds
// whose rows say that their `texte` is their caption.
std::string propertyDescription(const ControlProperty& row);

// The property names the code editor offers after a dot, each once.
std::vector<std::string> offeredPropertyNames();
// The rows of the designer's common sheet, in sheet order.
std::vector<const ControlProperty*> designSheet();

// The state byte a name written to `etat` stands for (any case); any other
// text is active.
std::uint8_t stateOf(const std::string& s);
const char* stateName(std::uint8_t state);
// The side a text written to `ancrage` stands for (any case, French or
// English); any other text fills the rest.
kbgui::DockSide dockOf(const std::string& s);

}  // namespace varno::ui
