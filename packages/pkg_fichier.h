// Package fichier: whole files read and written as byte strings, line
// lists, tests, folder listings, folders created, files and trees removed,
// copied and moved, file information, the current folder and path
// arithmetic. No file stays open between calls; the whole-file reads and
// writes it shares with json and csv are file_text.h's.
#pragma once

#include "lang/api.h"

namespace varno {

// The package record (name, description, opener, documentation).
PackageDef fichierPackage();

// Opener: the package table.
Value openFichier(Interp& ctx);

}  // namespace varno
