#include "gui/sdl3.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "base/dynlib.h"
#include "gui/page_memory.h"

namespace kbgui {

#define KBGUI_SDL3_DEFINE_SLOT(name, lib, result, params) result(*name) params = nullptr;
KBGUI_SDL3_FUNCTIONS(KBGUI_SDL3_DEFINE_SLOT)
#undef KBGUI_SDL3_DEFINE_SLOT

namespace {

enum class Lib { sdl, ttf };

// One row of the function table: the entry point and the library it comes
// from.
struct Import {
  varno::EntryPoint entry;
  Lib lib;
};

#define KBGUI_SDL3_IMPORT(name, library, result, params) {varno::entryPoint(#name, name), Lib::library},
const Import kImports[] = {KBGUI_SDL3_FUNCTIONS(KBGUI_SDL3_IMPORT)};
#undef KBGUI_SDL3_IMPORT

static_assert(std::size(kImports) == 77, "the toolkit resolves 77 SDL functions");

}  // namespace

std::string sdlLibName(const std::string& suffix) {
  // An absolute path in every case: a relative one would make the loader
  // take whatever linOS/ the program was started from.
  return varno::libraryFolder().value_or("") + "/linOS/libSDL3" + suffix + ".so";
}

std::string tryLoadSdl3() {
  void* handles[2] = {nullptr, nullptr};  // indexed by Lib

  // Each library has one file, in linOS/ only. The functions the toolkit
  // calls are resolved one by one below, so a missing one is still
  // reported here; lazy binding only leaves the libraries' own calls (some
  // 400 of SDL's and SDL_ttf's, most never made by a program that opens no
  // window) to be bound on their first call.
  auto open = [&](Lib lib, const std::string& suffix) -> std::string {
    std::string path = sdlLibName(suffix);
    handles[static_cast<int>(lib)] = varno::openFirst({path}, RTLD_LAZY);
    return handles[static_cast<int>(lib)] ? std::string() : "could not load: " + path;
  };
  auto resolve = [&](const Import& import) -> std::string {
    if (const char* missing = varno::resolveEntries(handles[static_cast<int>(import.lib)], {&import.entry, 1}))
      return std::string("could not import: ") + missing;
    return std::string();
  };

  // The table starts with one function of each library, SDL3's first, so
  // that each library is checked as soon as it is open.
  std::string error = open(Lib::sdl, "");
  if (error.empty()) {
    // Before SDL allocates anything: its page-sized textures and surfaces
    // then come in huge pages and are reused when freed (page_memory.h).
    routeSdlMemory(reinterpret_cast<SdlSetMemoryFunctions>(
        varno::findSymbol(handles[static_cast<int>(Lib::sdl)], "SDL_SetMemoryFunctions")));
    error = resolve(kImports[0]);
  }
  if (error.empty()) error = open(Lib::ttf, "_ttf");
  for (std::size_t i = 1; error.empty() && i < std::size(kImports); ++i) {
    error = resolve(kImports[i]);
  }
  return error;
}

void loadSdl3() {
  std::string error;
  try {
    error = tryLoadSdl3();
  } catch (const varno::LibraryRefused& e) {
    std::fprintf(stderr, "kbvarno+ : %s\n", e.what());
    std::exit(70);
  }
  if (error.empty()) return;
  error += '\n';
  std::fputs(error.c_str(), stderr);
  std::exit(1);
}

}  // namespace kbgui
