/* Our web-window library: native windows holding a WebKitGTK 4.1 web view,
 * with JavaScript evaluation and native bindings that pages call through
 * Promises. The runtime opens it at run time as linOS/webview.so and looks
 * these functions up by name; nothing else is exported.
 *
 * Threads. GTK takes calls from one thread only, while a program may create
 * and run windows from any of its threads. So the library runs GTK on a
 * thread of its own, started by the first webview_create, and hands every
 * call over to it. A window's loop (webview_run) waits on the calling thread
 * and runs there the callbacks queued for that window: binding calls and
 * webview_dispatch callbacks. Callbacks that arrive before webview_run wait
 * in the queue.
 *
 * Handles are counted: webview_dispatch and webview_terminate may be called
 * from any thread, also on a destroyed window (they then do nothing).
 *
 * Pages. A binding answers only pages of the origin the program last loaded
 * (webview_navigate: that URL's origin, every file URL counting as one
 * origin; webview_set_html: "about:blank"); other pages get a rejection and
 * the callback is never called. */
#ifndef KBVARNO_WEBVIEW_H
#define KBVARNO_WEBVIEW_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void* webview_t;

/* Size hints of webview_set_size. */
#define WEBVIEW_HINT_NONE 0  /* the window's size, resizable */
#define WEBVIEW_HINT_MIN 1   /* its minimum size */
#define WEBVIEW_HINT_MAX 2   /* its maximum size */
#define WEBVIEW_HINT_FIXED 3 /* its size, not resizable */

/* The record webview_version points to: the version text starts at byte
 * 12, the pre-release text at byte 44. */
typedef struct {
  unsigned int major, minor, patch;
  char version_number[32];
  char pre_release[48];
  char build_metadata[48];
} webview_version_info_t;

/* A new hidden window; debug = 1 offers the developer tools. The parent is
 * ignored. NULL when there is no display or the web engine cannot start. */
webview_t webview_create(int debug, void* parent);
/* Destroys the native window and drops the calls it has not answered. */
void webview_destroy(webview_t w);
/* Shows the window and runs its callbacks on the calling thread until
 * webview_terminate or the user's close. */
void webview_run(webview_t w);
/* Ends the window's loop; any thread. */
void webview_terminate(webview_t w);
/* Queues fn(w, arg) for the window's loop thread; any thread. */
void webview_dispatch(webview_t w, void (*fn)(webview_t w, void* arg), void* arg);
void webview_set_title(webview_t w, const char* title);
/* Width and height are brought into 0 .. 32767; hint is WEBVIEW_HINT_*. */
void webview_set_size(webview_t w, int width, int height, int hint);
void webview_navigate(webview_t w, const char* url);
/* Loads the HTML with no base URL: the page reads "about:blank". */
void webview_set_html(webview_t w, const char* html);
/* Adds a script run at the start of every page loaded from now on (top
 * frame only). */
void webview_init(webview_t w, const char* js);
/* Runs JavaScript in the current page's top frame. */
void webview_eval(webview_t w, const char* js);
/* window[name](...) returns a Promise: fn(id, json_args, arg) runs on the
 * loop thread with the JSON array of the arguments; webview_return settles
 * it. Present in the current page and every later one. */
void webview_bind(webview_t w, const char* name, void (*fn)(const char* id, const char* req, void* arg), void* arg);
void webview_unbind(webview_t w, const char* name);
/* Settles the call `id`: status 0 resolves it with the JSON value result,
 * any other status rejects it with that value. */
void webview_return(webview_t w, const char* id, int status, const char* result);
const webview_version_info_t* webview_version(void);

#ifdef __cplusplus
}
#endif

#endif
