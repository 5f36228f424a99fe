#include "gui/app/dispatcher.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "base/kb_assert.h"
#include "base/sigstack.h"
#include "gui/core/control.h"
#include "gui/core/registry.h"

namespace kbgui {

namespace {

// The dispatcher thread of the running UI loop; touched only by
// startDispatcher and stopDispatcher, both on the UI thread.
std::thread dispatcherThread;

// Handler threads started by spawnNow, from any thread. One process-wide
// list under the UI lock (spawnNow always runs with it held), so that the
// threads started from script threads are joined at shutdown too.
HandlerList directHandlers;

void reportHandlerFailure(const char* what) {
  std::string line = "kbgui: Exception dans le gestionnaire d'événements: ";
  line += what;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

namespace {

// Counts the event as handled on every way out of its handler thread.
struct DoneOnExit {
  const Event& ev;
  ~DoneOnExit() { eventDone(ev.window); }  // its window may now be freed, once closed
};

void runTask(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    reportHandlerFailure(e.what());
  } catch (...) {
    reportHandlerFailure("erreur inconnue");
  }
}

}  // namespace

void worker(Event ev) {
  if (ev.task) {
    runTask(ev.task);
    return;
  }
  DoneOnExit done{ev};
  try {
    std::vector<std::int64_t> chain;
    EventHandler handler;
    {
      GuiLock lock;
      chain = propagationChain(ev.id);
      std::shared_ptr<Control> target = control(ev.window);
      if (auto* w = dynamic_cast<Window*>(target.get())) handler = w->handler;
    }
    if (!handler) return;
    for (std::int64_t id : chain) {
      ev.current = id;
      try {
        handler(ev);
      } catch (const std::exception& e) {
        reportHandlerFailure(e.what());
      } catch (...) {
        reportHandlerFailure("erreur inconnue");
      }
      if (propagationStopped(ev)) break;
    }
  } catch (const std::exception& e) {
    // Reading the chain failed (memory): the event is lost, the process
    // is not.
    reportHandlerFailure(e.what());
  } catch (...) {
    reportHandlerFailure("erreur inconnue");
  }
}

bool startHandler(HandlerList& threads, const Event& ev) {
  try {
    // Room first: once the thread runs, nothing may throw before it is
    // listed, or a joinable thread would be dropped (std::terminate).
    if (threads.size() == threads.capacity()) threads.reserve(threads.size() * 2 + 8);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([ev, done]() mutable {
      // Its own stack for the fatal-signal handler: a crash inside a
      // handler still prints its trace.
      varno::useThreadSignalStack();
      worker(std::move(ev));
      done->store(true, std::memory_order_release);
    });
    threads.push_back(HandlerThread{std::move(t), std::move(done)});
  } catch (const std::system_error&) {
    return false;  // no thread to be had (EAGAIN)
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void reap(HandlerList& threads, bool all) {
  std::size_t i = 0;
  while (i < threads.size()) {
    HandlerThread& h = threads[i];
    KB_ASSERT(h.done);
    if (!all && !h.done->load(std::memory_order_acquire)) {
      ++i;
      continue;
    }
    if (h.thread.joinable()) h.thread.join();
    if (i + 1 != threads.size()) h = std::move(threads.back());
    threads.pop_back();
  }
}

namespace {

void joinFront(HandlerList& threads) {
  if (threads.front().thread.joinable()) threads.front().thread.join();
  threads.erase(threads.begin());
}

// Starts one handler for ev under the dispatcher's limit. When the system
// refuses a thread, the oldest handler is joined and the start tried once
// more; failing that, the event is handled on the dispatcher thread itself
// rather than lost.
void dispatchOne(HandlerList& threads, const Event& ev) {
  while (threads.size() >= maxHandlerThreads) joinFront(threads);
  if (startHandler(threads, ev)) return;
  if (!threads.empty()) {
    joinFront(threads);
    if (startHandler(threads, ev)) return;
  }
  worker(ev);
}

}  // namespace

void dispatchLoop() {
  varno::useThreadSignalStack();  // a crash here still prints its trace
  HandlerList threads;
  for (;;) {
    Event ev = eventChannel().receive();
    if (ev.id < 0) break;
    reap(threads, false);
    dispatchOne(threads, ev);
  }
  reap(threads, true);
}

void runOnHandlerThread(std::function<void()> task) {
  Event ev;
  ev.task = std::move(task);
  eventChannel().send(ev);
}

void startDispatcher() { dispatcherThread = std::thread(dispatchLoop); }

void stopDispatcher() {
  Event stop;
  stop.id = -1;
  eventChannel().send(stop);
  if (dispatcherThread.joinable()) dispatcherThread.join();
}

void spawnNow(const Event& ev) {
  GuiLock lock;
  reap(directHandlers, false);
  if (startHandler(directHandlers, ev)) return;
  // No thread to be had: the dispatcher serves the event instead. Running it
  // here would run a handler with the UI lock held, on the UI thread.
  eventChannel().send(ev);
}

void joinDirectHandlers() {
  HandlerList threads;
  {
    GuiLock lock;
    threads.swap(directHandlers);
  }
  reap(threads, true);
}

}  // namespace kbgui
