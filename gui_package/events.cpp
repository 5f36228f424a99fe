// The event bridge: from a program's windows to its handler procedures.
//
// Every window the program makes sends its events to the program's sink
// (EventSink) as they are emitted, under the GUI lock: an event of a kind
// no handler of the program will see is dropped there, without a lock or a
// thread; the others join the program's queue, in the order they
// happened, across all its windows. One thread at a time waits for the
// interpreter lock and runs the queue; a handler thread is asked for only
// when no thread does. A paused, busy or looping program thus holds one of
// the toolkit's handler threads, not all of them, and the windows of other
// programs (a studio's Continue and Stop buttons) keep reacting.

#include <algorithm>
#include <cstdio>
#include <exception>

#include "gui/app/api.h"
#include "gui/app/dispatcher.h"
#include "gui/core/registry.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/ui.h"
#include "lang/errors.h"
#include "lang/without_lock.h"

namespace varno::ui {

namespace {

// The French name of each toolkit kind, indexed by EventKind (null where
// the toolkit's own name is kept), with what the reference says of it and
// its place among the handler slots the code editor offers (0: none).
struct EventRow {
  const char* name;
  const char* description;
  int offered = 0;
};
constexpr EventRow kEvents[] = {
    {nullptr, nullptr},  // None
    {"clic", "Clic gauche relâché sur le contrôle (un bouton, aussi par Entrée ou Échap).", 1},
    {"clicdroit", "Clic droit.", 3},
    {"clicmilieu", "Clic du bouton du milieu.", 4},
    {"doubleclic", "Double clic gauche (après le clic du premier relâchement).", 2},
    {"doubleclicdroit", "Double clic droit.", 5},
    {nullptr, "Double clic du bouton du milieu."},  // MiddleDoubleClick
    {"boutonbas", "Bouton de la souris enfoncé ; ev.bouton : gauche, milieu ou droit.", 6},
    {"boutonhaut", "Bouton de la souris relâché.", 7},
    {"entree", "Le pointeur entre sur le contrôle.", 8},
    {"sortie", "Le pointeur quitte le contrôle.", 9},
    {"deplacement", "Le pointeur bouge (ev.x, ev.y) ; la boîte à outils ne l'émet pas à ce jour.", 10},
    {"molette", "Molette (ev.dx, ev.dy).", 11},
    {"touchebas", "Touche enfoncée ; ev.touche, ev.modificateurs, ev.repetition.", 12},
    {"touchehaut", "Touche relâchée.", 13},
    {"saisie", "Texte tapé dans le contrôle (ev.texte).", 14},
    {"focus", "Le contrôle prend le focus.", 15},
    {"finfocus", "Le contrôle perd le focus.", 16},
    {"changement", "La valeur a changé (saisie, case, liste, curseur, cellule de grille...).", 17},
    {"selection", "Un élément est choisi (liste, menu, arbre, ligne de grille) ; ev.index, ev.texte, ev.chemin.", 18},
    {"deploiement", "Un nœud d'arbre est déplié.", 19},
    {"repli", "Un nœud d'arbre est replié.", 20},
    {"validation",
     "Une ligne de grille modifiée est validée (ev.index : la ligne, ev.texte : ses cellules) ; la grille seule "
     "l'envoie.",
     21},
    {"ouverture", "La fenêtre vient de s'ouvrir.", 22},
    {"fermeture",
     "L'utilisateur ferme la fenêtre ; elle se ferme ensuite, sauf si sa propriété garderouverte est vraie (le "
     "gestionnaire décide alors, et fen:fermer() la ferme).",
     23},
    {"redimension", "La fenêtre change de taille (ev.x, ev.y : la nouvelle taille).", 24},
    {"activation", "La fenêtre devient active.", 25},
    {"desactivation", "La fenêtre n'est plus active.", 26},
};
static_assert(std::size(kEvents) == std::size_t(kbgui::EventKind::WindowDeactivate) + 1);

// The slot of the handler every event of a control calls after its own.
constexpr std::string_view kGeneralSlot = "surevenement";

}  // namespace

std::string eventName(kbgui::EventKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (i < std::size(kEvents) && kEvents[i].name) return kEvents[i].name;
  return asciiLower(kbgui::eventKindName(kind));
}

std::string eventName(const kbgui::Event& ev) { return eventName(ev.kind); }

}  // namespace varno::ui

