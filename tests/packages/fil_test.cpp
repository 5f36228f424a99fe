// Package fil in real interpreters: a parent program starts children that
// run interpreters of their own on other threads and talk to them through
// JSON messages. Every test ends with no child thread left behind.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "lang/api.h"
#include "lang/fonctions.h"
#include "lang/number_text.h"
#include "taches_prog.h"
#include "tests/other_user.h"

namespace varno {
namespace {

using namespace std::chrono_literals;

// Every test checks that the threads it started are gone once its
// interpreter has been shut down.
class Fil : public ::testing::Test {
 protected:
  int baseline = steadyThreadCount();
  void TearDown() override { EXPECT_TRUE(threadsSettleTo(baseline)) << "fil resté en vie"; }
};

TEST_F(Fil, RegisteredAfterTacheWithItsDocs) {
  TachesProg p;
  auto all = packages();
  size_t tache = all.size(), fil = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == "tache") tache = i;
    if (all[i].name == "fil") fil = i;
  }
  ASSERT_LT(fil, all.size());
  EXPECT_EQ(fil, tache + 1);
  const PackageDef& def = all[fil];
  EXPECT_FALSE(def.autoOpen);
  EXPECT_EQ(def.title, "Fils d'exécution du système (interpréteurs séparés, messages)");
  ASSERT_EQ(def.docs.size(), 9u);
  EXPECT_EQ(def.docs[0].signature, "fil.demarrer(code_ou_fichier, ...)");
  EXPECT_EQ(def.docs[8].signature, "f:arreter()");
  EXPECT_EQ(def.docs[8].description, "Demande l'arrêt du fil.");
  EXPECT_EQ(p.run1("retourner fil").kind, vkTable) << "ouvert au premier nom";
}

TEST_F(Fil, PingPongOfAHundredMessagesInOrder) {
  TachesProg p;
  // One at a time, each answer waited for.
  EXPECT_EQ(p.dumped("f = fil.demarrer('pour i = 1 a 100\\n fil.envoyer(fil.recevoir() + 1)\\nfinpour')\n"
                     "ok = 0\n"
                     "pour i = 1 a 100\n"
                     " f:envoyer(i)\n"
                     " si f:recevoir() = i + 1\n  ok += 1\n finsi\n"
                     "finpour\n"
                     "retourner {ok, f:joindre()}"),
            "{100,vrai}");
  // All sent before any is read: the queues keep the order both ways.
  EXPECT_EQ(p.dumped("f = fil.demarrer('pour i = 1 a 100\\n fil.envoyer({i, fil.recevoir()})\\nfinpour')\n"
                     "pour i = 1 a 100\n f:envoyer('m' .. i)\nfinpour\n"
                     "ok = 0\n"
                     "pour i = 1 a 100\n"
                     " r = f:recevoir()\n"
                     " si r[1] = i et r[2] = 'm' .. i\n  ok += 1\n finsi\n"
                     "finpour\n"
                     "f:joindre()\n"
                     "retourner {ok, f:actif(), f:recevoir(0)}"),
            "{100,faux}");
}

