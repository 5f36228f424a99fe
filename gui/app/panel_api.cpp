#include "gui/app/panel_api.h"

#include "gui/controls/panel.h"
#include "gui/core/registry.h"

namespace kbgui::api {

namespace {

// f(panel) under the lock when the id names a Panel, then the redraw and
// the wake-up; nothing at all otherwise.
template <typename F>
void changePanel(const Target& id, F&& f) {
  {
    GuiLock hold;
    std::shared_ptr<Control> c = id.find();
    auto* panel = dynamic_cast<Panel*>(c.get());
    if (!panel) return;
    f(*panel);
    markDirty(panel);
  }
  wakeUI();
}

}  // namespace

void panelScrollTo(const Target& id, double x, double y) {
  changePanel(id, [&](Panel& p) {
    p.scrollX = x;
    p.scrollY = y;
    p.clampScroll();
    p.touch();
  });
}

void panelScrollBy(const Target& id, double dx, double dy) {
  changePanel(id, [&](Panel& p) {
    p.scrollX += dx;
    p.scrollY += dy;
    p.clampScroll();
    p.touch();
  });
}

void panelEnsureVisible(const Target& panelId, const Target& childId) {
  changePanel(panelId, [&](Panel& p) {
    if (std::shared_ptr<Control> child = childId.find()) p.ensureVisible(*child, 8);
  });
}

}  // namespace kbgui::api
