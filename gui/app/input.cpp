#include "gui/app/input.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/app_state.h"
#include "gui/app/x11_windows.h"
#include "gui/controls/button.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/core/text.h"
#include "gui/core/tree.h"

namespace kbgui {

namespace {

using ControlRef = std::shared_ptr<Control>;

MouseButton buttonFrom(std::uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    default: return MouseButton::None;
  }
}

std::size_t slotOf(MouseButton b) { return static_cast<std::size_t>(b); }

// True when a modal window other than w is open: w's input is dropped, and
// when `raise` is set the modal window comes to the front instead.
bool blocked(Window& w, bool raise) {
  std::shared_ptr<Window> modal = topModal();
  if (!modal || modal.get() == &w) return false;
  if (raise && modal->sdlWindow) SDL_RaiseWindow(modal->sdlWindow);
  return true;
}

using WindowRef = std::shared_ptr<Window>;

ControlRef controlUnder(Window& w, double x, double y) { return controlAt(w.root, x, y); }

void updateHover(Window& w, const ControlRef& c, double x, double y) {
  if (c == w.hoveredControl) return;
  if (ControlRef old = w.hoveredControl) {
    old->hovered = false;
    emit(old.get(), {.kind = EventKind::MouseLeave, .x = x, .y = y});
  }
  w.hoveredControl = c;
  w.lastMoveTicks = SDL_GetTicks();
  w.tooltipShown = false;
  if (c) {
    c->hovered = true;
    emit(c.get(), {.kind = EventKind::MouseEnter, .x = x, .y = y});
  }
  w.dirty = true;
}

bool popupHolds(const Window& w, double x, double y) { return w.popup && containsPoint(w.popup->rect, x, y); }

// --- Window events ---------------------------------------------------------

void onWindowEvent(const SDL_WindowEvent& e) {
  WindowRef w = windowFromSdl(e.windowID);
  if (!w) return;
  w->dirty = true;  // shown, exposed, moved, resized... all redraw
  switch (e.type) {
    case SDL_EVENT_WINDOW_RESIZED:
      emit(w.get(),
           {.kind = EventKind::WindowResize, .x = static_cast<double>(e.data1), .y = static_cast<double>(e.data2)});
      break;
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: updateHover(*w, nullptr, w->lastX, w->lastY); break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
      if (blocked(*w, true)) return;
      appState().activeWindow = w;
      emit(w.get(), {.kind = EventKind::WindowActivate});
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      closePopup(w);
      emit(w.get(), {.kind = EventKind::WindowDeactivate});
      break;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
      if (blocked(*w, true)) return;
      // The window closes whatever the handler does: the event reaches the
      // handler thread after the window is already marked.
      emit(w.get(), {.kind = EventKind::WindowClose});
      if (!w->keepOpen) w->closing = true;
      break;
    default: break;
  }
}

// --- Text input ------------------------------------------------------------
//
// SDL makes the text of a key press (SDL_EVENT_TEXT_INPUT) when it pumps the
// press from the system, and only if text input is on for the press's window
// at that moment. Text input follows the focus: it is switched as soon as an
// event or a script moves the focus, before SDL pumps again. Presses pumped
// before a switch on are still queued without their text: syncTextInput
// notes them, and each gives its character to the focused control once
// handled, as its text event would have.

// Whether the focused control of w takes typed text; SDL's text input for
// w follows it.
bool focusTakesText(const Window& w) {
  Control* focused = w.focusedControl.get();
  return focused && isActive(*focused) && focused->acceptsText();
}

// The key presses of w in SDL's queue, `taken` included when it is one: the
// event the loop took last and has not handled yet is the oldest.
std::size_t queuedKeyPresses(const Window& w, const SDL_Event* taken) {
  std::size_t count = taken && taken->type == SDL_EVENT_KEY_DOWN && taken->key.windowID == w.windowId ? 1 : 0;
  const int queued = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_DOWN);
  if (queued <= 0) return count;
  std::vector<SDL_Event> events(static_cast<std::size_t>(queued));
  const int got = SDL_PeepEvents(events.data(), queued, SDL_PEEKEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_DOWN);
  for (int i = 0; i < got; ++i) {
    if (events[static_cast<std::size_t>(i)].key.windowID == w.windowId) ++count;
  }
  return count;
}

