// Web windows of the webview package: the script object of one window, the
// process-wide table of windows, and the rule that a window belongs to the
// thread that created it. That thread runs the window's loop inside
// `executer`, having left the interpreter; the page's calls arrive on it and
// re-enter the interpreter for their duration. Every other thread reaches
// the window through operations queued for the library's dispatch (`post`).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lang/api.h"
#include "lang/interp.h"
#include "lang/native_class.h"
#include "packages/webview/webview_loader.h"

namespace varno::webview {

// What an operation does on the library; each carried out on the owner
// thread by execOp.
enum WebOpKind : uint8_t {
  woEval = 0,
  woSetTitle = 1,
  woSetSize = 2,
  woSetHtml = 3,
  woNavigate = 4,
  woTerminate = 5,
};

// One operation waiting for the owner thread. `text` is the script, title,
// HTML or URL; width, height and hint are for woSetSize only.
struct WebOp {
  WebOpKind kind = woEval;
  std::string text;
  int64_t width = 0;
  int64_t height = 0;
  int64_t hint = 0;
};

// One web window, type "webview.fenetre". Invariants:
//  - `handle` is null exactly when `closed` is set; both change together
//    under `handleLock`, which `post` from another thread holds while it
//    queues and dispatches, so it never dispatches on a handle being
//    destroyed. No other lock is taken under `handleLock` but `lock`.
//  - `lock` guards `pending` only, and no library call is made under it.
//  - the flags are atomic: written on the owner thread, read anywhere.
//  - handlers, bindings, allowed, allowAll, callbacks, nextCallbackId and
//    pendingStop are touched only with the interpreter lock held.
// The window stays in the process's slot table until the process ends.
struct WebWin : HostObject {
  Ref<Interp> interp;
  std::atomic<Handle> handle{nullptr};
  int64_t slot = 0;
  int64_t owner = 0;  // thread id (gettid) of the creating thread
  std::atomic<bool> running{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> ready{false};
  std::atomic<bool> pageSet{false};
  std::mutex handleLock;
  std::mutex lock;
  std::deque<WebOp> pending;
  std::string title;
  Ref<LTable> handlers;
  std::unordered_map<std::string, Value> bindings;
  std::unordered_set<std::string> allowed;
  bool allowAll = false;
  std::unordered_map<int64_t, Value> callbacks;
  int64_t nextCallbackId = 0;
  std::exception_ptr pendingStop;  // a VarnoStop (or VarnoExit) to raise after the loop
};

// One binding made by fen:lier: the library is given its index + 1.
struct BindingEntry {
  int64_t slot = 0;
  std::string jsName;
};

// The calling thread's id, cached per thread.
int64_t threadId();
// Depth of window loops the calling thread waits in while it has left the
// interpreter (see the re-entry rule in webview_bridge.h).
extern thread_local int64_t runDepth;

// The window in slot i (an extra counted reference), or null.
Ref<WebWin> winAt(int64_t i);
// Appends a binding; returns the list's new length (the entry's index + 1).
int64_t addBinding(int64_t slot, const std::string& jsName);
// The binding at index i, false when there is none.
bool bindingAt(int64_t i, BindingEntry& out);

// Argument 1 as a window, else "« method » : appelez-la avec « : » ...".
WebWin& self(const ValueList& args, const std::string& method);
// Refuses a closed window, then a thread other than the owner.
void requireUi(WebWin& w, const std::string& method);
// Carries the operation out on the owner thread, now or later; raises
// "la fenêtre webview est fermée" on a closed window.
void post(WebWin& w, WebOp op);
// Runs the queued operations that may run (evaluations wait for `ready`).
void flush(WebWin& w);
void destroyWin(WebWin& w);
// Calls a procedure for the window's loop; never lets a script error out.
// ok false with the error text in result when the call failed.
bool callProc(WebWin& w, const ValueList& args, const Value& procedure, Value& result);
// The handler under the event's name, called with args when there is one.
void fireEvent(WebWin& w, const std::string& event, const ValueList& args);

// A new window from the options table (null: all defaults).
Value newWindow(Interp& ctx, const LTable* options);
int64_t hintOf(const std::string& kind);
// The file:// URL of a path, relative ones taken from baseFolder.
std::string fileUrl(Interp& ctx, const std::string& path);
std::string baseFolder(Interp& ctx);
// The search folders followed by the main file's folder ("" when none).
std::vector<std::string> extraFolders(Interp& ctx, bool withMainFolder);

// Window methods of this module (the bridge's are in webview_bridge.h).
ValueList wvHtml(Interp& ctx, const ValueList& args);
ValueList wvNaviguer(Interp& ctx, const ValueList& args);
ValueList wvOuvrir(Interp& ctx, const ValueList& args);
ValueList wvInitialiser(Interp& ctx, const ValueList& args);
ValueList wvTaille(Interp& ctx, const ValueList& args);
ValueList wvFermer(Interp& ctx, const ValueList& args);
ValueList wvExecuter(Interp& ctx, const ValueList& args);

// The window's properties on its class: titre (read and written),
// ouverte, prete, enexecution (read only) and the handlers surpret,
// surmessage, surfermeture; writing any other name raises.
void addWindowProperties(NativeClass& cls);

// The builder of the windows' class (methods and properties), given once at
// start-up; each thread that makes windows builds the class from it once.
void setWindowClass(Ref<NativeClass> (*build)());

}  // namespace varno::webview
