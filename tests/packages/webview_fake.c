/* A stand-in for the web-window library that records every call as one
 * line of text, for the tests of the webview package. Page calls are
 * simulated: fake_call() hands a request to a binding at once (on the
 * calling thread), fake_call_in_run() queues one that webview_run delivers
 * on its own thread, as the real library does, before it waits for
 * dispatches and webview_terminate.
 *
 * Variants (compile definitions): FAKE_NO_BIND leaves webview_bind out,
 * FAKE_NO_VERSION leaves webview_version out, FAKE_NEEDS_DEP calls a
 * function of another library so that it cannot load without it. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define API __attribute__((visibility("default")))

typedef void (*bind_fn)(const char*, const char*, void*);
typedef void (*dispatch_fn)(void*, void*);

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static char* logText;
static size_t logLen;
static int terminated;
static int windows;
static int callSeq;

struct binding { char name[64]; bind_fn fn; void* arg; };
static struct binding bindings[64];
static int nbindings;

struct pending { dispatch_fn fn; void* arg; };
static struct pending dispatches[256];
static int ndispatches;

struct later { char name[64]; char* req; };
static struct later laters[64];
static int nlaters;

static void record(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#include <stdarg.h>
static void record(const char* fmt, ...) {
  char buf[8192];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if ((size_t)n > sizeof buf - 2) n = sizeof buf - 2;
  buf[n++] = '\n';
  pthread_mutex_lock(&mu);
  logText = realloc(logText, logLen + (size_t)n + 1);
  memcpy(logText + logLen, buf, (size_t)n);
  logLen += (size_t)n;
  logText[logLen] = 0;
  pthread_mutex_unlock(&mu);
}

#ifdef FAKE_NEEDS_DEP
int webview_fake_dep(void);
#endif

API void* webview_create(int debug, void* parent) {
#ifdef FAKE_NEEDS_DEP
  webview_fake_dep();
#endif
  (void)parent;
  pthread_mutex_lock(&mu);
  int id = ++windows;
  terminated = 0;
  pthread_mutex_unlock(&mu);
  record("create %d", debug);
  return (void*)(intptr_t)id;
}
API void webview_destroy(void* w) { record("destroy %d", (int)(intptr_t)w); }
API void webview_terminate(void* w) {
  record("terminate %d", (int)(intptr_t)w); /* before the loop can see it */
  pthread_mutex_lock(&mu);
  terminated = 1;
  pthread_mutex_unlock(&mu);
}
API void webview_dispatch(void* w, dispatch_fn fn, void* arg) {
  (void)w;
  pthread_mutex_lock(&mu);
  if (ndispatches < 256) dispatches[ndispatches++] = (struct pending){fn, arg};
  pthread_mutex_unlock(&mu);
}
API void webview_set_title(void* w, const char* t) { (void)w; record("title %s", t); }
API void webview_set_size(void* w, int width, int height, int hint) {
  (void)w;
  record("size %d %d %d", width, height, hint);
}
API void webview_navigate(void* w, const char* url) { (void)w; record("navigate %s", url); }
API void webview_set_html(void* w, const char* html) { (void)w; record("html %s", html); }
API void webview_init(void* w, const char* js) {
  (void)w;
  /* The bootstrap script is long: its console switch is what tests read. */
  const char* on = strstr(js, "if (true)") ? " console" : strstr(js, "if (false)") ? " sans-console" : "";
  record("init %.40s%s", js, on);
}
API void webview_eval(void* w, const char* js) { (void)w; record("eval %s", js); }
#ifndef FAKE_NO_BIND
API void webview_bind(void* w, const char* name, bind_fn fn, void* arg) {
  (void)w;
  pthread_mutex_lock(&mu);
  int i;
  for (i = 0; i < nbindings; i++)
    if (!strcmp(bindings[i].name, name)) break;
  if (i == nbindings && nbindings < 64) nbindings++;
  snprintf(bindings[i].name, sizeof bindings[i].name, "%s", name);
  bindings[i].fn = fn;
  bindings[i].arg = arg;
  pthread_mutex_unlock(&mu);
  record("bind %s %ld", name, (long)(intptr_t)arg);
}
#endif
API void webview_unbind(void* w, const char* name) {
  (void)w;
  pthread_mutex_lock(&mu);
  for (int i = 0; i < nbindings; i++)
    if (!strcmp(bindings[i].name, name)) bindings[i].fn = NULL;
  pthread_mutex_unlock(&mu);
  record("unbind %s", name);
}
API void webview_return(void* w, const char* id, int status, const char* result) {
  (void)w;
  record("return %s %d %s", id, status, result);
}
#ifndef FAKE_NO_VERSION
static const struct {
  unsigned major, minor, patch;
  char number[32];
  char pre[48];
  char meta[48];
} version = {0, 12, 0, "0.12.0", "-beta", ""};
API const void* webview_version(void) { return &version; }
#endif

/* Test helpers. */
API void fake_call(const char* name, const char* req) {
  bind_fn fn = NULL;
  void* arg = NULL;
  pthread_mutex_lock(&mu);
  for (int i = 0; i < nbindings; i++)
    if (!strcmp(bindings[i].name, name)) fn = bindings[i].fn, arg = bindings[i].arg;
  char id[16];
  snprintf(id, sizeof id, "c%d", ++callSeq);
  pthread_mutex_unlock(&mu);
  if (fn) fn(id, req, arg);
}
API void fake_call_in_run(const char* name, const char* req) {
  pthread_mutex_lock(&mu);
  if (nlaters < 64) {
    snprintf(laters[nlaters].name, sizeof laters[nlaters].name, "%s", name);
    laters[nlaters].req = strdup(req);
    nlaters++;
  }
  pthread_mutex_unlock(&mu);
}
API void webview_run(void* w) {
  record("run %d", (int)(intptr_t)w);
  for (;;) {
    pthread_mutex_lock(&mu);
    if (nlaters > 0) {
      struct later l = laters[0];
      memmove(laters, laters + 1, sizeof laters[0] * (size_t)(--nlaters));
      pthread_mutex_unlock(&mu);
      fake_call(l.name, l.req);
      free(l.req);
      continue;
    }
    if (ndispatches > 0) {
      struct pending d = dispatches[0];
      memmove(dispatches, dispatches + 1, sizeof dispatches[0] * (size_t)(--ndispatches));
      pthread_mutex_unlock(&mu);
      d.fn(w, d.arg);
      continue;
    }
    int done = terminated;
    pthread_mutex_unlock(&mu);
    if (done) break;
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, NULL);
  }
  record("run-end %d", (int)(intptr_t)w);
}
/* The lines recorded so far, then forgotten. The caller frees the text. */
// Forgets everything recorded so far (windows, bindings, calls, log), so
// that the cases of one test process each start from the first window.
API void fake_reset(void) {
  pthread_mutex_lock(&mu);
  windows = 0;
  callSeq = 0;
  nbindings = 0;
  ndispatches = 0;
  nlaters = 0;
  terminated = 0;
  logLen = 0;
  if (logText) logText[0] = 0;
  pthread_mutex_unlock(&mu);
}

API char* fake_take_log(void) {
  pthread_mutex_lock(&mu);
  char* out = strdup(logText ? logText : "");
  logLen = 0;
  if (logText) logText[0] = 0;
  pthread_mutex_unlock(&mu);
  return out;
}
