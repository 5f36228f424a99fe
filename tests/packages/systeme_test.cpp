// Package systeme driven by small programs in a real interpreter: commands
// run by the real /bin/sh, files and folders in a temporary folder, the
// stop flag set from another thread.
#include "packages/pkg_systeme.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console_prog.h"
#include "lang/number_text.h"
#include "lang/run_limits.h"
#include "tests/pattern.h"
#include "tests/run_limits_scope.h"
#include "tests/thread_state.h"

namespace varno {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each test gets its own interpreter and its own folder, so globals and files never pass from one
// test to the next. Within a test the globals stay from one run to the next, which is how programs
// read DOSSIER, or CMD and the like set from C++.
class Systeme : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "systeme_test.XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs the writable
    // buffer, and dir can be copied only after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    rawSet(*p.I->globals, strV("DOSSIER"), strV(dir));
  }
  void TearDown() override { fs::remove_all(dir); }

  ConsoleProg p;
  std::string dir;
};

// The exit code a program asks for with systeme.quitter; -1 when it ends
// otherwise.
int64_t exitCode(ConsoleProg& p, const std::string& src) {
  // Only VarnoExit is caught. An ordinary program error passes through to the caller, so it cannot
  // be mistaken for the -1 of a normal end.
  try {
    p.run(src);
  } catch (const VarnoExit& e) {
    return e.code;
  }
  return -1;
}

TEST(SystemePackage, RegisteredWithItsDocumentation) {
  initSysteme();
  // The second call must not add a second entry: found counts every package of this name and has
  // to end at 1.
  initSysteme();
  int found = 0;
  for (const PackageDef& def : packages()) {
    if (def.name != "systeme") continue;
    ++found;
    EXPECT_EQ(def.title, "Système d'exploitation");
    EXPECT_TRUE(def.autoOpen);
    // Fatal on purpose, since docs[2] and docs[13] are indexed below. They are the entries for
    // date and plateforme in the list of names.
    ASSERT_EQ(def.docs.size(), 16u);
    std::vector<std::string> names;
    for (const DocEntry& d : def.docs) names.emplace_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"temps", "horloge", "date", "ecart", "env", "fixerenv", "executer",
                                               "capturer", "supprimer", "renommer", "nomtemporaire", "quitter",
                                               "attendre", "plateforme", "dossierprogramme", "args"}));
    EXPECT_EQ(def.docs[2].description,
              "Date formatée : %Y %m %d %H %M %S %A (jour) %B (mois) %F %T %x... ; \"*t\" renvoie une table ; \"!\" "
              "en tête pour l'heure UTC.");
    EXPECT_EQ(def.docs[13].description, "\"linux\", \"macosx\", \"windows\"...");
  }
  EXPECT_EQ(found, 1);
}

TEST_F(Systeme, Executer) {
  EXPECT_EQ(p.shown("retourner systeme.executer('exit 3')"), "[3]");
  EXPECT_EQ(p.shown("retourner systeme.executer('true')"), "[0]");
  // $$ is the shell's own process number, so the shell kills itself. Death by a signal is reported
  // as 128 plus its number: 128 + 9 = 137.
  EXPECT_EQ(p.shown("retourner systeme.executer('kill -KILL $$')"), "[137]");
  // 127 is the shell's own status for a command it cannot find, so this comes back as a result and
  // not as a raised error.
  EXPECT_EQ(p.shown("retourner systeme.executer('commande_qui_n_existe_pas 2>/dev/null')"), "[127]");
  // The command writes to the process's streams, not to the hooks.
  EXPECT_EQ(p.shown("retourner systeme.executer(\"printf x > '\" .. DOSSIER .. \"/sortie'\")"), "[0]");
  EXPECT_EQ(p.out, "");
  std::ifstream in(dir + "/sortie");
  std::string got;
  in >> got;
  EXPECT_EQ(got, "x");
  EXPECT_EQ(p.raised("x = systeme.executer()"), "argument n°1 invalide pour « executer » (chaîne attendue, nul reçu)");
}

