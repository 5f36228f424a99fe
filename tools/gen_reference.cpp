// gen_reference: the package reference in docs/reference/, one Markdown page
// per package and an index, written from the documentation rows every
// package registers (the pairs varno.documentation serves to programs),
// each page ending with the package's hand-written notes when
// docs/reference/notes/<package>.md exists.
//
//   gen_reference DIR             writes the pages into DIR, removes pages of
//                                 packages that no longer exist
//   gen_reference --verifier DIR  changes nothing; exits 1, naming each page,
//                                 when DIR differs from what the rows give
//
// `ninja -C build reference` runs the first form on the checkout; the test
// reference/a_jour runs the second, so committed pages never go stale.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/kbvarnoapp.h"
#include "base/file_replace.h"
#include "gui_package/pkg_interface.h"
#include "lang/api.h"
#include "studio/langdocs.h"

namespace fs = std::filesystem;

namespace {

using varno::DocEntry;
using varno::PackageDef;

const char* const kIndexName = "README.md";
// Hand-written notes, one per package that has some, added to its page.
const char* const kNotesDir = "notes";

// Row texts are plain text: the characters Markdown would read as markup
// (code spans, emphasis, HTML tags, escapes) are escaped.
std::string plainText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '`' || c == '*' || c == '<' || c == '|') out += '\\';
    out += c;
  }
  return out;
}

// A code span holding `text` whatever backticks it contains.
std::string codeSpan(std::string_view text) {
  size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string fence(longest + 1, '`');
  bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  return fence + (pad ? " " : "") + std::string(text) + (pad ? " " : "") + fence;
}

std::string entryHeading(const DocEntry& e) { return "### " + codeSpan(e.signature); }

// A package's notes: the blocks headed by an entry's own heading, which
// the page shows under that entry, and the rest, which ends the page.
struct Notes {
  std::map<std::string, std::string, std::less<>> byHeading;
  std::string rest;
};

Notes splitNotes(const std::string& text, const std::vector<DocEntry>& entries) {
  Notes notes;
  std::vector<std::string> headings;
  for (const DocEntry& e : entries) headings.push_back(entryHeading(e));
  std::istringstream in(text);
  std::string line, heading, body;
  auto flush = [&] {
    while (body.ends_with("\n\n")) body.pop_back();
    if (!heading.empty()) notes.byHeading[heading] = body;
    body.clear();
  };
  while (std::getline(in, line)) {
    bool isEntry = std::find(headings.begin(), headings.end(), line) != headings.end();
    bool otherHeading = !isEntry && line.starts_with("#");
    if (isEntry || (otherHeading && !heading.empty())) {
      flush();
      heading = isEntry ? line : "";
      if (isEntry) continue;
    }
    if (heading.empty())
      notes.rest += line + "\n";
    else if (!(body.empty() && line.empty()))
      body += line + "\n";
  }
  flush();
  return notes;
}

void writeEntry(std::ostringstream& out, const DocEntry& e, const Notes& notes) {
  out << entryHeading(e) << "\n\n";
  if (!e.description.empty()) out << plainText(e.description) << "\n\n";
  auto note = notes.byHeading.find(entryHeading(e));
  if (note != notes.byHeading.end() && !note->second.empty()) out << note->second << "\n";
}

void writeRows(std::ostringstream& out, const std::vector<varno::ReferenceRow>& rows) {
  for (const varno::ReferenceRow& r : rows)
    out << "- " << codeSpan(r.name) << " : " << plainText(r.description) << "\n";
  out << "\n";
}

// Every method each kind of control accepts, from the rows the package
// registers, whether or not its documentation table has a row for it.
void kindSections(std::ostringstream& out) {
  out << "## Méthodes par contrôle\n\n"
      << "Toutes les méthodes qu'accepte chaque genre de contrôle, avec le genre de leurs arguments et ce "
         "qu'elles renvoient, lues dans les lignes mêmes que le paquet enregistre. Entre crochets, un argument "
         "facultatif ; « ... », autant d'arguments que l'on veut. Une méthode propre à un genre cache la méthode "
         "commune du même nom ; les événements de la souris et du clavier que reçoit tout contrôle sont dits plus "
         "haut (Événements par contrôle).\n\n";
  for (const varno::KindReference& k : varno::interfaceKindReference()) {
    out << "### " << (k.kind == "*" ? std::string("Tout contrôle") : codeSpan(k.kind)) << "\n\n";
    if (!k.events.empty()) out << "Événements : " << plainText(k.events) << "\n\n";
    if (k.methods.empty()) out << "Pas de méthode propre : celles de tout contrôle.\n\n";
    for (const varno::MethodReference& m : k.methods) {
      out << "- " << codeSpan(m.call);
      if (m.typed) {
        if (!m.kinds.empty()) out << " ; arguments : " << plainText(m.kinds);
        out << " ; renvoie : " << (m.result.empty() ? "rien" : plainText(m.result));
      }
      if (!m.text.empty()) out << (m.typed ? ". " : " : ") << plainText(m.text);
      out << "\n";
    }
    if (!k.methods.empty()) out << "\n";
  }
}