namespace varno {

std::vector<ReferenceRow> interfaceEventRows() {
  std::vector<ReferenceRow> rows;
  for (std::size_t k = 1; k < std::size(ui::kEvents); ++k)
    rows.push_back({"sur" + ui::eventName(kbgui::EventKind(k)), ui::kEvents[k].description});
  rows.push_back(
      {std::string(ui::kGeneralSlot), "Tout événement du contrôle, après le gestionnaire propre à l'événement."});
  return rows;
}

std::vector<std::string> offeredEventSlots() {
  std::vector<std::pair<int, std::string>> placed;
  for (std::size_t k = 1; k < std::size(ui::kEvents); ++k)
    if (ui::kEvents[k].offered) placed.emplace_back(ui::kEvents[k].offered, "sur" + ui::eventName(kbgui::EventKind(k)));
  std::sort(placed.begin(), placed.end());
  std::vector<std::string> slots;
  for (auto& [place, slot] : placed) slots.push_back(std::move(slot));
  slots.emplace_back(ui::kGeneralSlot);  // the general handler comes last
  return slots;
}

std::string interfaceEventFields() {
  return "Un gestionnaire est une procédure rangée dans la propriété sur... du contrôle (b.surclic = @compter) ; il "
         "reçoit la table ev : genre (le nom de l'événement), id (le contrôle touché), courant (le contrôle dont "
         "le gestionnaire tourne, l'événement remontant ensuite aux conteneurs puis à la fenêtre), x, y, dx, dy, "
         "touche, modificateurs, index, colonne, bouton, repetition, texte, chemin (les parties d'un texte à "
         "tabulations) et arreter(ev), qui arrête la remontée. Une erreur dans un gestionnaire est écrite sur la "
         "sortie d'erreur et ne termine que ce gestionnaire.";
}

std::string interfaceControlEventsIntro() {
  return "Tout contrôle visible et actif reçoit les événements de la souris : boutonbas, boutonhaut, clic, "
         "clicdroit, clicmilieu, doubleclic, doubleclicdroit, entree, sortie, molette. Celui qui a le focus "
         "reçoit aussi touchebas et touchehaut (la fenêtre quand aucun contrôle ne l'a), et focus et finfocus "
         "quand il le prend et le perd ; une saisie, un compteur, une grille dont la cellule s'édite et "
         "l'éditeur de code reçoivent saisie pour le texte tapé. Entrée et Échap qu'un contrôle ne garde pas "
         "pour lui cliquent le bouton par défaut ou d'annulation de la fenêtre : c'est le cas dans une saisie "
         "d'une ligne, qui n'envoie ni validation ni changement pour Entrée. Chaque événement remonte ensuite aux "
         "conteneurs, puis à la fenêtre. Les "
         "événements propres à chaque contrôle :";
}

std::vector<ReferenceRow> interfaceControlEventRows() {
  return {
      {"interface.fenetre", "surouverture, surfermeture, surredimension, suractivation, surdesactivation."},
      {"interface.bouton",
       "surclic : clic, Entrée ou Espace quand il a le focus, Entrée n'importe où dans la fenêtre pour le bouton "
       "defaut, Échap pour le bouton annuler."},
      {"interface.saisie",
       "surchangement à chaque modification par l'utilisateur (ev.texte : tout le texte) ; sursaisie pour le "
       "texte tapé. Une saisie d'une ligne laisse Entrée au bouton par défaut."},
      {"interface.compteur", "surchangement (ev.texte : la nouvelle valeur), par les flèches comme au clavier."},
      {"interface.cases", "surchangement à chaque case cochée ou décochée (ev.index, ev.texte : l'option)."},
      {"interface.radio", "surchangement à chaque choix (ev.index, ev.texte : l'option)."},
      {"interface.liste", "surselection (ev.index, ev.texte : l'élément)."},
      {"interface.combo", "surselection (ev.index, ev.texte : l'élément)."},
      {"interface.tableau", "surselection (ev.index : la ligne, ev.texte : ses cellules)."},
      {"interface.arbre",
       "surselection (ev.index, ev.texte et ev.chemin : le chemin du nœud) ; surdeploiement et surrepli."},
      {"interface.grille",
       "surselection (ev.index : la ligne, ev.colonne) ; surchangement d'une cellule éditée (ev.index, "
       "ev.colonne, ev.texte), de lignes effacées ou insérées (ev.texte \"delete n\" ou \"insert\") ; "
       "survalidation quand une ligne modifiée est quittée, ou par Entrée sur une de ses cellules qui ne "
       "s'édite pas (ev.index, ev.texte : ses cellules)."},
      {"interface.curseur", "surchangement (ev.texte : la nouvelle valeur)."},
      {"interface.plage", "surchangement (ev.index : la poignée déplacée, ev.texte : les deux valeurs)."},
      {"interface.ascenseur", "surchangement (ev.texte : la nouvelle position)."},
      {"interface.notation", "surchangement (ev.index et ev.texte : la note)."},
      {"interface.calendrier", "surchangement (ev.texte : la date choisie)."},
      {"interface.kanban",
       "surselection d'une carte (ev.index, ev.texte) ; surchangement quand une carte est déplacée (ev.index : "
       "la liste d'arrivée)."},
      {"interface.mosaique", "surselection (ev.index, ev.texte : la case)."},
      {"interface.gantt", "surselection (ev.index, ev.texte : la tâche)."},
      {"interface.barremenu", "surselection (ev.index, ev.texte et ev.chemin : le menu et l'article)."},
      {"interface.onglets", "surchangement quand un autre onglet est choisi (ev.index, ev.texte : son titre)."},
      {"interface.separateur", "surchangement (ev.texte : la nouvelle position)."},
      {"interface.markdown", "surselection d'un lien (ev.texte : son adresse)."},
      {"interface.pdf",
       "surselection quand la page courante change (ev.index) ; surchangement quand le document est ouvert, enregistré "
       "ou "
       "modifié (ev.texte)."},
      {"interface.editeur", "surchangement et surselection, comme le dit sa description."},
      {"interface.concepteur, interface.etat", "surselection et surchangement, comme le dit leur description."},
      {"interface.etiquette, interface.jauge, interface.image, interface.codebarre, interface.graphe, conteneurs",
       "rien de propre : la souris seulement."},
  };
}

}  // namespace varno

