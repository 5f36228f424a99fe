/*
 * Finds the Firebird client library at run time and keeps its resolved entry points in one table
 * for the whole process. loadFirebird builds the path list with candidates, passes it to loadInto
 * and then publishes the table by setting an atomic flag. fbApi hands out that table without
 * taking the lock, so it relies on a load having succeeded first. A failed load leaves its reason
 * in the same shared state, guarded by the mutex.
 */
#include "packages/firebird/firebird_client.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/dynlib.h"
#include "base/paths.h"

namespace varno::fb {

namespace {

const char* const kNotFound =
    "bibliothèque cliente Firebird (libfbclient.so) introuvable ; installez le client Firebird, placez la "
    "bibliothèque dans le dossier « linOS » à côté de l'exécutable ou du programme, ou indiquez son chemin "
    "dans la variable KBVARNO_FIREBIRD";

// The process-wide library state. `api` is written only under `mu` and
// before `loaded` is set; once `loaded` is true it never changes again.
struct FbProcess {
  std::mutex mu;
  std::atomic<bool> loaded{false};
  FbApi api;
  std::string error;
};

FbProcess& proc() {
  static FbProcess p;
  return p;
}

std::string joinPath(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// The required entry points, in the order they are resolved.
std::vector<EntryPoint> requiredEntries(FbApi& a) {
// Each name serves both as the symbol's text and as the field of `a`, so the two cannot differ.
// The macro's own trailing comma separates the list items.
#define FB_REQUIRED(name) entryPoint(#name, a.name),
  return {FB_REQUIRED(isc_attach_database) FB_REQUIRED(isc_detach_database) FB_REQUIRED(isc_start_multiple)
              FB_REQUIRED(isc_commit_transaction) FB_REQUIRED(isc_rollback_transaction)
                  FB_REQUIRED(isc_dsql_allocate_statement) FB_REQUIRED(isc_dsql_prepare) FB_REQUIRED(isc_dsql_describe)
                      FB_REQUIRED(isc_dsql_describe_bind) FB_REQUIRED(isc_dsql_execute) FB_REQUIRED(isc_dsql_execute2)
                          FB_REQUIRED(isc_dsql_execute_immediate) FB_REQUIRED(isc_dsql_fetch)
                              FB_REQUIRED(isc_dsql_free_statement) FB_REQUIRED(isc_dsql_sql_info)
                                  FB_REQUIRED(isc_open_blob2) FB_REQUIRED(isc_create_blob2) FB_REQUIRED(isc_get_segment)
                                      FB_REQUIRED(isc_put_segment) FB_REQUIRED(isc_close_blob)};
#undef FB_REQUIRED
}

// The entry points that older or newer clients may lack; each stays null
// when absent.
void resolveOptional(void* lib, FbApi& a) {
  const EntryPoint optional[] = {
      entryPoint("fb_interpret", a.fb_interpret),
      entryPoint("isc_interprete", a.isc_interprete),
      entryPoint("isc_sqlcode", a.isc_sqlcode),
      entryPoint("isc_get_client_version", a.isc_get_client_version),
  };
  // Each entry is resolved in its own call, so an absent one has no bearing on the others.
  for (const EntryPoint& e : optional) resolveEntries(lib, {&e, 1});
}

}  // namespace

const FbApi& fbApi() { return proc().api; }

std::vector<std::string> candidates(const std::vector<std::string>& folders) {
  const std::string lib = "libfbclient.so";
  std::vector<std::string> out;
  const char* env = std::getenv("KBVARNO_FIREBIRD");
  // An empty variable counts as unset, which keeps an empty path out of the list.
  if (env && *env) out.push_back(env);
  if (auto own = libraryFolder()) {
    out.push_back(joinPath(joinPath(*own, "linOS"), lib));
    out.push_back(joinPath(*own, lib));
  }
  for (const std::string& dir : folders) {
    out.push_back(joinPath(joinPath(dir, "linOS"), lib));
    out.push_back(joinPath(dir, lib));
  }
  out.push_back("libfbclient.so.2");
  out.push_back("libfbclient.so");
  out.push_back("/opt/firebird/lib/libfbclient.so");
  out.push_back("/usr/lib/x86_64-linux-gnu/libfbclient.so.2");
  return out;
}

bool loadInto(FbApi& api, const std::vector<std::string>& paths, std::string& error) {
  // The first library that opens is the one used, complete or not.
  FbApi resolved;
  LoadResult r;
  try {
    r = loadLibrary(paths, requiredEntries(resolved), kLibraryFlags, chosenByVariable("KBVARNO_FIREBIRD"));
  } catch (const LibraryRefused& e) {
    error = e.what();
    return false;
  }
  if (!r.lib) {
    error = kNotFound;
    return false;
  }
  if (r.missing) {
    error = std::string("symbole Firebird manquant : ") + r.missing;
    return false;
  }
  resolveOptional(r.lib, resolved);
  // Copied only once every required entry is resolved, so a failed load leaves the caller's table
  // untouched.
  api = resolved;
  return true;
}

bool loadFirebird(const std::vector<std::string>& folders) {
  FbProcess& p = proc();
  // This acquire pairs with the release store below: a thread that reads true here also sees the
  // complete table, without locking.
  if (p.loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(p.mu);
  // Another thread may have finished the load while this one waited for the mutex.
  if (p.loaded.load(std::memory_order_relaxed)) return true;
  if (!loadInto(p.api, candidates(folders), p.error)) return false;
  p.loaded.store(true, std::memory_order_release);
  return true;
}

std::string loadError() {
  FbProcess& p = proc();
  // The lock covers the copy of the text, which a load on another thread could be rewriting. A
  // later successful load does not clear it.
  std::lock_guard<std::mutex> lock(p.mu);
  return p.error;
}

void resetLoadError() {
  FbProcess& p = proc();
  std::lock_guard<std::mutex> lock(p.mu);
  p.error.clear();
}

}  // namespace varno::fb
