// The event bridge: the window handler that brings each toolkit event to
// the handler procedures of the program that owns the window.
//
// Events of one interpreter are handled in the order they came, through a
// queue of that interpreter: a handler thread that finds another thread
// already waiting for the interpreter lock leaves its event in the queue
// and returns at once. A paused, busy or looping program thus holds one of
// the toolkit's handler threads, not all of them, and the windows of other
// programs (a studio's Continue and Stop buttons) keep reacting.

#include <algorithm>
#include <cstdio>
#include <exception>

#include "gui/core/registry.h"
#include "gui_package/ui.h"
#include "lang/errors.h"
#include "lang/without_lock.h"

namespace varno::ui {

std::string frenchEvent(const std::string& name) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"click", "clic"},
      {"rightclick", "clicdroit"},
      {"middleclick", "clicmilieu"},
      {"doubleclick", "doubleclic"},
      {"rightdoubleclick", "doubleclicdroit"},
      {"buttondown", "boutonbas"},
      {"buttonup", "boutonhaut"},
      {"mouseenter", "entree"},
      {"mouseleave", "sortie"},
      {"mousemove", "deplacement"},
      {"wheel", "molette"},
      {"mousewheel", "molette"},
      {"keydown", "touchebas"},
      {"keyup", "touchehaut"},
      {"textinput", "saisie"},
      {"focusgained", "focus"},
      {"focuslost", "finfocus"},
      {"change", "changement"},
      {"selection", "selection"},
      {"expand", "deploiement"},
      {"collapse", "repli"},
      {"validate", "validation"},
      {"windowopen", "ouverture"},
      {"windowclose", "fermeture"},
      {"windowresize", "redimension"},
      {"windowactivate", "activation"},
      {"windowdeactivate", "desactivation"},
  };
  for (const auto& [from, to] : kNames)
    if (name == from) return to;
  return name;
}

std::string eventName(const kbgui::Event& ev) {
  std::string n = kbgui::eventKindName(ev.kind);
  if (n.size() >= 3 && n[0] == 'e' && n[1] == 'v' && n[2] >= 'A' && n[2] <= 'Z') n = n.substr(2);
  return frenchEvent(asciiLower(n));
}

std::string buttonName(kbgui::MouseButton b) {
  if (b == kbgui::MouseButton::Right) return "droit";
  if (b == kbgui::MouseButton::Middle) return "milieu";
  return "gauche";
}

namespace {

ValueList arreter(Interp&, const ValueList& args) {
  const Value& t = arg(args, 1);
  if (t.kind == vkTable) set(*t.t, "arrete", boolV(true));
  return {};
}

// Words split at every tab, empty parts kept.
Value splitTabs(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = s.find('\t', start);
    parts.push_back(s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return toV(parts);
}

}  // namespace

Ref<LTable> buildEvent(Interp&, UiState& state, const kbgui::Event& ev, const std::string& name) {
  Ref<LTable> t = newLib();
  set(*t, "genre", strV(name));
  if (Ref<Ctl> c = findCtl(state, ev.id)) set(*t, "id", userV(c.get()));
  if (Ref<Ctl> c = findCtl(state, ev.current)) set(*t, "courant", userV(c.get()));
  set(*t, "x", numV(ev.x));
  set(*t, "y", numV(ev.y));
  set(*t, "dx", numV(ev.dx));
  set(*t, "dy", numV(ev.dy));
  set(*t, "touche", intV(int64_t(uint32_t(ev.key))));
  set(*t, "modificateurs", intV(int64_t(uint16_t(ev.modifiers))));
  set(*t, "index", intV(ev.index));
  set(*t, "colonne", intV(ev.column));
  set(*t, "bouton", strV(buttonName(ev.button)));
  set(*t, "repetition", boolV(ev.isRepeat));
  set(*t, "texte", strV(ev.text));
  if (ev.text.find('\t') != std::string::npos) set(*t, "chemin", splitTabs(ev.text));
  set(*t, "arreter", fnV("arreter", arreter));
  return t;
}

namespace {

// Leaves the interpreter on every way out of a handler call. What the
// handler wrote is pushed out first: a GUI program's console lines must
// show while it runs, not when it ends.
class Entered {
 public:
  explicit Entered(Interp& ctx) : held_(ctx) {}
  ~Entered() { std::fflush(stdout); }

