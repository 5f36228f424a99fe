#include "gui/core/registry.h"

#include <cstdio>
#include <mutex>

#include "gui/core/events.h"

namespace kbgui {

std::atomic<std::uint32_t> wakeEvent{0};
std::atomic<bool> uiRunning{false};
std::atomic<std::thread::id> uiThreadId{std::thread::id()};
std::function<void(const Event&)> directEventHook;

namespace {

// The process-wide state, made on first use so that it exists before any
// control, whatever the order in which modules start.
struct Core {
  std::mutex guiMutex;
  // Slot 0 stays empty, so the first control attached gets id 1. Entries
  // are only appended: an id is never reused and a registered control
  // lives until the process ends.
  std::vector<std::shared_ptr<Control>> registry{nullptr};
  std::vector<std::shared_ptr<Window>> windows;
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
  if (id <= 0 || id >= static_cast<std::int64_t>(reg.size())) return nullptr;
  return reg[static_cast<std::size_t>(id)];
}

std::int64_t registryLength() { return static_cast<std::int64_t>(core().registry.size()); }

void unlist(const Control& c) {
  auto& reg = core().registry;
  if (c.id > 0 && c.id < static_cast<std::int64_t>(reg.size()) && reg[static_cast<std::size_t>(c.id)].get() == &c)
    reg[static_cast<std::size_t>(c.id)].reset();
}

std::vector<std::shared_ptr<Window>>& windowList() { return core().windows; }

void attach(const std::shared_ptr<Control>& c, const std::shared_ptr<Window>& w) {
  if (c->id == 0) {
    auto& reg = core().registry;
    c->id = static_cast<std::int64_t>(reg.size());
    reg.push_back(c);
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
