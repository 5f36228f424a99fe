// The package `interface`: script objects for the toolkit's windows and
// controls, the per-interpreter UI state, and the helpers shared by the
// package's modules (opener, properties, event bridge, methods,
// constructors, application functions).
//
// Locks, in the only order they may be taken: an interpreter lock, then the
// toolkit's GUI lock. The registry mutex and the small list mutexes below
// are held only for list copies and appends, never while waiting for an
// interpreter lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "gui/core/colors_themes.h"
#include "gui/core/control.h"
#include "gui/core/drawing.h"
#include "gui/core/events.h"
#include "gui/core/target.h"
#include "gui_package/vocabulary.h"
#include "lang/api.h"
#include "lang/called.h"
#include "lang/interp.h"
#include "lang/native_class.h"

namespace varno::ui {

// Ctl: the script object of one toolkit window or control. `control` is set
// for a control, `window` for a window; a grid column has neither.
// Invariant: kind and typeName ("interface." + kind) never change after
// register; `props` holds only names beginning with "sur", lower-cased.
struct Ctl : HostObject {
  int64_t storedId = 0;
  std::shared_ptr<kbgui::Control> control;
  std::shared_ptr<kbgui::Window> window;
  std::string kind;
  Ref<LTable> props;
  std::atomic<bool> closed{false};  // windows: closed by the program, the package or the user
};

// UiState: one per interpreter that used the package, in ext["ui"].
// Invariant: every Ctl of `windows` is also in `controls`. Both lists are
// changed by the owning interpreter's script code; `windows` is also copied
// by handler threads of any interpreter, so its changes and copies take
// `windowsMutex`. They grow with each control made, and lose the objects
// nothing else reaches any more (pruneUnreachable) once they have doubled.
struct UiState : ModuleState {
  ~UiState() override;
  std::vector<Ref<Ctl>> controls;
  std::vector<Ref<Ctl>> windows;
  std::mutex windowsMutex;
  std::size_t pruneAt = 256;  // the size of `controls` that starts the next pruning
  bool loopRan = false;
  bool loopFailed = false;  // the loop could not start: the windows were never shown
  bool trace = false;
  // The event kinds a handler of the program may see, one bit per
  // EventKind: added when a handler is first given (never taken back); all
  // but the pointer's once tracing. Read at emission without any lock, so
  // that the events nobody will see take no lock, no queue place and no
  // thread. A window's closing is always wanted: it marks the window's
  // object closed.
  std::atomic<std::uint32_t> wantedKinds{1u << unsigned(kbgui::EventKind::WindowClose)};
  // Events waiting for the interpreter lock, in the order they happened
  // (queued at emission, under the GUI lock, for every window of the
  // program), each with the rest of its propagation chain. At most one
  // thread per interpreter waits for the lock to run the queue
  // (`eventWaiter`); a handler thread is asked for only when none does, so
  // a busy or paused program holds one of the toolkit's handler threads,
  // never more. Guarded by `eventsMutex`.
  struct PendingEvent {
    kbgui::Event ev;
    std::vector<std::int64_t> chain;
  };
  std::mutex eventsMutex;
  std::deque<PendingEvent> pendingEvents;
  bool eventWaiter = false;
  // Where the program's windows send their events; made with its first
  // window, by the interpreter's own thread.
  std::shared_ptr<kbgui::EventSink> sink;

  // Adds the kinds a handler property ("sur" + name, lower-cased) is for;
  // "surevenement" is for every kind.
  void want(const std::string& handlerName);
  void wantAll() { wantedKinds.store(~0u); }
  // What tracing writes a line for: every kind but the pointer's moves,
  // enters and leaves, which are never traced.
  void wantTraced() {
    using K = kbgui::EventKind;
    const std::uint32_t pointer =
        (1u << unsigned(K::MouseEnter)) | (1u << unsigned(K::MouseLeave)) | (1u << unsigned(K::MouseMove));
    wantedKinds.fetch_or(~pointer);
  }
  bool wants(kbgui::EventKind k) const { return (wantedKinds.load() >> unsigned(k)) & 1u; }

  // The interpreter this state belongs to, while it has the package open
  // (each opening counts; see registerInterp), else null.
  Ref<Interp> owner();
  void bindOwner(Interp& ctx);
  void unbindOwner();

  std::vector<Ref<Ctl>> windowsCopy();
  void addWindow(const Ref<Ctl>& c);

