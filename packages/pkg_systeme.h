// Package systeme: the operating system for programs: clocks and dates,
// environment variables, shell commands, removing and renaming files,
// temporary names, pauses, the program's end with a status, the platform,
// the program's folder and its arguments. Opened as the global SYSTEME of
// every interpreter. The environment lock it takes is base/environment_lock.h's.
#pragma once

#include "lang/api.h"
#include "lang/interp.h"

namespace varno {

// Module initialiser: takes the zero point of systeme.horloge, then
// registers package systeme (opened automatically). Start-up calls it once,
// before any interpreter exists; later calls do nothing.
void initSysteme();

// Opener of systeme: returns the package table, with `args` built from the
// interpreter's main path and arguments as they are now.
Value openSysteme(Interp& ctx);

// The temporary folder, with a trailing "/": the first of TMPDIR, TEMP,
// TMP and TEMPDIR that is set and not empty, else "/tmp".
std::string tempFolder();

}  // namespace varno
