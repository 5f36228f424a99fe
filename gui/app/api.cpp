#include "gui/app/api.h"

#include <atomic>

#include "gui/controls/bounded.h"
#include "gui/controls/popup_list.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"

namespace kbgui::api {

namespace {

using ControlRef = std::shared_ptr<Control>;

// The toolkit's own popup list unless a test or an embedder installs another.
std::atomic<PopupListOpener> popupListOpener{&openPopupList};

// A getter: f(control) under the lock, or the neutral value.
template <typename R, typename F>
R read(const Target& id, R neutral, F&& f) {
  GuiLock hold;
  ControlRef c = id.find();
  if (!c) return neutral;
  return f(*c);
}

// A setter or action: f(control) under the lock, then the window marked
// dirty; the UI thread is woken after the lock is released, so that it
// finds the lock free.
template <typename F>
void change(const Target& id, F&& f) {
  {
    GuiLock hold;
    ControlRef c = id.find();
    if (!c) return;
    f(c);
    markDirty(c.get());
  }
  wakeUI();
}

// The same for the members that only windows answer: other controls are
// left alone and nobody is woken.
template <typename F>
void changeWindow(const Target& id, F&& f) {
  {
    GuiLock hold;
    ControlRef c = id.find();
    Window* w = c ? asWindow(c.get()) : nullptr;
    if (!w) return;
    f(*w);
    markDirty(w);
  }
  wakeUI();
}

// The same for a control named by its handle: the handle is the control,
// whether it has an id or not.
template <typename F>
void changeHeld(const Handle& c, F&& f) {
  if (!c) return;
  {
    GuiLock hold;
    f(c);
    markDirty(c.get());
  }
  wakeUI();
}

// Takes c out of its parent's children and drops the window's references
// to c itself; under the lock.
void detachLocked(const ControlRef& c) {
  std::shared_ptr<Supercontrol> parent = c->parent;
  if (!parent) return;
  auto& list = parent->children;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == c) {
      list.erase(it);
      break;
    }
  }
  if (const std::shared_ptr<Window>& w = c->window) {
    // Only references to c itself: a deleted container's descendants
    // keep theirs.
    if (w->focusedControl == c) {
      w->focusedControl = nullptr;
      c->focused = false;
    }
    if (w->hoveredControl == c) {
      w->hoveredControl = nullptr;
      c->hovered = false;
    }
    if (w->pressedControl == c) {
      w->pressedControl = nullptr;
      c->pressed = false;
    }
  }
  c->parent = nullptr;
}

// The container that takes the children given to c: c itself, a window's
// root, else nil. Under the lock.
std::shared_ptr<Supercontrol> boxOf(const Handle& c) {
  if (!c) return nullptr;
  if (Window* w = asWindow(c.get())) return w->root;
  return std::dynamic_pointer_cast<Supercontrol>(c);
}

void subtreeLocked(const Handle& c, std::vector<Handle>& out) {
  out.push_back(c);
  if (auto* sc = asSupercontrol(c.get())) {
    // A copy: the walk goes on even if a child's tree is changed meanwhile.
    const std::vector<Handle> children = sc->children;
    for (const Handle& child : children) subtreeLocked(child, out);
  }
}

}  // namespace

std::string value(const Target& id) {
  return read(id, std::string(), [](Control& c) { return c.valueText(); });
}

void setValue(const Target& id, const std::string& text) {
  change(id, [&](const ControlRef& c) { c->setValueText(text); });
}

double valueNum(const Target& id) {
  return read(id, 0.0, [](Control& c) { return c.valueNum(); });
}

void setValueNum(const Target& id, double v) {
  change(id, [&](const ControlRef& c) { c->setValueNum(v); });
}

std::string caption(const Target& id) {
  return read(id, std::string(), [](Control& c) {
    if (Window* w = asWindow(&c)) return w->title;
    return c.text;
  });
}

void setCaption(const Target& id, const std::string& text) {
  change(id, [&](const ControlRef& c) {
    c->text = text;
    if (Window* w = asWindow(c.get())) w->title = text;
  });
}

std::string controlType(const Target& id) {
  return read(id, std::string(), [](Control& c) { return c.typeName(); });
}

std::string name(const Target& id) {
  return read(id, std::string(), [](Control& c) { return c.name; });
}

void setName(const Target& id, const std::string& text) {
  change(id, [&](const ControlRef& c) { c->name = text; });
}

bool visible(const Target& id) {
  return read(id, false, [](Control& c) { return c.visible; });
}

void setVisible(const Target& id, bool v) {
  change(id, [&](const ControlRef& c) { c->visible = v; });
}

std::uint8_t state(const Target& id) {
  return read(id, stateActive, [](Control& c) {
    return c.grayed ? stateGrayed : c.readOnly ? stateReadOnly : stateActive;
  });
}

void setState(const Target& id, std::uint8_t state) {
  change(id, [&](const ControlRef& c) {
    c->grayed = state == stateGrayed;
    c->readOnly = state == stateReadOnly;
  });
}

std::string tooltip(const Target& id) {
  return read(id, std::string(), [](Control& c) { return c.tooltip; });
}

void setTooltip(const Target& id, const std::string& text) {
  change(id, [&](const ControlRef& c) { c->tooltip = text; });
}

double x(const Target& id) {
  return read(id, 0.0, [](Control& c) { return c.rect.x; });
}
double y(const Target& id) {
  return read(id, 0.0, [](Control& c) { return c.rect.y; });
}
// A window reads the size it has (as made, then as last drawn, within the
// limit of its renderer); it has no layout rectangle of its own.
double width(const Target& id) {
  return read(id, 0.0, [](Control& c) {
    const Window* w = asWindow(&c);
    return w ? double(w->width) : c.rect.w;
  });
}
double height(const Target& id) {
  return read(id, 0.0, [](Control& c) {
    const Window* w = asWindow(&c);
    return w ? double(w->height) : c.rect.h;
  });
}

