// Package http against a Python HTTP server (and its HTTPS twin with a
// test CA): request heads byte for byte, redirects and the credentials
// they drop, bodies by length, chunks and close, time-outs and refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>

#include "tests/packages/console_prog.h"
#include "net_peers.h"
#include "packages/net/http_exchange.h"
#include "packages/net/http_url.h"
#include "packages/net/net_socket.h"
#include "packages/net/pkg_http.h"
#include "packages/net/pkg_reseau.h"

namespace varno {
namespace {

using namespace nettest;

struct HttpTest : ::testing::Test {
  HttpTest() { initReseau(); }
  ConsoleProg p;
  Peer srv = pyPeer({"http"});
  std::string base() const { return "http://127.0.0.1:" + std::to_string(srv.port); }
  std::string q(const std::string& s) const { return "\"" + s + "\""; }
};

TEST_F(HttpTest, RequestHeadAsSent) {
  // Names in lower case, Host and Connection added, User-Agent last, a
  // Content-Length for a body; a later name replaces an earlier one.
  p.run("? http.envoyer(" + q(base() + "/echo?x=1") +
        ", \"corps\", {Accept=\"text/plain\", [\"X-Trace\"]=\"1\", [\"x-trace\"]=\"2\", [1]=\"ignoré\"})");
  EXPECT_EQ(p.out, "POST /echo?x=1 HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(srv.port) +
                       "\nConnection: Keep-Alive\naccept: text/plain\nx-trace: 2\nuser-agent: kbvarno/1.0\n"
                       "Content-Length: 5\n\ncorps\n");
}

TEST_F(HttpTest, MethodsAndEmptyBodies) {
  p.run("r = http.requete{methode=\"delete\", url=" + q(base() + "/echo") + "}\n? r.corps\n");
  p.run("? http.lire(" + q(base() + "/echo") + ", {host=\"ailleurs\", connection=\"close\"})");
  EXPECT_EQ(p.out, "DELETE /echo HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(srv.port) +
                       "\nConnection: Keep-Alive\nuser-agent: kbvarno/1.0\nContent-Length: 0\n\n\n"
                       "GET /echo HTTP/1.1\nhost: ailleurs\nconnection: close\nuser-agent: kbvarno/1.0\n\n\n");
  EXPECT_EQ(p.raised("http.requete{methode=\"FOO\", url=" + q(base()) + "}"),
            base() + " : méthode HTTP non prise en charge : FOO");
}

TEST_F(HttpTest, ResultTableAndBodies) {
  p.run("r = http.requete{url=" + q(base() + "/cookies") +
        "}\n"
        "? r.statut\n? r.raison\n? r.entetes[\"set-cookie\"]\n? r.entetes[\"x-mixte\"]\n? r.entetes.X_MIXTE == nul\n"
        "? http.lire(" +
        q(base() + "/chunked") +
        ")\n"
        "? http.lire(" +
        q(base() + "/ferme") +
        ")\n"
        "r = http.requete{methode=\"HEAD\", url=" +
        q(base() + "/absent") +
        "}\n? r.statut\n? r.corps == \"\"\n"
        "? http.lire(" +
        q(base() + "/absent") + ")\n");
  EXPECT_EQ(p.out, "200\n200 OK\nb=2\nv\nvrai\nbonjour le monde\njusqu'a la fermeture\n404\nvrai\npage absente\n");
}

TEST_F(HttpTest, RedirectsFollowedUpToFive) {
  p.run("? http.lire(" + q(base() + "/redir/5") +
        ")\n"
        "r = http.requete{url=" +
        q(base() + "/redir/6") +
        "}\n? r.statut\n? r.entetes.location == nul\n"
        "? r.entetes[\"location\"]\n"
        "? http.lire(" +
        q(base() + "/redir/6") + ")\n");
  // lire gives the body of the response after the fifth redirect, itself a
  // redirect, as it gives a 404's: the status is requete's to tell.
  EXPECT_EQ(p.out, "fin\n302\nvrai\n/redir/0\nvers la suite\n");
  EXPECT_EQ(p.raised("http.lire(" + q(base() + "/sansloc") + ")"),
            base() + "/sansloc : redirection sans en-tête Location");
}

TEST_F(HttpTest, RedirectMethodRules) {
  // 303 turns POST into a GET without body; 307 and 308 keep both; a
  // relative Location is taken on the same host.
  for (const char* code : {"303", "307", "308"}) {
    p.out.clear();
    p.run("? http.envoyer(" + q(base() + "/r" + code) + ", \"donnees\")");
    std::string first = p.out.substr(0, p.out.find('\n'));
    if (std::string(code) == "303") {
      EXPECT_EQ(first, "GET /echo HTTP/1.1");
      EXPECT_EQ(p.out.find("donnees"), std::string::npos);
    } else {
      EXPECT_EQ(first, "POST /echo HTTP/1.1") << code;
      EXPECT_NE(p.out.find("\n\ndonnees"), std::string::npos) << code;
    }
  }
  p.out.clear();
  p.run("r = http.requete{methode=\"HEAD\", url=" + q(base() + "/r302") + "}\n? r.statut\n");
  EXPECT_EQ(p.out, "200\n");
  p.out.clear();
  p.run("? http.lire(" + q(base() + "/relatif") + ")");
  EXPECT_EQ(p.out.substr(0, p.out.find('\n')), "GET /echo?rel=1 HTTP/1.1");
}

TEST_F(HttpTest, CredentialsStayWithTheirHost) {
  std::string creds =
      "{authorization=\"Bearer s3cret\", cookie=\"id=7\", [\"proxy-authorization\"]=\"p\", x=\"garde\"}";
  p.run("? http.lire(" + q(base() + "/memehote") + ", " + creds + ")");
  EXPECT_NE(p.out.find("authorization: Bearer s3cret"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("cookie: id=7"), std::string::npos);
  p.out.clear();
  p.run("? http.lire(" + q(base() + "/verslocalhost") + ", " + creds + ")");
  EXPECT_NE(p.out.find("Host: localhost:"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("s3cret"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("id=7"), std::string::npos);
  EXPECT_EQ(p.out.find("proxy-authorization"), std::string::npos);
  EXPECT_NE(p.out.find("x: garde"), std::string::npos);
}

// Another port of the same host may be another service: it gets none of
// the credentials either.
TEST_F(HttpTest, CredentialsStayWithTheirPort) {
  Peer other = pyPeer({"http"});
  p.run("? http.lire(" + q(base() + "/versport/" + std::to_string(other.port)) +
        ", {authorization=\"Bearer s3cret\", cookie=\"id=7\", host=\"127.0.0.1:" + std::to_string(srv.port) + "\"})");
  EXPECT_NE(p.out.find("Host: 127.0.0.1:" + std::to_string(other.port) + "\n"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("s3cret"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("id=7"), std::string::npos) << p.out;
}

TEST_F(HttpTest, TimeOuts) {
  EXPECT_EQ(p.raised("http.requete{url=" + q(base() + "/silence") + ", delai=0.3}"),
            base() + "/silence : délai dépassé");
  EXPECT_EQ(p.raised("http.requete{url=" + q(base() + "/echo") + ", delai=0}"), base() + "/echo : délai dépassé");
}

// "delai" is one deadline for the whole exchange: a server that sends a
// byte every tenth of a second, or a chain of slow redirects, never makes
// one wait last the time-out, and yet runs out of it. (The calls end on
// their own; nothing here measures how long they took.)
TEST_F(HttpTest, DelaiBoundsTheWholeExchange) {
  EXPECT_EQ(p.raised("http.requete{url=" + q(base() + "/goutte/100") + ", delai=2}"),
            base() + "/goutte/100 : délai dépassé");
  EXPECT_EQ(p.raised("http.requete{url=" + q(base() + "/lent/5") + ", delai=1.5}"), base() + "/lent/5 : délai dépassé");
  // Within its time the same exchanges succeed.
  p.run("r = http.requete{url=" + q(base() + "/goutte/10") + ", delai=60}\n? r.corps\n");
  p.run("r = http.requete{url=" + q(base() + "/lent/2") + ", delai=60}\n? r.corps\n");
  EXPECT_EQ(p.out, "goutte\nfin\n");
}

// Without "delai", a connection that stays silent for the idle bound ends
// the call, whichever function made it; a byte now and then keeps it
// going. The bound is shortened here from its 5 minutes.
TEST_F(HttpTest, IdleBoundWithoutDelai) {
  struct Restore {
    int64_t saved = httpIdleLimit().load();
    ~Restore() { httpIdleLimit() = saved; }
  } restore;
  EXPECT_EQ(restore.saved, 5 * 60 * 1000);
  EXPECT_EQ(idleTimeoutText(5 * 60 * 1000), "délai dépassé (aucun octet échangé pendant 5 min)");
  httpIdleLimit() = 300;
  TempDir dir;
  const std::string url = q(base() + "/silence");
  for (const std::string& call :
       {"http.lire(" + url + ")", "http.envoyer(" + url + ", \"x\")",
        "http.telecharger(" + url + ", " + q(dir.path + "/f") + ")", "http.requete{url=" + url + "}"})
    EXPECT_EQ(p.raised(call), base() + "/silence : délai dépassé (aucun octet échangé pendant 300 ms)") << call;
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/f"));
  httpIdleLimit() = 2000;
  p.run("? http.lire(" + q(base() + "/goutte/100") + ")\n");
  EXPECT_EQ(p.out, "goutte\n");
}

TEST_F(HttpTest, RefusedBeforeSending) {
  EXPECT_EQ(p.raised("http.lire(" + q(base() + "/echo") + ", {[\"x-a\"]=\"v\\r\\nInjecte: 1\"})"),
            base() + "/echo : en-tête « x-a » refusé (retour chariot, saut de ligne ou octet nul)");
  EXPECT_EQ(p.raised("http.lire(\"http://127.0.0.1/a\\r\\nb\")").rfind("http://127.0.0.1/a", 0), 0u);
  EXPECT_EQ(p.raised("http.lire(\"ftp://exemple/\")"), "ftp://exemple/ : protocole non pris en charge : ftp");
  // A password in the URL never shows.
  ReservedPort closed;
  int port = closed.port();
  std::string msg = p.raised("http.lire(\"http://alice:motsecret@127.0.0.1:" + std::to_string(port) + "/\")");
  EXPECT_EQ(msg.rfind("http://alice:****@127.0.0.1:" + std::to_string(port) + "/ : ", 0), 0u) << msg;
  EXPECT_EQ(p.raised("http.lire(\"http://nexiste-pas.invalid/\")").rfind("http://nexiste-pas.invalid/ : ", 0), 0u);
}

// The runtime frames the body itself: a length that is not the body's, or
// a transfer coding, given by the program is refused and nothing goes out.
TEST_F(HttpTest, ProgramFramingRefusedBeforeSending) {
  SilentListener quiet;
  std::string u = "http://127.0.0.1:" + std::to_string(quiet.port()) + "/formulaire";
  // 57 bytes once the program's escapes are read: a form, then a request.
  std::string smuggled = "a=12\\r\\n\\r\\nGET /admin/supprimer?tout=1 HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n";
  struct Case {
    std::string call;
    std::string error;
  } cases[] = {
      {"http.requete{methode=\"POST\", url=" + q(u) + ", corps=\"" + smuggled +
           "\", entetes={[\"Content-Length\"]=\"3\"}}",
       "en-tête « content-length » refusé (« 3 » au lieu de 57, la longueur du corps)"},
      {"http.envoyer(" + q(u) + ", \"abc\", {[\"content-length\"]=\"4\"})",
       "en-tête « content-length » refusé (« 4 » au lieu de 3, la longueur du corps)"},
      {"http.envoyer(" + q(u) + ", \"abc\", {[\"Content-Length\"]=\"3, 3\"})",
       "en-tête « content-length » refusé (« 3, 3 » au lieu de 3, la longueur du corps)"},
      {"http.lire(" + q(u) + ", {[\"Content-Length\"]=\"-0\"})",
       "en-tête « content-length » refusé (« -0 » au lieu de 0, la longueur du corps)"},
      {"http.envoyer(" + q(u) + ", \"3\\r\\nabc\\r\\n0\\r\\n\\r\\n\", {[\"Transfer-Encoding\"]=\"chunked\"})",
       "en-tête « transfer-encoding » refusé (le corps part avec sa propre longueur)"},
      {"http.lire(" + q(u) + ", {[\"transfer-encoding\"]=\"identity\"})",
       "en-tête « transfer-encoding » refusé (le corps part avec sa propre longueur)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.raised(c.call), u + " : " + c.error) << c.call;
    EXPECT_FALSE(quiet.reached()) << c.call;
  }
  // The body's own length, in any letter case, goes out once, as given.
  p.run("? http.envoyer(" + q(base() + "/echo") + ", \"corps\", {[\"CONTENT-LENGTH\"]=\" 5\"})");
  EXPECT_EQ(p.out, "POST /echo HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(srv.port) +
                       "\nConnection: Keep-Alive\ncontent-length: 5\nuser-agent: kbvarno/1.0\n\ncorps\n");
}

// Header names that are not HTTP tokens, values that would go out as an
// address, and control bytes in a URL never reach a server.
TEST_F(HttpTest, MalformedNamesValuesAndUrlsRefused) {
  std::string u = base() + "/echo";
  for (const char* name : {"a b", "a:b", "", "x\\ty"}) {
    std::string msg = p.raised("http.lire(" + q(u) + ", {[\"" + name + "\"]=\"v\"})");
    EXPECT_EQ(msg.rfind(u + " : nom d'en-tête refusé « ", 0), 0u) << name << " " << msg;
  }
  EXPECT_EQ(p.raised("http.lire(" + q(u) + ", {[\"x-t\"]={1}})"),
            u + " : valeur de l'en-tête « x-t » refusée (table sans __tostring)");
  for (const char* c : {"\t", "\v", "\x7f"}) {  // raw bytes in the program's text
    std::string bad = base() + "/a" + c + "b";
    std::string msg = p.raised("http.lire(" + q(bad) + ")");
    EXPECT_NE(msg.find(" : URL invalide (caractère de contrôle dans le chemin)"), std::string::npos) << msg;
  }
  EXPECT_NE(p.raised("http.lire(\"http://h\\tx/\")").find("URL invalide (blanc ou caractère de contrôle dans l'hôte)"),
            std::string::npos);
}

std::string hexOf(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char b[3];
    snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  return hex;
}

// Servers that never stop: every kind ends at its bound with a clear
// error, bodies kept in memory at the program's limit.
TEST(HttpBounds, EndlessResponsesStopAtTheirBound) {
  initReseau();
  ConsoleProg p;
  p.run("ancienne = http.limite(1000000)\n");
  std::string tooLarge =
      "corps de la réponse trop grand (plus de 1000000 octets) : relevez la limite avec http.limite(octets) ou "
      "téléchargez dans un fichier";
  const std::pair<const char*, std::string> cases[] = {
      {"entetes", "réponse invalide (plus de 100 en-têtes)"},
      {"pli", "réponse invalide (en-têtes de plus de 64 Kio)"},
      {"interim", "réponse invalide (plus de 10 réponses intermédiaires)"},
      {"blocs", tooLarge},
      {"longueur", tooLarge},
      {"fermeture", tooLarge},
  };
  for (const auto& [kind, want] : cases) {
    Peer srv = pyPeer({"flood", kind});
    std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/";
    EXPECT_EQ(p.raised("http.lire(\"" + url + "\")"), url + " : " + want) << kind;
  }
  // A body read to the close that just fits is whole; one byte more is not.
  p.run("http.limite(50000)\n");
  for (size_t n : {size_t(50000), size_t(50001)}) {
    Peer srv = pyPeer({"send", hexOf("HTTP/1.1 200 OK\r\n\r\n" + std::string(n, 'x'))});
    std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/";
    if (n == 50000)
      EXPECT_EQ(p.shown("retourner #http.lire(\"" + url + "\")"), "[50000]");
    else
      EXPECT_NE(p.raised("http.lire(\"" + url + "\")").find("trop grand (plus de 50000 octets)"), std::string::npos);
  }
  p.run("? http.limite(ancienne)\n? http.limite()\n");
  EXPECT_EQ(p.out, "50000\n536870912\n");
  EXPECT_EQ(p.raised("http.limite(-1)"), "limite : nombre d'octets négatif");
}

// Bytes where CR LF must end a chunk mean a broken framing: refused.
TEST(HttpBounds, ChunkWithoutItsEndRefused) {
  initReseau();
  Peer srv = pyPeer({"send", hexOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY\r\n0\r\n\r\n")});
  std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/";
  ConsoleProg p;
  EXPECT_EQ(p.raised("http.lire(\"" + url + "\")"), url + " : réponse invalide (fin de bloc)");
}

// A size line is hexadecimal digits, blanks and an optional extension
// after ";": anything else would be read as a size it is not ("0x5" as
// the last chunk, so an empty body).
TEST(HttpBounds, ChunkSizeLines) {
  initReseau();
  ConsoleProg p;
  const std::pair<const char*, const char*> cases[] = {
      {"5", "hello"},
      {"5;nom=valeur", "hello"},
      {"5 ; nom", "hello"},
      {"5\t", "hello"},
      {"05", "hello"},
      {"0x5", "taille de bloc « 0x5 »"},
      {"5 6", "taille de bloc « 5 6 »"},
      {"+5", "taille de bloc « +5 »"},
      {"", "taille de bloc «  »"},
  };
  for (const auto& [size, want] : cases) {
    Peer srv = pyPeer({"send", hexOf(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + size +
                                     "\r\nhello\r\n0\r\n\r\n")});
    std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/";
    if (std::string_view(want) == "hello")
      EXPECT_EQ(p.shown("retourner http.lire(\"" + url + "\")"), "[hello]") << size;
    else
      EXPECT_EQ(p.raised("http.lire(\"" + url + "\")"), url + " : réponse invalide (" + want + ")") << size;
  }
}

// The framing of a body is one length or the chunked coding: lengths that
// disagree, a coding the body would keep, or a status that is no
// three-digit number are refused, never read as some answer.
TEST(HttpBounds, AmbiguousFramingRefused) {
  initReseau();
  ConsoleProg p;
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "[hello]"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello", "[hello]"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 2\r\n\r\nhello",
       "réponse invalide (Content-Length « 5 | 2 »)"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 7\r\n\r\nhello", "réponse invalide (Content-Length « 5, 7 »)"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5,\r\n\r\nhello", "réponse invalide (Content-Length)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "réponse invalide (Transfer-Encoding « gzip, chunked »)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello",
       "réponse invalide (Transfer-Encoding « gzip »)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: \x1b]0;titre\x07\r\n\r\nhello",
       "réponse invalide (Transfer-Encoding « \\x1B]0;titre\\x07 »)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "[hello]"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "[hello]"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "[hello]"},
      {"HTTP/1.1 20000000000000000000000 OK\r\nContent-Length: 5\r\n\r\nhello", "réponse HTTP invalide (statut)"},
      {"HTTP/1.1 2000 OK\r\nContent-Length: 5\r\n\r\nhello", "réponse HTTP invalide (statut)"},
      {"HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello", "[hello]"},
  };
  for (const auto& [answer, want] : cases) {
    Peer srv = pyPeer({"send", hexOf(answer)});
    std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/";
    if (want[0] == '[')
      EXPECT_EQ(p.shown("retourner http.lire(\"" + url + "\")"), want) << answer;
    else
      EXPECT_EQ(p.raised("http.lire(\"" + url + "\")"), url + " : " + want) << answer;
  }
}

// A server may answer before reading a large body and hang up: its answer
// is the result; with no answer, the failed send is the error.
TEST(HttpBounds, ServerThatAnswersBeforeTheBody) {
  initReseau();
  ConsoleProg p;
  std::string send =
      "corps = \"x\"\npour i = 1 a 24\n corps = corps + corps\nsuivant\nr = http.requete{methode=\"POST\", "
      "corps=corps, url=";
  {
    Peer srv =
        pyPeer({"early", hexOf("HTTP/1.1 413 Trop grand\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnon!")});
    std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/";
    p.run(send + "\"" + url + "\"}\n? r.statut\n? r.corps\n");
    EXPECT_EQ(p.out, "413\nnon!\n");
  }
  Peer srv = pyPeer({"early", ""});
  std::string url = "http://127.0.0.1:" + std::to_string(srv.port) + "/";
  EXPECT_EQ(p.raised(send + "\"" + url + "\"}"), url + " : connexion fermée par le pair");
}

// A download in progress never shows under the final name: it goes to a
// temporary file beside it, and a cut download leaves nothing.
TEST(HttpDownload, InProgressUnderATemporaryName) {
  initReseau();
  TempDir dir;
  std::string path = dir / "neuf.bin";
  auto srv = std::make_unique<Peer>(std::vector<std::string>{
      kPython, peersScript(), "send", hexOf("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'x')),
      "garder"});
  std::string url = "http://127.0.0.1:" + std::to_string(srv->port) + "/";
  bool tempSeen = false, finalSeen = false;
  std::thread watcher([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!tempSeen && std::chrono::steady_clock::now() < until) {
      for (const auto& e : std::filesystem::directory_iterator(dir.path))
        (e.path().filename() == "neuf.bin" ? finalSeen : tempSeen) = true;
      if (!tempSeen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    srv.reset();  // the server goes: the download is cut
  });
  ConsoleProg p;
  EXPECT_EQ(p.raised("http.telecharger(\"" + url + "\", \"" + path + "\")"), url + " : réponse tronquée");
  watcher.join();
  EXPECT_TRUE(tempSeen);
  EXPECT_FALSE(finalSeen);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0);
}

// A user part in the URL only names the request: nothing of it is sent.
TEST_F(HttpTest, UserPartIsNeverSent) {
  p.run("? http.lire(\"http://alice:s%40cret@127.0.0.1:" + std::to_string(srv.port) + "/echo\")");
  EXPECT_EQ(p.out.find("uthorization"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("alice"), std::string::npos) << p.out;
}

TEST_F(HttpTest, DownloadReplacesFileKeepingItsMode) {
  TempDir dir;
  std::string path = dir / "page.txt";
  writeFile(path, "ancien contenu bien plus long");
  chmod(path.c_str(), 0640);
  p.run("? http.telecharger(" + q(base() + "/gros/10") + ", " + q(path) + ")\n");
  EXPECT_EQ(p.out, "200\n");
  EXPECT_EQ(readFile(path), "xxxxxxxxxx");
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Only a 2xx answer is the resource: an error page or a redirect left
// unfollowed fails the call and leaves the old file (or no file) alone.
TEST_F(HttpTest, DownloadOfAnErrorKeepsTheFile) {
  TempDir dir;
  std::string path = dir / "page.txt";
  writeFile(path, "bon contenu");
  EXPECT_EQ(p.raised("http.telecharger(" + q(base() + "/absent") + ", " + q(path) + ")"),
            base() + "/absent : réponse « 404 Not Found », " + path + " n'est pas modifié");
  EXPECT_EQ(readFile(path), "bon contenu");
  std::string fresh = dir / "neuf.txt";
  EXPECT_EQ(p.raised("http.telecharger(" + q(base() + "/redir/6") + ", " + q(fresh) + ")"),
            base() + "/redir/6 : réponse « 302 Found », " + fresh + " n'est pas modifié");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST_F(HttpTest, DownloadInPiecesAndFailedDownloadKeepsOldFile) {
  TempDir dir;
  std::string path = dir / "gros.bin";
  p.run("? http.telecharger(" + q(base() + "/gros/3000000") + ", " + q(path) + ")\n");
  EXPECT_EQ(p.out, "200\n");
  EXPECT_EQ(readFile(path), std::string(3000000, 'x'));
  std::string msg = p.raised("http.telecharger(" + q(base() + "/tronque") + ", " + q(path) + ")");
  EXPECT_EQ(msg, base() + "/tronque : réponse tronquée");
  EXPECT_EQ(readFile(path).size(), 3000000u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);  // no temporary left
  std::string nowhere = dir / "absent/page.txt";
  msg = p.raised("http.telecharger(" + q(base() + "/echo") + ", " + q(nowhere) + ")");
  EXPECT_EQ(msg, base() + "/echo : écriture impossible de " + nowhere + " : fichier ou dossier introuvable");
}

TEST(HttpUrl, LocationsAndMasking) {
  Url from = parseUrl("https://h.exemple:8443/a/b/c?x=1#frag");
  EXPECT_EQ(from.target, "/a/b/c?x=1");
  EXPECT_EQ(from.hostHeader(), "h.exemple:8443");
  struct Case {
    const char* loc;
    const char* want;
  } cases[] = {
      {"http://autre/x", "http://autre/x"},
      {"//autre/y", "https://autre/y"},
      {"/racine?q", "https://h.exemple:8443/racine?q"},
      {"voisin", "https://h.exemple:8443/a/b/voisin"},
      {"?y=2", "https://h.exemple:8443/a/b/c?y=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveLocation(from, c.loc), c.want) << c.loc;
  EXPECT_EQ(parseUrl("http://h?q").target, "/?q");
  EXPECT_EQ(maskedUrl("https://alice:s3cret@h/p?a=b:c@d"), "https://alice:****@h/p?a=b:c@d");
  EXPECT_EQ(maskedUrl("https://alice@h/p"), "https://alice@h/p");
  struct OriginCase {
    const char *a, *b;
    bool same;
  } origins[] = {
      {"http://h/a", "http://h:80/b", true},
      {"https://h/", "https://h:443/", true},
      {"http://H.exemple/", "http://h.EXEMPLE/", true},
      {"http://h/", "http://h:8080/", false},
      {"http://h/", "https://h/", false},
      {"http://h:443/", "https://h/", false},
      {"http://h/", "http://h2/", false},
  };
  for (const OriginCase& c : origins) EXPECT_EQ(sameOrigin(parseUrl(c.a), parseUrl(c.b)), c.same) << c.a << " " << c.b;
  for (const char* bad : {"http://h:0/", "http://h:70000/", "http:///p", "http://h/a b", "gopher://h/"})
    EXPECT_THROW(parseUrl(bad), HttpError) << bad;
}

TEST(HttpEncoding, EncodeAndDecode) {
  initReseau();
  ConsoleProg p;
  p.run(
      "? http.encoder({a=1, b=\"x y\"})\n? http.encoder({\"u\", \"v\"})\n? http.encoder({}) == \"\"\n"
      "? http.encoder(\"été & co\")\n? http.encoder(\"a-b_c.d~e\")\n"
      "? http.decoder(\"a+b%20c\")\n? http.decoder(\"%c3%a9\")\n"
      "? http.decoder(\"100%\") + \"|\" + http.decoder(\"%4\") + \"|\" + http.decoder(\"%zz1\")\n");
  EXPECT_EQ(p.out, "a=1&b=x+y\n1=u&2=v\nvrai\n%C3%A9t%C3%A9+%26+co\na-b_c.d~e\na b c\né\n100%|%4|%zz1\n");
}

// HTTPS: the test CA verifies localhost and 127.0.0.1; a redirect from
// https down to http keeps no credential.
struct HttpsTest : HttpTest {
  TempDir dir;
  TestCa ca{dir};
  Peer tls = pyPeer({"https", ca.cert("leaf"), ca.key("leaf"), std::to_string(srv.port)});
  std::string sbase(const char* host = "localhost") const {
    return std::string("https://") + host + ":" + std::to_string(tls.port);
  }
};

TEST_F(HttpsTest, VerifiedByNameAndAddress) {
  p.run("? http.lire(" + q(sbase() + "/chunked") + ")\n? http.lire(" + q(sbase("127.0.0.1") + "/chunked") + ")\n");
  EXPECT_EQ(p.out, "bonjour le monde\nbonjour le monde\n");
}

TEST_F(HttpsTest, DowngradeDropsCredentials) {
  p.run("? http.lire(" + q(sbase() + "/vershttp") +
        ", {authorization=\"Bearer s3cret\", cookie=\"id=7\", [\"proxy-authorization\"]=\"p\"})");
  EXPECT_EQ(p.out.rfind("GET /echo HTTP/1.1", 0), 0u) << p.out;
  EXPECT_EQ(p.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(p.out.find("id=7"), std::string::npos);
  EXPECT_EQ(p.out.find("proxy-authorization"), std::string::npos);
}

// The causes of a refused certificate reach the program in French: a
// certificate of the test CA for another name, looked up by name and by
// address, and a self-signed one made here that no CA vouches for.
TEST_F(HttpsTest, RefusedCertificatesSayWhyInFrench) {
  Peer other = pyPeer({"https", ca.cert("other"), ca.key("other"), "0"});
  const std::string op = std::to_string(other.port);
  const std::string byName = "https://localhost:" + op + "/echo", byAddress = "https://127.0.0.1:" + op + "/echo";
  EXPECT_EQ(p.raised("http.lire(" + q(byName) + ")"),
            byName + " : TLS : certificat refusé : le certificat ne correspond pas au nom « localhost »");
  EXPECT_EQ(p.raised("http.lire(" + q(byAddress) + ")"),
            byAddress + " : TLS : certificat refusé : le certificat ne correspond pas à l'adresse « 127.0.0.1 »");

  const std::string made = "cd '" + dir.path +
                           "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                           "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout seul.key "
                           "-out seul.pem 2>/dev/null";
  ASSERT_EQ(system(made.c_str()), 0);
  Peer alone = pyPeer({"https", dir / "seul.pem", dir / "seul.key", "0"});
  const std::string url = "https://localhost:" + std::to_string(alone.port) + "/echo";
  EXPECT_EQ(p.raised("http.lire(" + q(url) + ")"), url + " : TLS : certificat refusé : certificat auto-signé");
}

}  // namespace
}  // namespace varno
