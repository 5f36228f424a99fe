// Event dispatch: from the event channel to the windows' handlers.
//
// The UI thread never runs a handler itself. Every event it (or a script
// thread) emits goes into the event channel; one dispatcher thread takes
// the events in order and starts one handler thread per event, at most
// `maxHandlerThreads` at a time. Windows that ask for direct events (the
// dialogs) skip the channel: `spawnNow` starts their handler thread at once,
// so a dialog stays usable while every dispatcher thread is blocked, for
// instance on the handler that opened the dialog and waits for it.
// Windows with a sink (a program's windows) skip the channel too: the
// program queues their events itself and asks for a handler thread only
// when it has no thread to run its queue (`runOnHandlerThread`), under the
// same limit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "gui/core/events.h"

namespace kbgui {

inline constexpr std::size_t maxHandlerThreads = 64;

// One handler thread and the flag its body raises as its very last step, so
// that `reap` can tell a finished thread from a running one without waiting.
// Invariant: `done` is never null; once it reads true the thread's body has
// returned and joining it does not block on any handler.
struct HandlerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
using HandlerList = std::vector<HandlerThread>;

// Body of every handler thread: walks the event's propagation chain and
// calls the window's handler once per id, until a handler stops the event;
// or runs the event's task, when it has one. Nothing thrown by a handler
// leaves it: each failure becomes one line on standard error and the walk
// goes on.
void worker(Event ev);

// Runs `task` on a handler thread of the dispatcher, in its turn behind the
// events and tasks sent before it, counted in `maxHandlerThreads`. Never
// blocks; may be called with the UI lock held.
void runOnHandlerThread(std::function<void()> task);

// Starts a handler thread on a copy of ev and appends it to the list.
// Returns false when the system refuses a new thread.
bool startHandler(HandlerList& threads, const Event& ev);

// Joins and removes the finished threads of the list (every thread when
// `all` is set). A removed thread's place is taken by the last one, so the
// order of the list changes.
void reap(HandlerList& threads, bool all);

// Body of the dispatcher thread: runs until it receives the stop request
// (an event whose id is negative), then joins all its handler threads.
void dispatchLoop();

// Starts the dispatcher thread; `stopDispatcher` sends the stop request
// behind every event already queued and returns once the dispatcher and all
// its handler threads have finished.
void startDispatcher();
void stopDispatcher();

// Installed as the direct-event hook while the UI loop runs; called with the
// UI lock held, from the UI thread or from a script thread.
void spawnNow(const Event& ev);

// Joins every handler thread that `spawnNow` started. Called without the UI
// lock, once the hook is removed, so that the list cannot grow meanwhile.
void joinDirectHandlers();

}  // namespace kbgui
