// Package fichier: whole files read and written as byte strings, line
// lists, tests, folder listings, folders created, files and trees removed,
// copied and moved, file information, the current folder and path
// arithmetic. No file stays open between calls.
#pragma once

#include <string>
#include <string_view>

#include "lang/api.h"

namespace varno {

// The package record (name, description, opener, documentation).
PackageDef fichierPackage();

// Opener: the package table.
Value openFichier(Interp& ctx);

// The file's whole content, or raises path + " : lecture impossible".
// Shared with the file forms of json and csv.
std::string readText(const std::string& path);

// Replaces (or, with `append`, extends) the file's content, or raises
// path + " : écriture impossible".
void writeText(const std::string& path, std::string_view data, bool append);

}  // namespace varno
