// The URL reader of package http on arbitrary text: what it accepts never
// puts a blank or a control byte on the request line or in the host, a
// Location taken on it resolves to a text the reader accepts or refuses
// cleanly, and URL encoding always decodes back to the very same bytes.
#include <cstdlib>
#include <string>

#include "packages/net/http_url.h"
#include "tests/fuzz/harness.h"

using namespace varno;

namespace {

bool cleanForRequestLine(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::bytes(data, size);
  if (urlDecode(urlEncode(in)) != in) std::abort();
  urlDecode(in);
  maskedUrl(in);
  // The first half is the URL, the second a Location answered to it.
  std::string_view url = in.substr(0, size / 2), loc = in.substr(size / 2);
  try {
    Url u = parseUrl(url);
    if (u.target.empty() || u.target[0] != '/' || !cleanForRequestLine(u.target) || !cleanForRequestLine(u.host))
      std::abort();
    if (u.port < 1 || u.port > 65535) std::abort();
    u.origin();
    try {
      parseUrl(resolveLocation(u, std::string(loc)));
    } catch (const HttpError&) {
    }
  } catch (const HttpError&) {
  }
  return 0;
}
