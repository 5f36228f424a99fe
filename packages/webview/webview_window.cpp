/*
 * Opens, drives and closes web windows for scripts through the library's table of entry points.
 * newWindow loads the library, creates the window, gives it a slot and posts its title, size and
 * first page. Script methods become operations that post carries out at once on the creating
 * thread, or queues from another thread; the library then calls dispatchCb, and flush runs them
 * through execOp. The method executer blocks in the library's loop while a watch thread looks for
 * a stop request, then destroys the window and fires its closing handler. Callbacks carry a slot
 * number instead of a pointer, so a late one finds an empty slot.
 */
#include "packages/webview/webview_window.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/paths.h"
#include "base/sigstack.h"
#include "base/unicase.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/number_text.h"
#include "lang/without_lock.h"
#include "packages/webview/webview_bridge.h"

namespace varno::webview {

namespace {

const char* const kClosed = "la fenêtre webview est fermée";
const char* const kEmptyPage = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>";

// Every window ever made, by slot, and the bindings of fen:lier. A slot is
// never given again; a closed window leaves its slot empty (null), so that
// what it holds (its interpreter included) goes once the program drops it,
// and a late callback for it finds nothing. Never destroyed: callbacks may
// come while the process exits.
struct Slots {
  // Guards both lists. winAt and destroyWin take it themselves, so neither may be called with it
  // held.
  std::mutex mu;
  std::vector<Ref<WebWin>> windows;
  std::vector<BindingEntry> bindings;
};

Slots& slots() {
  static Slots* s = new Slots;
  return *s;
}

// The builder of the windows' class, given once by the package's
// registration before any interpreter runs, then only read.
Ref<NativeClass> (*windowClassBuilder)() = nullptr;

// The interpreter's marker: its close hook is registered.
struct WebviewState : ModuleState {};

// The library takes 32-bit sizes: larger values are brought into range.
int clampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Must run on the owner thread, where destroyWin runs too, so the handle cannot go away between
// the load and the library call. Operations still queued when the window was destroyed meet a null
// handle and are dropped without an error.
void execOp(WebWin& w, const WebOp& op) {
  Handle h = w.handle.load();
  if (!h) return;
  const WebviewApi& a = api();
  switch (op.kind) {
    case woEval: a.eval(h, op.text.c_str()); break;
    case woSetTitle: a.setTitle(h, op.text.c_str()); break;
    case woSetSize: a.setSize(h, clampInt(op.width), clampInt(op.height), clampInt(op.hint)); break;
    case woSetHtml:
      // ready falls before the new page is asked for, so that evaluations posted from here on wait
      // for that page. pageSet tells executer that the empty page is not needed.
      w.ready = false;
      w.pageSet = true;
      a.setHtml(h, op.text.c_str());
      break;
    case woNavigate:
      w.ready = false;
      w.pageSet = true;
      a.navigate(h, op.text.c_str());
      break;
    case woTerminate: a.terminate(h); break;
  }
}

void dispatchCb(Handle, void* arg) {
  // The argument is the slot plus 1: slot 0 arrives as 1, and a null argument gives -1, which
  // winAt refuses. The counted reference keeps the window alive while flush works on it.
  if (Ref<WebWin> w = winAt(int64_t(reinterpret_cast<intptr_t>(arg)) - 1)) flush(*w);
}

// Runs at interpreter shutdown: destroys this interpreter's windows that
// never ran, when the shutting-down thread is the one that made them.
void closeHook(Interp* ctx) {
  // The windows are gathered under the mutex but destroyed after it is released, since destroyWin
  // locks the same non-recursive mutex and would deadlock. The list's own references also keep
  // each window alive once its slot is emptied.
  std::vector<Ref<WebWin>> mine;
  {
    Slots& s = slots();
    std::lock_guard<std::mutex> lock(s.mu);
    for (const Ref<WebWin>& w : s.windows)
      if (w && w->interp.get() == ctx && !w->closed && !w->running) mine.push_back(w);
  }
  for (const Ref<WebWin>& w : mine)
    if (w->owner == threadId()) destroyWin(*w);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name without a slash gives "".
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string percentEncode(const std::string& part) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned, as std::isalnum and the table index need a value that is not
  // negative. A space (0x20) has the halves 2 and 0 and becomes "%20".
  for (unsigned char c : part) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The watch thread of a running loop: ends the loop when the interpreter
// is asked to stop. Touches no script value.
void watch(Handle h, const std::atomic<bool>* local, const std::atomic<bool>* stop, const std::atomic<bool>* link) {
  useThreadSignalStack();  // a crash here still prints its trace
  using namespace std::chrono_literals;
  for (;;) {
    // Tested before the stop flags, so that a loop already over is not terminated again. The raw
    // handle stays valid here because executer joins this thread before it destroys the window;
    // that join can last about one 50 ms sleep.
    if (local->load()) return;
    if (stop->load() || (link && link->load())) {
      api().terminate(h);
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

thread_local int64_t runDepth = 0;

int64_t threadId() {
  thread_local int64_t tid = int64_t(syscall(SYS_gettid));
  return tid;
}

void setWindowClass(Ref<NativeClass> (*build)()) { windowClassBuilder = build; }

Ref<WebWin> winAt(int64_t i) {
  Slots& s = slots();
  std::lock_guard<std::mutex> lock(s.mu);
  if (i < 0 || i >= int64_t(s.windows.size())) return nullptr;
  // The reference is counted while the mutex is held, so the window cannot be freed between the
  // lookup and its use. An emptied slot gives null, just like an index out of range.
  return s.windows[size_t(i)];
}

int64_t addBinding(int64_t slot, const std::string& jsName) {
  Slots& s = slots();
  std::lock_guard<std::mutex> lock(s.mu);
  s.bindings.push_back({slot, jsName});
  return int64_t(s.bindings.size());
}

bool bindingAt(int64_t i, BindingEntry& out) {
  Slots& s = slots();
  std::lock_guard<std::mutex> lock(s.mu);
  if (i < 0 || i >= int64_t(s.bindings.size())) return false;
  // Copied out, because a later push_back may move the whole list once the mutex is free.
  out = s.bindings[size_t(i)];
  return true;
}

WebWin& self(const ValueList& args, const std::string& method) {
  // The returned reference is borrowed from the argument list and lasts only as long as something
  // still holds the window. The cast also refuses host objects of other types.
  const Value& v = arg(args, 1);
  if (v.kind == vkUser && v.u)
    if (auto* w = dynamic_cast<WebWin*>(v.u)) return *w;
  rtError("« " + method + " » : appelez-la avec « : » (fenetre:" + method + "(...))");
}

void requireUi(WebWin& w, const std::string& method) {
  if (w.closed) rtError(kClosed);
  if (threadId() != w.owner) rtError(method + " : à appeler depuis le fil qui a créé la fenêtre");
}

// On the owner thread nothing but an evaluation before `ready` is queued, so a title set after
// such an evaluation takes effect before it. On another thread everything is queued, and the
// caller does not wait for the result.
void post(WebWin& w, WebOp op) {
  if (w.closed) rtError(kClosed);
  if (threadId() == w.owner) {
    if (op.kind != woEval || w.ready) {
      execOp(w, op);
    } else {
      std::lock_guard<std::mutex> lock(w.lock);
      w.pending.push_back(std::move(op));
    }
    return;
  }
  // Held from the reading of the handle to the end of dispatch. destroyWin needs the same lock to
  // clear the handle, so the library cannot be given a handle that is being destroyed. The
  // `closed` test above is only a first look; the null test below decides.
  std::unique_lock<std::mutex> life(w.handleLock);
  Handle h = w.handle.load();
  if (!h) {
    life.unlock();
    rtError(kClosed);
  }
  {
    std::lock_guard<std::mutex> lock(w.lock);
    w.pending.push_back(std::move(op));
  }
  // Dispatched only after the operation is in the queue, otherwise the callback could run first,
  // find nothing and leave the operation waiting.
  api().dispatch(h, dispatchCb, reinterpret_cast<void*>(intptr_t(w.slot + 1)));
}

void flush(WebWin& w) {
  std::vector<WebOp> run;
  {
    std::lock_guard<std::mutex> lock(w.lock);
    std::deque<WebOp> keep;
    // Splits the queue and keeps the order within each part. With `ready` false, the queue eval A,
    // title T, eval B runs T and keeps A, B for a later flush.
    for (WebOp& op : w.pending) {
      if (op.kind != woEval || w.ready)
        run.push_back(std::move(op));
      else
        keep.push_back(std::move(op));
    }
    w.pending.swap(keep);
  }
  // Run after `lock` is released, since execOp calls the library, which could come back into code
  // that posts to this window.
  for (const WebOp& op : run) execOp(w, op);
}

void destroyWin(WebWin& w) {
  Handle h;
  {
    std::lock_guard<std::mutex> life(w.handleLock);
    h = w.handle.exchange(nullptr);
    // The exchange lets a single call through: a second one finds null and returns, so the
    // library's destroy is not called twice for one handle.
    if (!h) return;
    w.closed = true;
    w.ready = false;
  }
  // Called without handleLock: the handle is already null, so a post from another thread that
  // takes the lock now raises the closed error.
  api().destroy(h);
  // The slot lets go of the window; every caller holds it still (through
  // its arguments or its own list) until it is done with it.
  Ref<WebWin> released;
  {
    Slots& s = slots();
    std::lock_guard<std::mutex> lock(s.mu);
    // The reference moves to `released`, which was declared before this block and so dies after
    // the mutex is unlocked. If it were the last one, freeing the window and the script values it
    // holds would otherwise happen with the slot table locked.
    if (w.slot >= 0 && w.slot < int64_t(s.windows.size())) released = std::move(s.windows[size_t(w.slot)]);
  }
}

// On success `result` holds the procedure's first return value, on failure a text for the caller
// to pass on. Exceptions are caught here because the call may come from inside the library's loop,
// which they must not unwind through.
bool callProc(WebWin& w, const ValueList& args, const Value& procedure, Value& result) {
  Interp& ctx = *w.interp;
  result = Value();
  // Once a stop is requested no further procedure is started, the closing handler included.
  if (stopRequested(ctx)) {
    result = strV("programme arrêté");
    return false;
  }
  try {
    result = first(call(ctx, procedure, args));
    return true;
  } catch (const VarnoStop&) {
    // The first stop is kept and the loop is told to end; executer raises it again once the loop
    // has returned. When the closing handler itself stops the program, the handle is already null
    // and only the exception is kept.
    if (!w.pendingStop) w.pendingStop = std::current_exception();
    if (Handle h = w.handle.load()) api().terminate(h);
    result = strV("programme arrêté");
  } catch (const VarnoError& e) {
    result = strV(display(e.value));
    if (ctx.logLine) ctx.logLine(std::string(e.what()) + "\n" + e.trace);
  } catch (const std::exception& e) {
    result = strV(e.what());
    if (ctx.logLine) ctx.logLine(std::string("erreur dans un appel webview : ") + e.what());
  }
  return false;
}

void fireEvent(WebWin& w, const std::string& event, const ValueList& args) {
  Value handler = get(*w.handlers, event);
  if (handler.isNil()) return;
  Value dropped;
  callProc(w, args, handler, dropped);
}

int64_t hintOf(const std::string& kind) {
  // Case does not matter: "MIN" gives 1. An unknown word gives 0, like "normale", and raises
  // nothing.
  std::string k = asciiLower(kind);
  if (k == "min" || k == "minimum" || k == "minimale") return 1;
  if (k == "max" || k == "maximum" || k == "maximale") return 2;
  if (k == "fixe" || k == "fixed") return 3;
  return 0;
}

std::string baseFolder(Interp& ctx) {
  if (ctx.mainPath.empty()) return varno::currentDir().value_or("");
  return parentOf(ctx.mainPath);
}

std::vector<std::string> extraFolders(Interp& ctx, bool withMainFolder) {
  std::vector<std::string> out = ctx.searchDirs;
  if (withMainFolder) out.push_back(ctx.mainPath.empty() ? std::string() : parentOf(ctx.mainPath));
  return out;
}

std::string fileUrl(Interp& ctx, const std::string& path) {
  // A relative path is taken from the main file's folder. If that folder is itself relative, as
  // "proj" for a main path "proj/main", the result "proj/page.html" is then put under the working
  // directory by the second test.
  std::string p = path;
  if (p.empty() || p[0] != '/') p = baseFolder(ctx) + "/" + p;
  if (p.empty() || p[0] != '/') p = varno::currentDir().value_or("") + "/" + p;
  // Removes "." and ".." by text alone, without touching the disk, so symbolic links are not
  // followed.
  std::string normal = std::filesystem::path(p).lexically_normal().string();
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = normal.find('/', start);
    out += percentEncode(normal.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return "file://" + out;
}

// The calling thread becomes the owner, so the posts below run at once. Loading and creation come
// before a slot is taken, so a failure there leaves no entry in the table.
Value newWindow(Interp& ctx, const LTable* options) {
  if (!loadWebview(extraFolders(ctx, true))) rtError(loadError());
  const WebviewApi& a = api();
  Handle h = a.create(optField(options, "debogage", false) ? 1 : 0, nullptr);
  if (!h)
    rtError(
        "webview_create a échoué (moteur web absent ? Windows : runtime WebView2 ; Linux : WebKitGTK 4.1 et un "
        "affichage graphique)");
  Ref<WebWin> w = makeRef<WebWin>();
  w->interp = Ref<Interp>(&ctx);
  w->handle = h;
  w->owner = threadId();
  w->handlers = newLTable();
  w->bindings.reserve(32);
  w->allowed.reserve(64);
  w->callbacks.reserve(32);
  {
    Slots& s = slots();
    std::lock_guard<std::mutex> lock(s.mu);
    // The slot is the list's length before the push, read and used under one lock so that two
    // threads cannot get the same number.
    w->slot = int64_t(s.windows.size());
    s.windows.push_back(w);
  }
  // The marker makes the hook register once per interpreter, however many windows it makes.
  if (!ctx.ext.count("webview")) {
    ctx.ext["webview"] = std::make_shared<WebviewState>();
    // The interpreter owns its closers, so a plain pointer to it stays
    // valid whenever the hook runs (a counted one would keep it alive
    // forever).
    Interp* in = &ctx;
    addCloser(ctx, nullptr, [in] { closeHook(in); });
  }
  // The start script and the binding are in place before any page is asked for, so that the first
  // page already has them.
  a.init(h, bootstrapScript(optField(options, "console", true)).c_str());
  a.bind(h, "__varno", internalCb, reinterpret_cast<void*>(intptr_t(w->slot + 1)));
  w->title = optField(options, "titre", "kbvarno+");
  post(*w, {woSetTitle, w->title});
  post(*w, {woSetSize, "", optField(options, "largeur", int64_t(800)), optField(options, "hauteur", int64_t(600)),
            hintOf(optField(options, "taille", "normale"))});
  // The first non-empty one of the three wins, in the order file, URL, HTML. With none, pageSet
  // stays false and executer loads the empty page.
  std::string file = optField(options, "fichier", "");
  std::string url = optField(options, "url", "");
  std::string html = optField(options, "html", "");
  if (!file.empty())
    post(*w, {woNavigate, fileUrl(ctx, file)});
  else if (!url.empty())
    post(*w, {woNavigate, url});
  else if (!html.empty())
    post(*w, {woSetHtml, html});
  // One cache per thread, so each thread that makes windows builds its own class object.
  static thread_local NativeClassCache cache;
  return wrapBox(cache.get(windowClassBuilder), w.get());
}

// ---------------------------------------------------------------------------
// Methods

ValueList wvHtml(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "html");
  post(w, {woSetHtml, checkStr(ctx, args, 2, "html")});
  return {};
}

ValueList wvNaviguer(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "naviguer");
  post(w, {woNavigate, checkStr(ctx, args, 2, "naviguer")});
  return {};
}

ValueList wvOuvrir(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "ouvrir");
  std::string path = checkPath(ctx, args, 2, "ouvrir");
  std::string url = fileUrl(ctx, path);
  // stat needs the plain path, not the percent-encoded URL. Checking here gives the script an
  // error instead of a failed page load.
  std::string onDisk = !path.empty() && path[0] == '/' ? path : baseFolder(ctx) + "/" + path;
  struct stat st;
  if (stat(onDisk.c_str(), &st) != 0) rtError(path + " : fichier introuvable");
  post(w, {woNavigate, url});
  return {};
}

ValueList wvInitialiser(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "initialiser");
  // The library is called directly below, without handleLock, which is sound only on the owner
  // thread and with the window open.
  requireUi(w, "initialiser");
  std::string js = checkStr(ctx, args, 2, "initialiser");
  api().init(w.handle.load(), js.c_str());
  return {};
}

ValueList wvTaille(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "taille");
  int64_t width = checkInt(ctx, args, 2, "taille");
  int64_t height = checkInt(ctx, args, 3, "taille");
  int64_t hint = hintOf(optStr(ctx, args, 4, "taille", "normale"));
  post(w, {woSetSize, "", width, height, hint});
  return {};
}

ValueList wvFermer(Interp&, const ValueList& args) {
  WebWin& w = self(args, "fermer");
  // Closing twice is allowed and does nothing.
  if (w.closed) return {};
  // Outside the loop the owner can destroy the window at once. While the loop runs, for instance
  // when a page's call closes the window, the handle is still in use by the library; the loop is
  // only asked to end, and executer destroys the window.
  if (!w.running && threadId() == w.owner) {
    destroyWin(w);
    return {};
  }
  post(w, {woTerminate, ""});
  return {};
}

ValueList wvExecuter(Interp& ctx, const ValueList& args) {
  WebWin& w = self(args, "executer");
  requireUi(w, "executer");
  if (w.running) rtError("la fenêtre webview est déjà en cours d'exécution");
  if (!w.pageSet) post(w, {woSetHtml, kEmptyPage});
  w.running = true;
  std::atomic<bool> localStop{false};
  Handle h = w.handle.load();
  // The watcher gets the raw handle and the stop flags, because this thread will be blocked in the
  // library and cannot look at them itself.
  std::thread watcher(watch, h, &localStop, &ctx.stop, ctx.stopLink);
  std::fflush(stdout);  // the console lines so far show while the window runs
  {
    // The interpreter is left for as long as the loop runs, so that other script threads can work
    // and the page's calls can enter it again. runDepth changes only while it is left; a loop
    // started from another loop's callback counts 2.
    WithoutLock unlocked(ctx);
    ++runDepth;
    api().run(h);
    --runDepth;
  }
  // The watcher must have ended before destroyWin, or it could call terminate on a destroyed
  // handle.
  localStop.exchange(true);
  watcher.join();
  w.running = false;
  destroyWin(w);
  // Fired after the destruction, so the handler sees `ouverte` false, and before the pendingStop
  // test, so that a stop raised by the handler itself is raised again just below.
  fireEvent(w, "SURFERMETURE", {});
  if (w.pendingStop) {
    std::exception_ptr stop = w.pendingStop;
    // Cleared first, so that the window does not keep a stop that has already been raised.
    w.pendingStop = nullptr;
    std::rethrow_exception(stop);
  }
  if (stopRequested(ctx)) throw VarnoStop("exécution arrêtée");
  return {};
}

// ---------------------------------------------------------------------------
// Properties

namespace {

// The cast is unchecked: these accessors may be put only on the windows' class.
WebWin& box(HostObject& o) { return static_cast<WebWin&>(o); }

// The handlers are kept under their key's normal form (fireEvent looks
// them up so).
void addHandler(NativeClass& cls, std::string_view name) {
  // The name is copied into the closure, which outlives the string_view.
  getter(cls, name, [key = std::string(name)](Interp&, HostObject& o) { return get(*box(o).handlers, key); });
  setter(cls, name, [key = std::string(name)](Interp&, HostObject& o, const Value& v) {
    // Nil is accepted and removes the handler, as fireEvent skips a nil one.
    if (!v.isNil() && !callable(v)) rtError(key + " : référence de procédure attendue (@NOM)");
    rawSet(*box(o).handlers, strV(cle(key)), v);
  });
}

}  // namespace

void addWindowProperties(NativeClass& cls) {
  getter(cls, "titre", [](Interp&, HostObject& o) { return strV(box(o).title); });
  setter(cls, "titre", [](Interp& ctx, HostObject& o, const Value& v) {
    WebWin& w = box(o);
    w.title = tostr(ctx, v);
    post(w, {woSetTitle, w.title});
  });
  getter(cls, "ouverte", [](Interp&, HostObject& o) { return boolV(!box(o).closed); });
  getter(cls, "prete", [](Interp&, HostObject& o) { return boolV(box(o).ready); });
  getter(cls, "enexecution", [](Interp&, HostObject& o) { return boolV(box(o).running); });
  for (const char* name : {"surpret", "surmessage", "surfermeture"}) addHandler(cls, name);
  // What no setter takes keeps the package's own messages.
  cls.newIndexFallback = [](Interp&, HostObject&, const Value& key, const Value&) {
    if (key.kind != vkStr) rtError("nom de propriété attendu");
    rtError("propriété inconnue de webview.fenetre : " + asciiLower(key.str()));
  };
}

}  // namespace varno::webview