namespace varno::ui {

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
void handleOne(Interp& ctx, UiState& state, kbgui::Event& ev, const std::string& name) {
  try {
    Ref<Ctl> c = findCtl(state, ev.current);
    std::string specific = "sur" + name;
    if (state.trace && !quietEvent(name)) {
      std::string what = "aucun";
      if (c) what = c->kind + " gestionnaire=" + (rawGetStr(*c->props, specific).isNil() ? "non" : "oui");
      ctx.writeOut("[interface] " + name + " id=" + kbgui::idText(ev.id) + " courant=" + kbgui::idText(ev.current) +
                   " objet=" + what + "\n");
    }
    if (!c) return;
    // A window kept open by garderouverte is still open: its handler
    // decides, and fen:fermer() must still close it.
    if (ev.kind == kbgui::EventKind::WindowClose && c->kind == "fenetre" && !kbgui::api::keepOpen(ev.current))
      c->closed = true;
    Value h1 = rawGetStr(*c->props, specific);
    Value h2 = rawGetStr(*c->props, "surevenement");
    if (h1.isNil() && h2.isNil()) return;
    setCtx(std::make_shared<ExecCtx>());  // each call starts on an empty call stack
    Ref<LTable> t = buildEvent(ctx, state, ev, name);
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

// The ids the event is still to be offered to: its propagation chain from
// its current member on. With the GUI lock held.
std::vector<std::int64_t> restOfChain(const kbgui::Event& ev) {
  std::vector<std::int64_t> chain = kbgui::propagationChain(ev.id);
  auto from = std::find(chain.begin(), chain.end(), ev.current);
  if (from == chain.end()) return {ev.current};
  chain.erase(chain.begin(), from);
  return chain;
}

// Queues the event behind those before it. True when the caller is to run
// the queue (no other thread waits for the interpreter lock to do it).
bool queueEvent(UiState& state, const kbgui::Event& ev, std::vector<std::int64_t> chain) {
  UiState::PendingEvent item{ev, std::move(chain)};
  std::lock_guard<std::mutex> g(state.eventsMutex);
  auto& pending = state.pendingEvents;
  // Successive moves over one control: only the latest position matters.
  if (isMove(ev) && !pending.empty() && isMove(pending.back().ev) && pending.back().ev.id == ev.id &&
      pending.back().ev.window == ev.window)
    pending.back() = std::move(item);
  else
    pending.push_back(std::move(item));
  if (state.eventWaiter) return false;
  state.eventWaiter = true;
  return true;
}

// Runs the program's queue, oldest event first, on the thread that became
// its waiter. While one event runs, the waiter's role is free: when the
// handler waits with the lock released (a dialog, `attente`), a newcomer
// takes the lock and runs the next events, as it would if this one had
// ended; when it simply ends, this thread finds the newcomer waiting and
// leaves the rest to it.
void runQueue(UiState& state) {
  Ref<Interp> owner = state.owner();
  auto dropAll = [&] {
    std::lock_guard<std::mutex> g(state.eventsMutex);
    state.pendingEvents.clear();
    state.eventWaiter = false;
  };
  // A program that ended or was asked to stop gets no more handler calls,
  // and its events do not wait for its lock.
  if (!owner || stopRequested(*owner)) return dropAll();
  Interp& ctx = *owner;
  Entered hold(ctx);
  for (;;) {
    UiState::PendingEvent p;
    {
      std::lock_guard<std::mutex> g(state.eventsMutex);
      if (state.pendingEvents.empty() || stopRequested(ctx)) {
        state.pendingEvents.clear();
        state.eventWaiter = false;
        return;
      }
      p = std::move(state.pendingEvents.front());
      state.pendingEvents.pop_front();
      state.eventWaiter = false;
    }
    std::string name = eventName(p.ev);
    for (std::int64_t id : p.chain) {
      if (stopRequested(ctx)) break;
      p.ev.current = id;
      handleOne(ctx, state, p.ev, name);
      if (kbgui::propagationStopped(p.ev)) break;
    }
    {
      std::lock_guard<std::mutex> g(state.eventsMutex);
      if (state.eventWaiter) return;  // the newcomer runs the rest
      state.eventWaiter = true;
    }
  }
}

// The sink of one program's windows. It holds the state weakly: the state
// holds the windows, which hold the sink.
class ProgramSink final : public kbgui::EventSink {
 public:
  explicit ProgramSink(const std::shared_ptr<UiState>& state) : state_(state) {}

  void post(const kbgui::Event& ev) override {
    std::shared_ptr<UiState> state = state_.lock();
    if (!state || !state->wants(ev.kind)) return;
    // Out of memory, the event is lost and the UI thread goes on.
    try {
      if (!queueEvent(*state, ev, restOfChain(ev))) return;
    } catch (const std::exception&) {
      return;
    }
    try {
      kbgui::runOnHandlerThread([weak = state_] {
        if (std::shared_ptr<UiState> s = weak.lock()) runQueue(*s);
      });
    } catch (const std::exception&) {
      // The waiter's role this event took, with no thread to play it, would
      // hold back every later event: it is given back.
      std::lock_guard<std::mutex> g(state->eventsMutex);
      state->eventWaiter = false;
    }
  }

  std::shared_ptr<UiState> state() const { return state_.lock(); }

 private:
  std::weak_ptr<UiState> state_;
};

// The state bound to the window of this id, through its sink.
std::shared_ptr<UiState> stateOfWindow(std::int64_t windowId) {
  return kbgui::withGuiLock([&]() -> std::shared_ptr<UiState> {
    auto* w = dynamic_cast<kbgui::Window*>(kbgui::control(windowId).get());
    auto* sink = w ? dynamic_cast<ProgramSink*>(w->sink.get()) : nullptr;
    return sink ? sink->state() : nullptr;
  });
}

}  // namespace

std::shared_ptr<kbgui::EventSink> eventSink(const std::shared_ptr<UiState>& state) {
  if (!state->sink) state->sink = std::make_shared<ProgramSink>(state);
  return state->sink;
}

void scriptHandler(kbgui::Event& ev) {
  kbgui::stopPropagation(ev);  // the queued copy walks the rest of the chain
  std::shared_ptr<UiState> state = stateOfWindow(ev.window);
  if (!state || !state->wants(ev.kind)) return;
  Ref<Interp> owner = state->owner();
  if (!owner || stopRequested(*owner)) return;
  std::vector<std::int64_t> chain = kbgui::withGuiLock([&] { return restOfChain(ev); });
  if (queueEvent(*state, ev, std::move(chain))) runQueue(*state);
}

}  // namespace varno::ui
