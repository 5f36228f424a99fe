// Package binaire: values packed into byte strings and unpacked again under
// a small format language (integers of 1 to 8 bytes in either byte order,
// IEEE floats, zero-terminated, length-prefixed and fixed-size strings,
// zero bytes), the size of a fixed format, and hexadecimal text.
#pragma once

#include "lang/api.h"

namespace varno {

// The package record (name, description, opener, documentation).
PackageDef binairePackage();

// Opener: the package table.
Value openBinaire(Interp& ctx);

}  // namespace varno
