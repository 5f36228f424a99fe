// URLs for the HTTP client: taking an http or https URL apart, resolving a
// redirect's Location, showing a URL without its password, and the URL
// encoding of query texts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text.h"  // hexDigit, for the callers that decode

namespace varno {

// A failure of an HTTP exchange other than the network layer's; its text
// follows the URL in the message.
struct HttpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One http or https URL, taken apart. `target` is the path and query sent
// on the request line (never empty); `userinfo` is kept percent-encoded.
struct Url {
  bool https = false;
  std::string userinfo;
  std::string host;
  int64_t port = 80;
  std::string target;

  std::string hostHeader() const {
    bool defaultPort = port == (https ? 443 : 80);
    return defaultPort ? host : host + ":" + std::to_string(port);
  }
  std::string origin() const { return std::string(https ? "https://" : "http://") + hostHeader(); }
};

// Same scheme, host (letter case aside) and port; a default port counts
// as written out (http://h is http://h:80).
bool sameOrigin(const Url& a, const Url& b);

// Raises HttpError for a URL holding CR or LF, without "://", of another
// scheme, without host, with a bad port, or with a blank or NUL in its path.
Url parseUrl(std::string_view text);
// The URL of a Location value: absolute, scheme-relative, or relative to
// the previous URL (same scheme, host and port).
std::string resolveLocation(const Url& from, const std::string& loc);

// The URL as messages show it: a password in its user part becomes "****".
std::string maskedUrl(std::string_view url);

// URL encoding byte by byte ("A-Za-z0-9-._~" kept, space as "+", the rest
// as %XX), and its inverse (a "%" without two hex digits stays as it is).
std::string urlEncode(std::string_view s);
std::string urlDecode(std::string_view s);

bool hasBreakOrNul(std::string_view s);

}  // namespace varno