TEST_F(Systeme, Capturer) {
  struct Case {
    const char* command;
    const char* want;
  };
  // In order: a missing final newline is added; CR LF becomes LF while a lone CR stays, and the
  // error stream is captured along with the output; no output stays empty, with no newline added;
  // a death by signal 15 gives 128 + 15 = 143 and keeps what was written before it.
  const Case cases[] = {
      {"printf 'a\\nb'", "[a\nb\n] 0"},
      {"printf 'x\\r\\ny\\rz\\n'; echo erreur >&2; exit 4", "[x\ny\rz\nerreur\n] 4"},
      {"true", "[] 0"},
      {"echo avant; kill -TERM $$", "[avant\n] 143"},
  };
  for (const Case& c : cases) {
    // Passing the command through a global spares its quotes and backslashes a second round of
    // escaping inside the program's source.
    rawSet(*p.I->globals, strV("CMD"), strV(c.command));
    EXPECT_EQ(p.shown("r = systeme.capturer(CMD)\nretourner '[' .. r.sortie .. '] ' .. r.code"),
              std::string("[") + c.want + "]")
        << c.command;
  }
}

TEST_F(Systeme, CommandsRunWithoutTheInterpreterLock) {
  // The command waits (at most 10 s) for a file that another thread makes
  // only once it holds the interpreter lock.
  std::string flag = dir + "/pris";
  // This thread blocks in enter as long as the test's thread keeps the lock. If executer kept it
  // while waiting, the file would never appear, the shell loop would run out after 100 rounds of
  // 0.1 s, and the final test would give 1 instead of 0.
  std::thread other([&] {
    enter(*p.I);
    std::ofstream(flag) << "x";
    leave(*p.I);
  });
  rawSet(*p.I->globals, strV("FLAG"), strV(flag));
  EXPECT_EQ(p.shown("retourner systeme.executer(\"i=0; while [ ! -e '\" .. FLAG .. \"' ] && [ $i -lt 100 ]; "
                    "do sleep 0.1; i=$((i+1)); done; [ -e '\" .. FLAG .. \"' ]\")"),
            "[0]");
  other.join();
}

TEST_F(Systeme, Environment) {
  // A variable set to the empty string must stay distinct from an absent one: the first reads as
  // an empty string, the second as nul.
  EXPECT_EQ(p.shown("systeme.fixerenv('KBV_TEST_VIDE', '')\nretourner systeme.env('KBV_TEST_VIDE')"), "[]");
  EXPECT_EQ(p.shown("retourner systeme.env('KBV_TEST_ABSENTE_X')"), "nul");
  // The command's shell expands the variable, which shows that fixerenv changes the environment
  // child processes inherit, not just what env reads back.
  EXPECT_EQ(p.shown("systeme.fixerenv('KBV_TEST_VU', 'été')\nretourner systeme.capturer('echo $KBV_TEST_VU').sortie"),
            "[été\n]");
  EXPECT_EQ(p.raised("systeme.fixerenv('A=B', 'x')"),
            "fixerenv : nom de variable invalide « A=B » (vide, ou contenant « = » ou un octet nul)");
}

TEST_F(Systeme, SupprimerEtRenommer) {
  fs::create_directories(dir + "/arbre/sous");
  std::ofstream(dir + "/arbre/sous/f") << "x";
  std::ofstream(dir + "/a") << "A";
  std::ofstream(dir + "/b") << "B";
  // A link to a folder, even named with a "/": the link goes, not the files
  // of the folder.
  fs::create_symlink(dir + "/arbre/sous", dir + "/lien");
  EXPECT_EQ(p.shown("retourner systeme.supprimer(DOSSIER .. '/lien/')"), "[vrai]");
  // symlink_status looks at the link itself, so a link left dangling would still be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/lien")));
  EXPECT_TRUE(fs::exists(dir + "/arbre/sous/f"));
  EXPECT_EQ(p.shown("retourner systeme.supprimer(DOSSIER .. '/arbre')"), "[vrai]");
  EXPECT_FALSE(fs::exists(dir + "/arbre"));
  // The target b already exists with other content. Renaming replaces it, hence the "A" read back
  // below.
  EXPECT_EQ(p.shown("retourner systeme.renommer(DOSSIER .. '/a', DOSSIER .. '/b')"), "[vrai]");
  EXPECT_FALSE(fs::exists(dir + "/a"));
  std::ifstream in(dir + "/b");
  std::string got;
  in >> got;
  EXPECT_EQ(got, "A");
  EXPECT_EQ(p.shown("retourner systeme.supprimer(DOSSIER .. '/b')"), "[vrai]");
  EXPECT_EQ(p.raised("systeme.supprimer(DOSSIER .. '/b')"), dir + "/b : fichier introuvable");
  EXPECT_EQ(p.raised("systeme.renommer(DOSSIER .. '/b', DOSSIER .. '/c')"), dir + "/b : renommage impossible");
}

