// Colours the PDF tests draw with.
#pragma once

#include "reports/pdfwriter.h"

namespace varno::pdf::testing {

inline constexpr PdfRgb kBlack{0, 0, 0};

}  // namespace varno::pdf::testing
