// The form designer for programs: the constructors `interface.concepteur`
// and `interface.palette` and the 16 methods of the kind "concepteur",
// handed to the package `interface` at start-up.
#pragma once

namespace varno::designer {

// Installs the rows into the package; before the package is registered.
void initFormDesigner();

}  // namespace varno::designer
