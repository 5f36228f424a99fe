/*
 * Maps problem severities and LSP completion kinds to the label or badge shown for them, through
 * two switches without state.
 */
#include "studio/lsptypes.h"

namespace varno {

std::string severityLabel(Severity sev) {
  switch (sev) {
    case sevError: return "Erreur";
    case sevWarning: return "Avertissement";
    case sevInfo: return "Info";
  }
  // Reached only by a value outside the enumerators, for example one cast from an integer.
  return "";
}

KindBadge kindBadge(int64_t kind) {
  switch (kind) {
    case 2:
    case 3:
    case 4: return {"p", 0};
    case 5:
    case 10: return {"f", 1};
    case 6: return {"v", 2};
    case 7:
    case 8:
    case 13:
    case 22:
    case 25: return {"t", 3};
    case 9: return {"m", 4};
    case 12:
    case 20:
    case 21: return {"c", 1};
    case 14: return {"k", 5};
    case 15: return {"s", 4};
    case 24: return {"o", 4};
    default: return {"\xC2\xB7", 4};  // "·"
  }
}

}  // namespace varno
