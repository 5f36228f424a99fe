// Control objects, the per-interpreter UI state, the registry of
// interpreters, the method table and the argument helpers of the package.

#include <algorithm>
#include <map>

#include "base/text.h"
#include "gui/app/api.h"
#include "gui/core/registry.h"
#include "gui_package/ui.h"

namespace varno::ui {

namespace {

// Interpreters that opened the package, one entry per opening.
// Each entry keeps the interpreter's UiState beside it, so that a handler
// thread never reads another interpreter's ext table.
struct Registered {
  Ref<Interp> interp;
  std::shared_ptr<UiState> state;
};
std::mutex interpRegistryLock;
std::vector<Registered> interpRegistry;

// Kind name -> methods. Written once under methodsOnce, read-only after.
std::once_flag methodsOnce;
std::map<std::string, Ref<LTable>> methodTable;

}  // namespace

std::vector<Ref<Ctl>> UiState::windowsCopy() {
  std::lock_guard<std::mutex> hold(windowsMutex);
  return windows;
}

void UiState::addWindow(const Ref<Ctl>& c) {
  std::lock_guard<std::mutex> hold(windowsMutex);
  windows.push_back(c);
}

std::shared_ptr<UiState> findUiState(Interp& ctx) {
  auto it = ctx.ext.find("ui");
  if (it == ctx.ext.end()) return nullptr;
  return std::dynamic_pointer_cast<UiState>(it->second);
}

std::shared_ptr<UiState> uiState(Interp& ctx) {
  if (auto s = findUiState(ctx)) return s;
  auto s = std::make_shared<UiState>();
  ctx.ext["ui"] = s;
  return s;
}

Ref<Interp> UiState::owner() {
  std::lock_guard<std::mutex> hold(ownerMutex);
  return openings > 0 ? Ref<Interp>(ownerInterp) : Ref<Interp>();
}

void UiState::bindOwner(Interp& ctx) {
  std::lock_guard<std::mutex> hold(ownerMutex);
  ownerInterp = &ctx;
  ++openings;
}

void UiState::unbindOwner() {
  std::lock_guard<std::mutex> hold(ownerMutex);
  if (openings > 0 && --openings == 0) ownerInterp = nullptr;
}

void UiState::want(const std::string& handlerName) {
  if (handlerName == "surevenement") return wantAll();
  for (unsigned k = 1; k <= unsigned(kbgui::EventKind::WindowDeactivate); ++k)
    if (handlerName == "sur" + eventName(kbgui::EventKind(k))) wantedKinds.fetch_or(1u << k);
}

void registerInterp(Interp& ctx) {
  auto state = uiState(ctx);
  std::lock_guard<std::mutex> hold(interpRegistryLock);
  interpRegistry.push_back({Ref<Interp>(&ctx), state});
  state->bindOwner(ctx);
}

void unregisterInterp(Interp& ctx) {
  Registered dropped;  // released after the lock, in case it is the last
  {
    std::lock_guard<std::mutex> hold(interpRegistryLock);
    auto it = std::find_if(interpRegistry.begin(), interpRegistry.end(),
                           [&](const Registered& r) { return r.interp.get() == &ctx; });
    if (it == interpRegistry.end()) return;
    dropped = std::move(*it);
    interpRegistry.erase(it);
    dropped.state->unbindOwner();
  }
}

LTable* methodsOf(const std::string& kind) {
  auto it = methodTable.find(kind);
  return it == methodTable.end() ? nullptr : it->second.get();
}

void mfn(const std::string& kind, std::string_view name, NativeFn f) {
  Ref<LTable>& t = methodTable[kind];
  if (!t) t = newLib();
  fn(*t, name, std::move(f));
}

void defineMethods() {
  std::call_once(methodsOnce, [] {
    for (const KindMethods& k : methodKinds())
      for (const NativeDef& row : registeredRows(k))
        if (row.fn) mfn(std::string(k.kind), row.name, row.fn);
  });
}

Ref<LTable> controlMeta(UiState& state) {
  if (!state.controlClass) state.controlClass = buildControlClass();
  return meta(*state.controlClass);
}

UiState::~UiState() {
  // The class and its metatable hold each other (see NativeClassCache):
  // letting the metatable go leaves the group to the objects still alive.
  if (controlClass) controlClass->meta = nullptr;
}

int64_t idOf(const Ctl& c) {
  // A control's id is given when it is first placed: asked each time.
  if (c.control) return kbgui::api::idOf(c.control);
  if (c.window) return kbgui::api::idOf(c.window);
  return c.storedId;
}

kbgui::Target targetOf(const Ctl& c) {
  if (c.control) return c.control;
  if (c.window) return c.window;
  return c.storedId;
}

void pruneUnreachable(UiState& state) {
  {
    // A waiting event names its objects by id: they must stay findable.
    std::lock_guard<std::mutex> hold(state.eventsMutex);
    if (!state.pendingEvents.empty()) return;
  }
  // Counts read while other threads may copy: a reference taken meanwhile
  // only makes the object look reachable, and it is kept until next time.
  auto alone = [](const Ref<Ctl>& c, int32_t listed) {
    if (c->refs.load() != listed) return false;
    if (c->control) return c->control.use_count() == 1;
    if (c->window) return c->closed.load() && c->window.use_count() == 1;
    return false;  // a grid column: its grid's object says nothing of it
  };
  // Letting a window go lets its tree go, a level at a time: rounds until
  // one drops nothing.
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(state.windowsMutex);
      std::erase_if(state.windows, [&](const Ref<Ctl>& c) { return alone(c, 2); });
    }
    std::vector<Ref<Ctl>> kept;
    kept.reserve(state.controls.size());
    for (Ref<Ctl>& c : state.controls)
      if (!alone(c, 1)) kept.push_back(std::move(c));
    const bool droppedSome = kept.size() < state.controls.size();
    state.controls.swap(kept);  // the others go with `kept`, at the round's end
    if (!droppedSome) return;
  }
}

