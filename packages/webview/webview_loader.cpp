/*
 * Finds the webview library, opens it and fills one process-wide table with its functions.
 * loadWebview does this under a mutex: it tries the candidate paths in order, resolves the
 * required entry points, then raises an atomic flag that readers test without the lock. A failure
 * leaves a text for loadError and the flag down, so a later call tries again.
 */
#include "packages/webview/webview_loader.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/dynlib.h"
#include "base/paths.h"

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
  // Held for a whole load attempt, so a second thread waits and then finds the library loaded.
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

// The entry points that must all be there, in lookup order.
std::vector<EntryPoint> requiredEntries(WebviewApi& a) {
  return {entryPoint("webview_create", a.create),     entryPoint("webview_destroy", a.destroy),
          entryPoint("webview_run", a.run),           entryPoint("webview_terminate", a.terminate),
          entryPoint("webview_dispatch", a.dispatch), entryPoint("webview_set_title", a.setTitle),
          entryPoint("webview_set_size", a.setSize),  entryPoint("webview_navigate", a.navigate),
          entryPoint("webview_set_html", a.setHtml),  entryPoint("webview_init", a.init),
          entryPoint("webview_eval", a.eval),         entryPoint("webview_bind", a.bind),
          entryPoint("webview_unbind", a.unbind),     entryPoint("webview_return", a.ret)};
}

}  // namespace

std::vector<std::string> candidates(const std::vector<std::string>& extraFolders) {
  std::vector<std::string> out;
  const char* env = std::getenv("KBVARNO_WEBVIEW");
  // A variable that is set but empty counts as unset.
  if (env && *env) out.push_back(env);
  std::optional<std::string> own = varno::libraryFolder();
  // Names form the outer loop, so webview.so in the last folder comes before libwebview.so in the
  // first. With the variable set, an own folder and one extra folder, the list has 1 + 3 * 4 + 3 =
  // 16 entries.
  for (const char* name : kNames) {
    if (own) {
      out.push_back(join(join(*own, "linOS"), name));
      out.push_back(join(*own, name));
    }
    for (const std::string& dir : extraFolders) {
      if (dir.empty()) continue;
      out.push_back(join(join(dir, "linOS"), name));
      out.push_back(join(dir, name));
    }
  }
  // Bare names come last and leave the search to the system's loader.
  for (const char* name : kNames) out.push_back(name);
  return out;
}

bool loadWebview(const std::vector<std::string>& extraFolders) {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.mu);
  // Relaxed order is enough here, because the mutex already orders this read after an earlier
  // load.
  if (l.loaded.load(std::memory_order_relaxed)) return true;
  std::string opened;
  OpenFailure failure;
  // Not global: the library's own dependencies stay out of the runtime's
  // symbol space.
  void* lib = nullptr;
  try {
    lib = openFirst(candidates(extraFolders), kLibraryFlags, &opened, &failure, chosenByVariable("KBVARNO_WEBVIEW"));
  } catch (const LibraryRefused& e) {
    // A refusal ends the attempt; its text becomes the reason that the program can read.
    l.error = e.what();
    return false;
  }
  if (!lib) {
    // Tells a library found nowhere from one that was found but would not open, whose path and
    // reason are then reported.
    l.error = !failure.found() ? kNotFound
                               : "bibliothèque webview présente mais inutilisable - " + failure.path + " : " +
                                     (failure.reason.empty() ? "chargement impossible" : failure.reason);
    return false;
  }
  // An incomplete library is kept open (see the header's invariants).
  l.path = opened;
  if (const char* missing = resolveEntries(lib, requiredEntries(l.api))) {
    l.error = std::string("symbole webview manquant : ") + missing + " (" + opened + ")";
    return false;
  }
  // Looked up apart from the required entries because its absence is accepted; versionText handles
  // the null.
  l.api.version = reinterpret_cast<decltype(l.api.version)>(findSymbol(lib, "webview_version"));
  // Raised last: release here pairs with acquire in loaded and libraryPath, so a thread that sees
  // true also sees the filled table and path.
  l.loaded.store(true, std::memory_order_release);
  return true;
}

// Makes no check; the table is ready for use only once loadWebview has returned true.
const WebviewApi& api() { return loader().api; }

bool loaded() { return loader().loaded.load(std::memory_order_acquire); }

std::string loadError() {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.mu);
  return l.error;
}

// Resets the record without closing the library; the next loadWebview searches from the start.
void forgetLibrary() {
  Loader& l = loader();
  std::lock_guard<std::mutex> lock(l.mu);
  l.loaded.store(false, std::memory_order_release);
  l.api = WebviewApi{};
  l.path.clear();
  l.error.clear();
}

std::string libraryPath() {
  Loader& l = loader();
  if (!l.loaded.load(std::memory_order_acquire)) return "";
  return l.path;  // fixed once loaded
}

}  // namespace varno::webview
