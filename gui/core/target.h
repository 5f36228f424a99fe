// What a member of the control API acts on: a control named by its id, or
// the control itself, by the handle its maker gave. A control has no id
// until it is first placed, and what a program does to it before then (its
// state, its items, its rows) must reach it all the same: by handle it
// does, placed or not. A light header: the document layers name their
// viewer by target without knowing the widget types.
#pragma once

#include <cstdint>
#include <memory>

namespace kbgui {

class Control;

class Target {
 public:
  Target(std::int64_t id) : id_(id) {}  // NOLINT(google-explicit-constructor): an id is a target
  template <typename C>
  Target(std::shared_ptr<C> c) : held_(std::move(c)) {}  // NOLINT(google-explicit-constructor): so is a control
  // The control, or nil (an id that names none, a nil handle). Callers
  // hold the GUI lock (gui/core/registry.h).
  std::shared_ptr<Control> find() const;

 private:
  std::int64_t id_ = 0;
  std::shared_ptr<Control> held_;
};

}  // namespace kbgui
