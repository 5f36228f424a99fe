// The frame of the methods that programs call on a designer's canvas (the
// form designer of studio/, the report designer of reports/): the receiver
// checked to be that canvas, the work done under the GUI lock, the redraw.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gui/core/registry.h"
#include "gui_package/ui.h"
#include "lang/api.h"

namespace varno::ui {

// The receiver of `method` as a `Canvas`, or raises
// "« method » : <expected>".
template <class Canvas>
std::shared_ptr<Canvas> canvasReceiver(Interp& ctx, const ValueList& args, const std::string& method,
                                       std::string_view expected) {
  Ctl& c = self(ctx, args, method);
  auto canvas = std::dynamic_pointer_cast<Canvas>(c.control);
  if (!canvas) rtError("\xC2\xAB " + method + " \xC2\xBB : " + std::string(expected));
  return canvas;
}

// Runs work under the GUI lock with a counted reference to the canvas, asks
// for the redraw before the lock goes and wakes the UI thread after. On an
// error the lock goes with it and the UI thread is not woken.
template <class Canvas, class F>
ValueList onCanvas(const std::shared_ptr<Canvas>& canvas, F&& work) {
  ValueList out;
  {
    kbgui::GuiLock hold;
    out = work(*canvas);
    kbgui::markDirty(canvas.get());
  }
  kbgui::wakeUI();
  return out;
}

// A method that makes one edit and returns nothing.
template <class Canvas, class F>
ValueList editCanvas(const std::shared_ptr<Canvas>& canvas, F&& edit) {
  return onCanvas(canvas, [&](Canvas& c) {
    edit(c);
    return ValueList{};
  });
}

}  // namespace varno::ui
