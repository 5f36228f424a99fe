// Database and work-area built-ins of package base.
// The family registers nothing yet: its built-ins are still to be written.
#include "lang/fonctions.h"

namespace varno {

void openSqlBuiltins(Interp&, LTable&) {}
void openZoneBuiltins(Interp&, LTable&) {}

}  // namespace varno
