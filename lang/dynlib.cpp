#include "lang/dynlib.h"

namespace varno {

void* openFirst(const std::vector<std::string>& candidates, int flags, std::string* opened) {
  for (const std::string& path : candidates) {
    // dlopen("") hands back the program itself, which is no candidate.
    if (path.empty()) continue;
    if (void* lib = dlopen(path.c_str(), flags)) {
      if (opened) *opened = path;
      return lib;
    }
  }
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
  return r;
}

}  // namespace varno