TEST_F(Systeme, RenommerAcrossFileSystems) {
  struct stat a {
  }, b{};
  // A plain rename cannot cross file systems, so the test needs two different devices. The device
  // numbers are compared only once both stat calls have succeeded.
  if (stat("/dev/shm", &b) != 0 || stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "pas de second système de fichiers";
  std::string target = "/dev/shm/systeme_test_" + std::to_string(getpid());
  std::ofstream(dir + "/a") << "A";
  // 0640 differs from the usual mode of a new file, so finding it on the target shows that the
  // permissions were carried over with the content.
  chmod((dir + "/a").c_str(), 0640);
  rawSet(*p.I->globals, strV("CIBLE"), strV(target));
  EXPECT_EQ(p.shown("retourner systeme.renommer(DOSSIER .. '/a', CIBLE)"), "[vrai]");
  EXPECT_FALSE(fs::exists(dir + "/a"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The target lies outside the fixture's folder, so TearDown would not remove it.
  fs::remove(target);
}

TEST_F(Systeme, NomTemporaire) {
  // Being a local object, it unsets TMPDIR even when a fatal assertion leaves the test early. The
  // value ends in a slash, and the expected form has just one before the file name, so the slash
  // must not be doubled.
  struct TmpDir {
    explicit TmpDir(const std::string& d) { setenv("TMPDIR", d.c_str(), 1); }
    ~TmpDir() { unsetenv("TMPDIR"); }
  } tmpdir(dir + "/");
  std::string a = rawToString(p.run1("retourner systeme.nomtemporaire()"));
  std::string b = rawToString(p.run1("retourner systeme.nomtemporaire()"));
  const std::string form = dir + "/kbvarno_" + std::to_string(getpid()) + "_[0-9]{13,}";
  EXPECT_TRUE(varno::testing::matchesWhole(a, form)) << a;
  EXPECT_TRUE(varno::testing::matchesWhole(b, form)) << b;
  EXPECT_NE(a, b);
  // Made at once, empty and private.
  struct stat st {};
  // lstat does not follow links, so a symbolic link under this name would fail the regular file
  // check.
  ASSERT_EQ(lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(Systeme, Quitter) {
  struct Case {
    const char* src;
    int64_t code;
  };
  // A boolean maps to success or failure, vrai giving 0 and faux 1, and no argument counts as
  // success. In the last case the program's own capturer must not catch the exit, nor may the line
  // after it run; the empty p.out below confirms both.
  const Case cases[] = {
      {"systeme.quitter(vrai)", 0},
      {"systeme.quitter(faux)", 1},
      {"systeme.quitter()", 0},
      {"systeme.quitter(3)", 3},
      {"essayer\n systeme.quitter(5)\ncapturer e\n ? 'attrapé'\nfinessayer\n? 'après'", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(exitCode(p, c.src), c.code) << c.src;
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.raised("systeme.quitter(2.5)"), "argument n°1 invalide pour « quitter » (nombre entier attendu)");
}

TEST_F(Systeme, Attendre) {
  auto t0 = Clock::now();
  // Zero and negative delays are accepted and add no wait of their own. Only a lower bound is
  // checked for the 0.12 s, since a loaded machine may take longer.
  EXPECT_EQ(p.shown("systeme.attendre(0)\nsysteme.attendre(-3)\nretourner systeme.attendre(0.12)"), "nul");
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(120));

  // A stop asked for during a pause of a minute ends it promptly. The pause
  // lends the interpreter lock: once this thread has it, the pause has begun.
  std::thread stopper([&] {
    enter(*p.I);
    p.I->stop = true;
    leave(*p.I);
  });
  t0 = Clock::now();
  std::string msg;
  try {
    p.run("systeme.attendre(60)");
  } catch (const VarnoStop& e) {
    msg = e.what();
  }
  stopper.join();
  EXPECT_EQ(msg, "exécution arrêtée");
  // Half of the requested minute leaves room for a slow machine yet still proves that the pause
  // was cut short.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));

  // The lock is held again after the stop: another thread waits for it.
  std::atomic<bool> entered{false};
  std::atomic<long> tid{0};
  std::thread other([&] {
    // The id is published before the thread blocks in enter, so that the test can watch for it to
    // fall asleep there.
    tid = callingThreadId();
    enter(*p.I);
    entered = true;
    leave(*p.I);
  });
  EXPECT_TRUE(waitThreadAsleep(tid));
  // Asleep without having entered means the lock is taken, so the pause took it back before
  // VarnoStop left it. Only the leave below lets the thread through, and the join then needs no
  // time limit.
  EXPECT_FALSE(entered);
  leave(*p.I);
  other.join();
  enter(*p.I);
  EXPECT_TRUE(entered);
  // The flag is not cleared by the stop it caused, so the test resets it by hand.
  p.I->stop = false;
}

TEST_F(Systeme, SmallFunctions) {
  EXPECT_EQ(p.shown("retourner systeme.plateforme()"), "[linux]");
  Value e = p.run1("retourner systeme.ecart(5, 3)");
  EXPECT_EQ(e.kind, vkNum);
  EXPECT_EQ(e.n, 2.0);
  // A missing second argument counts as 0, so the result is 5 - 0. It is a vkNum even though both
  // arguments are written as integers.
  e = p.run1("retourner systeme.ecart(5)");
  EXPECT_EQ(e.kind, vkNum);
  EXPECT_EQ(e.n, 5.0);
  Value h1 = p.run1("retourner systeme.horloge()");
  Value h2 = p.run1("retourner systeme.horloge()");
  ASSERT_EQ(h1.kind, vkNum);
  EXPECT_GE(h1.n, 0.0);
  EXPECT_GE(h2.n, h1.n);
  Value t = p.run1("retourner systeme.temps()");
  ASSERT_EQ(t.kind, vkInt);
  // The two clock readings are taken at different moments, so a gap of up to 2 seconds is
  // accepted.
  EXPECT_LE(std::abs(t.i - int64_t(time(nullptr))), 2);
  EXPECT_EQ(p.shown("retourner systeme.dossierprogramme()"), "[" + fs::current_path().string() + "]");
}

TEST(SystemeProgram, ArgsAndFolder) {
  ConsoleProg p([](Interp& I) {
    I.mainPath = "/chemin/vers/./prog.prg";
    I.scriptArgs = {"un", "deux"};
  });
  // The script's path sits at index 0, which # does not count: three entries are read, yet the
  // length is 2.
  EXPECT_EQ(p.shown("a = systeme.args\nretourner a[0] .. '|' .. a[1] .. '|' .. a[2] .. '|' .. #a"),
            "[/chemin/vers/./prog.prg|un|deux|2]");
  EXPECT_EQ(p.shown("retourner systeme.dossierprogramme()"), "[/chemin/vers]");
  // Changing the path after earlier calls shows that the folder is worked out at each call. A bare
  // file name has no folder part and gives ".".
  p.I->mainPath = "prog.prg";
  EXPECT_EQ(p.shown("retourner systeme.dossierprogramme()"), "[.]");

  ConsoleProg bare;
  Value args = bare.run1("retourner systeme.args");
  ASSERT_EQ(args.kind, vkTable);
  EXPECT_EQ(count(*args.t), 1);
  EXPECT_EQ(rawToString(rawGet(*args.t, intV(0))), "");
}

// Under instant waits (a host that bounds costly built-ins, as the fuzzing
// harnesses do) a pause of an hour is already over; a stop asked for
// before it is still reported.
TEST_F(Systeme, InstantWaitsDoNotSleep) {
  RunLimits instant;
  instant.instantWaits = true;
  ScopedRunLimits scope(instant);
  std::atomic<bool> done{false};
  std::string shown;
  {
    // The inner block ends the guard before the test sets the stop flag itself, so the two uses of
    // the flag do not overlap.
    StopLater guard(*p.I, [&] { return done.load(); });  // a fault stops the pause instead of hanging
    shown = p.shown("retourner systeme.attendre(3600)");
    done = true;
  }
  EXPECT_EQ(shown, "nul");
  // Set before the pause starts: even a wait that is already over has to check the flag, or the
  // program would end normally and msg would stay empty.
  p.I->stop = true;
  std::string msg;
  try {
    p.run("systeme.attendre(3600)");
  } catch (const VarnoStop& e) {
    msg = e.what();
  }
  p.I->stop = false;
  EXPECT_EQ(msg, "exécution arrêtée");
}

}  // namespace
}  // namespace varno
