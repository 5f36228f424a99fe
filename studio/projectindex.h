// The index of a project folder: the names every ".prg" file of the folder
// tree declares, which the static checker counts as defined, and where each
// procedure and function is declared.
//
// The walk follows no symbolic link (a link loop or a link to "/" cannot
// make it endless) and reads each file once; what cannot be read is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "studio/varnolint.h"

namespace varno {

struct ProjDecl {
  std::string file;
  int64_t line = 0;
  int64_t col = 0;
};

// `procs`: declaration sites of procedures and functions by upper-case name;
// `names`: every name of every indexed file (what the checks consult).
struct ProjectIndex {
  std::unordered_map<std::string, std::vector<ProjDecl>> procs;
  NameSet names;
};

ProjectIndex initProjectIndex();
// Adds one file's names and declarations; lines end at "\n", "\r\n" or "\r".
void indexFile(ProjectIndex& index, const std::string& path, std::string_view text);
// Every ".prg" file (any ASCII case) under the folder, sub-folders included;
// a missing folder gives the empty index.
ProjectIndex indexProject(const std::string& folder);
// A copy of `names` with the index's names added.
NameSet knownNamesFor(const ProjectIndex& index, const NameSet& names);

}  // namespace varno
