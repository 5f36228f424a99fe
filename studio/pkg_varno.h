// Package varno: the language's own tools for programs: static checking,
// outline, documentation, package and keyword lists, the path of a tool
// delivered beside the runtime, and running a program under the debugger
// (studio/varno_exec.h).
#pragma once

#include "lang/api.h"

namespace varno {

// Module initialiser: registers package varno (opened on first use).
// Start-up calls it once, after interface and before webview.
void initVarno();

// Opener of varno: builds the documentation index, registers the
// execution objects' metatable in the interpreter and builds the package
// table.
Value openVarno(Interp& ctx);

}  // namespace varno
