// The web-window library over WebKitGTK 4.1 (see webview.h for the contract).
//
// Three kinds of threads meet here:
//  - the GTK thread, started by the first webview_create, owns every GTK and
//    WebKit object and is the only one that touches them; the other threads
//    hand it closures through `gtkQueue`, run in the order given;
//  - a window's loop thread (the caller of webview_run) runs the window's
//    callbacks, taken from the window's own queue;
//  - any thread may queue a callback (webview_dispatch) or end a loop
//    (webview_terminate); both find the window by its handle in `registry`,
//    so a handle of a destroyed window finds nothing and does nothing.
#include "webview/webview.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#define WV_API extern "C" __attribute__((visibility("default")))

namespace {

// ---------------------------------------------------------------------------
// Texts

// JSON string literal of a text (quotes included): enough for names and
// messages placed into scripts.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  // U+2028 and U+2029 end a line in older JavaScript parsers.
  for (size_t p; (p = out.find("\xE2\x80\xA8")) != std::string::npos;) out.replace(p, 3, "\\u2028");
  for (size_t p; (p = out.find("\xE2\x80\xA9")) != std::string::npos;) out.replace(p, 3, "\\u2029");
  return out + "\"";
}

// The origin a page's calls are matched against: scheme and authority in
// lower case for hierarchical URLs ("https://exemple.fr:8443"), "file://"
// for every file URL, the whole URL for the others ("about:blank",
// "data:..."). Userinfo is dropped so that "http://a@b" counts as host b.
std::string originOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return url;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (url.compare(colon, 3, "://") != 0) return scheme + url.substr(colon);
  if (scheme == "file") return "file://";
  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  for (char& c : authority) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme + "://" + authority;
}

