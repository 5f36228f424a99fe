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

// For a signal that ends the process: flushes every file the programs of
// the process hold open and keeps them locked, so that nothing more is
// written to them. Blocks while another thread is writing to one of them;
// never called from a signal handler. The process must end afterwards.
void flushOpenFilesBeforeExit();

}  // namespace varno
