// The report designer for programs: the constructors `interface.etat` and
// `interface.paletteetat` and the 16 methods of the kind "etat", handed to
// the package `interface` at start-up.
#pragma once

namespace varno {

// Installs the rows into the package; before the package is registered.
void initReportDesigner();

}  // namespace varno
