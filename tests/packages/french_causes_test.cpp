// The system's reasons reach programs in French: a refused connection and
// an unknown host name, through the package reseau.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "console_prog.h"
#include "packages/net/pkg_reseau.h"

namespace varno {
namespace {

// A loopback port that nothing listens on: bound, then closed.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(CausesEnFrancais, RefusedConnectionAndUnknownHost) {
  initReseau();
  ConsoleProg p;
  const std::string port = std::to_string(closedPort());
  EXPECT_EQ(p.raised("s = reseau.connecter(\"127.0.0.1\", " + port + ")"),
            "127.0.0.1:" + port + " : connexion refusée");
  // ".invalid" never resolves (RFC 6761), with or without a network.
  const std::string unknown = p.raised("s = reseau.connecter(\"hote.invalid\", 80)");
  EXPECT_EQ(unknown.find("Name or service"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("hote.invalid"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace varno
