// The package's constructors of the control kinds (constructors.cpp): one
// function for every kind with a constructor, registered once per kind
// under its row's name (kinds.cpp makes those rows).
#pragma once

#include <span>

#include "lang/api.h"

namespace varno::ui {

// Reads the arguments by the row of the kind it was called as, calls its
// maker and hands out the control object.
ValueList constructKind(Interp& ctx, const ValueList& args);
// The package rows of those functions, in the order of the kinds.
std::span<const NativeDef> kindConstructors();

}  // namespace varno::ui
