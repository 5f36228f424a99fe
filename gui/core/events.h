// Events: what a user does to a control reaches the program as an Event.
// emit fills one and sends it away from the UI thread; a handler thread
// gives it to the window's handler once for each id of its propagation
// chain (the control, its ancestors up to the window's root, then the
// window), until a handler stops it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

enum class EventKind : std::uint8_t {
  None = 0,
  Click = 1,
  RightClick = 2,
  MiddleClick = 3,
  DoubleClick = 4,
  RightDoubleClick = 5,
  MiddleDoubleClick = 6,
  ButtonDown = 7,
  ButtonUp = 8,
  MouseEnter = 9,
  MouseLeave = 10,
  MouseMove = 11,
  Wheel = 12,
  KeyDown = 13,
  KeyUp = 14,
  TextInput = 15,
  FocusGained = 16,
  FocusLost = 17,
  Change = 18,
  Selection = 19,
  Expand = 20,
  Collapse = 21,
  Validate = 22,
  WindowOpen = 23,
  WindowClose = 24,
  WindowResize = 25,
  WindowActivate = 26,
  WindowDeactivate = 27,
};

// One event, a plain value: a copy copies the text too, and each handler
// thread works on a copy of its own.
struct Event {
  std::int64_t window = 0;   // id of the emitting control's window
  std::int64_t id = 0;       // the target; negative: the dispatcher's stop request
  std::int64_t current = 0;  // whose turn it is in the chain
  EventKind kind = EventKind::None;
  double x = 0;  // pointer x; the new width for WindowResize
  double y = 0;  // pointer y; the new height for WindowResize
  MouseButton button = MouseButton::None;
  std::uint32_t key = 0;  // SDL key code
  std::uint16_t modifiers = 0;
  bool isRepeat = false;
  std::string text;
  int index = 0;   // item or row (0 for none)
  int column = 0;  // column (0 for none)
  double dx = 0;   // wheel
  double dy = 0;
  std::uint64_t timestamp = 0;  // SDL ms; 0 when the UI loop was not running
  bool stopped = false;
  // Set: work a handler thread runs in place of calling a window's handler
  // (a program running its queue of events); the other fields are unused.
  std::function<void()> task;
};

// Where the events of a window go when its program keeps a queue of its
// own: emit hands each event to the window's sink, in the order things
// happen, instead of sending it through the event channel. The sink keeps
// what a handler will see and drops the rest.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called by emit with the GUI lock held. Never blocks on anything but
  // short list locks, and never raises.
  virtual void post(const Event& ev) = 0;
};

// What an emitted event says, named field by field: a field left out stays
// zero, e.g. emit(this, {.kind = EventKind::Change, .index = 2, .text = "b"}).
// Designated initialisers must follow this order.
struct EventFields {
  EventKind kind = EventKind::None;
  int index = 0;  // item or row, from 1 (0 for none)
  std::string text = {};
  int column = 0;  // column, from 1 (0 for none)
  double x = 0;    // pointer x; the new width for WindowResize
  double y = 0;    // pointer y; the new height for WindowResize
  double dx = 0;   // wheel
  double dy = 0;
  MouseButton button = MouseButton::None;
  std::uint32_t key = 0;  // SDL key code
  std::uint16_t modifiers = 0;
  bool isRepeat = false;
};

// Sends one event about the control; nothing when it has no window or no id.
// Called with the GUI lock held; never blocks and never raises. The event
// goes to the window's sink when it has one, else to the event channel
// (or, for a window with directEvents, to directEventHook).
void emit(const Control* c, const EventFields& f);

inline void stopPropagation(Event& ev) { ev.stopped = true; }
inline bool propagationStopped(const Event& ev) { return ev.stopped; }

// The ids the event of control `id` is offered to, in order; empty when the
// id names no control. Computed under the GUI lock when handled.
std::vector<std::int64_t> propagationChain(std::int64_t id);

// "Click", "WindowDeactivate"...; the empty text past 27.
std::string eventKindName(EventKind k);

// The text form of a control id: "#" and the decimal id.
std::string idText(std::int64_t id);

// An unbounded first-in first-out channel of events (and of handler tasks),
// safe for any number of senders; sending never waits. Its single reader is
// the dispatcher.
class EventChannel {
 public:
  void send(const Event& ev);
  // Waits for the next event.
  Event receive();
  // The next event when there is one, without waiting.
  bool tryReceive(Event& out);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> queue_;
};

EventChannel& eventChannel();

}  // namespace kbgui
