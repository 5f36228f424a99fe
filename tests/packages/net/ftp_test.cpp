// Package ftp against pyftpdlib (a real server on a scratch folder) and a
// scripted server that records every command line it receives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/packages/console_prog.h"
#include "net_peers.h"
#include "packages/net/pkg_ftp.h"
#include "packages/net/pkg_reseau.h"

namespace varno {
namespace {

using namespace nettest;

struct FtpTest : ::testing::Test {
  FtpTest() { initReseau(); }
  ConsoleProg p;
  TempDir home;
  TempDir local;
};

TEST_F(FtpTest, SessionAgainstARealServer) {
  Peer srv = pyPeer({"pyftpd", home.path});
  writeFile(local / "rapport.txt", "contenu du fichier\n");
  std::string login = "c = ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) +
                      ", utilisateur=\"alice\", motdepasse=\"secret\"}\n";
  p.run(login +
        "? c:courant()\n"
        "? c:creerdossier(\"docs\")\n? c:dossier(\"docs\")\n? c:courant()\n"
        "? c:envoyer(\"" +
        (local / "rapport.txt") +
        "\")\n"
        "? c:envoyer(\"des données\", \"brut.txt\")\n"
        "? c:envoyer(\"" +
        (local / "rapport.txt") +
        "\", \"chemin.txt\", vrai)\n"
        "? #c:liste()\n"
        "? c:lire(\"brut.txt\")\n"
        "? c:lire(\"rapport.txt\", \"" +
        (local / "copie.txt") +
        "\")\n"
        "? c:renommer(\"brut.txt\", \"net.txt\")\n? c:supprimer(\"net.txt\")\n"
        "? c:supprimer(\"chemin.txt\")\n? c:supprimer(\"rapport.txt\")\n"
        "? c:dossier(\"/\")\n? c:supprimerdossier(\"docs\")\n? #c:liste()\n"
        "? c:fermer()\n? c:fermer()\n");
  EXPECT_EQ(p.out,
            "/\nvrai\nvrai\n/docs\nvrai\nvrai\nvrai\n3\ndes données\nvrai\n"
            "vrai\nvrai\nvrai\nvrai\nvrai\nvrai\n0\nvrai\nvrai\n");
  EXPECT_EQ(readFile(local / "copie.txt"), "contenu du fichier\n");
  for (const char* m : {"courant()", "liste()", "lire(\"a\")", "dossier(\"a\")", "renommer(\"a\", \"b\")"})
    EXPECT_EQ(p.raised(std::string("c:") + m), "connexion ftp fermée") << m;
  // A wrong password: the message shows the command without it.
  EXPECT_EQ(p.raised("ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) +
                     ", utilisateur=\"alice\", motdepasse=\"mauvais\"}"),
            "ftp : PASS **** → 530 Authentication failed.");
}

TEST_F(FtpTest, ScriptedServerExactCommands) {
  std::string log = local / "commandes.log";
  Peer srv = pyPeer({"ftpfake", log});
  p.run("c = ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) +
        "}\n"
        "l = c:liste()\n? #l\n? l[1] + \"|\" + l[2] + \"|\" + l[3]\n"
        "? #c:lire(\"x\")\n"
        "? c:envoyer(\"a/b/nom.txt\")\n"
        "? c:courant()\n"
        "? c:renommer(\"a\", \"b\")\n"
        "? c:fermer()\n");
  // A foreign PASV address still reaches our server; QUIT answered 500
  // closes all the same.
  EXPECT_EQ(p.out, "3\nun|deux|trois\n15\nvrai\n/pub\nvrai\nvrai\n");
  EXPECT_EQ(readFile(log),
            "b'USER anonymous\\r\\n'\nb'PASS \\r\\n'\n"
            "b'TYPE I\\r\\n'\nb'PASV\\r\\n'\nb'NLST \\r\\n'\n"
            "b'TYPE I\\r\\n'\nb'PASV\\r\\n'\nb'RETR x\\r\\n'\n"
            "b'TYPE I\\r\\n'\nb'PASV\\r\\n'\nb'STOR nom.txt\\r\\n'\nDATA b'a/b/nom.txt'\n"
            "b'PWD\\r\\n'\nb'RNFR a\\r\\n'\nb'RNTO b\\r\\n'\nb'QUIT\\r\\n'\n");
}

// An upload the server cuts short fails with the server's report, and the
// session stays in step for the next command.
TEST_F(FtpTest, UploadCutShortByTheServer) {
  Peer srv = pyPeer({"ftpfake", local / "commandes.log"});
  p.run("c = ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) + "}\n");
  p.run("gros = \"x\"\npour i = 1 a 24\n gros = gros + gros\nsuivant\n");  // 16 Mio
  EXPECT_EQ(p.raised("c:envoyer(gros, \"coupe\", vrai)"), "ftp : STOR coupe → 552 quota dépassé");
  EXPECT_EQ(p.shown("retourner c:courant()"), "[/pub]");
}

// A download the server reports as broken off fails, in memory and into a
// file, and the file keeps its old bytes.
TEST_F(FtpTest, DownloadReportedBrokenOffFails) {
  Peer srv = pyPeer({"ftpfake", local / "commandes.log"});
  writeFile(local / "ancien.txt", "ancien contenu\n");
  p.run("c = ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) + "}\n");
  EXPECT_EQ(p.raised("c:lire(\"coupe\")"), "ftp : RETR coupe → 451 transfert interrompu");
  EXPECT_EQ(p.raised("c:lire(\"coupe\", \"" + (local / "ancien.txt") + "\")"),
            "ftp : RETR coupe → 451 transfert interrompu");
  EXPECT_EQ(readFile(local / "ancien.txt"), "ancien contenu\n");
  EXPECT_EQ(p.shown("retourner c:courant()"), "[/pub]");
}

TEST_F(FtpTest, LoginAnsweredAt230SendsNoPassword) {
  std::string log = local / "commandes.log";
  Peer srv = pyPeer({"ftpfake", log});
  p.run("c = ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) +
        ", utilisateur=\"direct\", motdepasse=\"inutile\"}\nc:fermer()\n");
  EXPECT_EQ(readFile(log), "b'USER direct\\r\\n'\nb'QUIT\\r\\n'\n");
}

TEST_F(FtpTest, RefusalsBeforeSending) {
  std::string log = local / "commandes.log";
  Peer srv = pyPeer({"ftpfake", log});
  std::string port = std::to_string(srv.port);
  EXPECT_EQ(p.raised("ftp.connecter{hote=\"127.0.0.1\", port=" + port + ", motdepasse=\"a\\r\\nDELE x\"}"),
            "ftp : utilisateur ou mot de passe refusé (retour chariot, saut de ligne ou octet nul)");
  p.run("c = ftp.connecter{hote=\"127.0.0.1\", port=" + port + ", motdepasse=\"pw\"}\n");
  EXPECT_EQ(p.raised("c:supprimer(\"a\\nDELE b\")"),
            "ftp : commande refusée (retour chariot, saut de ligne ou octet nul) : DELE a");
  EXPECT_EQ(p.raised("c:renommer(\"refuse\", \"b\")"), "ftp : RNFR refuse → 550 non");
  // Nothing of an operation goes out before all its arguments are checked.
  EXPECT_EQ(p.raised("c:renommer(\"neuf\", \"a\\nDELE b\")"),
            "ftp : commande refusée (retour chariot, saut de ligne ou octet nul) : RNTO a");
  EXPECT_EQ(p.raised("c:lire(\"a\\nDELE b\")"),
            "ftp : commande refusée (retour chariot, saut de ligne ou octet nul) : RETR a");
  EXPECT_EQ(p.raised("c.fermer()"),
            "argument n°1 invalide pour « fermer » (connexion ftp attendu (appelez la méthode avec « : »))");
  p.run("c:fermer()");
  std::string got = readFile(log);
  EXPECT_EQ(got.find("DELE"), std::string::npos) << got;
  EXPECT_EQ(got.find("RNTO"), std::string::npos) << got;
  EXPECT_EQ(got.find("RNFR neuf"), std::string::npos) << got;
  EXPECT_EQ(got.find("TYPE"), std::string::npos) << got;
}

TEST(FtpPasv, SixDecimalFieldsOrNothing) {
  const std::pair<const char*, int64_t> cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,4,1)", 1025},
      {"227 ( 10, 0,0,5 , 255 , 255 )", 65535},
      {"227 (1,2,3,4,0x10,1)", -1},
      {"227 (1,2,3,4,-1,1)", -1},
      {"227 (1,2,3,4,256,0)", -1},
      {"227 (1,2,3,4,99999999999999999999,1)", -1},
      {"227 (1,2,3,4,5)", -1},
      {"227 (1,2,3,4,5,6,7)", -1},
      {"227 (1,2,3,4,,6)", -1},
      {"227 (1,2,3,4,0,0)", -1},
      {"227 1,2,3,4,5,6", -1},
  };
  for (const auto& [reply, port] : cases) EXPECT_EQ(pasvPort(reply), port) << reply;
}

