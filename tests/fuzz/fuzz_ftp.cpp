// The FTP control connection's reply reader on arbitrary bytes sent
// through a socket pair, reply after reply, and the PASV answer's reader on
// the same bytes: a reply with its three-digit code or the session's error,
// and a port in 1..65535 or a refusal.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lang/api.h"
#include "packages/net/net_socket.h"
#include "packages/net/pkg_ftp.h"
#include "tests/fuzz/harness.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::bytes(data, size);
  int64_t port = pasvPort(in);
  if (port != -1 && (port < 1 || port > 65535)) std::abort();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  size_t done = 0;
  while (done < in.size()) {
    ssize_t n = write(fds[1], in.data() + done, in.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fds[1]);
  NetSock sock(fds[0], true);
  fuzz::Session s;  // the reader's errors are the language's
  try {
    for (int i = 0; i < 64; ++i) {
      auto [code, text] = readFtpReply(sock);
      // Three characters read as an integer: a sign and two digits at least.
      if (code < -99 || code > 999 || text.size() > 64 * 1024 + 3) std::abort();
    }
  } catch (const VarnoError&) {
  } catch (const NetError&) {
  }
  return 0;
}