void setX(const Target& id, double v) {
  change(id, [&](const ControlRef& c) { c->requestedX = v; });
}
void setY(const Target& id, double v) {
  change(id, [&](const ControlRef& c) { c->requestedY = v; });
}
void setWidth(const Target& id, double v) {
  change(id, [&](const ControlRef& c) { c->requestedWidth = v; });
}
void setHeight(const Target& id, double v) {
  change(id, [&](const ControlRef& c) { c->requestedHeight = v; });
}

double minBound(const Target& id) {
  return read(id, 0.0, [](Control& c) {
    const auto* b = dynamic_cast<const Bounded*>(&c);
    return b ? b->lowerBound() : 0.0;
  });
}

double maxBound(const Target& id) {
  return read(id, 0.0, [](Control& c) {
    const auto* b = dynamic_cast<const Bounded*>(&c);
    return b ? b->upperBound() : 0.0;
  });
}

void setMinBound(const Target& id, double v) {
  change(id, [&](const ControlRef& c) {
    if (auto* b = dynamic_cast<Bounded*>(c.get())) b->setLowerBound(v);
  });
}

void setMaxBound(const Target& id, double v) {
  change(id, [&](const ControlRef& c) {
    if (auto* b = dynamic_cast<Bounded*>(c.get())) b->setUpperBound(v);
  });
}

void setColor(const Target& id, Color col) {
  change(id, [&](const ControlRef& c) { c->color = col; });
}
void setBackgroundColor(const Target& id, Color col) {
  change(id, [&](const ControlRef& c) { c->backgroundColor = col; });
}
void setBorderColor(const Target& id, Color col) {
  change(id, [&](const ControlRef& c) { c->borderColor = col; });
}
void setAccentColor(const Target& id, Color col) {
  change(id, [&](const ControlRef& c) { c->accentColor = col; });
}
void setRadius(const Target& id, double r) {
  change(id, [&](const ControlRef& c) { c->radius = r; });
}

void setFocus(const Target& id) {
  change(id, [](const ControlRef& c) {
    if (c->window && c->focusable) setFocusInternal(c->window, c);
  });
}

void openContextMenu(const Target& id, std::vector<std::string> items, double x, double y) {
  // `items` is already our own copy, made before the lock is taken.
  change(id, [&](const ControlRef& c) {
    const std::shared_ptr<Window> w = c->window;
    if (!w) return;
    if (x < 0) x = w->lastX;
    if (y < 0) y = w->lastY;
    if (PopupListOpener open = popupListOpener.load()) open(c, items, -1, x, y, 160);
  });
}

void deleteControl(const Target& id) { change(id, detachLocked); }

void refresh(const Target& id) {
  change(id, [](const ControlRef&) {});
}

void closeWindow(const Target& id) {
  changeWindow(id, [](Window& w) { w.closing = true; });
}

void setTheme(const Target& id, const Theme& theme) {
  changeWindow(id, [&](Window& w) { w.theme = theme; });
}

void setKeepOpen(const Target& id, bool keep) {
  changeWindow(id, [&](Window& w) { w.keepOpen = keep; });
}

bool keepOpen(const Target& id) {
  GuiLock hold;
  ControlRef c = id.find();
  Window* w = c ? asWindow(c.get()) : nullptr;
  return w && w->keepOpen;
}

Id idOf(const Handle& c) {
  if (!c) return 0;
  GuiLock hold;
  return c->id;
}

void setDock(const Handle& c, DockSide side) {
  changeHeld(c, [&](const ControlRef& k) { k->dock = side; });
}
void setGrow(const Handle& c, double share) {
  changeHeld(c, [&](const ControlRef& k) { k->grow = share; });
}
void setStretch(const Handle& c, bool on) {
  changeHeld(c, [&](const ControlRef& k) { k->stretch = on; });
}

bool isContainer(const Handle& c) {
  GuiLock hold;
  return boxOf(c) != nullptr;
}

void setMargin(const Handle& c, double v) {
  changeHeld(c, [&](const ControlRef& k) {
    if (auto* box = asSupercontrol(k.get())) box->margin = v;
  });
}
void setSpacing(const Handle& c, double v) {
  changeHeld(c, [&](const ControlRef& k) {
    if (auto* box = asSupercontrol(k.get())) box->spacing = v;
  });
}
void setColumns(const Handle& c, int columns) {
  changeHeld(c, [&](const ControlRef& k) {
    if (auto* box = asSupercontrol(k.get())) box->columns = columns;
  });
}

bool addChild(const Handle& container, const Handle& child) {
  // The root of a window is fixed when the window is made; addChildControl
  // takes the lock again itself, and wakes the loop once it is released.
  std::shared_ptr<Supercontrol> box = withGuiLock([&] { return boxOf(container); });
  return box && addChildControl(box, child);
}

std::vector<Handle> subtree(const Handle& c) {
  std::vector<Handle> out;
  if (!c) return out;
  GuiLock hold;
  subtreeLocked(c, out);
  return out;
}

void detach(const Handle& c) { changeHeld(c, detachLocked); }

void setEventSink(const Handle& window, std::shared_ptr<EventSink> sink) {
  GuiLock hold;
  if (Window* w = window ? asWindow(window.get()) : nullptr) w->sink = std::move(sink);
}

void setPopupListOpener(PopupListOpener opener) { popupListOpener.store(opener); }

}  // namespace kbgui::api
