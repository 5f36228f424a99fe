// The control kinds, once each: the kinds of control a program makes and a
// form holds, with what sets one kind apart from the others.
//
// One row per kind: its name, the package function that makes it with its
// documentation, the values its maker reads (each with the place a
// program's constructor takes it from, the value it starts from when the
// program gives none, and how the form designer writes it back), its own
// properties with the form designer's defaults, the events it raises beyond
// the common ones, its place in the designer's palette, the prefix of the
// names the designer gives its controls, its traits (it holds children;
// its `texte` is its caption), its maker: the one function that builds the
// toolkit control from those values, the statements the designer writes
// after the constructor call for the properties the constructor does not
// take, and, for a kind no constructor makes, the kind of its parent and
// that parent's method that makes it. The package's constructor
// reads the values from a program's arguments, the designer's preview from
// a form's node, and both call the maker; the designer's code generator
// writes the constructor call from the same values and the statements from
// the row. So a kind added here is built, previewed, generated and
// documented.
//
// The properties every control answers to are the control vocabulary's
// (vocabulary.h); the groups several kinds share (a container's layout, a
// range's bounds) are written once below, and a kind names the group it
// has at the place the group takes among its own properties.
//
// Plain data and one function pointer per row: the studio's tools read the
// rows without an interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/propdef.h"

namespace kbgui {
class Control;
}  // namespace kbgui

namespace varno {
struct Interp;
}  // namespace varno

namespace varno::ui {

// The property groups kinds share.
enum class KindGroup : std::uint8_t {
  None,
  Layout,  // disposition, marge, espacement, colonnes: a container's layout
  Range,   // min, max: the bounds of a control showing a value in a range
};

// A designer property of a kind, with its default, or, when `group` is set,
// the shared group's properties in its place.
struct KindProp {
  std::string_view name;
  PropKind kind = pkText;
  std::string_view value;  // the default
  std::span<const std::string_view> choices;
  KindGroup group = KindGroup::None;

