// The quick reading of the number texts a grid holds most: an optional
// sign, up to 15 digits with at most one "." or "," among them, nothing
// else. Footers and group sums read every cell of a column at each frame,
// so these must not go through the general reader's grammar walk and
// conversion. Texts of any other form are left to the general reader.
#pragma once

#include <string_view>

namespace kbgui {

// True, with the value, when s has the plain form above. The value is the
// correctly rounded one, as the general reader gives: the digits form an
// integer below 2^53 and the decimals a power of ten that is exact in a
// double, so one division rounds once. False only means "not this form".
bool readPlainDecimal(std::string_view s, double& out);

}  // namespace kbgui