 private:
  std::mutex ownerMutex;
  Interp* ownerInterp = nullptr;  // kept alive by the registry while openings > 0
  int openings = 0;
  // The class of the program's control objects (see controlMeta), used
  // only under the interpreter's lock.
  Ref<NativeClass> controlClass;
  friend Ref<LTable> controlMeta(UiState& state);
};

// --- State and registries ---------------------------------------------------
// The interpreter's state, made on first use.
std::shared_ptr<UiState> uiState(Interp& ctx);
// The state when the interpreter has one; never makes it.
std::shared_ptr<UiState> findUiState(Interp& ctx);

// Interpreters that opened the package, in opening order (one entry per
// opening). Each entry binds the interpreter's state to it (UiState::owner)
// until the entry goes.
void registerInterp(Interp& ctx);
void unregisterInterp(Interp& ctx);

// The methods by kind ("*": common to all), filled once per process.
LTable* methodsOf(const std::string& kind);
void mfn(const std::string& kind, std::string_view name, NativeFn f);
void defineMethods();  // once per process (std::call_once inside)

// The metatable of the interpreter's control objects, made on first use:
// methods by the control's kind then common ones, properties by name
// (props.cpp), equality by toolkit id. Under the interpreter's lock.
Ref<LTable> controlMeta(UiState& state);

// --- Control objects -----------------------------------------------------------
int64_t idOf(const Ctl& c);
// What the toolkit's members are given for the object: the control or the
// window itself, so that what a program does to a control before placing
// it (its state, its items, its rows) reaches the control and is shown
// once it is placed; a grid column by the id its grid gave it.
kbgui::Target targetOf(const Ctl& c);
Value registerCtl(Interp& ctx, const Ref<Ctl>& c);
// Drops from the lists the objects that only they hold and whose toolkit
// window or control only its object holds (a closed window once the
// toolkit let it go, a control of one, a control made and dropped): no
// event can come for them and no script can name them again. Skipped
// while events wait for the interpreter. Under the interpreter's lock.
void pruneUnreachable(UiState& state);
Value newCtl(Interp& ctx, std::shared_ptr<kbgui::Control> control, const std::string& kind);
// Receiver of a method: argument 1 must be a control object. The method is
// named as given, or as the script called it (calledName).
Ctl& self(Interp& ctx, const ValueList& args, const std::string& method);
Ctl& self(Interp& ctx, const ValueList& args);
// A control object, else rtError(what + " attendu").
Ctl& ctlOf(const Value& v, const std::string& what);
Ctl* asCtl(const Value& v);
std::vector<std::string> strs(Interp& ctx, const ValueList& args, int64_t from);
// The Ctl standing for a toolkit id; null for id 0 and unknown ids.
Ref<Ctl> findCtl(UiState& state, int64_t id);

// --- Word tables ----------------------------------------------------------------
kbgui::Theme themeOf(const std::string& name, bool dark);
kbgui::LayoutKind layoutOf(const std::string& name);

// --- Event bridge -----------------------------------------------------------------
// The French name of an event kind ("clic", "fermeture"...); a kind without
// one keeps the toolkit's name, lower-cased ("middledoubleclick").
std::string eventName(kbgui::EventKind kind);
std::string eventName(const kbgui::Event& ev);
std::string buttonName(kbgui::MouseButton b);
Ref<LTable> buildEvent(Interp& ctx, UiState& state, const kbgui::Event& ev, const std::string& name);
// The sink of the program's windows (made on first use): it queues each
// event some handler may see, at emission, and asks for a handler thread
// when no thread runs the queue. Under the interpreter's lock.
std::shared_ptr<kbgui::EventSink> eventSink(const std::shared_ptr<UiState>& state);
// The handler of the program's windows, for an event handed to it directly
// rather than emitted: the event joins the owner's queue as an emitted one
// does, and this thread runs the queue when no other thread does (waiting
// for the interpreter lock).
void scriptHandler(kbgui::Event& ev);

// --- Properties -------------------------------------------------------------------
// The rows are the control vocabulary's (vocabulary.h). The package binds
// itself, by name, the few that need the program's object rather than the
// toolkit's: `get` and `set` then replace the row's reader and writer,
// `set` being given the property's name for its messages.
using PropGetter = Value (*)(const Ctl& c, const kbgui::Target& target);
using PropSetter = void (*)(Interp& ctx, Ctl& c, const std::string& name, const Value& v);
struct OwnBinding {
  std::string_view name;
  PropKinds kinds;  // the row's, for a name the kinds split
  PropGetter get;
  PropSetter set;
};
std::span<const OwnBinding> ownBindings();
Value getProp(Interp& ctx, Ctl& c, const std::string& name);
void setProp(Interp& ctx, Ctl& c, const std::string& name, const Value& v);
// The class record of control objects (one per interpreter: controlMeta).
Ref<NativeClass> buildControlClass();
ValueList ctlEq(Interp& ctx, const ValueList& args);

// --- Application ----------------------------------------------------------------------
int64_t openWindows(Interp& ctx);
void closeAllWindows(Interp& ctx);
// The same from the state alone, for a thread that does not hold the
// interpreter's lock (the state is kept by whoever made it).
void closeAllWindows(UiState& state);
bool loopNeeded(Interp& ctx);
bool loopFailed(Interp& ctx);
// Runs the GUI loop for ctx (see interfaceRunLoop).
void runLoop(Interp& ctx);

// --- Package table parts ---------------------------------------------------------
// Each module hands its functions and methods over as NativeDef rows (name,
// documentation pair, function); the opener registers the functions in the
// package's fixed order and documents everything from the same rows.
// A name found in several function tables is taken from the first table
// that has it (pendingConstructors comes last, so that a real constructor
// replaces its placeholder by being listed).
std::span<const NativeDef> basicConstructors();    // constructors.cpp
std::span<const NativeDef> pendingConstructors();  // constructors.cpp: not built yet
std::span<const NativeDef> appFunctions();         // app_functions.cpp

// Methods of one kind, as registered in methodTable. Rows are in the order
// of the package's documentation; their order inside a kind's table is not
// observable (methods are found by name).
//
// The package's own methods are MethodRow rows (method_rows.h: the
// registered row and what the reference says of the method); the methods
// of the kinds built above the package (the editor, the designers) come as
// plain rows, registered and documented the same way.
struct MethodRow;
struct KindMethods {
  std::string_view kind;
  std::span<const MethodRow> rows;
  std::span<const NativeDef> above;
};
// The kind's registered rows: its own, then those from above.
std::vector<NativeDef> registeredRows(const KindMethods& k);
std::span<const MethodRow> commonMethods();  // "*" (methods.cpp)
std::span<const MethodRow> windowMethods();  // "fenetre" (methods.cpp)
std::span<const MethodRow> tabMethods();     // "onglets" (methods_options.cpp)
std::span<const MethodRow> listMethods();    // "liste" and "combo" (methods_lists.cpp)
std::span<const MethodRow> tableMethods();   // "tableau" (methods_lists.cpp)
std::span<const MethodRow> treeMethods();    // "arbre" (methods_options.cpp)
std::span<const MethodRow> menuMethods();    // "barremenu" (methods_options.cpp)
std::span<const MethodRow> checkMethods();   // "cases" (methods_options.cpp)
std::span<const MethodRow> radioMethods();   // "radio" (methods_options.cpp)
// Every kind's methods in registration order (pkg_interface.cpp).
std::vector<KindMethods> methodKinds();

// --- Code editor ------------------------------------------------------------------
// The code editor is built above this package (studio/): the application
// installs its maker at start-up. Without one, `editeur` reports the editor
// as not available. The maker runs on the script's thread, before the
// control is attached to any window.
using EditorMaker = std::shared_ptr<kbgui::Control> (*)(bool minimap, double fontSize);
void setEditorMaker(EditorMaker maker);
// The editor's methods come from above the package too, installed with the
// maker before the package is registered: `rows` are the kind "editeur"'s
// methods (documented among the kinds' methods); `lateDocs` are
// documentation rows that the table lists after `c:detruire`.
void setEditorMethods(std::span<const NativeDef> rows, std::span<const NativeDef> lateDocs);
std::span<const NativeDef> editorMethods();
std::span<const NativeDef> editorLateDocs();

// --- Form designer ------------------------------------------------------------
// Built above this package too (studio/formdesigner/): the application
// installs, before the package is registered, the rows of the constructors
// `concepteur` and `palette` and of the methods of the kind "concepteur".
// The rows are kept as given (static tables of the installer).
void setFormDesignerRows(std::span<const NativeDef> constructors, std::span<const NativeDef> methods);
std::span<const NativeDef> formDesignerConstructors();
std::span<const NativeDef> formDesignerMethods();

// --- Report designer -----------------------------------------------------------
// Built above this package as well (studio/reportdesigner/): the rows of
// the constructors `etat` and `paletteetat` and of the methods of the kind
// "etat", installed the same way and kept as given.
void setReportDesignerRows(std::span<const NativeDef> constructors, std::span<const NativeDef> methods);
std::span<const NativeDef> reportDesignerConstructors();
std::span<const NativeDef> reportDesignerMethods();

// --- Shared readers of the methods -------------------------------------------------
// Alignment words: "centre"/"center", "droite"/"right", anything else left.
kbgui::TextAlign alignOf(const std::string& s);
// A tree or menu path from the arguments `from`..: several texts are one
// level each; one text with a tab is taken whole; one text with "/" is cut
// there; else one level. Levels are joined by a tab.
std::string pathOf(Interp& ctx, const ValueList& args, int64_t from);

}  // namespace varno::ui
