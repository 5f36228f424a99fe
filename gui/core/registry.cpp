#include "gui/core/registry.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "gui/core/events.h"

namespace kbgui {

std::atomic<std::uint32_t> wakeEvent{0};
std::atomic<bool> uiRunning{false};
std::atomic<bool> uiEnded{false};
std::atomic<std::thread::id> uiThreadId{std::thread::id()};
std::function<void(const Event&)> directEventHook;

namespace {

// The process-wide state, made on first use so that it exists before any
// control, whatever the order in which modules start.
// Invariants: ids are given in order from 1 and never again; the registry
// does not keep a control alive (its window's tree or a program's handle
// does), so an id whose control is gone names nothing, never freed memory.
// Entries of controls gone are swept once the registry has doubled since
// the last sweep: it holds at most about twice the controls alive.
struct Core {
  std::mutex guiMutex;
  std::unordered_map<std::int64_t, std::weak_ptr<Control>> registry;
  std::int64_t nextId = 1;
  std::size_t sweepAt = 64;
  std::vector<std::shared_ptr<Window>> windows;
  // Window id to its events sent and not yet handled; no entry for none.
  std::unordered_map<std::int64_t, std::int64_t> eventsOut;
};

Core& core() {
  static Core* state = new Core;  // never destroyed: handler threads may outlive main
  return *state;
}

thread_local int lockDepth = 0;

}  // namespace

// ---------------------------------------------------------------------------
// The lock

GuiLock::GuiLock() {
  if (lockDepth == 0) core().guiMutex.lock();
  ++lockDepth;
}

GuiLock::~GuiLock() {
  if (--lockDepth == 0) core().guiMutex.unlock();
}

int guiLockDepth() { return lockDepth; }

// ---------------------------------------------------------------------------
// Registry and windows

std::shared_ptr<Control> control(std::int64_t id) {
  const auto& reg = core().registry;
  const auto it = reg.find(id);
  return it == reg.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Control> Target::find() const { return held_ ? held_ : control(id_); }

std::int64_t registryLength() { return core().nextId; }

namespace {

void sweepRegistry() {
  Core& k = core();
  std::erase_if(k.registry, [](const auto& entry) { return entry.second.expired(); });
  k.sweepAt = std::max<std::size_t>(64, 2 * k.registry.size());
}

}  // namespace

std::size_t liveControlCount() {
  sweepRegistry();
  return core().registry.size();
}

void unlist(const Control& c) {
  auto& reg = core().registry;
  const auto it = reg.find(c.id);
  if (it != reg.end() && it->second.lock().get() == &c) reg.erase(it);
}

std::vector<std::shared_ptr<Window>>& windowList() { return core().windows; }

void forgetWindow(Window& w) {
  // Every control last attached to w, in its tree or moved out of it
  // (popups, grid columns, removed children): its links upwards go. What
  // holds a control from above (a container, a program's handle) keeps it.
  for (const auto& [id, entry] : core().registry) {
    const std::shared_ptr<Control> c = entry.lock();
    if (!c || c->window.get() != &w) continue;
    c->window.reset();
    c->parent.reset();
  }
  w.window.reset();
  w.focusedControl.reset();
  w.hoveredControl.reset();
  w.pressedControl.reset();
  w.popup.reset();
  w.pressTarget.fill(nullptr);
}

void pruneWindows() {
  Core& k = core();
  std::erase_if(k.windows,
                [&k](const std::shared_ptr<Window>& w) { return w->destroyed && !k.eventsOut.contains(w->id); });
}

void eventSent(std::int64_t windowId) {
  GuiLock hold;
  ++core().eventsOut[windowId];
}

void eventDone(std::int64_t windowId) {
  GuiLock hold;
  auto& out = core().eventsOut;
  const auto it = out.find(windowId);
  if (it != out.end() && --it->second <= 0) out.erase(it);
}

void attach(const std::shared_ptr<Control>& c, const std::shared_ptr<Window>& w) {
  if (c->id == 0) {
    Core& k = core();
    if (k.registry.size() >= k.sweepAt) sweepRegistry();
    c->id = k.nextId++;
    k.registry.emplace(c->id, c);
  }
  c->window = w;
  c->onAttach(w.get());
  if (auto* sc = asSupercontrol(c.get())) {
    // A copy: onAttach overrides may change the list while it is walked.
    const std::vector<std::shared_ptr<Control>> children = sc->children;
    for (const auto& child : children) attach(child, w);
  }
}

void markDirty(const Control* c) {
  if (c && c->window) c->window->dirty = true;
}

// One wake-up event pending is enough: the loop redraws every dirty window
// after it takes the event, so a burst of changes (100,000 appends) needs
// one event, not one each, and SDL's queue never fills with them.
// Invariant: wakePending is true from a successful push until the loop
// takes that event out of the queue (wakeTaken).
std::atomic<bool> wakePending{false};

void wakeUI() {
  const std::uint32_t type = wakeEvent.load();
  if (type == 0 || !uiRunning.load()) return;
  if (wakePending.exchange(true)) return;
  SDL_Event ev{};
  ev.type = type;
  if (!SDL_PushEvent(&ev)) wakePending.store(false);  // queue full or filtered: a later change retries
}

void wakeTaken() { wakePending.store(false); }

// ---------------------------------------------------------------------------
// Containers

bool addChildControl(const std::shared_ptr<Supercontrol>& parent, const std::shared_ptr<Control>& child) {
  if (!parent || !child) return false;
  {
    GuiLock hold;
    // A container put into itself or into one of its descendants would make
    // a cycle that attach and every walk of the tree follow for ever.
    for (const Control* p = parent.get(); p; p = p->parent.get()) {
      if (p == child.get()) {
        std::fputs(
            "kbgui: addChild refusé : un conteneur ne peut pas être ajouté à lui-même "
            "ni à l'un de ses descendants\n",
            stderr);
        return false;
      }
    }
    if (auto old = child->parent) {
      auto& list = old->children;
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == child.get()) {
          list.erase(it);
          break;
        }
      }
    }
    child->parent = parent;
    parent->children.push_back(child);
    attach(child, parent->window);
    markDirty(parent.get());
  }
  wakeUI();
  return true;
}

}  // namespace kbgui
