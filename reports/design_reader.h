// Reading the JSON of a design file straight into the design, without the
// intermediate document tree: a large design then costs the memory of the
// design alone. The result is the same as fromJson of the tree that
// parseJson reads (integers beyond 64 bits taken as numbers), with the
// checks of parseReportCode.
//
// Invariants: the grammar, the depth bound and the treatment of repeated
// keys (first place, last value) are the JSON reader's own, through its
// lexer; a repeated member replaces what an earlier one set, "zones" and
// "items" included, and only the last one is checked.
#pragma once

#include <string_view>

#include "reports/design_model.h"

namespace varno {

// The design of a JSON text, or null when the text is not JSON, its top
// value is no object, it has no "zones", or "zones" or a band's "items"
// is no array.
ReportDesignP readDesignJson(std::string_view json);

}  // namespace varno
