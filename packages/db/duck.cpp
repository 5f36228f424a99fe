#include "packages/db/duck.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "base/dynlib.h"
#include "base/errno_text.h"
#include "base/kb_assert.h"
#include "base/paths.h"
#include "base/unicase.h"

namespace varno {

namespace {

// ---------------------------------------------------------------------------
// DuckDB's C interface, declared from its published documentation.

using Idx = uint64_t;
enum DuckState : int { kDuckSuccess = 0, kDuckError = 1 };

struct DuckBlob {
  void* data;
  Idx size;
};

// Type numbers of DuckDB's type enumeration that the reader tells apart.
enum DuckType : int32_t {
  kBoolean = 1,
  kTinyint = 2,
  kSmallint = 3,
  kInteger = 4,
  kBigint = 5,
  kUtinyint = 6,
  kUsmallint = 7,
  kUinteger = 8,
  kUbigint = 9,
  kFloat = 10,
  kDouble = 11,
  kHugeint = 16,
  kVarchar = 17,
  kBlob = 18,
  kDecimal = 19,
  kUhugeint = 32,
};

// The 32 entry points, in the order they are resolved.
struct DuckApi {
  DuckState (*open)(const char*, DuckDatabase*);
  void (*close)(DuckDatabase*);
  DuckState (*connect)(DuckDatabase, DuckConnection*);
  void (*disconnect)(DuckConnection*);
  DuckState (*query)(DuckConnection, const char*, DuckResult*);
  void (*destroyResult)(DuckResult*);
  const char* (*columnName)(DuckResult*, Idx);
  int32_t (*columnType)(DuckResult*, Idx);
  Idx (*columnCount)(DuckResult*);
  Idx (*rowCount)(DuckResult*);
  Idx (*rowsChanged)(DuckResult*);
  const char* (*resultError)(DuckResult*);
  DuckState (*prepare)(DuckConnection, const char*, DuckPrepared*);
  void (*destroyPrepare)(DuckPrepared*);
  const char* (*prepareError)(DuckPrepared);
  Idx (*nparams)(DuckPrepared);
  DuckState (*bindBoolean)(DuckPrepared, Idx, bool);
  DuckState (*bindInt64)(DuckPrepared, Idx, int64_t);
  DuckState (*bindDouble)(DuckPrepared, Idx, double);
  DuckState (*bindVarcharLength)(DuckPrepared, Idx, const char*, Idx);
  DuckState (*bindBlob)(DuckPrepared, Idx, const void*, Idx);
  DuckState (*bindNull)(DuckPrepared, Idx);
  DuckState (*executePrepared)(DuckPrepared, DuckResult*);
  bool (*valueIsNull)(DuckResult*, Idx, Idx);
  char* (*valueVarchar)(DuckResult*, Idx, Idx);
  int64_t (*valueInt64)(DuckResult*, Idx, Idx);
  double (*valueDouble)(DuckResult*, Idx, Idx);
  bool (*valueBoolean)(DuckResult*, Idx, Idx);
  DuckBlob (*valueBlob)(DuckResult*, Idx, Idx);
  void (*free)(void*);
  void (*interrupt)(DuckConnection);
  const char* (*libraryVersion)();
};

// DuckDB's column-wise reading: a result handed out in chunks of rows, each
// column of a chunk one vector of native values and a validity mask. These
// entry points are optional: without them results are read cell by cell.
struct DuckChunkRec;
struct DuckVectorRec;
using DuckChunk = DuckChunkRec*;
using DuckVector = DuckVectorRec*;

struct DuckChunkApi {
  DuckChunk (*fetch)(DuckResult);
  // A materialised result's chunks by index (null when absent).
  Idx (*chunkCount)(DuckResult);
  DuckChunk (*chunkAt)(DuckResult, Idx);
  Idx (*size)(DuckChunk);
  DuckVector (*vector)(DuckChunk, Idx);
  void* (*data)(DuckVector);
  uint64_t* (*validity)(DuckVector);
  void (*destroy)(DuckChunk*);
};

// DuckDB's parser on its own: how many statements a text holds, read
// without running any. Optional, like the chunk entry points.
struct DuckExtractedRec;
using DuckExtracted = DuckExtractedRec*;

struct DuckParseApi {
  Idx (*extract)(DuckConnection, const char*, DuckExtracted*);
  void (*destroy)(DuckExtracted*);
};

// Opening with the cause of a failure (DuckDB's own English text, freed
// with duckdb_free); optional: without it a failure has no cause.
using DuckOpenExt = DuckState (*)(const char*, DuckDatabase*, void* config, char** error);

// The options a database is opened with, and the kind of a result's error.
// Optional in the library; without the options no database is opened (see
// openConnection), without the kind errors have none.
struct DuckConfigApi {
  DuckState (*create)(void**);
  DuckState (*set)(void*, const char*, const char*);
  void (*destroy)(void**);
};
using DuckResultErrorType = int32_t (*)(DuckResult*);

// A text cell as a vector holds it: up to 12 bytes inside, longer ones
// behind a pointer (after a 4-byte prefix).
struct DuckString {
  union {
    struct {
      uint32_t length;
      char prefix[4];
      const char* ptr;
    } pointer;
    struct {
      uint32_t length;
      char inlined[12];
    } inlined;
  } value;
};
static_assert(sizeof(DuckString) == 16, "DuckDB's text cell is 16 bytes");

// The entry points of `api`, in the order they are resolved.
std::vector<EntryPoint> entryTable(DuckApi& api) {
  return {
      entryPoint("duckdb_open", api.open),
      entryPoint("duckdb_close", api.close),
      entryPoint("duckdb_connect", api.connect),
      entryPoint("duckdb_disconnect", api.disconnect),
      entryPoint("duckdb_query", api.query),
      entryPoint("duckdb_destroy_result", api.destroyResult),
      entryPoint("duckdb_column_name", api.columnName),
      entryPoint("duckdb_column_type", api.columnType),
      entryPoint("duckdb_column_count", api.columnCount),
      entryPoint("duckdb_row_count", api.rowCount),
      entryPoint("duckdb_rows_changed", api.rowsChanged),
      entryPoint("duckdb_result_error", api.resultError),
      entryPoint("duckdb_prepare", api.prepare),
      entryPoint("duckdb_destroy_prepare", api.destroyPrepare),
      entryPoint("duckdb_prepare_error", api.prepareError),
      entryPoint("duckdb_nparams", api.nparams),
      entryPoint("duckdb_bind_boolean", api.bindBoolean),
      entryPoint("duckdb_bind_int64", api.bindInt64),
      entryPoint("duckdb_bind_double", api.bindDouble),
      entryPoint("duckdb_bind_varchar_length", api.bindVarcharLength),
      entryPoint("duckdb_bind_blob", api.bindBlob),
      entryPoint("duckdb_bind_null", api.bindNull),
      entryPoint("duckdb_execute_prepared", api.executePrepared),
      entryPoint("duckdb_value_is_null", api.valueIsNull),
      entryPoint("duckdb_value_varchar", api.valueVarchar),
      entryPoint("duckdb_value_int64", api.valueInt64),
      entryPoint("duckdb_value_double", api.valueDouble),
      entryPoint("duckdb_value_boolean", api.valueBoolean),
      entryPoint("duckdb_value_blob", api.valueBlob),
      entryPoint("duckdb_free", api.free),
      entryPoint("duckdb_interrupt", api.interrupt),
      entryPoint("duckdb_library_version", api.libraryVersion),
  };
}

// ---------------------------------------------------------------------------
// Process-wide state. Invariant: everything here is guarded by `mu`, and so
// is every SharedDb's `users`; `api` is complete and never changes again once
// `loaded` is set, so statements read it without the mutex. `paths` holds
// file databases only, each with at least one user.

const char* const kMemoryKey = ":memoire:";
const char* const kNotFound =
    "bibliothèque DuckDB (libduckdb.so) introuvable ; placez-la dans le dossier « linOS » à "
    "côté de l'exécutable ou du programme, ou indiquez son chemin dans la variable "
    "KBVARNO_DUCKDB";

struct DuckProcess {
  std::mutex mu;
  bool loaded = false;
  DuckApi api{};
  DuckChunkApi chunks{};  // all set, or all null
  DuckParseApi parse{};   // all set, or all null
  DuckOpenExt openExt = nullptr;
  DuckConfigApi config{};  // all set, or all null
  DuckResultErrorType resultErrorType = nullptr;
  std::string libDir;  // the folder of the library that was loaded
  std::string lastError;
  std::map<std::string, std::shared_ptr<SharedDb>> paths;
};

DuckProcess& proc() {
  static DuckProcess p;
  return p;
}

const DuckApi& duckApi() { return proc().api; }
const DuckChunkApi& chunkApi() { return proc().chunks; }
const DuckParseApi& parseApi() { return proc().parse; }

DuckParseApi resolveParseApi(void* lib) {
  DuckParseApi a{};
  a.extract = reinterpret_cast<decltype(a.extract)>(findSymbol(lib, "duckdb_extract_statements"));
  a.destroy = reinterpret_cast<decltype(a.destroy)>(findSymbol(lib, "duckdb_destroy_extracted"));
  if (!a.extract || !a.destroy) return DuckParseApi{};
  return a;
}

// The column-wise entry points of the library, all of them or none.
DuckChunkApi resolveChunkApi(void* lib) {
  DuckChunkApi c{};
  DuckChunkApi none{};
  auto take = [&](const char* name, auto& slot) {
    void* address = findSymbol(lib, name);
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    return address != nullptr;
  };
  bool all = take("duckdb_fetch_chunk", c.fetch) && take("duckdb_data_chunk_get_size", c.size) &&
             take("duckdb_data_chunk_get_vector", c.vector) && take("duckdb_vector_get_data", c.data) &&
             take("duckdb_vector_get_validity", c.validity) && take("duckdb_destroy_data_chunk", c.destroy);
  if (!all) return none;
  if (!take("duckdb_result_chunk_count", c.chunkCount) || !take("duckdb_result_get_chunk", c.chunkAt)) {
    c.chunkCount = nullptr;
    c.chunkAt = nullptr;
  }
  return c;
}

std::string joinPath(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Ends one connection's use of its database: the last user closes it and
// removes it from the path table. Called with the mutex held.
void releaseDb(DuckProcess& p, const std::shared_ptr<SharedDb>& shared) {
  KB_ASSERT(shared->users >= 1);  // released once per connection made
  shared->users -= 1;
  if (shared->users >= 1) return;
  if (shared->db) p.api.close(&shared->db);
  shared->db = nullptr;
  for (auto it = p.paths.begin(); it != p.paths.end();) {
    it = it->second == shared ? p.paths.erase(it) : std::next(it);
  }
  for ([[maybe_unused]] const auto& [key, db] : p.paths) KB_ASSERT(db->users >= 1 && db->db);
}

// Valid UTF-8 as DuckDB accepts it for text: shortest forms, no surrogates.
bool validUtf8(std::string_view s) {
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < s.size()) {
    if (!utf8Decode(s, pos, cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  }
  return true;
}

// Text that DuckDB allocated, copied and freed at once.
std::string takeText(char* text) {
  if (!text) return "";
  std::string out(text);
  duckApi().free(text);
  return out;
}

// The cell for the text of an unsigned, huge or decimal number: an integer
// when the text is a whole number inside the 64-bit range, a float for any
// other number, and text when it is not a number at all.
DbCell numericCell(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  double x = 0;
  auto [fend, ferr] = std::from_chars(begin, end, x);
  if (text.empty() || ferr != std::errc() || fend != end) return DbCell::ofText(text);
  if (text.find('.') == std::string::npos && text.find_first_of("eE") == std::string::npos) {
    // The digits themselves, not the float: a whole number above 2^53 would
    // otherwise lose its low digits, and a key read back wrong could point
    // at another row.
    int64_t v = 0;
    auto [iend, ierr] = std::from_chars(begin, end, v);
    if (ierr == std::errc() && iend == end) return DbCell::ofInt(v);
  }
  return DbCell::ofFloat(x);
}

DbCell readCell(DuckResult* res, int32_t type, Idx col, Idx row) {
  const DuckApi& a = duckApi();
  switch (type) {
    case kBoolean: return DbCell::ofBool(a.valueBoolean(res, col, row));
    case kTinyint:
    case kSmallint:
    case kInteger:
    case kBigint: return DbCell::ofInt(a.valueInt64(res, col, row));
    case kFloat:
    case kDouble: return DbCell::ofFloat(a.valueDouble(res, col, row));
    case kBlob: {
      DuckBlob blob = a.valueBlob(res, col, row);
      DbCell cell = DbCell::ofText(std::string());
      if (blob.data) {
        cell.s.assign(static_cast<const char*>(blob.data), static_cast<size_t>(blob.size));
        a.free(blob.data);
      }
      return cell;
    }
    case kUtinyint:
    case kUsmallint:
    case kUinteger:
    case kUbigint:
    case kHugeint:
    case kDecimal:
    case kUhugeint: return numericCell(takeText(a.valueVarchar(res, col, row)));
    default: return DbCell::ofText(takeText(a.valueVarchar(res, col, row)));
  }
}

// Frees a result and raises its error, with DuckDB's kind of it.
[[noreturn]] void failResult(DuckResult& res) {
  const char* err = duckApi().resultError(&res);
  std::string msg = err ? err : "";
  const DuckResultErrorType kindOf = proc().resultErrorType;
  int kind = kindOf ? int(kindOf(&res)) : duck::errorKindOfText(msg);
  duckApi().destroyResult(&res);
  duck::fail(duck::errorText(msg, kind), kind);
}

// Reads a successful result into `out`, freeing it on every path.
void readAndFree(DuckResult& res, QueryResult& out) {
  try {
    readResult(&res, out);
  } catch (...) {
    duckApi().destroyResult(&res);
    throw;
  }
  duckApi().destroyResult(&res);
  KB_ASSERT(out.rowsMatchColumns());
}

// Binds one cell; false when DuckDB refuses it.
bool bindCell(DuckPrepared stmt, Idx index, const DbCell& cell) {
  const DuckApi& a = duckApi();
  switch (cell.kind) {
    case ckNull: return a.bindNull(stmt, index) == kDuckSuccess;
    case ckBool: return a.bindBoolean(stmt, index, cell.b) == kDuckSuccess;
    case ckInt: return a.bindInt64(stmt, index, cell.i) == kDuckSuccess;
    case ckFloat: return a.bindDouble(stmt, index, cell.f) == kDuckSuccess;
    case ckText:
      // Bytes that are not text go in as a BLOB, so they are kept as they are.
      if (validUtf8(cell.s)) return a.bindVarcharLength(stmt, index, cell.s.data(), cell.s.size()) == kDuckSuccess;
      return a.bindBlob(stmt, index, cell.s.data(), cell.s.size()) == kDuckSuccess;
  }
  return false;
}

// Destroys the statements kept prepared on a connection.
void dropKept(DuckConn& c) noexcept {
  for (auto& [sql, stmt] : c.kept) duckApi().destroyPrepare(&stmt);
  c.kept.clear();
}

}  // namespace

// ---------------------------------------------------------------------------

void duck::fail(const std::string& msg, int engineError) { throw DuckError(msg, engineError); }

int duck::errorKindOfText(std::string_view text) {
  // DuckDB opens the text of every error with the name of its kind.
  static const std::pair<std::string_view, int> kKinds[] = {
      {"Catalog Error: ", duckerr::kCatalog},
      {"Binder Error: ", duckerr::kBinder},
      {"Missing Extension Error: ", duckerr::kMissingExtension},
      {"Extension Autoloading Error: ", duckerr::kAutoload},
  };
  for (const auto& [lead, kind] : kKinds)
    if (text.starts_with(lead)) return kind;
  return kNoEngineError;
}

std::string duck::errorText(std::string_view text, int kind) {
  if (kind != duckerr::kMissingExtension && kind != duckerr::kAutoload) return std::string(text);
  // DuckDB's text names the extension in the statement it suggests
  // ("INSTALL httpfs;"), or between quotes ("extension 'httpfs'").
  std::string name;
  auto nameAt = [&](size_t from) {
    std::string out;
    while (from < text.size() && (std::isalnum(static_cast<unsigned char>(text[from])) || text[from] == '_'))
      out += text[from++];
    return out;
  };
  if (size_t at = text.find("INSTALL "); at != std::string_view::npos) name = nameAt(at + 8);
  if (size_t at = text.find("extension '"); name.empty() && at != std::string_view::npos) name = nameAt(at + 11);
  std::string what = name.empty() ? "une extension DuckDB" : "l'extension DuckDB « " + name + " »";
  return "fonction indisponible : " + what +
         " n'est pas fournie avec ce programme, et les extensions ne sont ni téléchargées ni chargées "
         "automatiquement";
}

std::string duck::openFailureCause(std::string_view text) {
  auto has = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (has("Could not set lock") || has("Conflicting lock")) {
    std::string cause = "fichier verrouillé par un autre programme";
    // "... is held in /usr/bin/prog (PID 1234) by user ..."
    size_t at = text.find("(PID ");
    if (at != std::string_view::npos) {
      std::string_view rest = text.substr(at + 5);
      size_t digits = 0;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      if (digits > 0 && digits < rest.size() && rest[digits] == ')')
        cause += " (pid " + std::string(rest.substr(0, digits)) + ")";
    }
    return cause;
  }
  static const std::pair<std::string_view, int> kSystem[] = {{"Permission denied", EACCES},
                                                             {"No such file or directory", ENOENT},
                                                             {"Read-only file system", EROFS},
                                                             {"Is a directory", EISDIR},
                                                             {"No space left on device", ENOSPC}};
  for (auto& [words, err] : kSystem)
    if (has(words)) return errnoText(err);
  if (has("not a valid DuckDB database file")) return "ce fichier n'est pas une base DuckDB";
  return "DuckDB répond : " + std::string(text);
}

std::vector<std::string> candidates(const std::vector<std::string>& extraDirs) {
  const std::string lib = "libduckdb.so";
  std::vector<std::string> out;
  const char* env = std::getenv("KBVARNO_DUCKDB");
  if (env && *env) out.push_back(env);
  if (auto own = libraryFolder()) {
    out.push_back(joinPath(joinPath(*own, "linOS"), lib));
    out.push_back(joinPath(*own, lib));
  }
  for (const std::string& dir : extraDirs) {
    if (dir.empty()) continue;
    out.push_back(joinPath(joinPath(dir, "linOS"), lib));
    out.push_back(joinPath(dir, lib));
  }
  out.push_back(lib);
  out.push_back("/usr/local/lib/libduckdb.so");
  out.push_back("/usr/lib/libduckdb.so");
  return out;
}

namespace {

// The executable keeps every thread on one malloc arena (app/memory.cpp),
// which suits its own few threads. DuckDB's worker pool, started when a
// database opens, allocates from all its threads at once: on one arena
// they queue on its lock, and building or sorting a table of a million
// rows took half as long again in CPU time as in a process with glibc's
// usual limit. Threads that already allocated keep their arena; those
// started from now on (DuckDB's among them) may take arenas of their own,
// up to glibc's default count.
void allowArenasForWorkers() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  mallopt(M_ARENA_MAX, int(8 * (cores > 0 ? cores : 1)));
}

}  // namespace

namespace {

// The options every database opens with (null when the library cannot
// take them): DuckDB would otherwise fetch a known extension from the
// network into HOME, and load it, the first time a statement needs one (a
// text parameter naming an "http://" file is enough). The extensions this
// runtime ships are built into its library; any other is sought only in
// the library's own folder, where the program's own INSTALL and LOAD look
// too. Called with the mutex held.
void* openingOptions(DuckProcess& p) {
  if (!p.openExt || !p.config.create) return nullptr;
  void* config = nullptr;
  if (p.config.create(&config) != kDuckSuccess || !config) return nullptr;
  bool ok = p.config.set(config, "autoinstall_known_extensions", "false") == kDuckSuccess &&
            p.config.set(config, "autoload_known_extensions", "false") == kDuckSuccess;
  // Options of later libraries: without them the two above still hold.
  p.config.set(config, "allow_community_extensions", "false");
  if (!p.libDir.empty()) {
    const std::string own = p.libDir + "/duckdb_extensions";
    ok = ok && p.config.set(config, "extension_directory", own.c_str()) == kDuckSuccess;
    p.config.set(config, "custom_extension_repository", own.c_str());
  }
  if (!ok) p.config.destroy(&config);
  return ok ? config : nullptr;
}

}  // namespace

bool loadDuck(const std::vector<std::string>& extraDirs) {
  DuckProcess& p = proc();
  std::lock_guard<std::mutex> lock(p.mu);
  if (p.loaded) return true;
  // The first library that opens is the one used, complete or not; it
  // stays loaded, and a later call searches again from the start.
  DuckApi resolved{};
  LoadResult r;
  try {
    r = loadLibrary(candidates(extraDirs), entryTable(resolved), kLibraryFlags, chosenByVariable("KBVARNO_DUCKDB"));
  } catch (const LibraryRefused& e) {
    p.lastError = e.what();
    return false;
  }
  if (!r.lib) {
    p.lastError = kNotFound;
    return false;
  }
  if (r.missing) {
    p.lastError = std::string("symbole DuckDB manquant : ") + r.missing;
    return false;
  }
  p.api = resolved;
  p.chunks = resolveChunkApi(r.lib);
  p.parse = resolveParseApi(r.lib);
  p.openExt = reinterpret_cast<DuckOpenExt>(findSymbol(r.lib, "duckdb_open_ext"));
  p.config.create = reinterpret_cast<decltype(p.config.create)>(findSymbol(r.lib, "duckdb_create_config"));
  p.config.set = reinterpret_cast<decltype(p.config.set)>(findSymbol(r.lib, "duckdb_set_config"));
  p.config.destroy = reinterpret_cast<decltype(p.config.destroy)>(findSymbol(r.lib, "duckdb_destroy_config"));
  if (!p.config.create || !p.config.set || !p.config.destroy) p.config = DuckConfigApi{};
  p.resultErrorType = reinterpret_cast<DuckResultErrorType>(findSymbol(r.lib, "duckdb_result_error_type"));
  // The file the loader took, whichever name led to it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(p.api.open), &info) && info.dli_fname && std::strchr(info.dli_fname, '/')) {
    std::string file = info.dli_fname;
    p.libDir = file.substr(0, file.rfind('/'));
  }
  allowArenasForWorkers();
  p.loaded = true;
  return true;
}

DuckConnRef openConnection(const std::string& path, const std::vector<std::string>& extraDirs) {
  DuckProcess& p = proc();
  if (!loadDuck(extraDirs)) {
    std::string err;
    {
      std::lock_guard<std::mutex> lock(p.mu);
      err = p.lastError;
    }
    duck::fail(err);
  }

  bool memory = path.empty() || path == ":memory:" || path == kMemoryKey;
  std::string key = memory ? kMemoryKey : path;
  if (!memory && path[0] != '/') {
    auto cwd = currentDir();
    if (!cwd) duck::fail("ouverture de la base impossible : " + path);
    key = joinPath(*cwd, path);
  }
  // A NUL byte would silently cut the path short and open another file.
  if (key.find('\0') != std::string::npos) duck::fail("ouverture de la base impossible : " + key);

  std::shared_ptr<SharedDb> shared;
  {
    std::lock_guard<std::mutex> lock(p.mu);
    auto found = memory ? p.paths.end() : p.paths.find(key);
    if (found != p.paths.end()) {
      shared = found->second;
    } else {
      DuckDatabase db = nullptr;
      const char* where = memory ? nullptr : key.c_str();
      char* error = nullptr;
      void* config = openingOptions(p);
      if (!config)
        duck::fail("ouverture de la base impossible : " + key +
                   " : cette bibliothèque DuckDB ne permet pas de couper l'installation automatique de ses extensions");
      DuckState opened = p.openExt(where, &db, config, &error);
      p.config.destroy(&config);
      if (opened != kDuckSuccess) {
        std::string cause = error ? duck::openFailureCause(error) : std::string();
        if (error) p.api.free(error);
        if (db) p.api.close(&db);
        duck::fail("ouverture de la base impossible : " + key + (cause.empty() ? "" : " : " + cause));
      }
      shared = std::make_shared<SharedDb>();
      shared->db = db;
      if (!memory) p.paths[key] = shared;
    }
    shared->users += 1;
    KB_ASSERT(shared->db && (memory || (p.paths.count(key) == 1 && p.paths.find(key)->second == shared)));
  }

  DuckConnection conn = nullptr;
  if (p.api.connect(shared->db, &conn) != kDuckSuccess) {
    if (conn) p.api.disconnect(&conn);
    {
      std::lock_guard<std::mutex> lock(p.mu);
      releaseDb(p, shared);
    }
    duck::fail("connexion à la base impossible : " + key);
  }

  auto c = std::make_shared<DuckConn>();
  c->path = key;
  c->conn = conn;
  c->shared = std::move(shared);
  return c;
}

void duck::close(const DuckConnRef& c) noexcept {
  if (!c || !c->conn) return;
  DuckProcess& p = proc();
  dropKept(*c);
  p.api.disconnect(&c->conn);
  c->conn = nullptr;
  KB_ASSERT(c->kept.empty());
  std::lock_guard<std::mutex> lock(p.mu);
  releaseDb(p, c->shared);
}

namespace {

// At most this many statements stay prepared on one connection; past it
// they are all dropped and kept again as they come.
constexpr size_t kMaxKept = 64;

void checkSql(const DuckConnRef& c, const std::string& sql) {
  if (!c || !c->conn) duck::fail("base fermée");
  // DuckDB reads the SQL up to its first NUL byte: what follows would be
  // dropped without a word, and a condition with it.
  if (sql.find('\0') != std::string::npos) duck::fail("requête invalide : caractère nul dans le texte SQL");
}

DuckPrepared prepareOrFail(const DuckConnRef& c, const std::string& sql) {
  const DuckApi& a = duckApi();
  DuckPrepared stmt = nullptr;
  if (a.prepare(c->conn, sql.c_str(), &stmt) != kDuckSuccess) {
    const char* err = stmt ? a.prepareError(stmt) : nullptr;
    std::string msg = err && *err ? err : "requête invalide";
    if (stmt) a.destroyPrepare(&stmt);
    // The library gives a statement that did not prepare no error kind of
    // its own: its text says it.
    const int kind = duck::errorKindOfText(msg);
    duck::fail(duck::errorText(msg, kind), kind);
  }
  return stmt;
}

// Runs a statement of the client's own (a setting), true when it ran.
bool runSetting(const DuckConnRef& c, const std::string& sql, std::string* firstCell = nullptr) {
  const DuckApi& a = duckApi();
  DuckResult res;
  const bool ok = a.query(c->conn, sql.c_str(), &res) == kDuckSuccess;
  if (ok && firstCell && a.rowCount(&res) > 0 && !a.valueIsNull(&res, 0, 0))
    *firstCell = takeText(a.valueVarchar(&res, 0, 0));
  a.destroyResult(&res);
  return ok;
}

// DuckDB's setting text, quoted as an SQL literal.
std::string settingLiteral(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

// Prepares a statement to keep, planned without the tables' statistics
// (see execKept): the optimizer that reads them is off for the time of the
// preparation, and the program's own setting is put back at once. Null
// when the setting could not be changed: the statement is then not kept;
// when it could not be put back, the connection keeps none from then on.
DuckPrepared prepareToKeep(const DuckConnRef& c, const std::string& sql) {
  if (!c->keptOptimizersRead) {
    // Read once per stamp: only a statement of the program's, which moves
    // the stamp on, changes it.
    // A refusal (a transaction of the program's that failed) keeps
    // nothing this time, and asks again next time.
    c->keptOptimizers.clear();
    if (!runSetting(c, "select current_setting('disabled_optimizers')", &c->keptOptimizers)) return nullptr;
    c->keptOptimizersRead = true;
  }
  if (!c->canKeep) return nullptr;
  const std::string own = c->keptOptimizers;
  const bool alreadyOff = own.find("statistics_propagation") != std::string::npos;
  if (!alreadyOff) {
    const std::string off = own.empty() ? "statistics_propagation" : own + ",statistics_propagation";
    if (!runSetting(c, "set disabled_optimizers = " + settingLiteral(off))) return nullptr;
  }
  DuckPrepared stmt = nullptr;
  try {
    stmt = prepareOrFail(c, sql);
  } catch (...) {
    if (!alreadyOff) runSetting(c, "set disabled_optimizers = " + settingLiteral(own));
    throw;
  }
  if (!alreadyOff && !runSetting(c, "set disabled_optimizers = " + settingLiteral(own))) {
    c->canKeep = false;
    duckApi().destroyPrepare(&stmt);
    return nullptr;
  }
  return stmt;
}

// Binds the parameters to a prepared statement; the message of the first
// failure, or "" when all are bound.
std::string bindAll(DuckPrepared stmt, const std::vector<DbCell>& params) {
  Idx n = duckApi().nparams(stmt);
  if (n != params.size())
    return std::to_string(n) + " paramètre(s) attendu(s), " + std::to_string(params.size()) + " fourni(s)";
  for (size_t k = 0; k < params.size(); ++k)
    if (!bindCell(stmt, k + 1, params[k])) return "impossible de lier le paramètre " + std::to_string(k + 1);
  return "";
}

}  // namespace

QueryResult exec(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params) {
  if (!params.empty()) return execOne(c, sql, params);  // which checks the text itself

  QueryResult out;
  checkSql(c, sql);
  const DuckApi& a = duckApi();
  DuckResult res;
  if (a.query(c->conn, sql.c_str(), &res) != kDuckSuccess) failResult(res);
  readAndFree(res, out);
  return out;
}

QueryResult execOne(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params) {
  checkSql(c, sql);
  const DuckApi& a = duckApi();
  DuckPrepared stmt = prepareOrFail(c, sql);
  std::string bad = bindAll(stmt, params);
  if (!bad.empty()) {
    a.destroyPrepare(&stmt);
    duck::fail(bad);
  }
  QueryResult out;
  DuckResult res;
  DuckState state = a.executePrepared(stmt, &res);
  a.destroyPrepare(&stmt);
  if (state != kDuckSuccess) failResult(res);
  readAndFree(res, out);
  return out;
}

size_t statementCount(const DuckConnRef& c, const std::string& sql) {
  const DuckParseApi& p = parseApi();
  if (!c || !c->conn || !p.extract || sql.find('\0') != std::string::npos) return 0;
  DuckExtracted extracted = nullptr;
  Idx n = p.extract(c->conn, sql.c_str(), &extracted);
  if (extracted) p.destroy(&extracted);
  return size_t(n);
}

QueryResult execKept(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params, uint64_t stamp) {
  checkSql(c, sql);
  const DuckApi& a = duckApi();
  if (c->keptStamp != stamp || c->kept.size() >= kMaxKept) {
    if (c->keptStamp != stamp) c->keptOptimizersRead = false;
    dropKept(*c);
    c->keptStamp = stamp;
  }
  auto it = c->kept.find(sql);
  if (it == c->kept.end()) {
    DuckPrepared stmt = prepareToKeep(c, sql);
    if (!stmt) return execOne(c, sql, params);
    it = c->kept.emplace(sql, stmt).first;
  }
  // Every statement kept belongs to the open connection, prepared under the
  // stamp of the tables as they are now.
  KB_ASSERT(c->conn && c->keptStamp == stamp && c->kept.size() <= kMaxKept);
  DuckPrepared stmt = it->second;
  std::string bad = bindAll(stmt, params);
  if (!bad.empty()) duck::fail(bad);
  QueryResult out;
  DuckResult res;
  if (a.executePrepared(stmt, &res) != kDuckSuccess) failResult(res);
  readAndFree(res, out);
  return out;
}

namespace {

// Whether a column of this type reads the same from its vector as from the
// cell-by-cell entry points; the others (dates, decimals, huge integers ...)
// take DuckDB's own text form, which only those give.
bool vectorType(int32_t type) {
  switch (type) {
    case kBoolean:
    case kTinyint:
    case kSmallint:
    case kInteger:
    case kBigint:
    case kUtinyint:
    case kUsmallint:
    case kUinteger:
    case kFloat:
    case kDouble:
    case kVarchar:
    case kBlob: return true;
    default: return false;
  }
}

DbCell vectorCell(const void* data, int32_t type, Idx row) {
  switch (type) {
    case kBoolean: return DbCell::ofBool(static_cast<const bool*>(data)[row]);
    case kTinyint: return DbCell::ofInt(static_cast<const int8_t*>(data)[row]);
    case kSmallint: return DbCell::ofInt(static_cast<const int16_t*>(data)[row]);
    case kInteger: return DbCell::ofInt(static_cast<const int32_t*>(data)[row]);
    case kBigint: return DbCell::ofInt(static_cast<const int64_t*>(data)[row]);
    case kUtinyint: return DbCell::ofInt(static_cast<const uint8_t*>(data)[row]);
    case kUsmallint: return DbCell::ofInt(static_cast<const uint16_t*>(data)[row]);
    case kUinteger: return DbCell::ofInt(static_cast<const uint32_t*>(data)[row]);
    case kFloat: return DbCell::ofFloat(static_cast<const float*>(data)[row]);
    case kDouble: return DbCell::ofFloat(static_cast<const double*>(data)[row]);
    default: break;
  }
  // VARCHAR and BLOB: the bytes as they are.
  const DuckString& s = static_cast<const DuckString*>(data)[row];
  uint32_t n = s.value.inlined.length;
  const char* bytes = n <= 12 ? s.value.inlined.inlined : s.value.pointer.ptr;
  return DbCell::ofText(std::string(bytes, n));
}

// Reads the rows chunk by chunk, each column from its vector.
void readChunks(DuckResult* res, const std::vector<int32_t>& types, QueryResult& into) {
  const DuckChunkApi& c = chunkApi();
  struct Held {
    DuckChunk chunk = nullptr;
    ~Held() {
      if (chunk) chunkApi().destroy(&chunk);
    }
  };
  for (;;) {
    Held held;
    held.chunk = c.fetch(*res);
    if (!held.chunk) return;
    Idx n = c.size(held.chunk);
    if (n == 0) continue;
    size_t first = into.rows.size();
    into.rows.resize(first + n);
    for (size_t row = first; row < into.rows.size(); ++row) into.rows[row].resize(types.size());
    for (Idx col = 0; col < types.size(); ++col) {
      DuckVector vec = c.vector(held.chunk, col);
      const void* data = c.data(vec);
      const uint64_t* valid = c.validity(vec);
      for (Idx row = 0; row < n; ++row) {
        if (valid && !((valid[row / 64] >> (row % 64)) & 1)) continue;
        into.rows[first + row][col] = vectorCell(data, types[col], row);
      }
    }
  }
}

}  // namespace

HeldResult::~HeldResult() {
  if (live_ && conn_ && conn_->conn) duckApi().destroyResult(&res_);
}

namespace {

// A vector's cell as the value fromCell makes of vectorCell's cell.
Value vectorValue(const void* data, int32_t type, Idx row) {
  switch (type) {
    case kBoolean: return boolV(static_cast<const bool*>(data)[row]);
    case kTinyint: return intV(static_cast<const int8_t*>(data)[row]);
    case kSmallint: return intV(static_cast<const int16_t*>(data)[row]);
    case kInteger: return intV(static_cast<const int32_t*>(data)[row]);
    case kBigint: return intV(static_cast<const int64_t*>(data)[row]);
    case kUtinyint: return intV(static_cast<const uint8_t*>(data)[row]);
    case kUsmallint: return intV(static_cast<const uint16_t*>(data)[row]);
    case kUinteger: return intV(static_cast<const uint32_t*>(data)[row]);
    case kFloat: return numV(static_cast<const float*>(data)[row]);
    case kDouble: return numV(static_cast<const double*>(data)[row]);
    default: break;
  }
  const DuckString& s = static_cast<const DuckString*>(data)[row];
  uint32_t n = s.value.inlined.length;
  return strV(std::string_view(n <= 12 ? s.value.inlined.inlined : s.value.pointer.ptr, n));
}

}  // namespace

void HeldResult::readValues(uint64_t first, uint64_t n, size_t from, size_t width, Value* out) const {
  const DuckChunkApi& c = chunkApi();
  const uint64_t end = std::min(first + n, rows());
  const size_t upto = std::min(from + width, types_.size());
  if (!usable_ || first >= end) return;
  size_t k = size_t(std::upper_bound(chunkStart_.begin(), chunkStart_.end(), first) - chunkStart_.begin()) - 1;
  struct Held {
    DuckChunk chunk = nullptr;
    ~Held() {
      if (chunk) chunkApi().destroy(&chunk);
    }
  };
  for (uint64_t at = first; at < end; ++k) {
    Held held;
    held.chunk = c.chunkAt(res_, k);
    if (!held.chunk) duck::fail("lecture du résultat impossible");
    const uint64_t lo = at - chunkStart_[k], hi = std::min(end, chunkStart_[k + 1]) - chunkStart_[k];
    Value* base = out + size_t(at - first) * width;
    for (size_t col = from; col < upto; ++col) {
      DuckVector vec = c.vector(held.chunk, col);
      const void* data = c.data(vec);
      const uint64_t* valid = c.validity(vec);
      for (uint64_t row = lo; row < hi; ++row) {
        if (valid && !((valid[row / 64] >> (row % 64)) & 1)) continue;
        base[size_t(row - lo) * width + (col - from)] = vectorValue(data, types_[col], row);
      }
    }
    at = chunkStart_[k] + hi;
  }
}

std::unique_ptr<HeldResult> execHeld(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params,
                                     std::vector<DbCell>* firstColumn) {
  checkSql(c, sql);
  const DuckApi& a = duckApi();
  auto out = std::make_unique<HeldResult>();
  DuckPrepared stmt = prepareOrFail(c, sql);
  std::string bad = bindAll(stmt, params);
  if (!bad.empty()) {
    a.destroyPrepare(&stmt);
    duck::fail(bad);
  }
  DuckState state = a.executePrepared(stmt, &out->res_);
  a.destroyPrepare(&stmt);
  if (state != kDuckSuccess) failResult(out->res_);
  out->live_ = true;
  out->conn_ = c;
  const DuckChunkApi& ch = chunkApi();
  Idx ncols = a.columnCount(&out->res_);
  bool usable = ch.chunkAt && ncols > 0;
  for (Idx col = 0; col < ncols && usable; ++col) {
    out->types_.push_back(a.columnType(&out->res_, col));
    usable = vectorType(out->types_.back());
  }
  if (!usable) return out;
  uint64_t start = 0;
  const Idx chunks = ch.chunkCount(out->res_);
  if (firstColumn) firstColumn->reserve(size_t(a.rowCount(&out->res_)));
  for (Idx k = 0; k < chunks; ++k) {
    DuckChunk chunk = ch.chunkAt(out->res_, k);
    if (!chunk) return out;
    out->chunkStart_.push_back(start);
    const Idx n = ch.size(chunk);
    start += n;
    if (firstColumn) {
      DuckVector vec = ch.vector(chunk, 0);
      const void* data = ch.data(vec);
      const uint64_t* valid = ch.validity(vec);
      for (Idx row = 0; row < n; ++row) {
        if (valid && !((valid[row / 64] >> (row % 64)) & 1))
          firstColumn->emplace_back();
        else
          firstColumn->push_back(vectorCell(data, out->types_[0], row));
      }
    }
    ch.destroy(&chunk);
  }
  out->chunkStart_.push_back(start);
  out->usable_ = true;
  return out;
}

void readResult(DuckResult* res, QueryResult& into) {
  const DuckApi& a = duckApi();
  Idx ncols = a.columnCount(res);
  Idx nrows = a.rowCount(res);
  into.changed = static_cast<int64_t>(a.rowsChanged(res));
  std::vector<int32_t> types(ncols);
  into.columns.clear();
  into.columns.reserve(ncols);
  bool byVector = chunkApi().fetch && ncols > 0;
  for (Idx col = 0; col < ncols; ++col) {
    const char* name = a.columnName(res, col);
    into.columns.push_back(name ? name : "");
    types[col] = a.columnType(res, col);
    byVector = byVector && vectorType(types[col]);
  }
  into.rows.clear();
  into.rows.reserve(nrows);
  // A result is read one way only: DuckDB refuses cells once chunks were
  // taken, and chunks once cells were.
  if (byVector) {
    readChunks(res, types, into);
    return;
  }
  for (Idx row = 0; row < nrows; ++row) {
    std::vector<DbCell>& cells = into.rows.emplace_back(ncols);
    for (Idx col = 0; col < ncols; ++col) {
      if (a.valueIsNull(res, col, row)) continue;
      cells[col] = readCell(res, types[col], col, row);
    }
  }
}

std::string quoteIdent(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

bool validIdent(const std::string& s) {
  if (s.empty() || s.size() > 128) return false;
  for (unsigned char ch : s) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
              ch == '.' || ch >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace varno