// Servers that never end a reply or a listing stop at their bound.
TEST_F(FtpTest, EndlessRepliesAndListingsStopAtTheirBound) {
  {
    Peer srv = pyPeer({"ftpflood", "reponse"});
    EXPECT_EQ(p.raised("ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) + "}"),
              "ftp : réponse du serveur trop longue (plus de 64 Kio)");
  }
  Peer srv = pyPeer({"ftpflood", "liste"});
  p.run("ancienne = ftp.limite(1000000)\nc = ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) +
        "}\n");
  EXPECT_EQ(p.raised("c:liste()"),
            "ftp : données trop grandes pour la mémoire (plus de 1000000 octets) : relevez la limite avec "
            "ftp.limite(octets) ou téléchargez dans un fichier");
  EXPECT_EQ(p.shown("retourner ftp.limite(ancienne)"), "[1000000]");
}

// A body of several reads arrives whole and in order, in memory and in a
// file; the memory bound lets through a body of exactly its size and stops
// the one byte more.
TEST_F(FtpTest, LargeBodiesWholeAndBoundExact) {
  std::string body(3 * 1048576 + 17, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char((i * 7 + i / 65536) % 251);
  writeFile(home / "gros.bin", body);
  writeFile(home / "plus.bin", body + "!");
  Peer srv = pyPeer({"pyftpd", home.path});
  std::string connect = "c = ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(srv.port) +
                        ", utilisateur=\"alice\", motdepasse=\"secret\"}\n";
  std::string size = std::to_string(body.size());
  p.run("ancienne = ftp.limite(" + size + ")\n" + connect);
  EXPECT_TRUE(p.run1("retourner c:lire(\"gros.bin\")") == strV(body));
  EXPECT_EQ(p.shown("retourner c:lire(\"gros.bin\", \"" + (local / "copie.bin") + "\")"), "[vrai]");
  EXPECT_EQ(readFile(local / "copie.bin"), body);
  EXPECT_EQ(p.raised("c:lire(\"plus.bin\")"),
            "ftp : données trop grandes pour la mémoire (plus de " + size +
                " octets) : relevez la limite avec ftp.limite(octets) ou téléchargez dans un fichier");
  EXPECT_EQ(p.raised("c:courant()"), "connexion ftp fermée");
  // Into a file the bound does not apply.
  p.run(connect);
  EXPECT_EQ(p.shown("retourner c:lire(\"plus.bin\", \"" + (local / "plus.bin") + "\")"), "[vrai]");
  EXPECT_EQ(readFile(local / "plus.bin"), body + "!");
  p.run("c:fermer()\nftp.limite(ancienne)");
}

TEST_F(FtpTest, ConnectionFailureNamesHost) {
  ReservedPort closed;
  std::string msg = p.raised("ftp.connecter{hote=\"127.0.0.1\", port=" + std::to_string(closed.port()) + "}");
  EXPECT_EQ(msg.rfind("127.0.0.1 : ", 0), 0u) << msg;
}

}  // namespace
}  // namespace varno
