/*
 * Walks a folder tree and gathers the names and procedure declarations of its program files into
 * one ProjectIndex. indexProject keeps the stack of folders and loads each matching file with
 * readWhole, and indexFile lexes the text and merges its symbols; knownNamesFor then joins the
 * result to another set of names. No error is reported, so an index may be partial without the
 * caller knowing.
 */
#include "studio/projectindex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varno {

namespace {

std::vector<std::string> splitAnyBreak(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Steps over the "\n" of a "\r\n" pair, which would otherwise add an empty line and shift the
    // line numbers after it.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

bool endsWithPrg(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view tail = path.substr(path.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'r' && lower(tail[3]) == 'g';
}

// The whole file, or false when it cannot be opened or read. O_NOFOLLOW: a
// file replaced by a link after the listing is not followed either, nor is
// a pipe waited on.
bool readWhole(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Tests the open descriptor, not the path, so the file checked is the one read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  out.clear();
  // Only a hint: the file may change size meanwhile, so the loop reads until read returns 0.
  out.reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    out.append(buf, size_t(got));
  }
  close(fd);
  return true;
}

std::string joinEntry(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

ProjectIndex initProjectIndex() {
  ProjectIndex ix;
  ix.procs.reserve(32);
  ix.names.reserve(64);
  return ix;
}

// Only adds: indexing the same path twice records its declarations twice. Procedures and functions
// get a declaration site; other symbols only count among the names.
void indexFile(ProjectIndex& index, const std::string& path, std::string_view text) {
  std::vector<std::string> lines = splitAnyBreak(text);
  LexResult lexed = lexAll(lines);
  SymbolTable symbols = collectSymbols(lines, lexed.tokens);
  index.names.insert(symbols.names.begin(), symbols.names.end());
  for (const SymbolEntry& e : symbols.entries)
    if (e.kind == SymbolKind::skProc || e.kind == SymbolKind::skFunc)
      index.procs[e.key].push_back({path, e.line, e.col});
}

ProjectIndex indexProject(const std::string& folder) {
  ProjectIndex ix = initProjectIndex();
  struct stat st {};
  // stat follows links, so the starting folder may itself be one, unlike the entries below it.
  if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ix;
  // Folders still to visit; the last pushed is visited next. No link is
  // ever pushed, so the walk ends on any tree.
  std::vector<std::string> pending{folder};
  std::string text;
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = joinEntry(dir, e->d_name);
      unsigned char type = e->d_type;
      // Some file systems leave d_type unset. lstat does not follow links, so a link stays
      // DT_UNKNOWN and is neither visited nor read.
      if (type == DT_UNKNOWN) {
        struct stat ls {};
        if (lstat(path.c_str(), &ls) != 0) continue;
        type = S_ISDIR(ls.st_mode) ? DT_DIR : S_ISREG(ls.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        pending.push_back(std::move(path));
      } else if (type == DT_REG && endsWithPrg(path) && readWhole(path, text)) {
        indexFile(ix, path, text);
      }
    }
    closedir(d);
  }
  return ix;
}

NameSet knownNamesFor(const ProjectIndex& index, const NameSet& names) {
  NameSet out = names;
  out.insert(index.names.begin(), index.names.end());
  return out;
}

}  // namespace varno
