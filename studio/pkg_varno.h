// Package varno: the language's own tools for programs: static checking,
// outline, documentation, package and keyword lists, the path of a tool
// delivered beside the runtime.
#pragma once

#include "lang/api.h"

namespace varno {

// Module initialiser: registers package varno (opened on first use).
// Start-up calls it once, after interface and before webview.
void initVarno();

// Opener of varno: builds the documentation index, this thread's method
// table of execution objects and the package table.
Value openVarno(Interp& ctx);

}  // namespace varno
