// gen_reference: the package reference in docs/reference/, one Markdown page
// per package and an index, written from the documentation rows every
// package registers (the pairs varno.documentation serves to programs).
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

void writeEntry(std::ostringstream& out, const DocEntry& e) {
  out << "### " << codeSpan(e.signature) << "\n\n";
  if (!e.description.empty()) out << plainText(e.description) << "\n\n";
}

void writeRows(std::ostringstream& out, const std::vector<varno::ReferenceRow>& rows) {
  for (const varno::ReferenceRow& r : rows)
    out << "- " << codeSpan(r.name) << " : " << plainText(r.description) << "\n";
  out << "\n";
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
}

// One package's page: its functions in registration order, then its methods
// grouped by the object they apply to, in order of first appearance.
std::string packagePage(const PackageDef& p, const std::vector<DocEntry>& entries) {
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
    for (const DocEntry* e : functions) writeEntry(out, *e);
  }
  for (std::string_view owner : owners) {
    out << "## Méthodes de " << codeSpan(owner) << "\n\n";
    for (const DocEntry* e : methods[owner]) writeEntry(out, *e);
  }
  if (p.name == "interface") interfaceSections(out);
  std::string text = out.str();
  text.pop_back();  // one line feed at the end of the file
  return text;
}

std::string indexPage(const std::vector<PackageDef>& packages,
                      const std::map<std::string, size_t, std::less<>>& counts) {
  std::ostringstream out;
  out << "# Référence des paquets\n\n"
      << "Une page par paquet, écrite par `build/tools/gen_reference` à partir de la documentation que\n"
      << "chaque paquet enregistre (celle que sert `varno.documentation`). Ne pas modifier à la main :\n"
      << "`ninja -C build reference` réécrit ces pages, et le test `reference/a_jour` échoue quand elles\n"
      << "diffèrent de ce que donne le code.\n\n"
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

// Every page the rows give, by file name.
std::map<std::string, std::string> expectedPages() {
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
    pages[p.name + ".md"] = packagePage(p, own);
  }
  for (const DocEntry& e : entries)
    if (!counts.count(e.package))
      throw std::runtime_error("entrée d'un paquet non enregistré : " + std::string(e.package) + " (" +
                               std::string(e.signature) + ")");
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
  std::map<std::string, std::string> want = expectedPages(), have = pagesIn(dir);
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
  std::map<std::string, std::string> want = expectedPages(), have = pagesIn(dir);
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
