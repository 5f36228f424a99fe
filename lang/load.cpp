// Program loading and running: the embedded sources, reading a source
// file, the project's files, registering a chunk's procedures, and running
// the main program (its top-level statements, else PRINCIPAL).
//
// Invariant: Interp::procs is written here only, and every write takes a
// new procsGen, so that call sites re-check the procedures they cached; a
// replaced procedure value is kept in Interp::retired.
#include "base/errno_text.h"
#include "lang/eval_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "base/unicase.h"

namespace varno {

using namespace detail;

namespace fs = std::filesystem;

namespace {

std::mutex embeddedMu;
std::vector<std::pair<std::string, std::string>> embeddedList;

// `path` made absolute against the current folder (left as it is when that
// cannot be read) and normalised by the same rules as the names of the
// embedded sources, so that any spelling of a file finds it; "dir/" and
// "dir" name the same folder.
std::string absNorm(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  return normalizePath(ec ? path : p.string());
}

std::string ioReason(int err) {
  switch (err) {
    case ENOENT: return "fichier introuvable";
    case EACCES: return "accès refusé";
    case EISDIR: return "c'est un dossier";
    default: return errnoText(err);
  }
}

}  // namespace

void addEmbeddedSource(std::string path, std::string content) {
  std::lock_guard<std::mutex> lk(embeddedMu);
  embeddedList.emplace_back(std::move(path), std::move(content));
}

std::optional<std::string> embeddedSource(const std::string& path) {
  std::lock_guard<std::mutex> lk(embeddedMu);
  if (embeddedList.empty()) return std::nullopt;
  std::string want = absNorm(path);
  for (const auto& [name, content] : embeddedList)
    if (name == want) return content;
  return std::nullopt;
}

std::string readSource(Interp& I, const std::string& path) {
  if (I.sourceHook)
    if (auto s = I.sourceHook(path)) return *s;
  if (auto s = embeddedSource(path)) return *s;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("impossible de lire « " + displayableText(path) + " » : " + ioReason(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw std::runtime_error("impossible de lire « " + displayableText(path) + " » : " + ioReason(errno));
  return buf.str();
}

std::vector<std::string> projectFiles(const std::string& mainPath) {
  std::string dir = fs::path(mainPath).parent_path().string();
  if (dir.empty()) dir = ".";
  std::string mainAbs = absNorm(mainPath);
  std::vector<std::string> out;

  if (embeddedSource(mainPath)) {
    std::string prefix = absNorm(dir);
    if (prefix.back() != '/') prefix += '/';
    std::lock_guard<std::mutex> lk(embeddedMu);
    for (const auto& entry : embeddedList) {
      const std::string& name = entry.first;
      if (name.compare(0, prefix.size(), prefix) == 0 && name != mainAbs) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string rel = entry.path().lexically_relative(dir).generic_string();
    // Backslashes count as separators for the hidden-name test only; the
    // file itself is named by its real relative path.
    std::string relSlash = rel;
    std::replace(relSlash.begin(), relSlash.end(), '\\', '/');
    bool hidden = relSlash.empty() || relSlash[0] == '.' || relSlash.find("/.") != std::string::npos;
    std::error_code sec;
    if (entry.is_symlink(sec)) continue;  // links are neither entered nor taken
    if (entry.is_directory(sec)) {
      if (hidden) it.disable_recursion_pending();
      continue;
    }
    if (hidden || !entry.is_regular_file(sec)) continue;
    std::string full = (fs::path(dir) / rel).string();
    std::string lower = asciiLower(full);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".prg") != 0) continue;
    if (absNorm(full) == mainAbs) continue;
    out.push_back(full);
  }
  std::sort(out.begin(), out.end());
  return out;
}

static Value scriptFunction(const std::string& name, const ProtoP& proto) {
  auto* f = new LFunc();
  f->name = name;
  f->native = false;
  f->proto = proto;
  return funcV(f);
}

Value registerProgram(Interp& I, bool isMain, const Chunk& chunk) {
  for (const ProtoP& p : chunk.procs) {
    Value key = internKey(I, strV(p->name));
    Value old = rawGet(*I.procs, key);
    if (old.kind == vkFunc && !old.f->native && old.f->proto && old.f->proto->file != p->file) {
      const Proto& first = *old.f->proto;
      synErr(p->file, p->line,
             "procédure " + displayableText(p->name) + " définie deux fois (" + displayableText(first.file) + ":" +
                 std::to_string(first.line) + ")");
    }
    if (!old.isNil()) I.retired.push_back(std::move(old));
    rawSet(*I.procs, key, scriptFunction(p->name, p));
    I.procsGen = nextProcsGen();
  }
  if (!isMain && !chunk.main->body.empty())
    synErr(chunk.main->file, chunk.main->body.front()->line,
           "instruction hors procédure : seul le fichier principal peut contenir des instructions en tête");
  return scriptFunction("programme principal", chunk.main);
}

Value load(Interp& I, const std::string& src, const std::string& file) {
  Chunk chunk = parseChunk(src, file);
  return registerProgram(I, true, chunk);
}

Value loadProgram(Interp& I, const std::string& path) {
  Value main = load(I, readSource(I, path), path);
  for (const std::string& other : projectFiles(path)) {
    Chunk chunk = parseChunk(readSource(I, other), other);
    registerProgram(I, false, chunk);
  }
  return main;
}

ValueList runMain(Interp& I, const ValueList& args, const Value& main) {
  if (main.kind != vkFunc || main.f->native || !main.f->proto) rtError("programme principal invalide");
  const Proto& p = *main.f->proto;
  if (!p.body.empty()) return call(I, main, args);
  if (const Value* principal = findProc(I, "PRINCIPAL", Value())) {
    Value f = *principal;
    return call(I, f, args);
  }
  throw VarnoError(
      displayableText(p.file) +
          ":1: rien à exécuter : écrivez des instructions en tête du fichier principal, ou une procédure PRINCIPAL",
      Value(), p.file, 1, traceback());
}

ValueList runFile(Interp& I, const std::string& path, const ValueList& args) {
  Value main = loadProgram(I, path);
  return runMain(I, args, main);
}

}  // namespace varno