// 128 random bits in hexadecimal, from the system's random source.
std::string randomToken() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  std::string out;
  for (unsigned char b : bytes) {
    char buf[3];
    snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// The script world that holds the bridge to the program. The page's own
// scripts run in another world: they never see the message handler, the
// window's token or the bridge's variables, and cannot replace the
// functions the bridge calls.
const char* const kBridgeWorld = "kbvarno";

// The same origin rule as originOf, in JavaScript, for the bridge to test
// the page it was injected into.
const char* const kOriginOfJs =
    "function originOf(u) {\n"
    "  var c = u.indexOf(':');\n"
    "  if (c < 0) return u;\n"
    "  var scheme = u.slice(0, c).toLowerCase();\n"
    "  if (u.substr(c, 3) !== '://') return scheme + u.slice(c);\n"
    "  if (scheme === 'file') return 'file://';\n"
    "  var rest = u.slice(c + 3), end = rest.search(/[\\/?#]/);\n"
    "  var auth = end < 0 ? rest : rest.slice(0, end);\n"
    "  var at = auth.lastIndexOf('@');\n"
    "  if (at >= 0) auth = auth.slice(at + 1);\n"
    "  return scheme + '://' + auth.toLowerCase();\n"
    "}\n";

// The script every page of a window starts with, in the page's own world
// (top frame only): the functions of the bindings. A call goes out as a
// "kbwv-appel" event on the document and comes back as a "kbwv-reponse"
// event, both carrying JSON text; the bridge in its own world answers.
// This script knows no secret: a page that rewrites it only breaks itself.
// The answer is a JSON envelope {"ok":..,"v":..}.
std::string pageShim() {
  return "(function(){\n"
         "if (window.__kbwv) return;\n"
         "var pending = {}, next = 0;\n"
         "document.addEventListener('kbwv-reponse', function (e) {\n"
         "  var d;\n"
         "  try { d = JSON.parse(e.detail); } catch (x) { return; }\n"
         "  var p = d && pending[d.id];\n"
         "  if (!p) return;\n"
         "  delete pending[d.id];\n"
         "  var o;\n"
         "  try { o = JSON.parse(d.r); } catch (x) { p.reject(new Error('réponse illisible')); return; }\n"
         "  if (o.ok) p.resolve(o.v); else p.reject(o.v);\n"
         "});\n"
         "function call(name, args) {\n"
         "  var req;\n"
         "  try { req = JSON.stringify(args); } catch (e) { return Promise.reject(e); }\n"
         "  return new Promise(function (resolve, reject) {\n"
         "    var id = String(++next);\n"
         "    pending[id] = {resolve: resolve, reject: reject};\n"
         "    document.dispatchEvent(new CustomEvent('kbwv-appel', {detail: JSON.stringify({id: id, n: name, a: "
         "req})}));\n"
         "  });\n"
         "}\n"
         "var api = {\n"
         "  bind: function (name) {\n"
         "    window[name] = function () { return call(name, Array.prototype.slice.call(arguments)); };\n"
         "  },\n"
         "  unbind: function (name) { try { delete window[name]; } catch (e) {} }\n"
         "};\n"
         "Object.freeze(api);\n"
         "Object.defineProperty(window, '__kbwv', {value: api, writable: false, configurable: false});\n"
         "})();\n";
}

// The bridge, in its own world (top frame only): it passes the page's
// calls to the window's message handler with the window's token and the
// page's address, but only in a page of the allowed origin, as its own
// view of the location tells (the page cannot change that view); in any
// other page it refuses every call without ever using the token.
std::string bridgeScript(const std::string& token, const std::string& allowed) {
  return std::string("(function(){\n") + kOriginOfJs + "var token = " + jsonString(token) +
         ", allowed = " + jsonString(allowed) +
         ";\n"
         "var here = String(location.href), origin = originOf(here);\n"
         "var hs = window.webkit && window.webkit.messageHandlers;\n"
         "var h = hs && hs.kbvarno;\n"
         "function reply(id, envelope) {\n"
         "  document.dispatchEvent(new CustomEvent('kbwv-reponse', {detail: JSON.stringify({id: id, r: envelope})}));\n"
         "}\n"
         "function refuse(id, why) { reply(id, JSON.stringify({ok: false, v: why})); }\n"
         "document.addEventListener('kbwv-appel', function (e) {\n"
         "  var d;\n"
         "  try { d = JSON.parse(e.detail); } catch (x) { return; }\n"
         "  if (!d || typeof d !== 'object') return;\n"
         "  if (!allowed || origin !== allowed) return refuse(d.id, 'appel refusé : page d\\'une autre origine (' + "
         "origin + ')');\n"
         "  if (!h) return refuse(d.id, 'pont natif absent');\n"
         "  h.postMessage({t: token, n: String(d.n), a: String(d.a), u: here}).then(\n"
         "    function (r) { reply(d.id, String(r)); },\n"
         "    function (x) { refuse(d.id, String(x)); });\n"
         "});\n"
         "})();\n";
}

// ---------------------------------------------------------------------------
// The GTK thread

// Invariant: `tasks` holds closures not yet run, in arrival order; `wake`
// is true while an idle source that will drain them is attached.
struct GtkThread {
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  bool wake = false;
  bool tried = false;  // the thread was started (it may have failed)
  bool ok = false;     // GTK initialised and its loop runs
  std::thread::id id;
};

// Never destroyed: the GTK thread may still run while the process exits.
GtkThread& gtk() {
  static GtkThread* t = new GtkThread;
  return *t;
}

gboolean drainGtk(gpointer) {
  GtkThread& g = gtk();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    batch.swap(g.tasks);
    g.wake = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

// Runs `task` on the GTK thread, after the closures handed over before it.
void onGtk(std::function<void()> task) {
  GtkThread& g = gtk();
  std::lock_guard<std::mutex> lock(g.mu);
  g.tasks.push_back(std::move(task));
  if (!g.wake) {
    g.wake = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drainGtk, nullptr, nullptr);
  }
}

// The same, waiting until it has run (at once on the GTK thread itself).
void onGtkWait(std::function<void()> task) {
  if (std::this_thread::get_id() == gtk().id) {
    task();
    return;
  }
  std::promise<void> done;
  onGtk([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

// The X server gone: GDK's own handler ends the process with status 1 and
// nothing a user sees. The end is the one of the toolkit's windows, with
// its line on standard error.
using XIOErrorHandlerFn = int (*)(void* display);

[[noreturn]] int onDisplayLost(void*) {
  static const char kLine[] = "kbgui: connexion à l'affichage perdue, fin du programme\n";
  std::fflush(stdout);
  if (::write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) {
    // Nowhere left to tell it.
  }
  _exit(1);
}

// After GDK has opened its display (it sets its handler then). Only an
// Xlib already in the process: under Wayland there is none.
void takeDisplayLoss() {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  using SetHandlerFn = XIOErrorHandlerFn (*)(XIOErrorHandlerFn);
  if (auto set = reinterpret_cast<SetHandlerFn>(dlsym(xlib, "XSetIOErrorHandler"))) set(onDisplayLost);
  dlclose(xlib);  // the handle from RTLD_NOLOAD only counted one more use
}

// Starts the GTK thread once; false when there is no display or GTK cannot
// start (it is not tried again). Callers that come while it starts wait
// for its outcome under the lock (the starting thread never takes it).
bool startGtk() {
  GtkThread& g = gtk();
  std::lock_guard<std::mutex> lock(g.mu);
  if (g.tried) return g.ok;
  g.tried = true;
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) return false;
  std::promise<bool> started;
  std::future<bool> result = started.get_future();
  std::thread([&started] {
    if (!gtk_init_check(nullptr, nullptr)) {
      started.set_value(false);
      return;
    }
    takeDisplayLoss();
    gtk().id = std::this_thread::get_id();
    started.set_value(true);
    gtk_main();
  }).detach();
  g.ok = result.get();
  return g.ok;
}

// ---------------------------------------------------------------------------
// Windows

struct Binding {
  void (*fn)(const char*, const char*, void*) = nullptr;
  void* arg = nullptr;
};

// One page call waiting for webview_return: the reply WebKit gave us and
// the JavaScript context its answer is made in.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
};

// One window. The GTK part is touched on the GTK thread only; `queue`,
// `terminated` and `destroyed` are shared with the loop thread and the
// callers of dispatch and terminate, under `mu`. Invariant: once
// `destroyed` is set the queue stays empty and nothing runs any more.
struct Win {
  uint64_t id = 0;
  bool debug = false;

  // GTK thread.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string token;                   // the current bridge's, new at each navigation
  WebKitUserScript* bridge = nullptr;  // the bridge script holding `token`
  std::string allowedOrigin;           // "" until the program loads a page
  std::map<std::string, Binding> bindings;
  std::map<std::string, WebKitUserScript*> bindScripts;
  std::map<std::string, PendingReply> replies;
  uint64_t nextCall = 0;

  // Loop thread and callers.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  bool terminated = false;
  bool destroyed = false;
};

// Live windows by handle value. Handles are numbers, never addresses, so a
// stale handle cannot reach freed memory.
struct Registry {
  std::mutex mu;
  std::unordered_map<uint64_t, std::shared_ptr<Win>> wins;
  uint64_t next = 0;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::shared_ptr<Win> find(webview_t w) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.wins.find(uint64_t(reinterpret_cast<uintptr_t>(w)));
  return it == r.wins.end() ? nullptr : it->second;
}

void terminate(Win& win) {
  std::lock_guard<std::mutex> lock(win.mu);
  win.terminated = true;
  win.cv.notify_all();
}

// Hands a callback to the window's loop thread.
void enqueue(Win& win, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(win.mu);
  if (win.destroyed) return;
  win.queue.push_back(std::move(task));
  win.cv.notify_all();
}

void evalInPage(Win& win, const std::string& js) {
  if (win.view)
    webkit_web_view_evaluate_javascript(win.view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

WebKitUserScript* topFrameScript(const std::string& js) {
  return webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// Replaces the bridge with one of a new token for the allowed origin: the
// pages loaded from now on get it, and the old token is refused.
void installBridge(Win& win) {
  if (win.bridge) {
    webkit_user_content_manager_remove_script(win.content, win.bridge);
    webkit_user_script_unref(win.bridge);
  }
  win.token = randomToken();
  win.bridge = webkit_user_script_new_for_world(
      bridgeScript(win.token, win.allowedOrigin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(win.content, win.bridge);
}

// Answers a page call at once, from the GTK thread.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const std::string& json) {
  std::string envelope = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"v\":" + json + "}";
  JSCValue* v = jsc_value_new_string(context, envelope.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

std::string stringProperty(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s ? s : "";
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

// A page called a binding (GTK thread). Refused unless the message carries
// the window's token and the page is of the origin the program loaded;
// then queued for the loop thread, the reply kept until webview_return.
gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Win& win = *static_cast<Win*>(data);
  JSCContext* context = jsc_value_get_context(value);
  if (!jsc_value_is_object(value) || stringProperty(value, "t") != win.token) {
    answer(reply, context, false, jsonString("appel refusé : message sans jeton de la fenêtre"));
    return TRUE;
  }
  // The page that sent the message, as the bridge in its frame saw it
  // (not the view's current address, which may already be another page's).
  std::string origin = originOf(stringProperty(value, "u"));
  if (win.allowedOrigin.empty() || origin != win.allowedOrigin) {
    answer(reply, context, false, jsonString("appel refusé : page d'une autre origine (" + origin + ")"));
    return TRUE;
  }
  std::string name = stringProperty(value, "n");
  auto it = win.bindings.find(name);
  if (it == win.bindings.end()) {
    answer(reply, context, false, jsonString("liaison inconnue : " + name));
    return TRUE;
  }
  std::string id = std::to_string(++win.nextCall);
  win.replies[id] = {webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  Binding b = it->second;
  enqueue(win, [b, id, req = stringProperty(value, "a")] { b.fn(id.c_str(), req.c_str(), b.arg); });
  return TRUE;
}

// A navigation starts. When it leaves the allowed origin (a followed
// link), the token changes, so that nothing the old page held stays valid.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  Win& win = *static_cast<Win*>(data);
  if (event != WEBKIT_LOAD_STARTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (originOf(uri ? uri : "") != win.allowedOrigin) installBridge(win);
}

// The user closed the window: hide it and end its loop; destroying it is
// the program's business (webview_destroy).
gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  gtk_widget_hide(widget);
  terminate(*static_cast<Win*>(data));
  return TRUE;
}

// The web context of every window, made on first use and never released.
// WebKit's own default context is a static object released at process
// exit, on the exiting thread, which WebKit refuses (it aborts) since the
// context belongs to the GTK thread; ours is simply left to the system.
WebKitWebContext* webContext() {
  static WebKitWebContext* context = webkit_web_context_new();
  return context;
}

void buildWindow(Win& win) {
  win.content = webkit_user_content_manager_new();
  win.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext(), "user-content-manager", win.content, nullptr));
  // The view holds the manager from here on.
  g_object_unref(win.content);
  WebKitSettings* settings = webkit_web_view_get_settings(win.view);
  webkit_settings_set_enable_developer_extras(settings, win.debug);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  g_signal_connect(win.content, "script-message-with-reply-received::kbvarno", G_CALLBACK(onMessage), &win);
  webkit_user_content_manager_register_script_message_handler_with_reply(win.content, "kbvarno", kBridgeWorld);
  WebKitUserScript* shim = topFrameScript(pageShim());
  webkit_user_content_manager_add_script(win.content, shim);
  webkit_user_script_unref(shim);
  installBridge(win);
  g_signal_connect(win.view, "load-changed", G_CALLBACK(onLoadChanged), &win);

  win.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win.window), 800, 600);
  gtk_container_add(GTK_CONTAINER(win.window), GTK_WIDGET(win.view));
  gtk_widget_show(GTK_WIDGET(win.view));
  g_signal_connect(win.window, "delete-event", G_CALLBACK(onDelete), &win);
}

void tearDown(Win& win) {
  for (auto& [id, p] : win.replies) {
    webkit_script_message_reply_unref(p.reply);
    g_object_unref(p.context);
  }
  win.replies.clear();
  for (auto& [name, script] : win.bindScripts) webkit_user_script_unref(script);
  win.bindScripts.clear();
  if (win.bridge) webkit_user_script_unref(win.bridge);
  win.bridge = nullptr;
  if (win.view) g_signal_handlers_disconnect_by_data(win.view, &win);
  if (win.content) g_signal_handlers_disconnect_by_data(win.content, &win);
  if (win.window) gtk_widget_destroy(win.window);
  win.window = nullptr;
  win.view = nullptr;
  win.content = nullptr;
}

int clampSize(int v) { return std::clamp(v, 0, 32767); }

void applySize(Win& win, int width, int height, int hint) {
  GtkWindow* window = GTK_WINDOW(win.window);
  width = clampSize(width);
  height = clampSize(height);
  GdkGeometry g = {};
  switch (hint) {
    case WEBVIEW_HINT_MIN:
      g.min_width = width;
      g.min_height = height;
      gtk_window_set_geometry_hints(window, nullptr, &g, GDK_HINT_MIN_SIZE);
      break;
    case WEBVIEW_HINT_MAX:
      g.max_width = width;
      g.max_height = height;
      gtk_window_set_geometry_hints(window, nullptr, &g, GDK_HINT_MAX_SIZE);
      break;
    case WEBVIEW_HINT_FIXED:
      gtk_window_set_resizable(window, FALSE);
      gtk_widget_set_size_request(win.window, width, height);
      break;
    default:
      gtk_window_set_resizable(window, TRUE);
      gtk_window_set_default_size(window, std::max(width, 1), std::max(height, 1));
      gtk_window_resize(window, std::max(width, 1), std::max(height, 1));
      break;
  }
}

// Runs `op` on the GTK thread while the window still has its view.
void withView(webview_t w, std::function<void(Win&)> op) {
  std::shared_ptr<Win> win = find(w);
  if (!win) return;
  onGtk([win, op = std::move(op)] {
    if (win->view) op(*win);
  });
}

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

// ---------------------------------------------------------------------------
// Exported functions

WV_API webview_t webview_create(int debug, void*) {
  if (!startGtk()) return nullptr;
  auto win = std::make_shared<Win>();
  win->debug = debug != 0;
  bool built = false;
  onGtkWait([&] {
    buildWindow(*win);
    built = win->view != nullptr;
  });
  if (!built) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  win->id = ++r.next;
  r.wins[win->id] = win;
  return reinterpret_cast<webview_t>(uintptr_t(win->id));
}

WV_API void webview_destroy(webview_t w) {
  std::shared_ptr<Win> win;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.wins.find(uint64_t(reinterpret_cast<uintptr_t>(w)));
    if (it == r.wins.end()) return;
    win = it->second;
    r.wins.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(win->mu);
    win->destroyed = true;
    win->terminated = true;
    win->queue.clear();
    win->cv.notify_all();
  }
  onGtkWait([win] { tearDown(*win); });
}

WV_API void webview_run(webview_t w) {
  std::shared_ptr<Win> win = find(w);
  if (!win) return;
  onGtk([win] {
    if (!win->window) return;
    gtk_widget_show_all(win->window);
    gtk_window_present(GTK_WINDOW(win->window));
    if (win->debug) webkit_web_inspector_show(webkit_web_view_get_inspector(win->view));
  });
  std::unique_lock<std::mutex> lock(win->mu);
  for (;;) {
    if (win->terminated) break;
    if (win->queue.empty()) {
      win->cv.wait(lock);
      continue;
    }
    std::function<void()> task = std::move(win->queue.front());
    win->queue.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

WV_API void webview_terminate(webview_t w) {
  if (std::shared_ptr<Win> win = find(w)) terminate(*win);
}

WV_API void webview_dispatch(webview_t w, void (*fn)(webview_t, void*), void* arg) {
  if (!fn) return;
  if (std::shared_ptr<Win> win = find(w)) enqueue(*win, [w, fn, arg] { fn(w, arg); });
}

WV_API void webview_set_title(webview_t w, const char* title) {
  withView(w, [t = text(title)](Win& win) { gtk_window_set_title(GTK_WINDOW(win.window), t.c_str()); });
}

WV_API void webview_set_size(webview_t w, int width, int height, int hint) {
  withView(w, [=](Win& win) { applySize(win, width, height, hint); });
}

WV_API void webview_navigate(webview_t w, const char* url) {
  withView(w, [u = text(url)](Win& win) {
    win.allowedOrigin = originOf(u);
    installBridge(win);
    webkit_web_view_load_uri(win.view, u.c_str());
  });
}

WV_API void webview_set_html(webview_t w, const char* html) {
  withView(w, [h = text(html)](Win& win) {
    win.allowedOrigin = "about:blank";
    installBridge(win);
    webkit_web_view_load_html(win.view, h.c_str(), nullptr);
  });
}

WV_API void webview_init(webview_t w, const char* js) {
  withView(w, [j = text(js)](Win& win) {
    WebKitUserScript* script = topFrameScript(j);
    webkit_user_content_manager_add_script(win.content, script);
    webkit_user_script_unref(script);
  });
}

WV_API void webview_eval(webview_t w, const char* js) {
  withView(w, [j = text(js)](Win& win) { evalInPage(win, j); });
}

WV_API void webview_bind(webview_t w, const char* name, void (*fn)(const char*, const char*, void*), void* arg) {
  if (!name || !fn) return;
  withView(w, [n = std::string(name), fn, arg](Win& win) {
    win.bindings[n] = {fn, arg};
    std::string js = "window.__kbwv && window.__kbwv.bind(" + jsonString(n) + ");";
    if (!win.bindScripts.count(n)) {
      WebKitUserScript* script = topFrameScript(js);
      webkit_user_content_manager_add_script(win.content, script);
      win.bindScripts[n] = script;
    }
    evalInPage(win, js);
  });
}

WV_API void webview_unbind(webview_t w, const char* name) {
  if (!name) return;
  withView(w, [n = std::string(name)](Win& win) {
    win.bindings.erase(n);
    if (auto it = win.bindScripts.find(n); it != win.bindScripts.end()) {
      webkit_user_content_manager_remove_script(win.content, it->second);
      webkit_user_script_unref(it->second);
      win.bindScripts.erase(it);
    }
    evalInPage(win, "window.__kbwv && window.__kbwv.unbind(" + jsonString(n) + ");");
  });
}

WV_API void webview_return(webview_t w, const char* id, int status, const char* result) {
  if (!id) return;
  withView(w, [i = std::string(id), status, r = text(result)](Win& win) {
    auto it = win.replies.find(i);
    if (it == win.replies.end()) return;
    PendingReply p = it->second;
    win.replies.erase(it);
    answer(p.reply, p.context, status == 0, r.empty() ? "null" : r);
    webkit_script_message_reply_unref(p.reply);
    g_object_unref(p.context);
  });
}

WV_API const webview_version_info_t* webview_version(void) {
  static const webview_version_info_t info = {1, 0, 0, "1.0.0", "", ""};
  return &info;
}