// Whether SDL made no text for the press of w being handled, the oldest of
// those queued.
bool takeTextless(Window& w) {
  if (w.queuedKeysTextless.empty()) return false;
  const bool textless = w.queuedKeysTextless.front();
  w.queuedKeysTextless.pop_front();
  return textless;
}

// The text SDL makes for press e with text input on: the character its key
// gives under the press's modifiers (Shift, Caps Lock, AltGr); nothing for
// a key that types no character or with Ctrl, Alt or the system key held.
std::string keyText(const SDL_KeyboardEvent& e) {
  if (e.mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) return std::string();
  // The layout's own character, not the key code of key events (which may
  // give digits for the top row of an AZERTY keyboard).
  const SDL_Keycode c = SDL_GetKeyFromScancode(e.scancode, e.mod, false);
  const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  const bool surrogate = c >= 0xD800 && c < 0xE000;
  if (control || surrogate || c > 0x10FFFF) return std::string();  // also every masked key code
  std::string text;
  utf8Append(text, c);
  return text;
}

// Typed text: to the focused control of w when it takes text.
void typeText(Window& w, const std::string& text) {
  if (text.empty()) return;
  if (focusTakesText(w)) {
    // Held: a handler of the text may remove the control.
    ControlRef focused = w.focusedControl;
    focused->onText(text);
    emit(focused.get(), {.kind = EventKind::TextInput, .text = text});
  }
  w.dirty = true;
}

// --- Keys and text ---------------------------------------------------------

void onKeyDown(const WindowRef& w, const ControlRef& target, KeyInput k) {
  if (ControlRef popup = w->popup) {
    if (k.key == SDLK_ESCAPE) {
      closePopup(w);
      return;
    }
    if (popup->onKey(k)) return;
  }

  bool toFocused = true;
  if (k.key == SDLK_TAB && !(k.modifiers & SDL_KMOD_CTRL)) {
    ControlRef focused = w->focusedControl;
    bool keepsTab = focused && isActive(*focused) && focused->acceptsTab();
    if (!keepsTab) {
      focusNext(w, (k.modifiers & SDL_KMOD_SHIFT) ? -1 : 1);
      toFocused = false;
    }
  }
  if (toFocused) {
    ControlRef focused = w->focusedControl;
    bool handled = focused && isActive(*focused) && focused->onKey(k);
    if (!handled) {
      Control* button = nullptr;
      if (k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER) {
        button = findButton(w->root.get(), false);
      } else if (k.key == SDLK_ESCAPE) {
        button = findButton(w->root.get(), true);
      }
      if (button) emit(button, {.kind = EventKind::Click, .button = MouseButton::Left});
    }
  }
  emit(target.get(), {.kind = EventKind::KeyDown, .key = k.key, .modifiers = k.modifiers, .isRepeat = k.isRepeat});
}

void onKeyEvent(const SDL_KeyboardEvent& e) {
  WindowRef w = windowFromSdl(e.windowID);
  if (!w) return;
  // Taken for every press, also one a modal window drops: the list follows
  // SDL's queue.
  const bool textless = e.type == SDL_EVENT_KEY_DOWN && takeTextless(*w);
  if (blocked(*w, false)) return;
  w->dirty = true;
  // KeyDown goes to the control that had the focus when the key came, even
  // when the key moves the focus away.
  ControlRef target = w->focusedControl ? w->focusedControl : ControlRef(w);
  KeyInput k{e.key, e.mod, e.repeat};
  if (e.type == SDL_EVENT_KEY_UP) {
    emit(target.get(), {.kind = EventKind::KeyUp, .key = k.key, .modifiers = k.modifiers});
    return;
  }
  onKeyDown(w, target, k);
  // Where its text event would have come: after the press.
  if (textless) typeText(*w, keyText(e));
}

