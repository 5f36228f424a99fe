// Package fil: operating-system threads, each running a complete
// interpreter of its own on Varno+ source or a .prg file, exchanging
// messages (one value as one JSON text) with the program that started them
// through two queues, one each way.
#pragma once

#include "lang/api.h"

namespace varno {

// The package record (name, description, opener, documentation).
PackageDef filPackage();

// Opener: the package table (demarrer, envoyer, recevoir, estenfant); also
// registers the metatable of thread objects.
Value openThread(Interp& ctx);

}  // namespace varno
