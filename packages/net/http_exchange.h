// Package http: HTTP/1.1 and HTTPS requests with our own client over the
// socket layer (one connection per request, at most 5 redirects), downloads
// into files, and URL encoding of query texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/api.h"

namespace varno {

PackageDef httpPackage();
Value openHttp(Interp& ctx);

class NetSock;

// One response as a request reads it from its connection, redirects aside:
// the status line, the headers (names in lower case, in the order
// received), the body. Raises HttpError for a malformed or oversized
// response, NetError when the connection fails or ends too soon.
struct HttpResponseParts {
  int64_t status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
HttpResponseParts readHttpResponse(NetSock& sock, const std::string& method);

// The User-Agent of every request unless the program gives one.
inline constexpr const char* kHttpUserAgent = "kbvarno/1.0";

}  // namespace varno
