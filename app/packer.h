// The packer's work: choose a project's source files, build the entries of
// its embedded block, and write a copy of the runtime that carries it.
// Every failure raises PackError with a French message for the user.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace varno {

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What to pack. Empty optional fields are left out of the block, so the
// runtime's defaults apply to them.
struct PackRequest {
  std::string folder;    // the project folder
  std::string type;      // "", "graphique", "service" or "bibliotheque"
  std::string name;      // "@nom"
  std::string mainFile;  // "@principal", relative to folder; "" = principal.prg
  std::string target;    // "@cible"
};

// The source files of a project folder, as paths relative to it with "/"
// separators, in byte order: every ".prg" file (any letter case) in the
// folder and its sub-folders, leaving out symbolic links and every file or
// folder whose name starts with a dot, at any depth.
std::vector<std::string> projectSources(const std::string& folder);

// The block entries for a request: the "@" keys that were given, then one
// "prg:" entry per source file in projectSources order. Checks the folder,
// the type and that the main file is among the sources.
std::vector<std::pair<std::string, std::string>> packEntries(const PackRequest& req);

// Writes `output` as a copy of `runtime` (without any block it carried)
// followed by `block` and its trailer, mode 0755. The file appears whole or
// not at all.
void writePacked(const std::string& runtime, const std::string& block, const std::string& output);

}  // namespace varno