void onTextEvent(const SDL_TextInputEvent& e) {
  WindowRef w = windowFromSdl(e.windowID);
  if (!w || !e.text || blocked(*w, false)) return;
  typeText(*w, e.text);
}

// --- Mouse -----------------------------------------------------------------

EventKind clickKind(MouseButton b, int clicks) {
  bool twice = clicks >= 2;
  switch (b) {
    case MouseButton::Left: return twice ? EventKind::DoubleClick : EventKind::Click;
    case MouseButton::Middle: return twice ? EventKind::MiddleDoubleClick : EventKind::MiddleClick;
    case MouseButton::Right: return twice ? EventKind::RightDoubleClick : EventKind::RightClick;
    default: return EventKind::None;
  }
}

void onButtonDown(const SDL_MouseButtonEvent& e) {
  WindowRef w = windowFromSdl(e.windowID);
  if (!w || blocked(*w, true)) return;
  appState().activeWindow = w;
  double x = e.x, y = e.y;
  MouseButton b = buttonFrom(e.button);
  w->dirty = true;
  w->tooltipShown = false;
  std::uint16_t mods = SDL_GetModState();
  MouseInput m{MouseAction::Down, x, y, b, e.clicks, mods};

  if (ControlRef popup = w->popup) {
    // A press outside an open popup only closes it.
    if (containsPoint(popup->rect, x, y)) {
      popup->onMouse(m);
    } else {
      closePopup(w);
    }
    return;
  }

  ControlRef c = controlUnder(*w, x, y);
  if (!c || !isActive(*c)) return;
  for (ControlRef p = c; p; p = p->parent) {
    if (!p->focusable) continue;
    if (b == MouseButton::Left) setFocusInternal(w, p);
    break;
  }
  w->pressedControl = c;
  w->pressTarget[slotOf(b)] = c;
  if (b == MouseButton::Left) c->pressed = true;
  HitInfo hit = c->hitInfo(x, y);
  c->onMouse(m);
  emit(c.get(), {.kind = EventKind::ButtonDown,
                 .index = hit.index,
                 .column = hit.column,
                 .x = x,
                 .y = y,
                 .button = b,
                 .modifiers = mods});
}

void onButtonUp(const SDL_MouseButtonEvent& e) {
  WindowRef w = windowFromSdl(e.windowID);
  if (!w || blocked(*w, false)) return;
  double x = e.x, y = e.y;
  MouseButton b = buttonFrom(e.button);
  w->dirty = true;
  std::uint16_t mods = SDL_GetModState();
  MouseInput m{MouseAction::Up, x, y, b, e.clicks, mods};

  // The control that took the press keeps the pointer until the release.
  ControlRef target = w->pressedControl;
  if (!target) {
    if (ControlRef popup = w->popup) {
      if (containsPoint(popup->rect, x, y)) popup->onMouse(m);
      return;
    }
    target = controlUnder(*w, x, y);
  }
  w->pressedControl = nullptr;
  if (!target) return;

  target->pressed = false;
  ControlRef under = controlUnder(*w, x, y);
  HitInfo hit = target->hitInfo(x, y);
  target->onMouse(m);
  emit(target.get(), {.kind = EventKind::ButtonUp,
                      .index = hit.index,
                      .column = hit.column,
                      .x = x,
                      .y = y,
                      .button = b,
                      .modifiers = mods});

  ControlRef& slot = w->pressTarget[slotOf(b)];
  if (target == under && slot == target && isActive(*target)) {
    EventKind kind = clickKind(b, e.clicks);
    // A push button counts every release: the system's click count stays
    // at 2 or more for quick clicks, and « +1 » pressed six times must add
    // six. The double click still follows where the count makes one.
    if (kind == EventKind::DoubleClick && dynamic_cast<Button*>(target.get())) {
      emit(target.get(), {.kind = EventKind::Click,
                          .index = hit.index,
                          .column = hit.column,
                          .x = x,
                          .y = y,
                          .button = b,
                          .modifiers = mods});
    }
    if (kind != EventKind::None) {
      emit(target.get(),
           {.kind = kind, .index = hit.index, .column = hit.column, .x = x, .y = y, .button = b, .modifiers = mods});
    }
  }
  slot = nullptr;
}

