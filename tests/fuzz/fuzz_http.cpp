// The HTTP response reader (status line, headers, interim answers, bodies
// by length, in chunks or to the close) on arbitrary bytes sent through a
// socket pair: a response or one of the reader's errors, never more headers
// or body than the bounds and the bytes allow.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "packages/net/http_exchange.h"
#include "packages/net/http_url.h"
#include "packages/net/net_socket.h"
#include "tests/fuzz/harness.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the request's method: a HEAD response has no body.
  const std::string method = data[0] & 1 ? "HEAD" : "GET";
  std::string_view reply = fuzz::bytes(data + 1, size - 1);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The inputs are small (the runs cap them at 8 KiB): the socket's buffer
  // takes them whole, so no second thread is needed.
  size_t done = 0;
  while (done < reply.size()) {
    ssize_t n = write(fds[1], reply.data() + done, reply.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fds[1]);
  NetSock sock(fds[0], true);
  try {
    HttpResponseParts r = readHttpResponse(sock, method);
    if (r.headers.size() > 100 || r.body.size() > reply.size() || r.status < 0 || r.status > 999) std::abort();
  } catch (const HttpError&) {
  } catch (const NetError&) {
  }
  return 0;
}
