// Package tache: cooperative tasks and channels. A task runs a procedure on
// one of the interpreter's coroutines; tasks run only while the program
// waits through this package outside every task, and hand control back
// whenever they wait through it themselves. Channels are first-in first-out
// queues of values, bounded or not.
#pragma once

#include "lang/api.h"

namespace varno {

// The package record (name, description, opener, documentation).
PackageDef tachePackage();

// Opener: the package table; also registers the metatables of tasks
// ("tache") and channels ("canal").
Value openTask(Interp& ctx);

}  // namespace varno
