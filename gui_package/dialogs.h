// The dialog functions of the package: the icon word table, the rows of
// the eight functions (name, documentation, function) and their
// registration in the package table.
#pragma once

#include <span>
#include <string>

#include "lang/api.h"

namespace varno::ui {

// Message-box icon of a name: 0 none, 1 stop, 2 warning, 3 question, else 4
// information.
int iconOf(const std::string& name);
void addDialogFunctions(LTable& lib);
std::span<const NativeDef> dialogRows();

}  // namespace varno::ui
