// The system's reasons reach programs in French: a refused connection and
// an unknown host name, through the package reseau.
#include <gtest/gtest.h>

#include <string>

#include "console_prog.h"
#include "net/net_peers.h"
#include "packages/net/pkg_reseau.h"

namespace varno {
namespace {

TEST(CausesEnFrancais, RefusedConnectionAndUnknownHost) {
  initReseau();
  ConsoleProg p;
  nettest::ReservedPort closed;
  const std::string port = std::to_string(closed.port());
  EXPECT_EQ(p.raised("s = reseau.connecter(\"127.0.0.1\", " + port + ")"),
            "127.0.0.1:" + port + " : connexion refusée");
  // ".invalid" never resolves (RFC 6761), with or without a network.
  const std::string unknown = p.raised("s = reseau.connecter(\"hote.invalid\", 80)");
  EXPECT_EQ(unknown.find("Name or service"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("hote.invalid"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace varno
