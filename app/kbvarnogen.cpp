// kbvarnogen: packs a folder of .prg files into a copy of the runtime that
// sits beside it. The result runs with a linOS/ folder beside it, or with
// KBGUI_PATH naming a folder that holds linOS/.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/bundle.h"
#include "app/memory.h"
#include "app/packer.h"
#include "base/paths.h"

namespace {

const char* const kUsage =
    "usage : kbvarnogen DOSSIER [-o SORTIE] [--type graphique|service|bibliotheque]\n"
    "                   [--nom NOM] [--principal FICHIER] [--cible CIBLE]\n"
    "Écrit un exécutable qui porte tous les fichiers .prg de DOSSIER.\n"
    "  -o SORTIE            fichier écrit (par défaut : le nom du dossier, ici)\n"
    "  --type TYPE          graphique, service ou bibliotheque\n"
    "  --nom NOM            nom du projet\n"
    "  --principal FICHIER  fichier principal, relatif à DOSSIER (principal.prg)\n"
    "  --cible CIBLE        cible du projet\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "kbvarnogen : %s\n%s", message.c_str(), kUsage);
  return 2;
}

// The folder of this executable, where the runtimes are built.
std::string ownFolder() {
  std::optional<std::string> dir = varno::executableDir();
  if (!dir) return ".";
  return dir->empty() ? "/" : *dir;
}

// The default output: the project folder's name, in the current folder.
std::string defaultOutput(const std::string& folder) {
  std::string abs = varno::absoluteNormalized(folder);
  std::string name = abs.substr(abs.rfind('/') + 1);
  return name.empty() ? "projet" : name;
}

// The packer's work, from the arguments to the output file.
int pack(int argc, char** argv) {
  varno::PackRequest req;
  std::string output;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--aide" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::string* slot = arg == "-o"            ? &output
                        : arg == "--type"      ? &req.type
                        : arg == "--nom"       ? &req.name
                        : arg == "--principal" ? &req.mainFile
                        : arg == "--cible"     ? &req.target
                                               : nullptr;
    if (slot) {
      if (i + 1 >= argc || argv[i + 1][0] == 0) return usageError("valeur manquante après " + arg);
      *slot = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("option inconnue : " + arg);
    } else if (req.folder.empty()) {
      req.folder = arg;
    } else {
      return usageError("un seul dossier attendu (en trop : " + arg + ")");
    }
  }
  if (req.folder.empty()) return usageError("dossier du projet manquant");

  try {
    std::string block = varno::encodeBundle(varno::packEntries(req));
    if (output.empty()) output = defaultOutput(req.folder);
    // A library project goes into the runtime built as a shared library.
    bool library = req.type == "bibliotheque";
    std::string runtime = ownFolder() + (library ? "/libkbvarno.so" : "/kbvarno");
    if (library && access(runtime.c_str(), F_OK) != 0)
      throw varno::PackError("le type « bibliotheque » demande la bibliothèque d'exécution « " + runtime +
                             " », qui n'est pas encore construite");
    varno::writePacked(runtime, block, output);
  } catch (const std::bad_alloc&) {
    throw;  // ended by the terminate handler (see main)
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kbvarnogen : %s\n", e.what());
    return 1;
  }
  return 0;
}
}  // namespace

// An allocation that fails ends the process through the terminate
// handler: "kbvarnogen : mémoire insuffisante", status 1.
int main(int argc, char** argv) {
  varno::endUncaughtOutOfMemory("kbvarnogen");
  return pack(argc, argv);
}
