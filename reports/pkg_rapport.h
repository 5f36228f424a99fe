// Package rapport: a program fills a report designed in the studio, row by
// row, and gets a PDF. The design comes from the program's procedure
// "ETAT_" + NAME, else from the file "etat_" + name + ".prg" beside it.
#pragma once

#include "lang/api.h"

namespace varno {

// Module initialiser: registers package rapport (opened on first use).
void initRapport();

// Opener: the package table (debut, début, etats).
Value openRapport(Interp& ctx);

}  // namespace varno
