// Package reseau against loopback peers: the read modes over one buffer,
// time-outs, closed sockets, UDP, names, and TLS with a test CA.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/packages/console_prog.h"
#include "net_peers.h"
#include "packages/net/pkg_reseau.h"

namespace varno {
namespace {

using namespace nettest;

std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {d[c >> 4], d[c & 15]};
  return out;
}

struct ReseauTest : ::testing::Test {
  ReseauTest() { initReseau(); }
  ConsoleProg p;
  std::string connect(int port, const std::string& opts = "") {
    return "s = reseau.connecter(\"127.0.0.1\", " + std::to_string(port) + (opts.empty() ? "" : ", " + opts) + ")\n";
  }
};

// Runs `srv = reseau.ecouter(port, "127.0.0.1")` in prog and returns the
// port. ecouter does not tell which port 0 would give, so the port is one
// found free, which another process may take before ecouter binds it: a
// taken port is left for another, a bounded number of times.
int listenOnFreePort(ConsoleProg& prog) {
  std::string why;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int port = freePort();
    why = prog.raised("srv = reseau.ecouter(" + std::to_string(port) + ", \"127.0.0.1\")\n");
    if (why == "(aucune erreur)") return port;
    if (why != "adresse déjà utilisée") break;
  }
  ADD_FAILURE() << "ecouter : " << why;
  return 0;
}

// Each line end form, and an unfinished last line that is dropped.
// The five packages, in order, with their documentation rows.
TEST(ReseauRegistry, FivePackagesInOrder) {
  initReseau();
  std::vector<std::pair<std::string, size_t>> got;
  for (const PackageDef& d : packages())
    for (const char* n : {"reseau", "http", "ftp", "ssh", "sftp"})
      if (d.name == n) got.emplace_back(d.name, d.docs.size());
  std::vector<std::pair<std::string, size_t>> want = {
      {"reseau", 13}, {"http", 6}, {"ftp", 11}, {"ssh", 10}, {"sftp", 1}};  // limite registered, not documented
  EXPECT_EQ(got, want);
}

TEST_F(ReseauTest, LinesEndAtLfCrLfAndLoneCr) {
  Peer peer = pyPeer({"send", hex("abc\r\n\r\nde\rf\ng\rh\ni")});
  p.run(connect(peer.port) +
        "pour i = 1 a 6\n ? \"[\" + s:recevoir() + \"]\"\nsuivant\n"
        "? s:recevoir() == nul\n");
  // "i" has no line end: the close drops it.
  EXPECT_EQ(p.out, "[abc]\n[]\n[de]\n[f]\n[g]\n[h]\nvrai\n");
}

TEST_F(ReseauTest, UnterminatedLineBeforeCloseIsNil) {
  Peer peer = pyPeer({"send", hex("abc")});
  EXPECT_EQ(p.shown(connect(peer.port) + "retourner s:recevoir(\"l\")"), "nul");
}

// All modes read the bytes a line read left in the buffer.
TEST_F(ReseauTest, ModesShareOneBuffer) {
  Peer peer = pyPeer({"send", hex("ligne\nabcdefgh reste\r\nfin")});
  p.run(connect(peer.port) +
        "? s:recevoir()\n? s:recevoir(3)\n? s:recevoir(2.5) == nul\n? s:recevoir(\"*a\")\n"
        "? s:recevoir(\"t\") == \"\"\n? s:recevoir(10) == nul\n");
  EXPECT_EQ(p.out, "ligne\nabc\nvrai\ndefgh reste\r\nfin\nvrai\nvrai\n");
}

TEST_F(ReseauTest, ModeWordsAndCounts) {
  Peer peer = pyPeer({"send", hex("un\ndeux\ntrois")});
  // "T", a logical value and a table read one line; "tout" reads the rest;
  // a count longer than what comes gives what came.
  p.run(connect(peer.port) + "? s:recevoir(\"T\")\n? s:recevoir(vrai)\n? s:recevoir(5)\n");
  EXPECT_EQ(p.out, "un\ndeux\ntrois\n");
}

// A reset reads as a closed connection; a send after it fails instead of
// counting bytes that never left, and says so each time.
TEST_F(ReseauTest, ResetReadsAsClosedAndSendFails) {
  Peer peer = pyPeer({"reset", hex("ligne\ninachevée")});
  p.run(connect(peer.port) + "? s:recevoir()\n? s:recevoir() == nul\n");
  EXPECT_EQ(p.out, "ligne\nvrai\n");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(p.raised("s:envoyer(\"encore\")"), "reseau : connexion fermée par le pair");
}

