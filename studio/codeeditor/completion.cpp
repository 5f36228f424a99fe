#include "studio/codeeditor/completion.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/editor.h"
#include "studio/langdocs.h"
#include "studio/varnolang.h"

namespace varno {

const std::vector<std::string>& completionEventNames() {
  static const std::vector<std::string> names = {
      "surclic",        "surdoubleclic",    "surclicdroit",  "surclicmilieu",  "surdoubleclicdroit", "surboutonbas",
      "surboutonhaut",  "surentree",        "sursortie",     "surdeplacement", "surmolette",         "surtouchebas",
      "surtouchehaut",  "sursaisie",        "surfocus",      "surfinfocus",    "surchangement",      "surselection",
      "surdeploiement", "surrepli",         "survalidation", "surouverture",   "surfermeture",       "surredimension",
      "suractivation",  "surdesactivation", "surevenement"};
  return names;
}

const std::vector<std::string>& completionPropertyNames() {
  static const std::vector<std::string> names = {
      "valeur", "num",        "libelle",  "texte",   "titre",   "visible", "etat",        "actif",       "infobulle",
      "nom",    "x",          "y",        "largeur", "hauteur", "couleur", "fond",        "bordure",     "accent",
      "rayon",  "coche",      "min",      "max",     "ancrage", "poids",   "largeurfixe", "hauteurfixe", "etirer",
      "marge",  "espacement", "colonnes", "famille", "genre",   "theme"};
  return names;
}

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
  auto add = [&](const std::string& label, const std::string& detail, int64_t kind) {
    if (label.empty() || !taken.insert(label).second) return;
    items.push_back(CompletionItem{label, detail, {}, {}, kind});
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
    for (std::string_view k : kKeywords) add(std::string(k), "mot-clé", 14);
    for (const DocEntry& en : apiEntries())
      if (en.owner.empty() && !en.isMethod) add(en.name, en.signature, 3);
    for (const std::string& p : packageNames()) add(p, "paquet : " + p + ".fonction(...) ou paquet(\"" + p + "\")", 9);
    for (const std::string& w : identsOf(*d)) add(w, "fichier", 6);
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

void refilter(CodeEditor& e) {
  CompletionState& c = e.completion;
  EditorDocument* d = doc(e);
  if (!d || d->curLine != c.line || d->curCol < c.startCol || c.line >= d->lines.size()) {
    c.open = false;
    return;
  }
  const std::string& line = d->lines[c.line];
  int64_t a = std::min<int64_t>(c.startCol, int64_t(line.size()));
  int64_t b = std::clamp<int64_t>(d->curCol, a, int64_t(line.size()));
  std::string prefix = asciiLower(std::string_view(line).substr(size_t(a), size_t(b - a)));
  std::vector<int64_t> starts, inside;
  for (size_t i = 0; i < c.items.size(); ++i) {
    std::string label = asciiLower(c.items[i].label);
    if (label.compare(0, prefix.size(), prefix) == 0) {
      starts.push_back(int64_t(i));
    } else if (label.find(prefix) != std::string::npos) {
      inside.push_back(int64_t(i));
    }
  }
  c.filtered = std::move(starts);
  c.filtered.insert(c.filtered.end(), inside.begin(), inside.end());
  c.sel = 0;
  c.first = 0;
  bool complete = c.filtered.size() == 1 && asciiLower(c.items[size_t(c.filtered[0])].label) == prefix;
  c.open = !c.filtered.empty() && !complete;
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
  d->wantCol = runeCol(d->lines[d->curLine], d->curCol);
  ensureCursorVisible(e);
  notifyChange(e, "");
  notifyCursor(e);
}

}  // namespace varno
