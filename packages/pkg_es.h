// Package es: the console (standard output, error output and input, all
// through the interpreter's hooks) and files read and written as text or
// bytes through buffered standard I/O streams. Opened as the global ES of
// every interpreter.
#pragma once

#include "lang/api.h"

namespace varno {

// Module initialiser: registers package es (opened automatically). Start-up
// calls it once; later calls do nothing.
void initEs();

// Opener of es: makes this thread's method table for files, the three
// console objects and returns the package table.
Value openEs(Interp& ctx);

}  // namespace varno