 private:
  WithLock held_;
};

bool quietEvent(const std::string& name) { return name == "deplacement" || name == "entree" || name == "sortie"; }

}  // namespace

namespace {

// One event for one id of its chain, with the interpreter lock held.
void handleOne(Interp& ctx, kbgui::Event& ev, const std::string& name) {
  setCtx(std::make_shared<ExecCtx>());
  std::shared_ptr<UiState> state = findUiState(ctx);
  if (!state) return;
  try {
    Ref<Ctl> c = findCtl(*state, ev.current);
    std::string specific = "sur" + name;
    if (state->trace && !quietEvent(name)) {
      std::string what = "aucun";
      if (c) what = c->kind + " gestionnaire=" + (rawGetStr(*c->props, specific).isNil() ? "non" : "oui");
      ctx.writeOut("[interface] " + name + " id=" + kbgui::idText(ev.id) + " courant=" + kbgui::idText(ev.current) +
                   " objet=" + what + "\n");
    }
    if (!c) return;
    if (ev.kind == kbgui::EventKind::WindowClose && c->kind == "fenetre") c->closed = true;
    Value h1 = rawGetStr(*c->props, specific);
    Value h2 = rawGetStr(*c->props, "surevenement");
    if (h1.isNil() && h2.isNil()) return;
    Ref<LTable> t = buildEvent(ctx, *state, ev, name);
    Value tv = tableV(t);
    if (!h1.isNil()) call(ctx, h1, {tv});
    if (!h2.isNil()) call(ctx, h2, {tv});
    if (truthy(get(*t, "arrete"))) kbgui::stopPropagation(ev);
  } catch (const VarnoStop&) {
    // a stop or systeme.quitter ends this handler only
  } catch (const VarnoError& e) {
    ctx.logLine(e.message + "\n" + e.trace);
  } catch (const std::exception& e) {
    ctx.logLine("erreur interne dans le gestionnaire d'interface (" + name + ") : " + errorText(e));
  }
}

bool isMove(const kbgui::Event& ev) { return ev.kind == kbgui::EventKind::MouseMove; }

}  // namespace

namespace {

// Queues the event in its ticket's turn. True when this thread is to run
// the queue (no other thread waits for the interpreter lock to do it).
bool queueInTurn(UiState& state, kbgui::Event& ev) {
  UiState::PendingEvent item{ev, {}};
  std::vector<std::int64_t> chain = kbgui::withGuiLock([&] { return kbgui::propagationChain(ev.id); });
  auto from = std::find(chain.begin(), chain.end(), ev.current);
  if (from == chain.end())
    item.chain.push_back(ev.current);
  else
    item.chain.assign(from, chain.end());
  if (ev.turns) ev.turns->wait(ev.ticket);
  bool runs = false;
  {
    std::lock_guard<std::mutex> g(state.eventsMutex);
    auto& pending = state.pendingEvents;
    // Successive moves over one control: only the latest position matters.
    if (isMove(ev) && !pending.empty() && isMove(pending.back().ev) && pending.back().ev.id == ev.id &&
        pending.back().ev.window == ev.window)
      pending.back() = std::move(item);
    else
      pending.push_back(std::move(item));
    if (!state.eventWaiter) state.eventWaiter = runs = true;
  }
  // Queued: the next event may queue behind it.
  if (ev.turns) ev.turns->finish(ev.ticket);
  return runs;
}

}  // namespace

void scriptHandler(kbgui::Event& ev) {
  std::shared_ptr<UiState> known;
  Ref<Interp> owner = ownerOfWindow(ev.window, &known);
  if (!owner) return;
  Interp& ctx = *owner;
  if (stopRequested(ctx)) return;
  std::string name = eventName(ev);
  // Pointer moves that no handler can receive (they are never traced) do
  // not wait behind a long-running script for the interpreter lock.
  if (quietEvent(name) && !known->wantsPointer.load()) return;

  // The event goes to the interpreter's queue with the rest of its chain:
  // this thread's walk ends here, and whoever runs the queue walks on.
  bool runs = queueInTurn(*known, ev);
  kbgui::stopPropagation(ev);  // only this thread's walk: the queued copy walks on
  if (!runs) return;
  Entered hold(ctx);
  // One event at a time, oldest first. While one runs, the runner's role is
  // free: when the handler waits with the lock released (a dialog,
  // `attente`), a newcomer takes the lock and runs the next events, as it
  // would if this one had ended; when it simply ends, this thread finds the
  // newcomer waiting and leaves the rest to it.
  for (;;) {
    UiState::PendingEvent p;
    {
      std::lock_guard<std::mutex> g(known->eventsMutex);
      if (known->pendingEvents.empty() || stopRequested(ctx)) {
        known->pendingEvents.clear();
        known->eventWaiter = false;
        return;
      }
      p = std::move(known->pendingEvents.front());
      known->pendingEvents.pop_front();
      known->eventWaiter = false;
    }
    std::string pname = eventName(p.ev);
    for (std::int64_t id : p.chain) {
      if (stopRequested(ctx)) break;
      p.ev.current = id;
      handleOne(ctx, p.ev, pname);
      if (kbgui::propagationStopped(p.ev)) break;
    }
    {
      std::lock_guard<std::mutex> g(known->eventsMutex);
      if (known->eventWaiter) return;  // the newcomer runs the rest
      known->eventWaiter = true;
    }
  }
}

}  // namespace varno::ui
