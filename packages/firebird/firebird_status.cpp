/*
 * Tests the status vector of a Firebird call and words it as a script error, from the client's own
 * messages when it can supply them and from the bare error code otherwise.
 */
#include "packages/firebird/firebird_status.h"

#include <cstring>
#include <vector>

#include "lang/interp.h"

namespace varno::fb {

bool failed(const IscStatus* status) { return status[0] == 1 && status[1] > 0; }

std::string statusText(const FbApi& api, const IscStatus* status) {
  std::vector<std::string> parts;
  char buf[1024];
  const IscStatus* cursor = status;
  // Each call yields one message and moves `cursor` to the next, until there is none left. The
  // bound, the size of a status vector, ends the loop whatever the library returns.
  for (int i = 0; i < 20; ++i) {
    std::memset(buf, 0, sizeof buf);
    long n;
    // fb_interpret is preferred because it is told the buffer's size.
    if (api.fb_interpret)
      n = api.fb_interpret(buf, sizeof buf, &cursor);
    else if (api.isc_interprete)
      n = long(api.isc_interprete(buf, &cursor));
    else
      break;
    if (n < 1) break;
    parts.emplace_back(buf, strnlen(buf, sizeof buf));
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += " ; ";
    text += parts[i];
  }
  if (text.empty()) text = "erreur " + std::to_string(status[1]);
  if (api.isc_sqlcode) {
    int32_t code = api.isc_sqlcode(status);
    if (code != -999 && code != 0) text += " (SQLCODE " + std::to_string(code) + ")";
  }
  return text;
}

std::string statusText(const IscStatus* status) { return statusText(fbApi(), status); }

void fbError(const IscStatus* status, const std::string& what) {
  rtError("firebird : " + what + " : " + statusText(status));
}

}  // namespace varno::fb
