#include "studio/lsptypes.h"

namespace varno {

std::string severityLabel(Severity sev) {
  switch (sev) {
    case sevError:
      return "Erreur";
    case sevWarning:
      return "Avertissement";
    case sevInfo:
      return "Info";
  }
  return "";
}

}  // namespace varno
