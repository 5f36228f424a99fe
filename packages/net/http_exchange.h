// The HTTP/1.1 and HTTPS client over the socket layer: one connection per
// request, at most 5 redirects, bodies held in memory up to a process-wide
// bound or streamed into a file. Package http calls it for its requests,
// package reseau reads the responses of its own connections with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/api.h"

namespace varno {

// One request and its redirects, for a program: `headers` (may be null)
// are the program's, checked and converted under the interpreter lock;
// the exchange runs without it. Returns {statut, raison, corps, entetes}.
// With `savePath`, a successful body replaces that file and the table's
// corps is empty; any other status raises and leaves the file alone.
// `timeoutMs` bounds the whole exchange (connection, TLS, head, body,
// every redirect); -1 for none, and then each connection ends after
// `httpIdleLimit` without a byte moving. Failures raise script errors that
// start with the URL, its password masked.
Value httpRequest(Interp& ctx, const std::string& method, const std::string& url, const LTable* headers,
                  const std::string& body, int64_t timeoutMs, const std::string& savePath);

// The bound on a body kept in memory, for the whole process (512 MiB until
// a program changes it).
std::atomic<int64_t>& httpBodyLimit();

// The silence a request without a time-out allows its connection before
// it fails (5 minutes), for the whole process; programs cannot change it,
// tests shorten it.
std::atomic<int64_t>& httpIdleLimit();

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
