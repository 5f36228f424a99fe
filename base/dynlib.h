// Libraries opened at run time (DuckDB, SQLite, the Firebird client, SDL3,
// OpenSSL, and the ones still to come): trying candidate files in order and
// resolving a table of entry points into typed function slots. Every loader
// keeps its own candidate list, messages and process-wide state; this
// module only does the searching, so that every library is found and checked
// the same way:
//  - the candidates are tried in the order given, and the first one that the
//    dynamic loader opens is the one used, complete or not: later candidates
//    are never tried once one has opened;
//  - the entry points are resolved in table order, and the first one missing
//    is the one reported;
//  - a library that opened stays loaded unless its loader closes it;
//  - a file that the runtime found by a path (in linOS/ or any folder it
//    searches) is loaded only when it and its folder are their user's own
//    (base/own_file.h): a library that another user put there, or may
//    still rewrite, would run its constructors in our process. The check
//    and the load are made on the same open file, so nothing can be
//    swapped between them. Paths the user named in an environment
//    variable, and bare names left to the system's search, are the user's
//    and the system's choice and are not checked.
#pragma once

#include <dlfcn.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace varno {

// KBGUI_PATH when it names an existing folder; nothing when it is unset,
// empty, or names a file or nothing.
std::optional<std::string> kbguiPathFolder();

// The folder the runtime's own libraries are looked for in (under its
// "linOS" subfolder, then beside it): KBGUI_PATH when it names an existing
// folder, otherwise the executable's folder; nothing when neither is known.
// Never the working directory: a library planted in whatever folder the
// program was started from would run its constructors in our process.
std::optional<std::string> libraryFolder();

// One entry point to resolve: its name and the typed function-pointer slot
// that receives its address. Made with `entryPoint`, which ties `store` to
// the slot's own type.
struct EntryPoint {
  const char* name;
  void* slot;
  void (*store)(void* slot, void* address);
};

template <class F>
constexpr EntryPoint entryPoint(const char* name, F& slot) {
  static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>,
                "an entry point is stored into a function pointer");
  return {name, &slot, [](void* s, void* address) { *static_cast<F*>(s) = reinterpret_cast<F>(address); }};
}

// The default way of opening: every symbol bound at once, none shared with
// libraries opened later.
constexpr int kLibraryFlags = RTLD_NOW | RTLD_LOCAL;

// Why a library that is there could not be used: the first candidate that
// names an existing file by an absolute path and still did not open, with
// the dynamic loader's reason ("" when it gave none). A bare name or a
// path to nothing is only a place searched in vain, never such a failure.
// Invariant: `reason` is set only when `path` is.
struct OpenFailure {
  std::string path;
  std::string reason;
  bool found() const { return !path.empty(); }
};

// A library file refused by the check above; what() names the file (or its
// folder) and says why, in French: "bibliothèque refusée : « /x/linOS/
// libSDL3.so » appartient à un autre utilisateur (uid 65534)".
struct LibraryRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens the first candidate the dynamic loader accepts (a path, or a bare
// name for the system's library search; an empty text is skipped); null
// when none opens. `opened`, when given, receives the candidate that
// opened; `failure`, when given, receives the first failure as above (it
// is left empty when there was none before the candidate that opened).
// The first `userChosen` candidates are the user's own choice (a path from
// an environment variable) and are opened unchecked; every later one that
// is a path and names an existing file goes through the check above, and
// a file that fails it ends the search with LibraryRefused: no later
// candidate is tried in its place.
void* openFirst(const std::vector<std::string>& candidates, int flags = kLibraryFlags, std::string* opened = nullptr,
                OpenFailure* failure = nullptr, std::size_t userChosen = 0);

// Resolves the entries in order into their slots. Stops at the first entry
// the library lacks and returns its name (the slots before it are filled,
// that one and the later ones are left alone); null when all resolve.
const char* resolveEntries(void* lib, std::span<const EntryPoint> entries);

// The address of one symbol that a library may lack; null when absent.
void* findSymbol(void* lib, const char* name);

// 1 when the environment variable `name` is set and not empty (a loader
// then puts its value first among its candidates, as the user's choice),
// else 0: the `userChosen` count for openFirst and loadLibrary.
std::size_t chosenByVariable(const char* name);

// Closes a library this module opened (for a loader that does not keep an
// incomplete library).
void closeLibrary(void* lib);

// What `loadLibrary` found. Invariant: `missing` is set only when `lib` is.
struct LoadResult {
  void* lib = nullptr;            // the library that opened, null when none did
  std::string path;               // the candidate that opened
  const char* missing = nullptr;  // the first entry point it lacks
  bool ok() const { return lib && !missing; }
};

// `openFirst`, then `resolveEntries` on the library that opened. A library
// that lacks an entry point stays open (`lib` is set) for the loader to
// keep or close.
LoadResult loadLibrary(const std::vector<std::string>& candidates, std::span<const EntryPoint> entries,
                       int flags = kLibraryFlags, std::size_t userChosen = 0);

}  // namespace varno
