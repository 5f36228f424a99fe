// Package json: script values as JSON text (compact or indented) and back,
// JSON files read and written, and the sentinel json.nul that stands for
// JSON null inside tables, where nil marks an absent entry.
#pragma once

#include "lang/api.h"

namespace varno {

// The package record (name, description, opener, documentation).
PackageDef jsonPackage();

// Opener: the package table, its entry nul the interpreter's sentinel.
Value openJson(Interp& ctx);

// The interpreter's one JSON null sentinel: an object of type "json.nul"
// whose __tostring gives "null", kept in the interpreter's registry under
// the raw key "json.nul" and made there on first use.
Value jsonNull(Interp& ctx);

}  // namespace varno
