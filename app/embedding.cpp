#include "app/embedding.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/bundle.h"
#include "app/kbvarnoapp.h"
#include "base/dynlib.h"
#include "lang/errors.h"
#include "lang/interp.h"
#include "lang/json.h"
#include "lang/without_lock.h"

namespace varno {

namespace {

const char* const kInternal = "erreur interne";

// The API's interpreter. Invariants: `api` is only read or written with
// `apiMutex` held; it is set exactly while an interpreter made by the API is
// alive and not shut down, and then its interpreter lock is free between
// API calls. Lock order: `apiMutex` first, then the interpreter lock, never
// the other way round. The mutex is constant-initialised, so it exists
// before any start-up code runs.
std::mutex apiMutex;
Ref<Interp> api;

// The outcome of the library's one start. Invariant: written only inside
// `startOnce`; empty when the start succeeded.
std::once_flag startOnce;
std::string startFailure;

// The calling thread's last failure. Invariant: `copy` is null (nothing
// recorded, or no memory for the copy) or a calloc'd zero-terminated copy
// of `text`, handed out by kbvn_lib_erreur until the next failure.
struct LastError {
  std::string text;
  char* copy = nullptr;
  ~LastError() { std::free(copy); }
};
thread_local LastError lastError;

// A new zero-terminated copy of s from the C allocator, or null.
char* dupC(std::string_view s) {
  char* c = static_cast<char*>(std::calloc(s.size() + 1, 1));
  if (c) std::memcpy(c, s.data(), s.size());
  return c;
}

void setError(std::string_view message) {
  lastError.text = message;
  char* copy = dupC(message);
  std::free(lastError.copy);
  lastError.copy = copy;
}

void setError(const std::exception& e) {
  std::string text = errorText(e);
  if (text.empty()) text = kInternal;
  setError(text);
}

// Runs the module initialisers once per process; later calls report the
// same failure, since a half-run start cannot be run again.
bool started() {
  std::call_once(startOnce, [] {
    try {
      startLibrary();
    } catch (const std::bad_alloc&) {
      startFailure = "kbvarno+ : mémoire insuffisante";  // as the executable says it
    } catch (const LibraryRefused& e) {
      startFailure = std::string("kbvarno+ : ") + e.what();  // as the executable says it
    } catch (const std::exception& e) {
      startFailure = e.what() && *e.what() ? e.what() : kInternal;
    } catch (...) {
      startFailure = kInternal;
    }
  });
  if (startFailure.empty()) return true;
  setError(startFailure);
  return false;
}

// Builds the interpreter and runs the main file's top level. Runs with
// `apiMutex` held and no interpreter yet. On failure records the message
// and shuts the half-made interpreter down, so whatever its top level
// opened is closed.
bool initialiseLocked() {
  Ref<Interp> in;
  std::optional<WithLock> held;  // from here on whenever `in` is set
  try {
    installBundle();
    in = newAppInterp({});
    held.emplace(*in);
    setCtx(std::make_shared<ExecCtx>());
    Value main = loadProgram(*in, mainPath());
    // No fallback to a procedure PRINCIPAL: a main file without top-level
    // statements only defines procedures.
    if (main.kind == vkFunc && main.f->proto && !main.f->proto->body.empty()) call(*in, main, {});
    setCtx(nullptr);
    held.reset();
    api = std::move(in);
    return true;
  } catch (const std::exception& e) {
    setError(e);
  } catch (...) {
    setError(kInternal);
  }
  if (in) {
    try {
      shutdown(*in);
    } catch (...) {
      // The closers that could run have run; the failure reported is the
      // one that stopped the start.
    }
    setCtx(nullptr);
  }
  return false;
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The call's arguments: none for null or blank text; one per element of a
// JSON array (a null element gives nil in its place); otherwise the one
// value. Object keys are kept as written. Raises JsonError.
ValueList jsonArguments(const char* text) {
  if (!text) return {};
  std::string_view s(text);
  while (!s.empty() && isJsonBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isJsonBlank(s.back())) s.remove_suffix(1);
  if (s.empty()) return {};
  JsonNode doc = parseJson(s);
  ValueList args;
  if (doc.kind == JsonNode::Kind::Array) {
    args.reserve(doc.items.size());
    for (const JsonNode& item : doc.items) args.push_back(fromJsonNode(item, false));
  } else {
    args.push_back(fromJsonNode(doc, false));
  }
  return args;
}

// The results as one JSON document: null for none, the value for one, an
// array for several.
JsonNode jsonResults(Interp& in, const ValueList& results) {
  if (results.empty()) return JsonNode::null();
  if (results.size() == 1) return toJsonNode(in, results[0], 0);
  JsonNode all = JsonNode::array();
  for (const Value& v : results) all.items.push_back(toJsonNode(in, v, 0));
  return all;
}

// Calls the program's procedure `name` and returns its results as new JSON
// text. Runs with the interpreter lock held; raises on every failure.
char* callProcedure(Interp& in, std::string_view name, const char* argsJson) {
  // Only the program's own procedures: no built-ins, packages or globals.
  Value proc = rawGetStr(*in.procs, cle(name));
  if (proc.isNil()) throw std::runtime_error("procédure inconnue : " + std::string(name));
  ValueList args = jsonArguments(argsJson);
  std::string text = writeJson(jsonResults(in, call(in, proc, args)));
  char* copy = dupC(text);
  if (!copy) throw std::bad_alloc();
  return copy;
}

}  // namespace

}  // namespace varno

using namespace varno;

extern "C" {

int kbvn_lib_initialiser(void) {
  try {
    if (!started()) return 1;
    std::lock_guard<std::mutex> guard(apiMutex);
    if (api) return 0;
    return initialiseLocked() ? 0 : 1;
  } catch (const std::exception& e) {
    setError(e);
  } catch (...) {
    setError(kInternal);
  }
  return 1;
}

char* kbvn_lib_appeler(const char* nom, const char* arguments) {
  try {
    if (!started()) return nullptr;
    // Initialising under the same hold of the mutex leaves no moment in
    // which another thread could shut the new interpreter down before the
    // call.
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!api && !initialiseLocked()) return nullptr;
    Ref<Interp> in = api;
    WithLock held(*in);
    char* result = nullptr;
    try {
      setCtx(std::make_shared<ExecCtx>());
      result = callProcedure(*in, nom ? nom : "", arguments);
    } catch (const std::exception& e) {
      setError(e);
    } catch (...) {
      setError(kInternal);
    }
    setCtx(nullptr);
    return result;
  } catch (const std::exception& e) {
    setError(e);
  } catch (...) {
    setError(kInternal);
  }
  return nullptr;
}

void kbvn_lib_liberer(char* texte) { std::free(texte); }

const char* kbvn_lib_erreur(void) { return lastError.copy ? lastError.copy : ""; }

void kbvn_lib_terminer(void) {
  try {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!api) return;
    Ref<Interp> in = std::move(api);
    WithLock held(*in);
    try {
      setCtx(std::make_shared<ExecCtx>());
      shutdown(*in);
    } catch (...) {
      // Shutting down goes on whatever a closer raised.
    }
    setCtx(nullptr);
    // The interpreter is freed with `in`, its last reference.
  } catch (...) {
    // Nothing may cross into the host.
  }
}

const char* kbvn_lib_version(void) { return "1.7.3"; }

}  // extern "C"

namespace {

// Fixes the library's own path while the one the host loaded it by is still
// valid: the host may change its working folder before the first call.
__attribute__((constructor)) void pinRuntimeFile() {
  try {
    varno::runtimeFile();
  } catch (...) {
  }
}

}  // namespace
