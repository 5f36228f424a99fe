// Packages ssh and sftp: exact argument lists, input and SSHPASS through
// stand-in tools first on PATH, refusals before any tool starts, then the
// real OpenSSH tools against an sshd of our own on 127.0.0.1.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/packages/console_prog.h"
#include "net_peers.h"
#include "packages/net/pkg_reseau.h"
#include "packages/net/pkg_ssh.h"

namespace varno {
namespace {

using namespace nettest;

// Each stand-in appends its name, its arguments one per line between
// brackets, SSHPASS and its input to $FAKE_LOG, prints $FAKE_OUT and ends
// with $FAKE_CODE (or the signal $FAKE_SIGNAL). The sshpass stand-in logs,
// then runs the tool it was given.
const char* const kFakeTool =
    "#!/bin/bash\n"
    "{ echo \"== ${0##*/}\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "  echo \"SSHPASS=${SSHPASS-absent}\"; echo 'entrée:'; cat; echo '--'; } >> \"$FAKE_LOG\"\n"
    "printf '%b' \"$FAKE_OUT\"\n"
    "[ -n \"$FAKE_SIGNAL\" ] && kill -\"$FAKE_SIGNAL\" $$\n"
    "exit ${FAKE_CODE:-0}\n";
const char* const kFakeSshpass =
    "#!/bin/bash\n"
    "{ echo \"== sshpass\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> \"$FAKE_LOG\"\n"
    "shift; exec \"$@\"\n";

struct SshFakeTest : ::testing::Test {
  TempDir bin;
  std::string log = bin / "log";
  std::string oldPath = getenv("PATH");
  SshFakeTest() {
    initReseau();
    for (const char* t : {"ssh", "scp", "sftp"}) writeFile(bin / t, kFakeTool, true);
    writeFile(bin / "sshpass", kFakeSshpass, true);
    setenv("PATH", (bin.path + ":" + oldPath).c_str(), 1);
    setenv("FAKE_LOG", log.c_str(), 1);
    // The environment belongs to the whole process, so values set by an earlier test would still
    // be there: ResultsCodesAndFailures ends with FAKE_OUT and FAKE_SIGNAL set. SSHPASS is removed
    // so that the log shows "absent" unless the package sets it.
    unsetenv("FAKE_OUT");
    unsetenv("FAKE_CODE");
    unsetenv("FAKE_SIGNAL");
    unsetenv("SSHPASS");
  }
  ~SshFakeTest() override { setenv("PATH", oldPath.c_str(), 1); }
  ConsoleProg p;
  std::string takeLog() {
    std::string s = readFile(log);
    std::filesystem::remove(log);
    return s;
  }
};

const std::string kBase = "[-o]\n[StrictHostKeyChecking=accept-new]\n[-o]\n[ConnectTimeout=20]\n";
// Expected after kBase when the session has no password. It is absent when there is one, since
// BatchMode=yes turns off the prompt that sshpass has to answer.
const std::string kBatch = "[-o]\n[BatchMode=yes]\n";

TEST_F(SshFakeTest, ConnectCheckArguments) {
  // With no second argument, connecting runs "exit" on the host as a check; the later call with
  // faux must start no tool.
  p.run("s = ssh.connecter{hote=\"serveur\"}\n");
  EXPECT_EQ(takeLog(), "== ssh\n" + kBase + kBatch + "[--]\n[serveur]\n[exit]\nSSHPASS=absent\nentrée:\n--\n");
  p.run("s = ssh.connecter({hote=\"serveur\"}, faux)\n");
  // takeLog removed the file, so its absence here covers just the connection made with faux.
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(p.raised("ssh.connecter({port=22}, faux)"), "ssh : champ hote manquant");
  EXPECT_EQ(p.raised("sftp.connecter({}, faux)"), "ssh : champ hote manquant");
}

TEST_F(SshFakeTest, SessionArgumentListsAndInput) {
  // No key file is written at this path; the test compares only the path in the argument lists.
  std::string key = bin / "id";
  p.run("s = ssh.connecter({hote=\"serveur\", utilisateur=\"alice\", port=2222, clef=\"" + key +
        "\", options={\"-o\", \"ServerAliveInterval=5\"}}, faux)\n"
        "s:liste()\ns:executer(\"ls -l\")\n"
        "s:lire(\"/var/log/syslog\")\ns:envoyer(\"-rapport.pdf\")\n"
        "s:supprimer(\"a\\\"b\\\\c\")\ns:renommer(\"x y\", \"z\")\n");
  // The port is left out of this shared part because its flag differs: -p for ssh, -P for scp and
  // sftp.
  std::string opts = "[-i]\n[" + key + "]\n[-o]\n[ServerAliveInterval=5]\n";
  // The blocks follow the order of the calls. A download without a local name lands under the last
  // part of the remote path, "/var/log/syslog" giving "syslog". The local "-rapport.pdf" gains
  // "./" so that it cannot be read as an option, while the remote one already follows
  // "alice@serveur:". The name a"b\c reaches sftp in quotes, with a backslash before its quote and
  // its backslash.
  EXPECT_EQ(takeLog(), "== sftp\n" + kBase + kBatch + "[-P]\n[2222]\n" + opts +
                           "[-b]\n[-]\n[--]\n[alice@serveur]\nSSHPASS=absent\nentrée:\nls -1 \".\"\n--\n"
                           "== ssh\n" +
                           kBase + kBatch + "[-p]\n[2222]\n" + opts +
                           "[--]\n[alice@serveur]\n[ls -l]\nSSHPASS=absent\nentrée:\n--\n"
                           "== scp\n" +
                           kBase + kBatch + "[-P]\n[2222]\n" + opts +
                           "[-r]\n[--]\n[alice@serveur:/var/log/syslog]\n[syslog]\nSSHPASS=absent\nentrée:\n--\n"
                           "== scp\n" +
                           kBase + kBatch + "[-P]\n[2222]\n" + opts +
                           "[-r]\n[--]\n[./-rapport.pdf]\n[alice@serveur:-rapport.pdf]\nSSHPASS=absent\nentrée:\n--\n"
                           "== sftp\n" +
                           kBase + kBatch + "[-P]\n[2222]\n" + opts +
                           "[-b]\n[-]\n[--]\n[alice@serveur]\nSSHPASS=absent\nentrée:\nrm \"a\\\"b\\\\c\"\n--\n"
                           "== sftp\n" +
                           kBase + kBatch + "[-P]\n[2222]\n" + opts +
                           "[-b]\n[-]\n[--]\n[alice@serveur]\nSSHPASS=absent\nentrée:\nrename \"x y\" \"z\"\n--\n");
}

TEST_F(SshFakeTest, PasswordOnlyInSshpassVariable) {
  // The fractional port 2.5 and the options given as a string instead of a table both leave no
  // trace in the expected arguments.
  p.run("r = ssh.executer{hote=\"h\", motdepasse=\"tres secret\", port=2.5, options=\"-v\", commande=\"id\"}\n");
  std::string got = takeLog();
  // The package passes sshpass a resolved path, so the expected one must have its symbolic links
  // resolved too.
  std::string sshPath = std::filesystem::canonical(bin / "ssh").string();
  // The password shows up only on the SSHPASS line; neither argument list holds it.
  EXPECT_EQ(got, "== sshpass\n[-e]\n[" + sshPath + "]\n" + kBase + "[--]\n[h]\n[id]\n== ssh\n" + kBase +
                     "[--]\n[h]\n[id]\nSSHPASS=tres secret\nentrée:\n--\n");
}

TEST_F(SshFakeTest, ResultsCodesAndFailures) {
  setenv("FAKE_OUT", "sftp> ls -1 \".\"\\r\\n  a b  \\n\\nfichier\\n", 1);
  p.run("s = ssh.connecter({hote=\"h\"}, faux)\nl = s:liste()\n? #l\n? \"[\" + l[1] + \"]\"\n? l[2]\n");
  EXPECT_EQ(p.out, "2\n[a b]\nfichier\n");
  setenv("FAKE_OUT", "  refusé : pas de droits \\n", 1);
  setenv("FAKE_CODE", "3", 1);
  p.out.clear();
  // executer hands back a failing code and the output untouched. The output keeps its own line end
  // and "?" adds another, hence the two at the end. creerdossier below raises an error instead,
  // with the same text trimmed.
  p.run("r = s:executer(\"faux\")\n? r.code\n? r.sortie\n");
  EXPECT_EQ(p.out, "3\n  refusé : pas de droits \n\n");
  EXPECT_EQ(p.raised("s:creerdossier(\"d\")"), "refusé : pas de droits");
  unsetenv("FAKE_CODE");
  setenv("FAKE_SIGNAL", "9", 1);
  // A tool ended by a signal gives 128 plus the signal number: 128 + 9 = 137.
  EXPECT_EQ(p.shown("retourner s:executer(\"x\").code"), "[137]");
}

TEST_F(SshFakeTest, RefusalsBeforeAnyTool) {
  for (const char* opts : {"{hote=\"-oProxyCommand=touch f\"}", "{hote=\"a b\"}", "{hote=\"h\", utilisateur=\"-x\"}",
                           "{hote=\"h\", utilisateur=\"a\\tb\"}"}) {
    // These calls omit faux, so an accepted field would go on to the connection check and leave a
    // log, which the test looks for further down.
    std::string msg = p.raised(std::string("ssh.connecter(") + opts + ")");
    EXPECT_EQ(msg.rfind("ssh : champ ", 0), 0u) << opts << " " << msg;
  }
  p.run("s = ssh.connecter({hote=\"h\"}, faux)\n");
  // sftp reads its commands one per line, so the line feed would end the first "rm" and make "rm
  // b" a second command.
  EXPECT_EQ(p.raised("s:supprimer(\"a\\nrm b\")"),
            "supprimer : chemin distant refusé (retour chariot, saut de ligne ou octet nul)");
  EXPECT_EQ(p.raised("s.liste()"),
            "argument n°1 invalide pour « liste » (session ssh attendu (appelez la méthode avec « : »))");
  // Options that would change how the server's key is checked, in every
  // spelling OpenSSH accepts.
  for (const char* opts : {"{\"-o\", \"UserKnownHostsFile=/dev/null\"}", "{\"-oStrictHostKeyChecking=no\"}",
                           "{\"-o\", \"globalknownhostsfile /dev/null\"}", "{\"-o\", \"KnownHostsCommand=/bin/true\"}",
                           "{\"-v\", \"-oCheckHostIP=no\"}"}) {
    std::string msg = p.raised(std::string("ssh.connecter({hote=\"h\", options=") + opts + "}, faux)");
    EXPECT_EQ(msg.rfind("ssh : option refusée (elle changerait la vérification de la clef de l'hôte) : ", 0), 0u)
        << opts << " " << msg;
  }
  EXPECT_FALSE(std::filesystem::exists(log));
  // The session already exists, so this shows that ssh is looked up when the command runs. The
  // fixture's destructor restores PATH.
  setenv("PATH", "/nulle-part", 1);
  EXPECT_EQ(p.raised("s:executer(\"x\")"), "ssh introuvable : installez le client OpenSSH");
}

// Local paths that scp would take for a host or an option, and remote
// paths that sftp would read as flags, keep their meaning.
TEST_F(SshFakeTest, PathsStayPaths) {
  // scp takes the text before a colon for a host unless a slash comes first. So
  // "sauvegarde:copie.txt" needs "./", while "dossier/a:b" and "/abs/a:b" pass unchanged.
  p.run(
      "s = ssh.connecter({hote=\"h\"}, faux)\n"
      "s:lire(\"/d/f\", \"sauvegarde:copie.txt\")\ns:envoyer(\"sauvegarde:copie.txt\", \"x\")\n"
      "s:envoyer(\"dossier/a:b\", \"x\")\ns:envoyer(\"/abs/a:b\", \"x\")\ns:liste(\"-la\")\n"
      "s:renommer(\"-a\", \"-b\")\n");
  std::string got = takeLog();
  for (const char* want :
       {"[h:/d/f]\n[./sauvegarde:copie.txt]\n", "[--]\n[./sauvegarde:copie.txt]\n[h:x]\n",
        "[--]\n[dossier/a:b]\n[h:x]\n", "[--]\n[/abs/a:b]\n[h:x]\n", "ls -1 \"./-la\"\n", "rename \"./-a\" \"./-b\"\n"})
    EXPECT_NE(got.find(want), std::string::npos) << want << "\n" << got;
}

// Every run closes its pipes and reaps its child.
TEST_F(SshFakeTest, RunsLeakNoDescriptor) {
  // One run comes before the first count, so that a descriptor opened once and then kept is not
  // taken for a leak.
  p.run("s = ssh.connecter({hote=\"h\"}, faux)\ns:executer(\"x\")\n");
  // The iterator's own descriptor on the folder is in both counts, so it cancels out.
  auto count = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
  auto before = count();
  p.run("pour i = 1 a 5\n s:executer(\"x\")\n s:liste()\nsuivant\n");
  EXPECT_EQ(count(), before);
  // -1 means that the process has no child at all; 0 would mean one still running, and a positive
  // number one that had ended without being reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
}

TEST_F(SshFakeTest, SftpIsTheSameTable) {
  p.run("? sftp == ssh\n");
  EXPECT_EQ(p.out, "vrai\n");
}

TEST(SshQuote, EscapesQuotesAndBackslashes) {
  EXPECT_EQ(quoteRemote("a\"b"), "\"a\\\"b\"");
  // A single backslash at the end would escape the closing quote, so it must be doubled.
  EXPECT_EQ(quoteRemote("dossier\\"), "\"dossier\\\\\"");
  EXPECT_EQ(quoteRemote("."), "\".\"");
}

// ---------------------------------------------------------------------------
// The real tools against sshd on 127.0.0.1 with throwaway keys.

struct SshRealTest : ::testing::Test {
  // Declared before sshd, so destroyed after it: the server is killed before its keys and
  // configuration are removed.
  TempDir dir;
  std::string user = getenv("USER") ? getenv("USER") : "root";
  int port = 0;
  // Stays null when sshd is missing or the setup script fails; the tests check it first and skip.
  std::unique_ptr<Peer> sshd;
  SshRealTest() {
    initReseau();
    if (access("/usr/sbin/sshd", X_OK) != 0) return;
    std::string d = dir.path;
    std::string script = "set -e; cd '" + d +
                         "'; ssh-keygen -q -t ed25519 -N '' -f host_key; ssh-keygen -q -t ed25519 -N '' -f "
                         "autre_cle; ssh-keygen -q -t ed25519 -N '' -f user_key; cp user_key.pub authorized_keys;"
                         "mkdir -p /run/sshd; mkdir distant";
    if (system(script.c_str()) != 0) return;
    // StrictModes is off because sshd would otherwise refuse an authorized_keys file below a
    // folder that others can write to, such as /tmp. With passwords off, user_key is the way in.
    writeFile(dir / "sshd_config", "HostKey " + d + "/host_key\nAuthorizedKeysFile " + d +
                                       "/authorized_keys\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                                       "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                       "Subsystem sftp internal-sftp\n");
    // sshd takes no port 0: it runs once per connection (-i) behind a
    // listener that the system gave a port.
    sshd = std::make_unique<Peer>(std::vector<std::string>{kPython, peersScript(), "inetd", "/usr/sbin/sshd", "-i",
                                                           "-e", "-f", d + "/sshd_config"});
    port = sshd->port;
    // sshd accepts only existing accounts, so a USER value without one falls back to root.
    if (getpwnam(user.c_str()) == nullptr) user = "root";
  }
  // The test's own known hosts come from a configuration file: options
  // cannot name one.
  std::string session(const std::string& extra = "") {
    writeFile(dir / "ssh_config", "UserKnownHostsFile " + dir / "known_hosts" + "\n");
    return "s = ssh.connecter{hote=\"127.0.0.1\", utilisateur=\"" + user + "\", port=" + std::to_string(port) +
           ", clef=\"" + dir / "user_key" + "\", options={\"-F\", \"" + dir / "ssh_config" + "\"" + extra + "}}\n";
  }
};

TEST_F(SshRealTest, CommandsAndTransfers) {
  if (!sshd) GTEST_SKIP() << "sshd absent";
  ConsoleProg p;
  // The server runs on the same machine, so the test can look at this "remote" folder directly on
  // disk.
  std::string remote = dir / "distant";
  writeFile(dir / "local.txt", "octets locaux\n");
  p.run(session() +
        "r = s:executer(\"echo bonjour; exit 3\")\n? r.code\n? r.sortie\n"
        "? s:envoyer(\"" +
        dir / "local.txt" + "\", \"" + remote +
        "/copie.txt\")\n"
        "? s:lire(\"" +
        remote + "/copie.txt\", \"" + dir / "retour.txt" +
        "\")\n"
        "? s:creerdossier(\"" +
        remote +
        "/sous dossier\")\n"
        "? s:renommer(\"" +
        remote + "/copie.txt\", \"" + remote +
        "/a\\\\b\")\n"
        "l = s:liste(\"" +
        remote +
        "\")\n? #l\n? l[1]\n? l[2]\n"
        "? s:supprimer(\"" +
        remote +
        "/a\\\\b\")\n"
        "? s:supprimerdossier(\"" +
        remote +
        "/sous dossier\")\n"
        "? #s:liste(\"" +
        remote + "\")\n");
  // sftp reads a backslash as an escape: the name a\b reached it whole.
  EXPECT_EQ(p.out, "3\nbonjour\n\nvrai\nvrai\nvrai\nvrai\n2\n" + remote + "/a\\b\n" + remote +
                       "/sous dossier\nvrai\nvrai\n0\n");
  EXPECT_EQ(readFile(dir / "retour.txt"), "octets locaux\n");
  EXPECT_FALSE(std::filesystem::exists(remote + "/a\\b"));
  // session() connects without faux, so its check already made contact with the server.
  EXPECT_FALSE(readFile(dir / "known_hosts").empty());  // the first contact added the key
}

TEST_F(SshRealTest, ChangedHostKeyRefused) {
  if (!sshd) GTEST_SKIP() << "sshd absent";
  // known_hosts holds another key for this server: as after a key change.
  std::string other = readFile(dir / "autre_cle.pub");
  // A known_hosts entry for a port other than 22 has the form "[host]:port type key". Cutting at
  // the last space drops the comment that ends the public key line.
  std::string line = "[127.0.0.1]:" + std::to_string(port) + " " + other.substr(0, other.rfind(' ')) + "\n";
  writeFile(dir / "known_hosts", line);
  ConsoleProg p;
  std::string msg = p.raised(session());
  EXPECT_NE(msg.find("HOST IDENTIFICATION HAS CHANGED"), std::string::npos) << msg;
  // accept-new adds keys for unknown hosts but does not replace a known one, so the file must be
  // unchanged.
  EXPECT_EQ(readFile(dir / "known_hosts"), line);
}

// A command or host that looks like an option never runs anything locally:
// the real ssh against a closed port.
TEST(SshInjection, OptionLikeCommandRunsNothingLocally) {
  if (access("/usr/bin/ssh", X_OK) != 0) GTEST_SKIP() << "ssh absent";
  initReseau();
  TempDir dir;
  std::string mark = dir / "marque";
  // If ssh took this text for an option, it would run touch on this machine to open the
  // connection, and the mark file would appear.
  std::string cmd = "\"-oProxyCommand=touch " + mark + "\"";
  // Holds the port until the test ends, so the connection is refused and no server can run the
  // command either.
  ReservedPort closed;
  std::string opts = "hote=\"127.0.0.1\", port=" + std::to_string(closed.port());
  ConsoleProg p;
  // Tries both routes to the tool: a method of a session and the one-shot call that takes a table.
  p.run("s = ssh.connecter({" + opts + "}, faux)\nr = s:executer(" + cmd +
        ")\n"
        "r = ssh.executer{" +
        opts + ", commande=" + cmd + "}\n");
  EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace varno
