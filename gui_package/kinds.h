// The control kinds, once each: the kinds of control a program makes and a
// form holds, with what sets one kind apart from the others.
//
// One row per kind: its name, the package function that makes it and the
// names that function takes (positional arguments, then the names of its
// table of options), its own properties with the form designer's defaults,
// the events it raises beyond the common ones, and its place in the
// designer's palette. The properties every control answers to are the
// control vocabulary's (vocabulary.h); the groups several kinds share (a
// container's layout, a range's bounds) are written once below, and a kind
// names the group it has at the place the group takes among its own
// properties. The designer's catalogue, preview and code generator read
// these rows.
//
// Plain data only, like the vocabulary: the studio's tools read it without
// an interpreter.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/propdef.h"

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

struct ControlKind {
  std::string_view name;
  // The package function that makes it (interface.<constructor>); empty for
  // a page, which its tabs make.
  std::string_view constructor;
  std::span<const std::string_view> args;     // positional, in order
  std::span<const std::string_view> options;  // its table of options, in order
  std::span<const KindProp> props;            // its own, in the designer's order
  // Raised beyond the common ones (a window raises only these).
  std::span<const std::string_view> events;
  std::string_view section;  // the designer palette's; empty for the window
  std::string_view glyph;    // one UTF-8 glyph
  bool container = false;
};

// The kinds a form holds, in the palette's order (the window is not one).
std::span<const ControlKind> controlKinds();
// The window: the form itself.
const ControlKind& windowKind();
// The kind of that name (the window included), or null.
const ControlKind* findKind(std::string_view name);

// The properties of a shared group.
std::span<const KindProp> groupProps(KindGroup group);
// The events every control but a window raises, in order.
std::span<const std::string_view> commonKindEvents();
// The layouts a container arranges its children by, in order.
std::span<const std::string_view> layoutKinds();

}  // namespace varno::ui