// What one receive keeps is bounded (reseau.limite), a line by 1000000
// bytes as well: past the bound the call fails, never cut short silently,
// and a peer that streams without end stops at it.
TEST_F(ReseauTest, ReceiveBounds) {
  for (int n : {1000000, 1000001}) {
    Peer peer = pyPeer({"long", std::to_string(n)});
    std::string src = connect(peer.port) + "retourner #s:recevoir()";
    if (n == 1000000)
      EXPECT_EQ(p.shown(src), "[1000000]");
    else
      EXPECT_EQ(p.raised(src), "reseau : ligne reçue trop longue (plus de 1000000 octets)");
  }
  p.run("ancienne = reseau.limite(1000)\n");
  const std::string tooLarge =
      "reseau : données reçues trop grandes (plus de 1000 octets) : relevez la limite avec reseau.limite(octets)";
  struct Case {
    const char* sent;  // bytes "x" the peer sends before closing
    const char* call;
    std::string want;  // the length received, or the error
  } cases[] = {
      {"1000", "#s:recevoir(\"t\")", "[1000]"},
      {"1000", "#s:recevoir(5000)", "[1000]"},
      {"1001", "#s:recevoir(\"t\")", tooLarge},
      {"1001", "#s:recevoir(5000)", tooLarge},
      {"1001", "#s:recevoir(1000)", "[1000]"},
      {"1001", "#s:recevoir()", "reseau : ligne reçue trop longue (plus de 1000 octets)"},
  };
  for (const Case& c : cases) {
    Peer peer = pyPeer({"bulk", c.sent});
    std::string src = connect(peer.port) + "retourner " + c.call;
    EXPECT_EQ(c.want[0] == '[' ? p.shown(src) : p.raised(src), c.want) << c.sent << " " << c.call;
  }
  p.run("reseau.limite(1000000)\n");
  Peer endless = pyPeer({"flood", "fermeture"});
  EXPECT_EQ(p.raised(connect(endless.port) + "s:recevoir(\"t\")"),
            "reseau : données reçues trop grandes (plus de 1000000 octets) : relevez la limite avec "
            "reseau.limite(octets)");
  p.out.clear();
  p.run("? reseau.limite(ancienne)\n? reseau.limite()\n");
  EXPECT_EQ(p.out, "1000000\n536870912\n");
}

TEST_F(ReseauTest, ReceiveTimeOutAndNoneForSmallValues) {
  Peer peer = pyPeer({"silent"});
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.raised(connect(peer.port) + "s:delai(0.4)\ns:recevoir()"), "délai dépassé");
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(secs, 0.35);
  EXPECT_LT(secs, 5);
  // The option bounds receives too.
  EXPECT_EQ(p.raised(connect(peer.port, "{delai=0.3}") + "s:recevoir(\"t\")"), "délai dépassé");
}

TEST_F(ReseauTest, ConnectTimeOutNamesHostAndPort) {
  Peer peer = pyPeer({"full"});
  auto t0 = std::chrono::steady_clock::now();
  std::string msg = p.raised(connect(peer.port, "{delai=0.5}"));
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(msg, "127.0.0.1:" + std::to_string(peer.port) + " : délai dépassé");
  EXPECT_LT(secs, 5);
}

TEST_F(ReseauTest, RefusedConnectionNamesHostAndPort) {
  ReservedPort closed;
  int port = closed.port();
  std::string msg = p.raised(connect(port));
  EXPECT_EQ(msg.rfind("127.0.0.1:" + std::to_string(port) + " : ", 0), 0u) << msg;
}

// A server socket of our own, a client, bytes both ways, the peer's
// address, and the closed state.
TEST_F(ReseauTest, ListenAcceptSendAndClose) {
  std::string ps = std::to_string(listenOnFreePort(p));
  p.run("c = reseau.connecter(\"localhost\", " + ps +
        ")\n"
        "a = srv:accepter()\n"
        "? c:envoyer(\"été\\n\")\n? c:envoyer(\"\")\n? a:recevoir()\n"
        "d = a:distant()\n? d.adresse\n? c:distant().port == " +
        ps +
        "\n"
        "? a:fermer()\n? a:fermer()\n"
        "? c:recevoir() == nul\n"
        "? c:envoyer(\"apres fermeture du pair\")\n");
  EXPECT_EQ(p.out, "6\n0\nété\n127.0.0.1\nvrai\nvrai\nvrai\nvrai\n23\n");
  for (const char* m : {"envoyer(\"x\")", "recevoir()", "delai(1)", "accepter()", "distant()", "recevoirde()",
                        "envoyervers(\"x\", 1, \"127.0.0.1\")"})
    EXPECT_EQ(p.raised(std::string("a:") + m), "socket fermé") << m;
}

