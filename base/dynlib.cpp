#include "base/dynlib.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/kb_assert.h"
#include "base/paths.h"

namespace varno {

namespace {

bool existingAbsolute(const std::string& path) {
  struct stat st;
  return path[0] == '/' && stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> kbguiPathFolder() {
  const char* env = std::getenv("KBGUI_PATH");
  struct stat st;
  if (env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(env);
  return std::nullopt;
}

std::optional<std::string> libraryFolder() {
  if (auto env = kbguiPathFolder()) return env;
  return executableDir();
}

void* openFirst(const std::vector<std::string>& candidates, int flags, std::string* opened, OpenFailure* failure) {
  if (failure) *failure = {};
  for (const std::string& path : candidates) {
    // dlopen("") hands back the program itself, which is no candidate.
    if (path.empty()) continue;
    if (void* lib = dlopen(path.c_str(), flags)) {
      if (opened) *opened = path;
      return lib;
    }
    // dlerror is read only when asked for: a caller that did not ask may
    // still want the loader's last reason itself.
    if (failure && !failure->found()) {
      const char* why = dlerror();
      if (existingAbsolute(path)) *failure = {path, why ? why : ""};
    }
  }
  KB_ASSERT(!failure || failure->found() || failure->reason.empty());
  return nullptr;
}

const char* resolveEntries(void* lib, std::span<const EntryPoint> entries) {
  for (const EntryPoint& e : entries) {
    void* address = dlsym(lib, e.name);
    if (!address) return e.name;
    e.store(e.slot, address);
  }
  return nullptr;
}

void* findSymbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }

void closeLibrary(void* lib) {
  if (lib) dlclose(lib);
}

LoadResult loadLibrary(const std::vector<std::string>& candidates, std::span<const EntryPoint> entries, int flags) {
  LoadResult r;
  r.lib = openFirst(candidates, flags, &r.path);
  if (r.lib) r.missing = resolveEntries(r.lib, entries);
  KB_ASSERT(r.lib || !r.missing);
  return r;
}

}  // namespace varno