// The control properties and the events of `interface`, from the rows the
// package reads and writes them by.
void interfaceSections(std::ostringstream& out) {
  out << "## Propriétés des contrôles\n\n"
      << "Lues et écrites par leur nom (b.texte = \"OK\", ? e.valeur), quelle que soit la casse.\n\n";
  writeRows(out, varno::interfacePropertyRows());
  out << "## Événements\n\n" << plainText(varno::interfaceEventFields()) << "\n\n";
  writeRows(out, varno::interfaceEventRows());
  out << "### Événements par contrôle\n\n" << plainText(varno::interfaceControlEventsIntro()) << "\n\n";
  writeRows(out, varno::interfaceControlEventRows());
  kindSections(out);
}

// One package's page: its functions in registration order, then its methods
// grouped by the object they apply to, in order of first appearance, then
// what the hand-written notes of the package say (`noteText`: the file
// notes/<package>.md of the folder, "" when there is none). A block of the
// notes headed as an entry is ("### `signature`") goes under that entry.
std::string packagePage(const PackageDef& p, const std::vector<DocEntry>& entries, const std::string& noteText) {
  const Notes notes = splitNotes(noteText, entries);
  std::ostringstream out;
  out << "# " << codeSpan(p.name) << "\n\n";
  out << plainText(p.title) << "\n\n";
  if (p.autoOpen) out << "Ouvert d'office : ses noms sont accessibles sans préfixe ni ouverture.\n\n";
  std::vector<const DocEntry*> functions;
  std::vector<std::string_view> owners;
  std::map<std::string_view, std::vector<const DocEntry*>> methods;
  for (const DocEntry& e : entries) {
    if (!e.isMethod) {
      functions.push_back(&e);
      continue;
    }
    if (!methods.count(e.owner)) owners.push_back(e.owner);
    methods[e.owner].push_back(&e);
  }
  if (entries.empty()) out << "Ce paquet ne documente aucune entrée.\n\n";
  if (!functions.empty()) {
    out << "## Fonctions\n\n";
    for (const DocEntry* e : functions) writeEntry(out, *e, notes);
  }
  for (std::string_view owner : owners) {
    out << "## Méthodes de " << codeSpan(owner) << "\n\n";
    for (const DocEntry* e : methods[owner]) writeEntry(out, *e, notes);
  }
  if (p.name == "interface") interfaceSections(out);
  std::string text = out.str();
  text.pop_back();  // one line feed at the end of the file
  if (!notes.rest.empty()) text += "\n" + notes.rest;
  return text;
}

std::string indexPage(const std::vector<PackageDef>& packages,
                      const std::map<std::string, size_t, std::less<>>& counts) {
  std::ostringstream out;
  out << "# Référence des paquets\n\n"
      << "Une page par paquet, écrite par `build/tools/gen_reference` à partir de la documentation que\n"
      << "chaque paquet enregistre (celle que sert `varno.documentation`). Ne pas modifier à la main :\n"
      << "`ninja -C build reference` réécrit ces pages, et le test `reference/a_jour` échoue quand elles\n"
      << "diffèrent de ce que donne le code. Ce que les lignes ne disent pas s'écrit à la main dans\n"
      << "`notes/<paquet>.md`, recopié à la fin de la page du paquet.\n\n"
      << "| Paquet | Description | Entrées |\n"
      << "|---|---|---|\n";
  for (const PackageDef& p : packages)
    out << "| [" << codeSpan(p.name) << "](" << p.name << ".md) | " << plainText(p.title) << " | " << counts.at(p.name)
        << " |\n";
  return out.str();
}