// A read-only control still scrolls under the wheel: it is there to be
// read, and an output pane would otherwise keep its lines out of reach.
// The controls whose wheel changes a value refuse it themselves when read
// only; hidden and grayed ones never get it.
bool takesWheel(const Control& c) { return isActiveEvenReadOnly(c); }

void onWheelEvent(const SDL_MouseWheelEvent& e) {
  WindowRef w = windowFromSdl(e.windowID);
  if (!w || blocked(*w, false)) return;
  double dx = e.x, dy = e.y;
  if (e.direction == SDL_MOUSEWHEEL_FLIPPED) {
    dx = -dx;
    dy = -dy;
  }
  w->dirty = true;
  // The wheel acts where the pointer was last seen, not at the event's own
  // position.
  double x = w->lastX, y = w->lastY;
  if (ControlRef popup = w->popup; popup && containsPoint(popup->rect, x, y)) {
    popup->onWheel(dx, dy);
    return;
  }
  ControlRef c = controlUnder(*w, x, y);
  for (Control* p = c.get(); p; p = p->parent.get()) {
    if (takesWheel(*p) && p->onWheel(dx, dy)) break;
  }
  if (c) {
    emit(c.get(), {.kind = EventKind::Wheel, .x = x, .y = y, .dx = dx, .dy = dy, .modifiers = SDL_GetModState()});
  }
}

void onMotion(const SDL_MouseMotionEvent& e) {
  WindowRef w = windowFromSdl(e.windowID);
  if (!w || blocked(*w, false)) return;
  double x = e.x, y = e.y;
  w->lastX = x;
  w->lastY = y;
  std::uint16_t mods = SDL_GetModState();

  ControlRef popup = w->popup;
  ControlRef target;
  if (popupHolds(*w, x, y)) {
    target = w->pressedControl ? w->pressedControl : popup;
    // The pointer over the popup is over none of the window's controls: the
    // menu title it came from would stay lit after the choice, until the
    // pointer moved again (never, when the choice opened a window).
    updateHover(*w, nullptr, x, y);
  } else {
    ControlRef h = controlUnder(*w, x, y);
    target = w->pressedControl ? w->pressedControl : h;
    updateHover(*w, h, x, y);
  }
  // A move hides a shown tooltip; it comes back after the delay.
  if (w->tooltipShown) {
    w->tooltipShown = false;
    w->lastMoveTicks = SDL_GetTicks();
  }
  updateCursor(target.get(), x, y);
  bool isPopup = target && target == popup;
  if (target && (isPopup || isActive(*target))) {
    target->onMouse(MouseInput{MouseAction::Move, x, y, MouseButton::None, 0, mods});
  }
  if (target && w->reportMoves && !isPopup) {
    emit(target.get(), {.kind = EventKind::MouseMove, .x = x, .y = y, .modifiers = mods});
  }
  w->dirty = true;
}

}  // namespace

// --- Entry point and shared helpers ---------------------------------------

void syncTextInput(Window& w, const SDL_Event* taken) {
  if (!w.realized) return;
  const bool wantsText = focusTakesText(w);
  if (wantsText == w.textInputOn) return;
  // The presses queued since the last switch were pumped in the state that
  // ends now.
  std::deque<bool>& known = w.queuedKeysTextless;
  const std::size_t queued = queuedKeyPresses(w, taken);
  while (known.size() > queued) known.pop_front();  // SDL dropped presses: the newest stay
  known.resize(queued, !w.textInputOn);
  if (wantsText) {
    SDL_StartTextInput(w.sdlWindow);
  } else {
    SDL_StopTextInput(w.sdlWindow);
  }
  w.textInputOn = wantsText;
}

