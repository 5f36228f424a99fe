// The calling pattern shared by the typed members of the control API by
// id (lists, tables, trees, menus, options, charts...): find the control
// under the GUI lock, test its type with dynamic_cast, work, mark dirty,
// unlock, wake. Internal to gui/app.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/app/api.h"
#include "gui/core/registry.h"

namespace kbgui::api::detail {

// A reader: f(T&) under the lock, or `neutral` for a wrong id or type.
template <typename T, typename R, typename F>
R readAs(const Target& id, R neutral, F&& f) {
  GuiLock hold;
  std::shared_ptr<Control> c = id.find();
  T* t = c ? dynamic_cast<T*>(c.get()) : nullptr;
  if (!t) return neutral;
  return f(*t);
}

// A changer: f(T&) under the lock, the window marked dirty whatever f did,
// then the UI woken after the lock is released. A wrong id or type does
// nothing at all and gives `neutral`.
template <typename T, typename R, typename F>
R changeAs(const Target& id, R neutral, F&& f) {
  R result = neutral;
  {
    GuiLock hold;
    std::shared_ptr<Control> c = id.find();
    T* t = c ? dynamic_cast<T*>(c.get()) : nullptr;
    if (!t) return neutral;
    result = f(*t);
    markDirty(t);
  }
  wakeUI();
  return result;
}

template <typename T, typename F>
void changeAs(const Target& id, F&& f) {
  changeAs<T>(id, 0, [&](T& t) {
    f(t);
    return 0;
  });
}

// The 0-based form of a 1-based index when it lies in 1..count, else -1.
inline std::int64_t slot(std::int64_t index, std::int64_t count) {
  return (index >= 1 && index <= count) ? index - 1 : -1;
}

// index - 1 when representable, else -2: outside every list all the same.
inline std::int64_t zeroBased(std::int64_t index) { return index > INT64_MIN ? index - 1 : -2; }

}  // namespace kbgui::api::detail
