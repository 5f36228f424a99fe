/*
 * Builds events from control state and gives each one to a single receiver: the window's sink, the
 * direct hook or the shared channel. A handler's route through the tree is worked out separately
 * by propagationChain, from the id alone. The channel keeps its queue under one mutex, and a
 * condition variable wakes a reader blocked in receive.
 */
#include "gui/core/events.h"

#include "gui/core/registry.h"

namespace kbgui {

namespace {

// Indexed by the numeric value of EventKind, so a new kind needs its name at the same position as
// in the enum.
const char* const kKindNames[] = {
    "None",
    "Click",
    "RightClick",
    "MiddleClick",
    "DoubleClick",
    "RightDoubleClick",
    "MiddleDoubleClick",
    "ButtonDown",
    "ButtonUp",
    "MouseEnter",
    "MouseLeave",
    "MouseMove",
    "Wheel",
    "KeyDown",
    "KeyUp",
    "TextInput",
    "FocusGained",
    "FocusLost",
    "Change",
    "Selection",
    "Expand",
    "Collapse",
    "Validate",
    "WindowOpen",
    "WindowClose",
    "WindowResize",
    "WindowActivate",
    "WindowDeactivate",
};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(std::size(kKindNames) == 28);

}  // namespace

void emit(const Control* c, const EventFields& f) {
  if (!c || !c->window || c->id <= 0) return;
  Event ev;
  ev.window = c->window->id;
  ev.id = c->id;
  ev.current = c->id;
  ev.kind = f.kind;
  ev.x = f.x;
  ev.y = f.y;
  ev.button = f.button;
  ev.key = f.key;
  ev.modifiers = f.modifiers;
  ev.isRepeat = f.isRepeat;
  ev.text = f.text;
  ev.index = f.index;
  ev.column = f.column;
  ev.dx = f.dx;
  ev.dy = f.dy;
  ev.timestamp = uiRunning.load() ? SDL_GetTicks() : 0;
  ev.stopped = false;
  // The sink path returns before eventSent, which is called just for events going to the hook or
  // the channel.
  if (c->window->sink) {
    c->window->sink->post(ev);
    return;
  }
  eventSent(ev.window);
  if (c->window->directEvents && directEventHook) {
    directEventHook(ev);
  } else {
    eventChannel().send(ev);
  }
}

std::vector<std::int64_t> propagationChain(std::int64_t id) {
  std::vector<std::int64_t> chain;
  const std::shared_ptr<Control> c = control(id);
  if (!c) return chain;
  chain.push_back(c->id);
  // A window's chain is its own id alone.
  if (asWindow(c.get())) return chain;
  for (const Control* p = c->parent.get(); p; p = p->parent.get()) chain.push_back(p->id);
  if (c->window) chain.push_back(c->window->id);
  return chain;
}

std::string eventKindName(EventKind k) {
  const auto i = static_cast<std::size_t>(k);
  return i < std::size(kKindNames) ? kKindNames[i] : std::string();
}

std::string idText(std::int64_t id) { return "#" + std::to_string(id); }

// ---------------------------------------------------------------------------
// Channel

void EventChannel::send(const Event& ev) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(ev);
  }
  // Notified after the lock is released, so the woken reader does not run straight into a held
  // mutex.
  ready_.notify_one();
}

Event EventChannel::receive() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate covers spurious wake-ups and an event queued before the wait began.
  ready_.wait(hold, [this] { return !queue_.empty(); });
  Event ev = std::move(queue_.front());
  queue_.pop_front();
  return ev;
}

bool EventChannel::tryReceive(Event& out) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

std::size_t EventChannel::size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return queue_.size();
}

EventChannel& eventChannel() {
  static EventChannel* channel = new EventChannel;  // outlives every thread that sends
  return *channel;
}

}  // namespace kbgui