namespace {

void dispatchEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_EVENT_QUIT:
      for (const auto& w : windowList()) {
        if (w->realized && !w->keepOpen) w->closing = true;
      }
      return;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: onKeyEvent(ev.key); return;
    case SDL_EVENT_TEXT_INPUT: onTextEvent(ev.text); return;
    case SDL_EVENT_MOUSE_BUTTON_DOWN: onButtonDown(ev.button); return;
    case SDL_EVENT_MOUSE_BUTTON_UP: onButtonUp(ev.button); return;
    case SDL_EVENT_MOUSE_WHEEL: onWheelEvent(ev.wheel); return;
    case SDL_EVENT_MOUSE_MOTION: onMotion(ev.motion); return;
    default:
      if (ev.type >= SDL_EVENT_WINDOW_SHOWN && ev.type <= SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        onWindowEvent(ev.window);
      }
      return;  // the wake-up event and everything else
  }
}

}  // namespace

void handleEvent(const SDL_Event& ev) {
  // A script may have moved the focus since the last event: the presses
  // pumped meanwhile, this event included, are told apart first.
  for (const auto& w : windowList()) syncTextInput(*w, &ev);
  dispatchEvent(ev);
  // SDL pumps again before the next event: the focus this one gave decides
  // whether those presses come with their text.
  for (const auto& w : windowList()) syncTextInput(*w, nullptr);
}

void closeGoneWindows(const std::vector<unsigned long>& gone) {
  if (gone.empty()) return;
  for (const auto& w : windowList()) {
    if (!w->realized || w->closing || !w->sdlWindow) continue;
    const unsigned long id = xWindowNumber(w->sdlWindow);
    if (id == 0 || std::find(gone.begin(), gone.end(), id) == gone.end() || !xWindowGone(w->sdlWindow)) continue;
    emit(w.get(), {.kind = EventKind::WindowClose});
    w->closing = true;
  }
}

std::shared_ptr<Window> windowFromSdl(SDL_WindowID id) {
  for (const auto& w : windowList()) {
    if (w->sdlWindow && w->windowId == id) return w;
  }
  return nullptr;
}

std::shared_ptr<Window> topModal() {
  const auto& list = windowList();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if ((*it)->modal && (*it)->realized && !(*it)->closing) return *it;
  }
  return nullptr;
}

Control* findButton(Control* c, bool cancel) {
  if (!c || !c->visible || !isActive(*c)) return nullptr;
  if (cancel ? c->isCancelButton() : c->isDefaultButton()) return c;
  if (Supercontrol* sc = asSupercontrol(c)) {
    for (std::size_t i = 0; i < sc->children.size(); ++i) {
      if (!sc->childShown(static_cast<int>(i))) continue;
      if (Control* found = findButton(sc->children[i].get(), cancel)) return found;
    }
  }
  return nullptr;
}

void updateCursor(Control* c, double x, double y) {
  AppState& app = appState();
  int k = 0;
  if (c && isActive(*c)) {
    k = c->mouseCursor(x, y);
    if (k < 0 || k >= systemCursorCount) k = 0;
  }
  if (k == app.currentCursor) return;
  SDL_Cursor*& slot = app.cursorCache[static_cast<std::size_t>(k)];
  if (!slot) slot = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(k));
  if (slot) SDL_SetCursor(slot);
  app.currentCursor = k;
}

void releaseCursors() {
  AppState& app = appState();
  for (SDL_Cursor*& c : app.cursorCache) {
    if (c) SDL_DestroyCursor(c);
    c = nullptr;
  }
  app.currentCursor = -1;
}

}  // namespace kbgui
