// The toolkit's process-wide state: the control registry (ids to controls),
// the window list, the GUI lock, the wake-up of the UI thread, the dirty
// mark, and attach/addChild, which put controls into windows.
//
// Programs and the control API know controls only by integer ids; the
// registry makes that work. Every change to a control or a window, and
// every read that must see a consistent tree, holds the GUI lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "gui/core/control.h"
#include "gui/core/target.h"

namespace kbgui {

struct Event;

// --- The GUI lock ------------------------------------------------------------
// One process-wide mutex, made re-entrant per thread by a thread-local depth:
// a thread that holds it takes it again at no cost, and only its outermost
// release frees it.

// Holds the GUI lock for its lifetime; released on every way out of the
// scope, exceptions included.
class GuiLock {
 public:
  GuiLock();
  ~GuiLock();
  GuiLock(const GuiLock&) = delete;
  GuiLock& operator=(const GuiLock&) = delete;
};

// Runs f with the GUI lock held and gives what f returns.
template <typename F>
decltype(auto) withGuiLock(F&& f) {
  GuiLock hold;
  return std::forward<F>(f)();
}

// How many times the calling thread holds the lock (0: not at all).
int guiLockDepth();

// --- Registry and windows (callers hold the GUI lock) ------------------------

// The control of this id while it lives, else nil. The registry holds no
// control: a control lives while its window's tree or a handle of a
// program holds it; once it is gone, its id names nothing for good.
std::shared_ptr<Control> control(std::int64_t id);
// One more than the last id given.
std::int64_t registryLength();
// The controls alive that have an id (the registry's entries once those of
// controls gone are swept).
std::size_t liveControlCount();
// Takes the control out of the registry: control(id) gives nil from now on
// and the id is never given again. Only for controls no script can reach
// (the form designer's preview).
void unlist(const Control& c);
// The windows made by newWindow and not yet destroyed and pruned, in
// order. Grows while walked; pruneWindows alone shrinks it.
std::vector<std::shared_ptr<Window>>& windowList();
// For a destroyed window: the controls last attached to it lose their
// links upwards (window, parent) and the window its own and those to its
// controls (focus, pointer, popup), so that no cycle holds the tree: it is
// freed with the last handle on it. A control still held keeps its value.
void forgetWindow(Window& w);
// Takes the destroyed windows out of the list, except those with events
// still on their way. Only between walks of it.
void pruneWindows();
// Events of a window sent to its handler and not yet handled. A destroyed
// window stays listed, with its tree, until the last is handled, so that
// its handler and its controls are found for them. Take the GUI lock.
void eventSent(std::int64_t windowId);
void eventDone(std::int64_t windowId);

// Gives the control an id if it has none, sets its window, calls onAttach,
// and does the same for everything inside a container. Takes no lock.
void attach(const std::shared_ptr<Control>& c, const std::shared_ptr<Window>& w);

// Sets the dirty flag of the control's window, when both exist. Neither
// locks nor wakes.
void markDirty(const Control* c);

// --- Wake-up and UI loop state ------------------------------------------------

// Set by the UI loop: the registered wake-up event type (0 before), whether
// the loop runs, and the UI thread (default id when none).
extern std::atomic<std::uint32_t> wakeEvent;
extern std::atomic<bool> uiRunning;
// Set when a run of the loop has ended (its windows are gone), cleared when
// a loop starts: what a dialog asked after the end tells the user.
extern std::atomic<bool> uiEnded;
extern std::atomic<std::thread::id> uiThreadId;

// Set and cleared by the UI loop under the GUI lock: starts a handler thread
// at once for an event of a window with directEvents. emit only reads it.
extern std::function<void(const Event&)> directEventHook;

// Pushes one wake-up event when the loop runs and none is pending yet;
// else nothing. Call it after releasing the GUI lock, so that the woken UI
// thread finds it free.
void wakeUI();
// Called by the UI loop when it takes the wake-up event out of the queue
// (and when the loop starts): the next wakeUI pushes a new one.
void wakeTaken();

// --- Putting controls into containers -----------------------------------------

// Moves the child to the end of the container (out of its old parent), and
// attaches it and its subtree to the container's window; marks the window
// dirty and wakes the UI thread. Takes the GUI lock itself. Returns false,
// changing nothing, for a nil container or child, and for a container
// added into itself or into one of its descendants (which it reports with a
// "kbgui: " line on standard error).
bool addChildControl(const std::shared_ptr<Supercontrol>& parent, const std::shared_ptr<Control>& child);

// The typed forms: give back the child with its own type.
template <typename T>
std::shared_ptr<T> addChild(const std::shared_ptr<Supercontrol>& parent, std::shared_ptr<T> child) {
  addChildControl(parent, child);
  return child;
}
// Adds to the window's root.
template <typename T>
std::shared_ptr<T> addChild(const std::shared_ptr<Window>& w, std::shared_ptr<T> child) {
  if (w) addChildControl(w->root, child);
  return child;
}

}  // namespace kbgui
