/*
 * Turns the packages' documentation into one process-wide index and answers name questions from
 * it. initLangDocs fills the entries, the set of upper-case global names and the package list,
 * then raises a flag. The readers get the index through readyIndex, which gives null until that
 * flag is up, and the list functions scan the entries in order.
 */
#include "studio/langdocs.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "base/unicase.h"

namespace varno {

namespace {

struct Index {
  std::vector<DocEntry> entries;
  std::unordered_set<std::string> builtins;  // upper-case forms
  std::vector<std::string> packageNames;
};

Index langDocIndex;
std::once_flag buildOnce;
// Set, with release order, once `langDocIndex` is complete: a reader that sees it
// also sees the whole index; one that does not answers as before the build.
std::atomic<bool> built{false};

const Index* readyIndex() { return built.load(std::memory_order_acquire) ? &langDocIndex : nullptr; }

// Bytes outside a-z are compared as they are, so false only means "not equal by ASCII folding":
// "é" and "É" differ here and are left to sameName's second test.
bool asciiEqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = x - 'a' + 'A';
    if (y >= 'a' && y <= 'z') y = y - 'a' + 'A';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void initLangDocs() {
  std::call_once(buildOnce, [] {
    langDocIndex.entries = allDocs();
    langDocIndex.builtins.reserve(langDocIndex.entries.size() + 64);
    // Only entries that have no owner and are not methods count as global; package functions are
    // found through membersOf.
    for (const DocEntry& e : langDocIndex.entries)
      if (e.owner.empty() && !e.isMethod) langDocIndex.builtins.insert(upperUtf8(e.name));
    for (const PackageDef& p : packages()) {
      if (p.name == "base") continue;
      langDocIndex.builtins.insert(upperUtf8(p.name));
      langDocIndex.packageNames.push_back(p.name);
    }
    // These two are added by name, whether or not an entry supplies them; the set absorbs a
    // duplicate.
    langDocIndex.builtins.insert(upperUtf8("sisinon"));
    langDocIndex.builtins.insert(upperUtf8("session"));
    built.store(true, std::memory_order_release);
  });
}

std::vector<DocEntry> apiEntries() {
  const Index* ix = readyIndex();
  return ix ? ix->entries : std::vector<DocEntry>{};
}

std::vector<DocEntry> methodEntries() {
  std::vector<DocEntry> out;
  if (const Index* ix = readyIndex())
    for (const DocEntry& e : ix->entries)
      if (e.isMethod) out.push_back(e);
  return out;
}

std::vector<DocEntry> membersOf(std::string_view package) {
  std::vector<DocEntry> out;
  if (const Index* ix = readyIndex())
    for (const DocEntry& e : ix->entries)
      if (!e.isMethod && sameName(e.owner, package)) out.push_back(e);
  return out;
}

std::vector<std::string> packageNames() {
  const Index* ix = readyIndex();
  return ix ? ix->packageNames : std::vector<std::string>{};
}

bool isBuiltin(std::string_view name) {
  const Index* ix = readyIndex();
  // The query must be folded exactly as the names were on insertion, or the lookup misses.
  return ix && ix->builtins.count(upperUtf8(name)) != 0;
}

// The ASCII pass spares building two upper-case strings when it already matches.
bool sameName(std::string_view a, std::string_view b) { return asciiEqualFolded(a, b) || upperUtf8(a) == upperUtf8(b); }

}  // namespace varno