Value registerCtl(Interp& ctx, const Ref<Ctl>& c) {
  c->props = newLTable();
  c->typeName = "interface." + c->kind;
  auto state = uiState(ctx);
  c->meta = controlMeta(*state);
  if (state->controls.size() >= state->pruneAt) {
    pruneUnreachable(*state);
    state->pruneAt = std::max<std::size_t>(256, 2 * state->controls.size());
  }
  state->controls.push_back(c);
  if (c->kind == "fenetre") state->addWindow(c);
  return userV(c.get());
}

Value newCtl(Interp& ctx, std::shared_ptr<kbgui::Control> control, const std::string& kind) {
  Ref<Ctl> c = makeRef<Ctl>();
  c->storedId = kbgui::api::idOf(control);
  c->control = std::move(control);
  c->kind = kind;
  return registerCtl(ctx, c);
}

Ctl* asCtl(const Value& v) {
  if (v.kind != vkUser || !v.u) return nullptr;
  return dynamic_cast<Ctl*>(v.u);
}

Ctl& self(Interp&, const ValueList& args, const std::string& method) {
  Ctl* c = args.empty() ? nullptr : asCtl(args[0]);
  if (!c) rtError("« " + method + " » : appelez-la avec « : » (objet:" + method + "(...))");
  return *c;
}

Ctl& self(Interp& ctx, const ValueList& args) {
  Ctl* c = args.empty() ? nullptr : asCtl(args[0]);
  return c ? *c : self(ctx, args, std::string(calledName()));  // the name only for the message
}

Ctl& ctlOf(const Value& v, const std::string& what) {
  Ctl* c = asCtl(v);
  if (!c) rtError(what + " attendu");
  return *c;
}

std::vector<std::string> strs(Interp& ctx, const ValueList& args, int64_t from) {
  std::vector<std::string> out;
  const Value& first = arg(args, from);
  if (first.kind == vkTable) {
    int64_t n = rawLen(*first.t);
    for (int64_t i = 1; i <= n; i++) {
      Value v = rawGetInt(*first.t, i);
      out.push_back(v.isNil() ? std::string() : tostr(ctx, v));
    }
    return out;
  }
  for (size_t i = size_t(from - 1); i < args.size(); i++)
    out.push_back(args[i].isNil() ? std::string() : tostr(ctx, args[i]));
  return out;
}

Ref<Ctl> findCtl(UiState& state, int64_t id) {
  // Id 0 is every unplaced control's: it names none of them.
  if (id <= 0) return nullptr;
  // One look at the registry, under the GUI lock (attaching grows it); the
  // objects are then compared by address, without the lock. Every control
  // and window with an id is in the registry under it for good, so only
  // objects the registry does not hold (grid columns) are matched by
  // their stored id.
  std::shared_ptr<kbgui::Control> target = kbgui::withGuiLock([&] { return kbgui::control(id); });
  if (target) {
    for (const Ref<Ctl>& c : state.controls)
      if (c->control == target) return c;
    for (const Ref<Ctl>& c : state.controls)
      if (c->window && static_cast<kbgui::Control*>(c->window.get()) == target.get()) return c;
  }
  for (const Ref<Ctl>& c : state.controls)
    if (!c->control && !c->window && c->storedId == id) return c;
  return nullptr;
}

}  // namespace varno::ui