// A package name becomes a file name: lower-case ASCII letters, digits and
// underscores only, so no name can reach outside the folder.
bool isSafeName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The hand-written notes in the folder's notes/, by package name; a note
// must end with one line feed, as the page it ends does.
std::map<std::string, std::string> notesIn(const fs::path& dir) {
  std::map<std::string, std::string> notes;
  std::error_code ec;
  if (!fs::is_directory(dir / kNotesDir, ec)) return notes;
  for (const fs::directory_entry& f : fs::directory_iterator(dir / kNotesDir)) {
    if (!f.is_regular_file() || f.path().extension() != ".md") continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    if (body.empty() || body.back() != '\n' || body.ends_with("\n\n"))
      throw std::runtime_error("la note doit finir par un seul saut de ligne : " + f.path().string());
    notes[f.path().stem().string()] = body;
  }
  return notes;
}

// Every page the rows and the notes give, by file name.
std::map<std::string, std::string> expectedPages(const fs::path& dir) {
  std::map<std::string, std::string> notes = notesIn(dir);
  varno::initLangDocs();
  const std::vector<PackageDef>& packages = varno::packages();
  std::vector<DocEntry> entries = varno::apiEntries();
  std::map<std::string, std::string> pages;
  std::map<std::string, size_t, std::less<>> counts;
  for (const PackageDef& p : packages) {
    if (!isSafeName(p.name)) throw std::runtime_error("nom de paquet inutilisable comme fichier : " + p.name);
    std::vector<DocEntry> own;
    for (const DocEntry& e : entries)
      if (e.package == p.name) own.push_back(e);
    counts[p.name] = own.size();
    auto note = notes.find(p.name);
    pages[p.name + ".md"] = packagePage(p, own, note == notes.end() ? "" : note->second);
    if (note != notes.end()) notes.erase(note);
  }
  for (const DocEntry& e : entries)
    if (!counts.count(e.package))
      throw std::runtime_error("entrée d'un paquet non enregistré : " + std::string(e.package) + " (" +
                               std::string(e.signature) + ")");
  if (!notes.empty()) throw std::runtime_error("note d'un paquet inconnu : " + notes.begin()->first);
  pages[kIndexName] = indexPage(packages, counts);
  return pages;
}

// The Markdown pages now in the folder, by file name.
std::map<std::string, std::string> pagesIn(const fs::path& dir) {
  std::map<std::string, std::string> pages;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return pages;
  for (const fs::directory_entry& f : fs::directory_iterator(dir)) {
    if (!f.is_regular_file() || f.path().extension() != ".md") continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    pages[f.path().filename().string()] = text.str();
  }
  return pages;
}

int verify(const fs::path& dir) {
  std::map<std::string, std::string> want = expectedPages(dir), have = pagesIn(dir);
  int faults = 0;
  for (const auto& [name, text] : want) {
    auto it = have.find(name);
    if (it == have.end()) {
      std::fprintf(stderr, "page absente : %s\n", (dir / name).c_str());
      faults++;
    } else if (it->second != text) {
      std::fprintf(stderr, "page périmée : %s\n", (dir / name).c_str());
      faults++;
    }
  }
  for (const auto& [name, text] : have)
    if (!want.count(name)) {
      std::fprintf(stderr, "page sans paquet : %s\n", (dir / name).c_str());
      faults++;
    }
  if (faults) {
    std::fprintf(stderr, "référence à régénérer : ninja -C build reference\n");
    return 1;
  }
  std::printf("référence à jour : %zu pages\n", want.size());
  return 0;
}

int write(const fs::path& dir) {
  std::map<std::string, std::string> want = expectedPages(dir), have = pagesIn(dir);
  fs::create_directories(dir);
  size_t changed = 0;
  for (const auto& [name, text] : want) {
    auto it = have.find(name);
    if (it != have.end() && it->second == text) continue;
    if (!varno::replaceFile((dir / name).string(), text)) {
      std::fprintf(stderr, "écriture impossible : %s\n", (dir / name).c_str());
      return 1;
    }
    changed++;
  }
  for (const auto& [name, text] : have)
    if (!want.count(name)) {
      fs::remove(dir / name);
      changed++;
    }
  std::printf("%s : %zu pages, %zu changées\n", dir.c_str(), want.size(), changed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::string(argv[1]) == "--verifier";
  if (!(argc == 2 && argv[1][0] != '-') && !check) {
    std::fprintf(stderr, "usage : gen_reference [--verifier] DOSSIER\n");
    return 2;
  }
  try {
    varno::startLibrary();
    return check ? verify(argv[2]) : write(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_reference : %s\n", e.what());
    return 1;
  }
}
