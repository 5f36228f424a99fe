#include "packages/pkg_es.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/errno_text.h"
#include "base/file_replace.h"
#include "base/save_mark.h"
#include "base/kb_assert.h"
#include "base/text.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "lang/without_lock.h"

namespace varno {

namespace {

// ---------------------------------------------------------------------------
// File objects

enum FileKind : int64_t {
  fkFile = 0,    // a file opened by es.ouvrir (or an es.lignes loop)
  fkStdout = 1,  // writes through the writeOut hook
  fkStderr = 2,  // writes through the writeErr hook
  fkStdin = 3,   // reads through the readLine hook
};

// Direction of the last transfer on a stream: C streams need a seek
// between a write and a following read (and the other way round).
enum class IoDir : uint8_t {
  None = 0,
  Read = 1,
  Write = 2,
};

// The object behind every file value. Invariant: only fkFile objects have
// a stream; for them `stream` is null exactly when `closed` is set. The
// console objects never close. Dropping the last reference never closes
// the stream: an open file is always held by its closer.
struct FileObject : HostObject {
  FILE* stream = nullptr;
  bool closed = false;
  FileKind kind = fkFile;
  IoDir last = IoDir::None;
  std::string path;  // as the program named it, for the closer's message
};

// The streams of every interpreter of the process still open, so that a
// signal that ends the process lets out what they buffer
// (flushOpenFilesBeforeExit). A stream leaves the set and is closed under
// the mutex: the flush never meets a stream being freed.
std::mutex openStreamsMutex;
std::unordered_set<FILE*> openStreams;

void noteOpen(FILE* s) {
  std::lock_guard<std::mutex> g(openStreamsMutex);
  openStreams.insert(s);
}

// Closes the stream once; false when the final flush or the close failed,
// with errno telling why.
bool closeStream(FileObject& f) {
  if (f.closed) return true;
  f.closed = true;
  FILE* s = f.stream;
  f.stream = nullptr;
  if (!s) return true;
  std::lock_guard<std::mutex> g(openStreamsMutex);
  openStreams.erase(s);
  return std::fclose(s) == 0;
}

// Every open file is held by a closer until it is closed. Bytes the
// program wrote and never saw written (still buffered when the program
// ended without closing the file) are not lost in silence: a final flush
// or close that fails is said on standard error, naming the file, and the
// run fails.
void registerCloser(Interp& ctx, const Ref<FileObject>& f) {
  Interp* owner = &ctx;
  addCloser(ctx, f.get(), [f, owner] {
    if (closeStream(*f)) return;
    std::string line = "kbvarno+ : le fichier « " + displayableText(f->path) +
                       " » n'a pas pu être écrit en entier à sa fermeture (" + errnoText(errno) + ")\n";
    owner->outputLost = true;
    try {
      if (owner->writeErr) owner->writeErr(line);
    } catch (const std::exception&) {
      // Standard error refused it as well: the status still tells.
    }
  });
}

// The method table of file objects, made by the opener of each thread.
thread_local Ref<LTable> fileMethods;

Value newFile(Interp& ctx, FILE* stream, FileKind kind) {
  KB_ASSERT(kind != fkFile || stream);  // a file object starts open
  auto* f = new FileObject();
  f->stream = stream;
  f->kind = kind;
  return wrap(ctx, f, "fichier", fileMethods);
}

FileObject& checkFile(Interp& ctx, const ValueList& args, std::string_view fname) {
  FileObject& f = checkUser<FileObject>(ctx, args, 1, fname, "fichier");
  if (f.closed) fail("fichier fermé");
  KB_ASSERT(f.kind != fkFile || f.stream);  // open: the stream is there
  return f;
}

void turnTo(FileObject& f, IoDir dir) {
  if (f.last != IoDir::None && f.last != dir) ::fseeko(f.stream, 0, SEEK_CUR);
  f.last = dir;
}

// ---------------------------------------------------------------------------
// Writing

// Every failed write on a stream (a write, a flush, the flush of a close)
// raises the I/O layer's own text, with no cause after it.
[[noreturn]] void writeFailed() { fail("cannot write string to file"); }

void writeTo(Interp& ctx, FileObject& f, const ValueList& args, size_t first) {
  if (f.kind == fkStdin) fail("ecrire : impossible sur l'entrée de la console");
  for (size_t i = first; i < args.size(); ++i) {
    std::string text = tostr(ctx, args[i]);
    switch (f.kind) {
      case fkStderr:
        if (ctx.writeErr) ctx.writeErr(text);
        break;
      case fkStdout:
        if (ctx.writeOut) ctx.writeOut(text);
        break;
      default:
        turnTo(f, IoDir::Write);
        if (std::fwrite(text.data(), 1, text.size(), f.stream) != text.size()) writeFailed();
    }
  }
}

// ---------------------------------------------------------------------------
// Reading

constexpr const char* kBadFormat =
    "format de lecture invalide (\"l\" ligne, \"L\" ligne avec fin, \"n\" nombre, \"t\" tout, ou un nombre "
    "d'octets)";

// A format value reduced to one character: 'l', 'L', 'n', 't' or any other
// character, which file reads refuse.
char fmtOf(const Value& fmt) {
  if (fmt.kind != vkStr) return 'l';
  std::string_view s = fmt.str();
  if (!s.empty() && s[0] == '*') s.remove_prefix(1);
  if (s.empty()) return 'l';
  char c = s[0];
  if (c == 'a' || c == 'A' || c == 't' || c == 'T') return 't';
  return c;
}

// The number a line holds, or nil.
Value numberOf(std::string_view line) {
  auto [ok, v] = str2number(line);
  return ok ? v : Value();
}

// The next line without its end (LF, or CR LF); nothing when no byte at
// all could be read. A last line without LF is still a line.
std::optional<std::string> nextLine(FILE* s) {
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = ::getline(&buf, &cap, s);
  if (n < 0) {
    std::free(buf);
    return std::nullopt;
  }
  std::string line(buf, size_t(n));
  std::free(buf);
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return line;
}

bool atEnd(FILE* s) {
  int c = std::getc(s);
  if (c == EOF) return true;
  std::ungetc(c, s);
  return false;
}

// Up to n bytes (n >= 1); nil when none could be read. Read in slices so
// that a huge count allocates only what the file holds.
Value readBytes(FILE* s, int64_t n) {
  std::string out;
  char buf[1 << 16];
  while (n > 0) {
    size_t want = size_t(std::min<int64_t>(n, int64_t(sizeof buf)));
    size_t got = std::fread(buf, 1, want, s);
    out.append(buf, got);
    n -= int64_t(got);
    if (got < want) break;
  }
  return out.empty() ? Value() : strV(out);
}

std::string readRest(FILE* s) {
  std::string out;
  char buf[1 << 16];
  while (size_t got = std::fread(buf, 1, sizeof buf, s)) out.append(buf, got);
  return out;
}

Value readFmt(FileObject& f, const Value& fmt) {
  turnTo(f, IoDir::Read);
  FILE* s = f.stream;
  if (fmt.isNumber()) {
    bool ok;
    int64_t n = toInteger(fmt, ok);
    if (!ok) n = 0;  // a fractional count reads as 0
    if (n <= 0) return atEnd(s) ? Value() : strV("");
    return readBytes(s, n);
  }
  switch (fmtOf(fmt)) {
    case 'l': {
      auto line = nextLine(s);
      return line ? strV(*line) : Value();
    }
    case 'L': {
      auto line = nextLine(s);
      return line ? strV(*line + "\n") : Value();
    }
    case 'n': {
      auto line = nextLine(s);
      return line ? numberOf(*line) : Value();
    }
    case 't': return strV(readRest(s));
    default: rtError(kBadFormat);
  }
}

// One line from the input hook, without the interpreter lock while it
// waits. Output written so far is flushed first, so that a prompt written
// with es.ecrire shows before the wait. End of input gives nil; the
// console never refuses a format.
Value consoleRead(Interp& ctx, const Value& fmt) {
  std::optional<std::string> line;
  {
    // The flush is where the system reports output it refused: the
    // statement that made it says so, as the write that flushes would.
    if (std::fflush(stdout) != 0) {
      std::clearerr(stdout);
      writeFailed();
    }
    std::fflush(stderr);
    WithoutLock unlocked(ctx);
    if (ctx.readLine) line = ctx.readLine("");
  }
  if (!line) return Value();
  switch (fmtOf(fmt)) {
    case 'L': return strV(*line + "\n");
    case 'n': return numberOf(*line);
    default: return strV(*line);
  }
}

// ---------------------------------------------------------------------------
// Opening

// The C opening mode of a mode text; "e" asks for close-on-exec, so that
// commands started by the program do not inherit its files.
const char* fileMode(const std::string& mode) {
  std::string m;
  for (char c : mode)
    if (c != 'b') m += c;
  if (m == "l" || m == "r") return "re";
  if (m == "e" || m == "w") return "we";
  if (m == "a") return "ae";
  if (m == "a+") return "a+e";
  if (m == "l+" || m == "r+") return "r+e";
  if (m == "e+" || m == "w+") return "w+e";
  rtError("mode d'ouverture invalide « " + mode + " » (\"l\", \"e\", \"a\", \"l+\", \"e+\")");
}

// A file opened only for writing that is one of this process's descriptors
// (/dev/stdout redirected to a file) is that descriptor, at its position:
// opened again, it would be emptied ("e") or written at its end ("a"),
// and what the program printed before, or prints after, would be lost.
FILE* openOwnDescriptor(const std::string& path, const char* cmode) {
  const std::string_view m = cmode;
  if (m != "we" && m != "ae") return nullptr;
  const int own = ownDescriptorFor(path);
  if (own < 0) return nullptr;
  const int copy = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  // "w" for both: fdopen never truncates, and its "a" would set O_APPEND
  // on the open file the copy shares with standard output.
  FILE* s = ::fdopen(copy, "w");
  if (!s) ::close(copy);
  return s;
}

FILE* openStream(const std::string& path, const char* cmode) {
  FILE* s = nullptr;
  // A NUL byte would silently name another file.
  if (path.find('\0') == std::string::npos) {
    s = openOwnDescriptor(path, cmode);
    if (!s) s = std::fopen(path.c_str(), cmode);
  }
  // The C library opens a folder for reading, and every read then fails as
  // if at the end: a folder is refused here instead.
  struct stat st;
  if (s && ::fstat(::fileno(s), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(s);
    s = nullptr;
  }
  // Neither read nor written after the torn bytes of a save killed half-way.
  if (s && !beginRead(::fileno(s))) {
    std::fclose(s);
    fail(path + " : impossible d'ouvrir le fichier (" + interruptedSaveCause() + ")");
  }
  if (!s) fail(path + " : impossible d'ouvrir le fichier");
  return s;
}

// ---------------------------------------------------------------------------
// Methods

ValueList mEcrire(Interp& ctx, const ValueList& args) {
  FileObject& f = checkFile(ctx, args, "ecrire");
  writeTo(ctx, f, args, 1);
  return {args[0]};
}

void refuseOutputRead(const FileObject& f, std::string_view fname) {
  if (f.kind == fkStdout || f.kind == fkStderr) fail(std::string(fname) + " : impossible sur une sortie de la console");
}

ValueList mLire(Interp& ctx, const ValueList& args) {
  FileObject& f = checkFile(ctx, args, "lire");
  refuseOutputRead(f, "lire");
  if (f.kind == fkStdin) return {consoleRead(ctx, arg(args, 2))};
  return {readFmt(f, arg(args, 2))};
}

ValueList mFichierLignes(Interp& ctx, const ValueList& args) {
  FileObject& f = checkFile(ctx, args, "lignes");
  refuseOutputRead(f, "lignes");
  Value self = args[0];
  return {fnV("lignes", [self](Interp& c, const ValueList&) -> ValueList {
    auto& file = static_cast<FileObject&>(*self.u);
    if (file.closed) return {Value()};
    if (file.kind == fkStdin) return {consoleRead(c, Value())};
    return {readFmt(file, Value())};
  })};
}

ValueList mPosition(Interp& ctx, const ValueList& args) {
  FileObject& f = checkFile(ctx, args, "position");
  std::string origin = optStr(ctx, args, 2, "position", "courant");
  int64_t offset = optInt(ctx, args, 3, "position", 0);
  if (f.kind != fkFile) fail("position : impossible sur la console");
  int whence = SEEK_CUR;
  if (origin == "debut" || origin == "set")
    whence = SEEK_SET;
  else if (origin == "fin" || origin == "end")
    whence = SEEK_END;
  if (::fseeko(f.stream, off_t(offset), whence) != 0) fail("cannot set file position");
  f.last = IoDir::None;
  off_t pos = ::ftello(f.stream);
  if (pos < 0) fail("cannot retrieve file position");
  return {intV(int64_t(pos))};
}

ValueList mVider(Interp& ctx, const ValueList& args) {
  FileObject& f = checkFile(ctx, args, "vider");
  if (f.kind == fkFile && std::fflush(f.stream) != 0) writeFailed();
  return {args[0]};
}

ValueList mFichierFermer(Interp& ctx, const ValueList& args) {
  FileObject& f = checkFile(ctx, args, "fermer");
  if (f.kind != fkFile) return {boolV(true)};
  bool flushed = closeStream(f);
  dropCloser(ctx, &f);
  // The file is closed either way; data that could not be written is
  // reported rather than lost in silence.
  if (!flushed) writeFailed();
  return {boolV(true)};
}

// ---------------------------------------------------------------------------
// Package functions

ValueList esOuvrir(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "ouvrir");
  std::string mode = optStr(ctx, args, 2, "ouvrir", "l");
  const char* cmode = fileMode(mode);
  FILE* s = openStream(path, cmode);
  noteOpen(s);
  Value v = newFile(ctx, s, fkFile);
  Ref<FileObject> f(static_cast<FileObject*>(v.u));
  f->path = path;
  registerCloser(ctx, f);
  return {v};
}

ValueList esLignes(Interp& ctx, const ValueList& args) {
  if (arg(args, 1).isNil())
    return {fnV("lignes", [](Interp& c, const ValueList&) -> ValueList { return {consoleRead(c, Value())}; })};
  std::string path = checkPath(ctx, args, 1, "lignes");
  // The file of the loop is never handed to the program: the loop closes
  // it at the end, the closer if the loop is abandoned.
  auto f = makeRef<FileObject>();
  f->stream = openStream(path, "re");
  noteOpen(f->stream);
  f->path = path;
  registerCloser(ctx, f);
  return {fnV("lignes", [f](Interp& c, const ValueList&) -> ValueList {
    if (f->closed) return {Value()};
    if (auto line = nextLine(f->stream)) return {strV(*line)};
    closeStream(*f);
    dropCloser(c, f.get());
    return {Value()};
  })};
}

ValueList esType(Interp&, const ValueList& args) {
  const Value& v = arg(args, 1);
  if (v.kind == vkUser && v.u)
    if (auto* f = dynamic_cast<FileObject*>(v.u)) return {strV(f->closed ? "fichier fermé" : "fichier")};
  return {Value()};
}

// Where the opener keeps, in the interpreter's registry, the standard
// output object that es.ecrire writes to, whatever the program later stores
// in es.sortie.
constexpr const char* kStdoutKey = "es:sortie";

ValueList esEcrire(Interp& ctx, const ValueList& args) {
  Value out = rawGetStr(*ctx.registry, kStdoutKey);
  writeTo(ctx, static_cast<FileObject&>(*out.u), args, 0);
  return {out};
}

}  // namespace

constexpr NativeDef kEsFns[] = {
    {"ecrire", "es.ecrire(...)",
     "Écrit les valeurs (sans séparateur ni fin de ligne) sur la sortie : console de l'atelier ou terminal.", esEcrire},
    {"lire", "es.lire([format])",
     "Lit l'entrée : \"l\" une ligne (défaut), \"n\" un nombre, \"L\" une ligne avec sa fin ; nul en fin d'entrée.",
     [](Interp& c, const ValueList& args) -> ValueList { return {consoleRead(c, arg(args, 1))}; }},
    {"lignes", "es.lignes([chemin])",
     "Itérateur sur les lignes d'un fichier (ou de l'entrée) : pour chaque l dans es.lignes(chemin).", esLignes},
    {"ouvrir", "es.ouvrir(chemin, [mode])",
     "Ouvre un fichier : \"l\" lecture (défaut), \"e\" écriture, \"a\" ajout, \"l+\", \"e+\".", esOuvrir},
    {"type", "es.type(v)", "\"fichier\", \"fichier fermé\" ou nul.", esType},
    {"sortie", "es.sortie", "Sortie standard."},
    {"erreur", "es.erreur", "Sortie d'erreur."},
    {"entree", "es.entree", "Entrée standard."},
};

constexpr NativeDef kFileMethods[] = {
    {"lire", "f:lire([format])",
     "Lit : \"l\", \"L\", \"n\", \"t\" (tout) ou un nombre d'octets ; nul en fin de fichier.", mLire},
    {"ecrire", "f:ecrire(...)", "Écrit des valeurs ; renvoie le fichier.", mEcrire},
    {"lignes", "f:lignes()", "Itérateur sur les lignes restantes.", mFichierLignes},
    {"position", "f:position([origine], [decalage])",
     "Déplace la position (\"debut\", \"courant\", \"fin\") et la renvoie.", mPosition},
    {"vider", "f:vider()", "Vide les tampons.", mVider},
    {"fermer", "f:fermer()", "Ferme le fichier.", mFichierFermer},
};

Value openEs(Interp& ctx) {
  fileMethods = newLib();
  fns(*fileMethods, kFileMethods);

  auto lib = newLib();
  // es.ecrire writes to the object made here, whatever the program later
  // stores in es.sortie.
  Value out = newFile(ctx, nullptr, fkStdout);
  Value err = newFile(ctx, nullptr, fkStderr);
  Value in = newFile(ctx, nullptr, fkStdin);
  set(*lib, "sortie", out);
  set(*lib, "erreur", err);
  set(*lib, "entree", in);
  rawSet(*ctx.registry, strV(kStdoutKey), out);
  fns(*lib, kEsFns);
  return tableV(lib);
}

void flushOpenFilesBeforeExit() {
  // Never unlocked: the process ends next, and no write may slip in after
  // the flush.
  openStreamsMutex.lock();
  for (FILE* s : openStreams) {
    ::flockfile(s);
    ::fflush_unlocked(s);
  }
}

void initEs() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage({"es", "Entrées / sorties : console et fichiers", true, openEs, [] {
                       return docs("es", {kEsFns, kFileMethods});
                     }});
  });
}

}  // namespace varno
