// How gtest prints the toolkit's small value types in failure messages.
#pragma once

#include <ostream>

#include "gui/core/control.h"

namespace kbgui {

inline void PrintTo(const Rect& r, std::ostream* os) { *os << toString(r); }
inline void PrintTo(const Size& s, std::ostream* os) { *os << "(" << s.w << " x " << s.h << ")"; }
inline void PrintTo(const Color& c, std::ostream* os) {
  *os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

}  // namespace kbgui