TEST_F(ReseauTest, ArgumentErrors) {
  Peer peer = pyPeer({"udpecho"});
  p.run("u = reseau.udp()\n");
  EXPECT_EQ(p.raised("u:recevoirde(0)"), "argument n°2 invalide pour « recevoirde » (taille positive attendue)");
  EXPECT_EQ(p.raised("u:recevoir(-1)"),
            "argument n°2 invalide pour « recevoir » (nombre d'octets positif ou nul attendu)");
  EXPECT_EQ(p.raised("u.fermer()"),
            "argument n°1 invalide pour « fermer » (socket attendu (appelez la méthode avec « : »))");
  EXPECT_EQ(p.raised("reseau.connecter(nul, 1)"),
            "argument n°1 invalide pour « connecter » (chaîne attendue, nul reçu)");
}

TEST_F(ReseauTest, UdpUnboundSendsThenReceivesCut) {
  Peer peer = pyPeer({"udpecho"});
  // 65537 + port: ports are taken modulo 65536.
  p.run("u = reseau.udp()\n? u:envoyervers(\"bonjour\", " + std::to_string(65536 + peer.port) +
        ", \"127.0.0.1\")\n"
        "r = u:recevoirde(5)\n? r.donnees\n? r.adresse\n? r.port == " +
        std::to_string(peer.port) + "\n");
  EXPECT_EQ(p.out, "vrai\nre:bo\n127.0.0.1\nvrai\n");
}

TEST_F(ReseauTest, NamesAndHostName) {
  EXPECT_EQ(p.shown("retourner reseau.resoudre(\"localhost\")"), "[127.0.0.1]");
  EXPECT_EQ(p.raised("reseau.resoudre(\"nexiste-pas.invalid\")"), "nexiste-pas.invalid : nom introuvable");
  EXPECT_NE(p.shown("retourner reseau.nomhote()"), "[]");
}

// A client waiting in the listener's queue is reset when the listener
// closes: that shows the close without connecting to the port again, where
// another process may listen by then.
TEST_F(ReseauTest, DroppedSocketClosesAtShutdown) {
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    ConsoleProg q;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(listenOnFreePort(q)));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    pollfd pf{client, POLLIN, 0};
    EXPECT_EQ(poll(&pf, 1, 0), 0);  // queued, not accepted, not closed
  }                                 // the interpreter shuts down here
  pollfd pf{client, POLLIN, 0};
  EXPECT_EQ(poll(&pf, 1, 10000), 1);
  char c;
  EXPECT_LE(read(client, &c, 1), 0);  // reset (or ended), never data
  ::close(client);
}

// TLS through openssl s_server: a name and a literal address verified
// against the test CA; a leaf of another name refused. One CA for the
// whole process: the thread's socket context keeps the CA list it loaded
// first, so a CA made per test (or per repeat of the suite) would be
// unknown from the second on.
struct ReseauTlsTest : ReseauTest {
  static const TestCa& ca() {
    static TempDir dir;
    static TestCa ca(dir);
    return ca;
  }
  // On port 0, s_server names the port it got on its "ACCEPT" line (which
  // -quiet would hide).
  Peer server(const char* leaf) {
    return Peer(
        {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", ca().cert(leaf), "-key", ca().key(leaf), "-rev"},
        "ACCEPT ");
  }
};

TEST_F(ReseauTlsTest, NameAndAddressVerified) {
  Peer srv = server("leaf");
  std::string ps = std::to_string(srv.port);
  // -rev answers each line reversed.
  p.run("s = reseau.connecter(\"localhost\", " + ps +
        ", {tls=vrai, delai=5})\n"
        "s:envoyer(\"abc\\n\")\n? s:recevoir()\ns:fermer()\n");
  p.run("s = reseau.connecter(\"127.0.0.1\", " + ps +
        ", {tls=vrai, delai=5})\n"
        "s:envoyer(\"xyz\\n\")\n? s:recevoir()\ns:fermer()\n");
  EXPECT_EQ(p.out, "cba\nzyx\n");
}

TEST_F(ReseauTlsTest, OtherNameRefused) {
  Peer srv = server("other");
  std::string ps = std::to_string(srv.port);
  for (const char* host : {"localhost", "127.0.0.1"}) {
    try {
      p.run(std::string("reseau.connecter(\"") + host + "\", " + ps + ", {tls=vrai, delai=5})");
      ADD_FAILURE() << "accepted " << host;
    } catch (const VarnoError& e) {
      ADD_FAILURE() << e.what();
    } catch (const std::exception& e) {
      const std::string why = std::string(host) == "localhost" ? "le certificat ne correspond pas au nom « localhost »"
                                                               : "le certificat ne correspond pas à l'adresse « "
                                                                 "127.0.0.1 »";
      EXPECT_NE(std::string(e.what()).find("TLS : certificat refusé : " + why), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace varno