  constexpr KindProp(std::string_view n, PropKind k, std::string_view v = {}, std::span<const std::string_view> c = {})
      : name(n), kind(k), value(v), choices(c) {}
  constexpr explicit KindProp(KindGroup g) : group(g) {}
};

// Where a program's constructor takes a value from.
enum class ParamPlace : std::uint8_t {
  Arg,     // a positional argument, counted in the order of the rows (of the
           // parent's method, for a kind made by one)
  Lead,    // argument 1 when it is a string, else the option of that name
  Option,  // a field of the table of options (after the positional ones)
  Items,   // the texts of every argument (cases, radio, combo)
  Fixed,   // not taken: the control starts from `start`, programs set it after
};

// How a value is read: from a program's argument, or from a form's text.
enum class ParamKind : std::uint8_t { Text, Path, Int, Num, Truth, List };

// When the form designer writes a positional argument or an option into the
// constructor call: always, unless it is at `start`, or unless it is at
// `start` or empty. A positional one left out takes the ones before it
// along, down to the first that must be written.
enum class ParamWrite : std::uint8_t { Always, UnlessStart, UnlessBlank };

struct KindParam {
  std::string_view name;  // the option's, and the designer property's
  ParamPlace place;
  ParamKind kind;
  std::string_view start;  // "true"/"false" for a truth; a List starts empty
  ParamWrite write = ParamWrite::UnlessStart;
};

// How the form designer writes back, after a kind's constructor line, a
// property the constructor does not take: one statement on the control's
// member `member`.
enum class AfterForm : std::uint8_t {
  Field,     // `.member = value`
  Span,      // `.member = "low;high"`: the property and `second`, two numbers in one text
  EachItem,  // `:member(item)` for each item of the list
  AllItems,  // `:member(item, ...)` once, when the list has items
  Columns,   // `:member{nom = ..., titre = ...}` for each "nom:titre" item
  Flag,      // `:member(vrai)` when the property is true
};

// When such a statement is written.
enum class AfterWhen : std::uint8_t {
  Always,
  UnlessDefault,  // unless the property is at the designer's default
  NotNegative,    // when the number is 0 or more: a negative one leaves the layout's own
  InGrid,         // unless at the default, and only under the grid layout (a column count)
  // when the property and the one named `second` both hold a text, and the
  // truth named `unless` does not hold (an input's text beside its hint,
  // unless it is a multi-line one)
  Beside,
};

struct KindAfter {
  std::string_view prop;  // the designer property written back
  AfterForm form;
  std::string_view member;
  AfterWhen when = AfterWhen::Always;
  std::string_view second = {};  // a Span's high end, or the text a Beside needs beside the property
  std::string_view unless = {};  // the truth that stops a Beside
};

// The values a maker reads, by the names of its row's parameters: a
// program's arguments, or a form node's properties.
class KindValues {
 public:
  virtual ~KindValues() = default;
  virtual std::string text(std::string_view name) const = 0;
  virtual double number(std::string_view name) const = 0;
  virtual std::int64_t integer(std::string_view name) const = 0;
  virtual bool truth(std::string_view name) const = 0;
  virtual std::vector<std::string> list(std::string_view name) const = 0;
  // The program whose constructor runs; null in the designer's preview,
  // which reads no file and warns no one.
  virtual Interp* program() const { return nullptr; }
};

using KindMaker = std::shared_ptr<kbgui::Control> (*)(const KindValues&);

// What sets a kind apart in how programs and the designer treat it.
struct KindTraits {
  bool container = false;  // it holds children
  bool captioned = false;  // its `texte` is its caption, not its value
};

struct ControlKind {
  std::string_view name;
  // The package function that makes it (interface.<constructor>) and its
  // documentation; empty for a page, which its tabs make.
  std::string_view constructor;
  std::string_view signature;
  std::string_view description;
  std::span<const KindParam> params;  // what the maker reads, in order
  std::span<const KindProp> props;    // its own, in the designer's order
  // Raised beyond the common ones (a window raises only these).
  std::span<const std::string_view> events;
  std::string_view section;  // the designer palette's; empty for the window
  std::string_view glyph;    // one UTF-8 glyph
  // The designer names a new control of the kind by this prefix and a
  // number (btn1); empty for the window, which a form names itself.
  std::string_view prefix;
  KindTraits traits;
  KindMaker make = nullptr;  // null for the window, which its constructor makes
  // What the designer writes after the constructor line, in order.
  std::span<const KindAfter> after = {};
  // For a kind no constructor makes: the method of its parent that does (a
  // page: its tab control's), which takes the row's positional values, and
  // the kind of that parent, the only one it stands under.
  std::string_view addedBy = {};
  std::string_view parent = {};
};

// The kinds a form holds, in the palette's order (the window is not one).
std::span<const ControlKind> controlKinds();
// The window: the form itself.
const ControlKind& windowKind();
// The kind of that name (the window included), or null.
const ControlKind* findKind(std::string_view name);

// The kind whose constructor has that name, or null.
const ControlKind* kindOfConstructor(std::string_view constructor);
// The parameter of that name of the kind, or null.
const KindParam* findParam(const ControlKind& kind, std::string_view name);
// Whether the kind arranges its children by a layout of its own (it has the
// shared layout group).
bool laysOut(const ControlKind& kind);
// Whether the kind holds children and places them itself rather than by a
// layout the form chooses (a tab control, a splitter): it keeps its own
// margins, and its children stand under no layout of the form's.
bool placesOwnChildren(const ControlKind& kind);
// Whether the kind is made by a method of its parent rather than by a
// constructor (a page, by its tabs): it stands under its parent kind only.
bool madeByParent(const ControlKind& kind);
// The kind whose controls the kind of that name holds, each made by one of
// its methods (a tab control's pages), or null: such a kind holds nothing
// else.
const ControlKind* kindMadeUnder(std::string_view kind);
// Whether the control of that kind name shows its `texte` as its caption
// (its row says so); false for a name that is no kind.
bool textIsCaption(std::string_view kind);

// The properties of a shared group.
std::span<const KindProp> groupProps(KindGroup group);
// The events every control but a window raises, in order.
std::span<const std::string_view> commonKindEvents();
// The layouts a container arranges its children by, in order.
std::span<const std::string_view> layoutKinds();

}  // namespace varno::ui
