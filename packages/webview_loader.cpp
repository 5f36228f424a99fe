/*
 * Finds the web-window library on disk, opens it and fills the process-wide table of its entry
 * points. loadWebview walks the list made by candidates until dlopen accepts one, then resolveAll
 * looks the symbols up; only when the required ones are all there is `loaded` set. The whole
 * attempt runs under the loader's mutex, so threads that ask at the same time wait and share one
 * result. A failed attempt leaves its reason for loadError, and the next call searches again.
 */
#include "packages/webview_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace varno::webview {

namespace {

const char* const kNotFound =
    "bibliothèque webview introuvable ; placez webview.so dans le dossier « linOS » à côté de l'exécutable ou du "
    "programme, ou indiquez son chemin dans la variable KBVARNO_WEBVIEW"
    " (elle demande WebKitGTK 4.1 : paquet libwebkit2gtk-4.1-0)";
const char* const kNames[] = {"webview.so", "libwebview.so", "libwebview.so.0"};

// The process-wide loader state (see the header's invariants). Never
// destroyed: windows may still use the table while the process exits.
struct Loader {
  std::mutex mu;
  std::atomic<bool> loaded{false};
  WebviewApi api;
  std::string path;
  std::string error;
};

Loader& loader() {
  static Loader* l = new Loader;
  return *l;
}

std::string join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

std::string executableDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string exe(buf, size_t(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

std::string currentDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool existingAbsolute(const std::string& path) {
  struct stat st;
  // Relative paths are refused even when the file exists.
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0;
}

// Looks the entry points up in table order, each stored as soon as found;
// the name of the first required one missing, or null.
const char* resolveAll(void* lib, WebviewApi& a) {
// The return leaves resolveAll itself, so the lookup stops at the first missing symbol and hands
// back its name. decltype gives each pointer its field's own signature.
#define WV_REQUIRED(field, name)                                  \
  a.field = reinterpret_cast<decltype(a.field)>(dlsym(lib, name)); \
  if (!a.field) return name;
  WV_REQUIRED(create, "webview_create")
  WV_REQUIRED(destroy, "webview_destroy")
  WV_REQUIRED(run, "webview_run")
  WV_REQUIRED(terminate, "webview_terminate")
  WV_REQUIRED(dispatch, "webview_dispatch")
  WV_REQUIRED(setTitle, "webview_set_title")
  WV_REQUIRED(setSize, "webview_set_size")
  WV_REQUIRED(navigate, "webview_navigate")
  WV_REQUIRED(setHtml, "webview_set_html")
  WV_REQUIRED(init, "webview_init")
  WV_REQUIRED(eval, "webview_eval")
  WV_REQUIRED(bind, "webview_bind")
  WV_REQUIRED(unbind, "webview_unbind")
  WV_REQUIRED(ret, "webview_return")
#undef WV_REQUIRED
  a.version = reinterpret_cast<decltype(a.version)>(dlsym(lib, "webview_version"));
  return nullptr;
}

}  // namespace

std::vector<std::string> candidates(const std::vector<std::string>& extraFolders) {
  std::vector<std::string> out;
  const char* env = std::getenv("KBVARNO_WEBVIEW");
  if (env && *env) out.push_back(env);
  std::string exe = executableDir();
  // Names are the outer loop, so "webview.so" in the last folder is tried before "libwebview.so"
  // in the first one.
  for (const char* name : kNames) {
    out.push_back(join(join(exe, "linOS"), name));
    out.push_back(join(exe, name));
    out.push_back(join(join(currentDir(), "linOS"), name));
    for (const std::string& dir : extraFolders) {
      if (dir.empty()) continue;
      out.push_back(join(join(dir, "linOS"), name));
      out.push_back(join(dir, name));
    }
  }
  // Without a slash, dlopen searches the system's library folders for the name.
  for (const char* name : kNames) out.push_back(name);
  return out;
}

bool loadWebview(const std::vector<std::string>& extraFolders) {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.mu);
  // Relaxed is enough here, as the mutex already orders this read after the write.
  if (l.loaded.load(std::memory_order_relaxed)) return true;
  std::string firstFailure;
  void* lib = nullptr;
  std::string opened;
  for (const std::string& path : candidates(extraFolders)) {
    // Not global: the library's own dependencies stay out of the
    // runtime's symbol space.
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib) {
      opened = path;
      break;
    }
    // Read right after the failed dlopen, since the next dl call may replace or clear the message.
    const char* why = dlerror();
    // Only a file that exists can give the reported failure, and the first one is kept. A library
    // found but unusable, say for a missing dependency, is thus told apart from one that is
    // nowhere.
    if (firstFailure.empty() && existingAbsolute(path))
      firstFailure = path + " : " + (why && *why ? why : "chargement impossible");
  }
  if (!lib) {
    l.error = firstFailure.empty() ? kNotFound : "bibliothèque webview présente mais inutilisable - " + firstFailure;
    return false;
  }
  // Set before the symbols are checked; libraryPath still gives "" while `loaded` is false.
  l.path = opened;
  if (const char* missing = resolveAll(lib, l.api)) {
    l.error = std::string("symbole webview manquant : ") + missing + " (" + opened + ")";
    return false;
  }
  // The release store comes after the table and path are filled, and pairs with the acquire loads
  // below: a thread that sees true also sees both complete.
  l.loaded.store(true, std::memory_order_release);
  return true;
}

const WebviewApi& api() { return loader().api; }

bool loaded() { return loader().loaded.load(std::memory_order_acquire); }

std::string loadError() {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.mu);
  // Copied under the mutex, since another failed attempt may rewrite the text.
  return l.error;
}

std::string libraryPath() {
  Loader& l = loader();
  if (!l.loaded.load(std::memory_order_acquire)) return "";
  return l.path;  // fixed once loaded
}

}  // namespace varno::webview
