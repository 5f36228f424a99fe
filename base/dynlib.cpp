#include "base/dynlib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/kb_assert.h"
#include "base/own_file.h"
#include "base/paths.h"
#include "base/text.h"

namespace varno {

namespace {

bool existingAbsolute(const std::string& path) {
  struct stat st;
  return path[0] == '/' && stat(path.c_str(), &st) == 0;
}

// A descriptor closed on every way out.
struct HeldFd {
  int fd = -1;
  ~HeldFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string libNamed(const std::string& path) { return "« " + displayableText(path) + " »"; }

// Opens the library file at `path` (it holds a "/") after checking it and
// its folder, through descriptors: the folder is held open, the file is
// opened in it and checked, and the loader is handed that very file by
// its descriptor's name, which goes to `byName` (the loader's reasons
// name the file by it). Null, with the loader's reason left in dlerror,
// when it does not open; null with no reason when the file is not there.
// Throws LibraryRefused when the file or its folder is not its user's own.
void* openChecked(const std::string& path, int flags, std::string& byName) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  HeldFd dir{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return nullptr;  // no folder, so no file: a place searched in vain
  HeldFd file{::openat(dir.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return nullptr;
    return dlopen(path.c_str(), flags);  // not readable: the loader says why, and fails alike
  }
  struct stat st;
  if (::fstat(dir.fd, &st) != 0)
    throw LibraryRefused("bibliothèque refusée : " + libNamed(path) + " : dossier illisible");
  std::string fault = strangerFault(st);
  if (!fault.empty()) throw LibraryRefused("bibliothèque refusée : " + libNamed(path) + " : son dossier " + fault);
  if (::fstat(file.fd, &st) != 0) throw LibraryRefused("bibliothèque refusée : " + libNamed(path) + " : illisible");
  fault = strangerFault(st);
  if (!fault.empty()) throw LibraryRefused("bibliothèque refusée : " + libNamed(path) + " " + fault);
  byName = "/proc/self/fd/" + std::to_string(file.fd);
  void* lib = dlopen(byName.c_str(), flags);
  // The loader knows the library by that name and hands the same library
  // back for the same name: the descriptor stays open for the process's
  // life so that no later library is given its number, and its name.
  if (lib) file.fd = -1;
  return lib;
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

void* openFirst(const std::vector<std::string>& candidates, int flags, std::string* opened, OpenFailure* failure,
                std::size_t userChosen) {
  if (failure) *failure = {};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& path = candidates[i];
    // dlopen("") hands back the program itself, which is no candidate.
    if (path.empty()) continue;
    const bool checked = i >= userChosen && path.find('/') != std::string::npos;
    std::string byName;
    if (void* lib = checked ? openChecked(path, flags, byName) : dlopen(path.c_str(), flags)) {
      if (opened) *opened = path;
      return lib;
    }
    // dlerror is read only when asked for: a caller that did not ask may
    // still want the loader's last reason itself.
    if (failure && !failure->found()) {
      const char* why = dlerror();
      std::string reason = why ? why : "";
      if (!byName.empty())
        for (std::size_t at; (at = reason.find(byName)) != std::string::npos;) reason.replace(at, byName.size(), path);
      if (existingAbsolute(path)) *failure = {path, reason};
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

std::size_t chosenByVariable(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? 1 : 0;
}

void closeLibrary(void* lib) {
  if (lib) dlclose(lib);
}

LoadResult loadLibrary(const std::vector<std::string>& candidates, std::span<const EntryPoint> entries, int flags,
                       std::size_t userChosen) {
  LoadResult r;
  r.lib = openFirst(candidates, flags, &r.path, nullptr, userChosen);
  if (r.lib) r.missing = resolveEntries(r.lib, entries);
  KB_ASSERT(r.lib || !r.missing);
  return r;
}

}  // namespace varno
