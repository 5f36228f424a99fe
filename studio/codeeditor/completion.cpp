#include "studio/codeeditor/completion.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "gui_package/pkg_interface.h"
#include "gui_package/vocabulary.h"
#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/editor.h"
#include "studio/langdocs.h"
#include "studio/varnolang.h"

namespace varno {

// The handler slots of the package's event table.
const std::vector<std::string>& completionEventNames() {
  static const std::vector<std::string> names = offeredEventSlots();
  return names;
}

// Every name the package's controls answer to, in the order it offers them.
const std::vector<std::string>& completionPropertyNames() {
  static const std::vector<std::string> names = ui::offeredPropertyNames();
  return names;
}

namespace {

// The name token that starts at (line, start), or the empty text.
std::string nameAt(const EditorDocument& d, int64_t line, int64_t start) {
  if (line < 0 || size_t(line) >= d.hl.size()) return {};
  for (const HlToken& t : d.hl[size_t(line)])
    if (t.start == start && t.cls == hcName) return d.lines[line].substr(size_t(t.start), size_t(t.len));
  return {};
}

// Whether the name is written in the document other than at (line, start).
bool writtenElsewhere(const EditorDocument& d, const std::string& name, int64_t line, int64_t start) {
  size_t n = std::min(d.hl.size(), size_t(d.lines.size()));
  for (size_t l = 0; l < n; ++l) {
    const std::string& s = d.lines[int64_t(l)];
    for (const HlToken& t : d.hl[l]) {
      if (t.cls != hcName || size_t(t.len) != name.size() || (int64_t(l) == line && t.start == start)) continue;
      if (s.compare(size_t(t.start), size_t(t.len), name) == 0) return true;
    }
  }
  return false;
}

}  // namespace

void openCompletion(CodeEditor& e) {
  EditorDocument* d = doc(e);
  if (!d) return;
  clampCursor(*d);
  const std::string line = d->lines[d->curLine];
  int64_t pos = std::min<int64_t>(d->curCol, int64_t(line.size()));
  while (pos > 0 && isWordChar(static_cast<unsigned char>(line[size_t(pos - 1)]))) --pos;
  char before = pos > 0 ? line[size_t(pos - 1)] : ' ';

  std::vector<CompletionItem> items;
  std::unordered_set<std::string> taken;
  auto add = [&](std::string_view label, std::string_view detail, int64_t kind) {
    if (label.empty() || !taken.emplace(label).second) return;
    items.push_back(CompletionItem{std::string(label), std::string(detail), {}, {}, kind});
  };

  if (before == ':') {
    for (const DocEntry& en : methodEntries()) add(en.name, en.signature, 2);
  } else if (before == '.' && pos >= 2) {
    int64_t o = pos - 1;
    while (o > 0 && isWordChar(static_cast<unsigned char>(line[size_t(o - 1)]))) --o;
    std::string owner = line.substr(size_t(o), size_t(pos - 1 - o));
    for (const DocEntry& en : membersOf(owner)) add(en.name, en.signature, 3);
    std::vector<std::string> pkgs = packageNames();
    if (std::find(pkgs.begin(), pkgs.end(), owner) == pkgs.end()) {
      for (const std::string& ev : completionEventNames()) add(ev, "gestionnaire : objet." + ev + " = @PROCEDURE", 23);
      for (const std::string& p : completionPropertyNames()) add(p, "propriété de l'interface", 10);
    }
  } else {
    for (std::string_view k : kKeywords) add(k, "mot-clé", 14);
    for (const DocEntry& en : apiEntries())
      if (en.owner.empty() && !en.isMethod) add(en.name, en.signature, 3);
    for (const std::string& p : packageNames()) add(p, "paquet : " + p + ".fonction(...) ou paquet(\"" + p + "\")", 9);
    // The word being typed is a name of the document too; it is offered
    // only when it is written elsewhere, or it would rank itself first.
    const std::vector<std::string>& words = identsOf(*d);
    std::string own = nameAt(*d, d->curLine, pos);
    bool ownElsewhere = !own.empty() && writtenElsewhere(*d, own, d->curLine, pos);
    for (const std::string& w : words)
      if (w != own || ownElsewhere) add(w, "fichier", 6);
  }
  if (items.empty()) return;
  CompletionState& c = e.completion;
  c.open = true;
  c.items = std::move(items);
  c.filtered.clear();
  c.sel = 0;
  c.first = 0;
  c.line = d->curLine;
  c.startCol = pos;
  refilter(e);
}

namespace {

// The text typed since the word's start, lower-case in ASCII; false when
// the cursor has left the word's line or gone before its start.
bool typedPrefix(CodeEditor& e, std::string& prefix) {
  const CompletionState& c = e.completion;
  EditorDocument* d = doc(e);
  if (!d || d->curLine != c.line || d->curCol < c.startCol || c.line >= d->lines.size()) return false;
  const std::string& line = d->lines[c.line];
  int64_t a = std::min<int64_t>(c.startCol, int64_t(line.size()));
  int64_t b = std::clamp<int64_t>(d->curCol, a, int64_t(line.size()));
  prefix = asciiLower(std::string_view(line).substr(size_t(a), size_t(b - a)));
  return true;
}

}  // namespace

void refilter(CodeEditor& e) {
  CompletionState& c = e.completion;
  std::string prefix;
  if (!typedPrefix(e, prefix)) {
    c.open = false;
    return;
  }
  std::vector<int64_t> starts, inside;
  int64_t exact = -1;  // the position in `starts` of the label equal to the word
  for (size_t i = 0; i < c.items.size(); ++i) {
    std::string label = asciiLower(c.items[i].label);
    if (label.compare(0, prefix.size(), prefix) == 0) {
      if (exact < 0 && label.size() == prefix.size()) exact = int64_t(starts.size());
      starts.push_back(int64_t(i));
    } else if (label.find(prefix) != std::string::npos) {
      inside.push_back(int64_t(i));
    }
  }
  // A word already written in full ranks its own entry first, so Return
  // keeps it instead of turning "sinon" into a longer keyword.
  if (exact > 0) std::rotate(starts.begin(), starts.begin() + exact, starts.begin() + exact + 1);
  c.filtered = std::move(starts);
  c.filtered.insert(c.filtered.end(), inside.begin(), inside.end());
  c.sel = 0;
  c.first = 0;
  bool complete = c.filtered.size() == 1 && exact == 0;
  c.open = !c.filtered.empty() && !complete;
}

bool selectionIsTyped(CodeEditor& e) {
  const CompletionState& c = e.completion;
  std::string prefix;
  if (!c.open || c.sel < 0 || c.sel >= int64_t(c.filtered.size()) || !typedPrefix(e, prefix)) return false;
  return asciiLower(c.items[size_t(c.filtered[size_t(c.sel)])].label) == prefix;
}

void acceptCompletion(CodeEditor& e) {
  CompletionState& c = e.completion;
  EditorDocument* d = doc(e);
  if (!d || !c.open || c.filtered.empty() || c.sel < 0 || c.sel >= int64_t(c.filtered.size())) return;
  const CompletionItem& item = c.items[size_t(c.filtered[size_t(c.sel)])];
  std::string insertion = item.insertion.empty() ? item.label : item.insertion;
  pushUndo(*d, false);
  clampCursor(*d);
  d->anchorLine = d->curLine;
  d->anchorCol = std::clamp<int64_t>(c.startCol, 0, d->curCol);
  insertText(*d, insertion);
  c.open = false;
  d->wantCol = displayCol(d->lines[d->curLine], d->curCol);
  ensureCursorVisible(e);
  notifyChange(e, "");
  notifyCursor(e);
}

}  // namespace varno