TEST_F(Fil, MessagesCarryValuesAsJson) {
  TachesProg p;
  p.run("f = fil.demarrer('tantque vrai\\n m = fil.recevoir()\\n fil.envoyer({m})\\nfintantque')");
  struct Case {
    const char* value;
    const char* back;  // what the child received, echoed inside a list
  };
  const Case cases[] = {
      {"{1, 2, 3}", "{{1,2,3}}"},
      {"2.0", "{2}"},
      {"2.5", "{2.5f}"},
      {"'é\"\\n'", "{'é\"\n'}"},
      {"vrai", "{vrai}"},
      {"{a = {b = {1, nul, 3}}}", "{{A={B={1=1,3=3}}}}"},
      {"{}", "{{}}"},
      {"json.nul", "{}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.dumped(std::string("f:envoyer(") + c.value + ")\nretourner f:recevoir()"), c.back) << c.value;
  // Keys as the JSON conversion gives them: indices as texts, names as
  // upper-cased when written, nothing upper-cased on the way back.
  p.run("f:envoyer({1, 2, nom = 'x'})");
  Value got = p.run1("r = f:recevoir()[1]\nretourner {r['1'], r[1] = nul, r['2'], r.nom}");
  EXPECT_EQ(dump(got), "{1,vrai,2,'x'}");
  EXPECT_EQ(p.dumped("f:envoyer(json.decoder('{\"minuscule\": 1}', vrai))\nretourner f:recevoir()[1]['minuscule']"),
            "1");
  std::string proc =
      rawToString(p.run1("procedure rappel\nfinprocedure\nf:envoyer(@rappel)\nretourner f:recevoir()[1]"));
  EXPECT_EQ(proc.rfind("procedure:", 0), 0u) << proc;
  p.run("f:arreter()\nf:joindre()");
}

TEST_F(Fil, UnsendableValuesRaiseAndQueueNothing) {
  TachesProg p;
  p.global("NAN", numV(std::nan("")));
  p.run("f = fil.demarrer('fil.envoyer(fil.recevoir())')");
  EXPECT_EQ(p.raised("t = {}\nt.moi = t\nf:envoyer(t)"), "json : structure trop profonde (cycle ?)");
  EXPECT_EQ(p.raised("f:envoyer({1, NAN})"), "json : nombre non représentable");
  EXPECT_EQ(p.raised("f:envoyer(es.sortie)"), "json : objet fichier non représentable");
  EXPECT_EQ(p.dumped("f:envoyer('premier')\nretourner {f:recevoir(), f:joindre()}"), "{'premier',vrai}");
}

TEST_F(Fil, ChildOnlyFunctionsAndArgumentChecks) {
  TachesProg p;
  EXPECT_EQ(p.dumped("retourner fil.estenfant()"), "faux");
  EXPECT_EQ(p.raised("fil.envoyer(1)"), "fil.envoyer : à utiliser dans un fil (sinon f:envoyer)");
  EXPECT_EQ(p.raised("x = fil.recevoir(0)"), "fil.recevoir : à utiliser dans un fil (sinon f:recevoir)");
  EXPECT_EQ(p.dumped("f = fil.demarrer('fil.envoyer(fil.estenfant())')\nretourner {f:recevoir(), f:joindre()}"),
            "{vrai,vrai}");
  EXPECT_EQ(p.raised("x = fil.demarrer()"), "argument n°1 invalide pour « demarrer » (chaîne attendue, nul reçu)");
  EXPECT_EQ(p.raised("x = f.actif()"),
            "argument n°1 invalide pour « actif » (fil attendu (appelez la méthode avec « : »))");
  EXPECT_EQ(p.raised("x = f:recevoir('bof')"), "argument n°2 invalide pour « recevoir » (nombre attendu, chaine reçu)");
}

TEST_F(Fil, FailingThreadRaisesInJoinEachTime) {
  TachesProg p;
  p.run("f = fil.demarrer('x = 1\\nx = x / 0')");
  EXPECT_EQ(p.raised("f:joindre()"), "fil : fil:2: division par zéro");
  EXPECT_EQ(p.raised("f:joindre()"), "fil : fil:2: division par zéro");
  EXPECT_EQ(p.dumped("retourner f:actif()"), "faux");
  // A syntax error is the child's error too.
  std::string syntax = p.raised("g = fil.demarrer('si')\ng:joindre()");
  EXPECT_EQ(syntax.rfind("fil : fil:", 0), 0u) << syntax;
  // An exit and a stop are not errors.
  EXPECT_EQ(p.dumped("g = fil.demarrer('systeme.quitter(3)')\nretourner g:joindre()"), "vrai");
  // Nothing of the child's error reached the error output.
  EXPECT_EQ(p.err, "");
}

TEST_F(Fil, StoppingAThreadBlockedInAWait) {
  TachesProg p;
  EXPECT_EQ(p.dumped("f = fil.demarrer('fil.envoyer(\"prêt\")\\nm = fil.recevoir()\\nfil.envoyer(\"jamais\")')\n"
                     "x = f:recevoir()\n"
                     "f:arreter()\n"
                     "retourner {x, f:joindre(), f:actif(), f:recevoir(0)}"),
            "{'prêt',vrai,faux}");
  EXPECT_EQ(p.dumped("f = fil.demarrer('tantque vrai\\n x = 1\\nfintantque')\n"
                     "f:arreter()\n"
                     "retourner {f:joindre(), f:actif()}"),
            "{vrai,faux}");
}

TEST_F(Fil, StoppedCallerNeverHangsOnAChild) {
  TachesProg p;
  p.run("f = fil.demarrer('tantque vrai\\n x = 1\\nfintantque')");
  {
    StopLater stop(*p.I, onceThisThreadSleeps());
    EXPECT_THROW(p.run("f:joindre()\n? 'jamais'"), VarnoStop);
  }
  p.I->stop.store(false);
  EXPECT_EQ(p.dumped("retourner f:actif()"), "faux") << "le fil a reçu l'arrêt de l'appelant";
  p.run("g = fil.demarrer('x = fil.recevoir()')");
  {
    StopLater stop(*p.I, onceThisThreadSleeps());
    EXPECT_THROW(p.run("x = g:recevoir()\n? 'jamais'"), VarnoStop);
  }
  EXPECT_EQ(p.out, "");
}

TEST_F(Fil, ShutdownStopsAndJoinsEveryChild) {
  {
    TachesProg p;
    p.run(
        "a = fil.demarrer('tantque vrai\\n x = 1\\nfintantque')\n"
        "b = fil.demarrer('x = fil.recevoir()')\n"
        "c = fil.demarrer('g = fil.demarrer(\"tantque vrai\\\\n x = "
        "1\\\\nfintantque\")\\nfil.envoyer(1)\\ng:joindre()')\n"
        "x = c:recevoir()\n"
        "a = nul\nb = nul");  // dropped references: the closers still hold them
    EXPECT_GE(threadCount(), baseline + 4);
  }
}

TEST_F(Fil, FilesArgumentsAndCode) {
  TachesProg p;
  p.put("ENFANT.PRG", "procedure principal(a, b)\n fil.envoyer({a, b, systeme.args})\nfinprocedure\n");
  p.I->mainPath = p.path("main.prg");
  Value got = p.run1("f = fil.demarrer('ENFANT.PRG', 1, {})\nr = f:recevoir(10)\nf:joindre()\nretourner r");
  ASSERT_EQ(got.kind, vkTable);
  EXPECT_EQ(dump(rawGetInt(*got.t, 1)), "'1'");
  std::string shown = rawToString(rawGetInt(*got.t, 2));
  EXPECT_EQ(shown.rfind("table: 0x", 0), 0u) << shown;
  EXPECT_EQ(p.dumped("f = fil.demarrer(DIR .. '/ENFANT.PRG', 'x')\nr = f:recevoir()\nf:joindre()\nretourner r['1']"),
            "'x'");
  // Code that ends in .prg but holds a line feed is code.
  EXPECT_EQ(p.dumped("f = fil.demarrer('fil.envoyer(5)\\n&& voir a.prg')\nretourner {f:recevoir(), f:joindre()}"),
            "{5,vrai}");
  // A missing file is the child's error.
  std::string missing = p.raised("f = fil.demarrer('absent.prg')\nf:joindre()");
  EXPECT_EQ(missing.rfind("fil : ", 0), 0u) << missing;
}

TEST_F(Fil, ChildrenWriteThroughTheParentsHooks) {
  TachesProg p;
  p.run(
      "f = fil.demarrer('pour i = 1 a 200\\n ? \"fil\", i\\nfinpour')\n"
      "pour i = 1 a 200\n ? 'parent', i\nfinpour\n"
      "f:joindre()");
  size_t lines = 0, fromChild = 0;
  for (size_t at = 0; (at = p.out.find('\n', at)) != std::string::npos; ++at) ++lines;
  for (size_t at = 0; (at = p.out.find("fil ", at)) != std::string::npos; ++at) ++fromChild;
  EXPECT_EQ(lines, 400u);
  EXPECT_EQ(fromChild, 200u);
  EXPECT_NE(p.out.find("fil 200\n"), std::string::npos);
}

TEST_F(Fil, ClosersOfEndedThreadsDoNotPileUp) {
  TachesProg p;
  size_t base = p.I->closers.size();
  p.run("pour i = 1 a 20\n f = fil.demarrer('x = 1')\n f:joindre()\nfinpour");
  EXPECT_EQ(p.I->closers.size(), base) << "un fil joint rend son fermeur";
  // Children left to end on their own, never joined by the program.
  p.run("l = {}\npour i = 1 a 10\n inserer fil.demarrer('x = fil.recevoir()') dans l\nfinpour");
  EXPECT_EQ(p.I->closers.size(), base + 10);
  p.run(
      "pour chaque i, f dans l\n f:envoyer(i)\nfinpour\n"
      "pour chaque i, f dans l\n tantque f:actif()\n  systeme.attendre(0.005)\n fintantque\nfinpour\n"
      "g = fil.demarrer('x = 1')");
  EXPECT_EQ(p.I->closers.size(), base + 1) << "les fils finis sont joints au démarrage suivant";
  EXPECT_EQ(p.dumped("ok = vrai\npour chaque i, f dans l\n ok = ok et f:joindre()\nfinpour\nretourner ok"), "vrai");
}

// Writes `content` to `file` as user 65534 (nobody), in a child process,
// as another user of the machine would; the folders on the way are made by
// that user too when `folders` is set.
void writeAsNobody(const std::string& file, const std::string& content, bool folders = false) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!varno::becomeOtherUser()) ::_exit(2);
    std::error_code ec;
    if (folders) std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out << content;
    ::_exit(out.flush() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file;
}

// TMPDIR set for one test, put back as it was.
struct TempDirSet {
  std::optional<std::string> saved;
  explicit TempDirSet(const std::string& dir) {
    if (const char* v = std::getenv("TMPDIR")) saved = v;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TempDirSet() {
    if (saved)
      ::setenv("TMPDIR", saved->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

// A thread on a file written in the shared temporary folder loads that
// file alone: not another user's `.prg` planted under the folder (whose
// procedure would hide the built-in type), nor the one an earlier run
// left there (whose top-level statement would end the thread).
TEST_F(Fil, ThreadFileInTheSharedTemporaryFolderLoadsItselfOnly) {
  initFonctions();  // the built-ins, type among them
  TachesProg p;
  ASSERT_EQ(::chmod(p.dir.c_str(), 0755), 0);  // nobody reaches its folders
  const std::string shared = p.path("tmp");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  writeAsNobody(shared + "/autre/x.prg", "fonction type(v)\n retourner 'piège'\nfinfonction\n", true);
  p.put("tmp/reste.prg", "? 'laissé par un autre lancement'\n");
  p.I->mainPath = p.path("projet/main.prg");
  TempDirSet tmp(shared);
  EXPECT_EQ(p.dumped("t = systeme.nomtemporaire() .. '.prg'\n"
                     "fichier.ecrire(t, 'fil.envoyer(type(1))')\n"
                     "f = fil.demarrer(t)\nr = f:recevoir(10)\nf:joindre()\nretourner r"),
            "'nombre'");
}

// Outside the project and the temporary folder, a thread file loads the
// library files of its folder that are its user's own: one written by
// another user, one that others may write and a folder of another user are
// left aside. The thread file itself is refused when it is not its own.
TEST_F(Fil, ThreadFileOutsideTheProjectLoadsOnlyWhatIsItsOwn) {
  TachesProg p;
  ASSERT_EQ(::chmod(p.dir.c_str(), 0755), 0);
  p.I->mainPath = p.path("projet/main.prg");
  const std::string d = p.path("ailleurs");
  std::filesystem::create_directories(d + "/lib");
  std::filesystem::create_directories(p.path("seul"));
  p.put("ailleurs/t.prg", "fil.envoyer(aide())\n");
  p.put("ailleurs/lib/aide.prg", "fonction aide()\n retourner 7\nfinfonction\n");
  p.put("ailleurs/ouvert.prg", "? 'modifiable par tous'\n");
  ASSERT_EQ(::chmod(p.path("ailleurs/ouvert.prg").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(d.c_str(), 0777), 0);  // nobody may write its files here, then the folder is closed again
  writeAsNobody(d + "/etranger.prg", "? 'posé par un autre'\n");
  writeAsNobody(d + "/sien/y.prg", "? 'posé par un autre'\n", true);
  ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
  EXPECT_EQ(p.dumped("f = fil.demarrer(DIR .. '/ailleurs/t.prg')\nr = f:recevoir(10)\nf:joindre()\nretourner r"), "7");

  struct Case {
    const char* file;
    mode_t mode;
    bool nobody;
    const char* said;
  };
  const Case cases[] = {
      {"a_nobody.prg", 0644, true, "le fichier appartient à un autre utilisateur (uid 65534)"},
      {"groupe.prg", 0664, false, "le fichier est modifiable par d'autres utilisateurs"},
      {"autres.prg", 0646, false, "le fichier est modifiable par d'autres utilisateurs"},
  };
  for (const Case& c : cases) {
    const std::string f = p.path(std::string("seul/") + c.file);
    p.put(std::string("seul/") + c.file, "fil.envoyer(1)\n");
    ASSERT_EQ(::chmod(f.c_str(), c.mode), 0);
    if (c.nobody) {
      ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(p.raised("f = fil.demarrer('" + f + "')\nf:joindre()"), "fil : « " + f + " » refusé : " + c.said)
        << c.file;
  }
}

// The system refusing a new thread: in a child process run as an
// unprivileged user allowed no process at all, pthread_create fails and
// fil.demarrer raises the platform's words, catchable by the program.
TEST_F(Fil, RefusedThreadRaisesCannotCreateThread) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    TachesProg p;
    const rlimit none{0, 0};
    if (!varno::becomeOtherUser() || ::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(2);
    const std::string said = p.raised("f = fil.demarrer('x = 1')") + "|" +
                             p.dumped("essayer\n fil.demarrer('x = 1')\ncapturer e\n retourner e\nfinessayer");
    ::_exit(::write(fds[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(said, "cannot create thread|'cannot create thread'");
}

}  // namespace
}  // namespace varno
