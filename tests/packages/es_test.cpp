// Package es driven by small programs in a real interpreter: the console
// through captured hooks, files through a temporary folder whose contents
// are checked with plain C++ streams.
#include "packages/pkg_es.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_prog.h"
#include "tests/file_size_limit.h"
#include "tests/wait_until.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

// m(v): "nul" for nil, else the value between brackets, so that programs
// can show nil and the empty text apart.
const std::string kShow =
    "procedure m(v)\n si v = nul\n  retourner 'nul'\n finsi\n retourner '[' .. v .. ']'\nfinprocedure\n";

const std::string kBadFormat =
    "format de lecture invalide (\"l\" ligne, \"L\" ligne avec fin, \"n\" nombre, \"t\" tout, ou un nombre "
    "d'octets)";

class EsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "es_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    path = dir + "/f.txt";
    rawSet(*p.I->globals, strV("CHEMIN"), strV(path));
  }
  void TearDown() override { fs::remove_all(dir); }

  void put(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
  std::string content() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ConsoleProg p;
  std::string dir;
  std::string path;
};

TEST(EsPackage, RegisteredWithItsDocumentation) {
  initEs();
  initEs();  // a second call registers nothing more
  int found = 0;
  for (const PackageDef& def : packages()) {
    if (def.name != "es") continue;
    ++found;
    EXPECT_EQ(def.title, "Entrées / sorties : console et fichiers");
    EXPECT_TRUE(def.autoOpen);
    ASSERT_EQ(def.docs.size(), 14u);
    std::vector<std::string> sigs;
    for (const DocEntry& d : def.docs) sigs.emplace_back(d.signature);
    EXPECT_EQ(sigs, (std::vector<std::string>{"es.ecrire(...)", "es.lire([format])", "es.lignes([chemin])",
                                              "es.ouvrir(chemin, [mode])", "es.type(v)", "es.sortie", "es.erreur",
                                              "es.entree", "f:lire([format])", "f:ecrire(...)", "f:lignes()",
                                              "f:position([origine], [decalage])", "f:vider()", "f:fermer()"}));
    EXPECT_EQ(def.docs[1].description,
              "Lit l'entrée : \"l\" une ligne (défaut), \"n\" un nombre, \"L\" une ligne avec sa fin ; nul en fin "
              "d'entrée.");
    EXPECT_EQ(def.docs[4].description, "\"fichier\", \"fichier fermé\" ou nul.");
  }
  EXPECT_EQ(found, 1);
}

TEST(EsConsole, WritesThroughTheHooks) {
  ConsoleProg p;
  EXPECT_EQ(p.shown("es.ecrire(1, 'a', vrai)\n"
                    "x = es.ecrire('b'):ecrire('c') = es.sortie\n"
                    "es.erreur:ecrire('e', 2)\n"
                    "retourner x"),
            "[vrai]");
  EXPECT_EQ(p.out, "1avraibc");
  EXPECT_EQ(p.err, "e2");
  // The console objects never close, and es.ecrire keeps its own object.
  EXPECT_EQ(p.shown("a = es.sortie:fermer()\nes.ecrire('d')\nes.sortie = es.erreur\nes.ecrire('f')\n"
                    "retourner a .. ' ' .. es.type(es.sortie) .. ' ' .. (es.type(42) = nul)"),
            "[vrai fichier vrai]");
  EXPECT_EQ(p.out, "1avraibcdf");
  EXPECT_EQ(p.err, "e2");
}

TEST(EsConsole, ReadsLinesWhateverTheFormat) {
  ConsoleProg p;
  p.input = {"3,5", "abc", "ligne", "autre", "z", "w"};
  EXPECT_EQ(
      p.shown(kShow + "retourner m(es.lire('n')) .. m(es.lire('*n')) .. m(es.lire('t')) .. m(es.entree:lire('x')) .. "
                      "m(es.lire('L')) .. m(es.lire(5)) .. m(es.lire())"),
      "[[3.5]nul[ligne][autre][z\n][w]nul]");
}

TEST(EsConsole, LineLoopsEndWithTheInput) {
  ConsoleProg p;
  p.input = {"a", "b"};
  EXPECT_EQ(p.shown("s = ''\npour chaque l dans es.lignes()\n s = s .. l .. '|'\nfinpour\nretourner s"), "[a|b|]");
  p.input = {"c", ""};
  EXPECT_EQ(p.shown("s = ''\npour chaque l dans es.entree:lignes()\n s = s .. l .. '|'\nfinpour\nretourner s"),
            "[c||]");
}

TEST(EsConsole, ReadingReleasesTheInterpreterLock) {
  ConsoleProg p;
  std::atomic<bool> entered{false};
  p.onRead = [&] {
    std::thread other([&] {
      enter(*p.I);
      entered = true;
      leave(*p.I);
    });
    if (waitUntil([&] { return entered.load(); }, std::chrono::seconds(10)))
      other.join();
    else
      other.detach();
  };
  p.input = {"x"};
  EXPECT_EQ(p.shown("retourner es.lire()"), "[x]");
  EXPECT_TRUE(entered) << "the lock was held while waiting for input";
}

TEST(EsConsole, MisusedObjects) {
  ConsoleProg p;
  EXPECT_EQ(p.raised("es.sortie:position()"), "position : impossible sur la console");
  EXPECT_EQ(p.raised("es.entree:ecrire('x')"), "ecrire : impossible sur l'entrée de la console");
  EXPECT_EQ(p.raised("x = es.erreur:lire()"), "lire : impossible sur une sortie de la console");
  EXPECT_EQ(p.raised("x = es.sortie.lire()"),
            "argument n°1 invalide pour « lire » (fichier attendu (appelez la méthode avec « : »))");
}

TEST_F(EsFiles, ReadFormats) {
  struct Case {
    const char* content;
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"a\r\nb", "m(f:lire()) .. m(f:lire()) .. m(f:lire())", "[a][b]nul"},
      {"x\n", "m(f:lire()) .. m(f:lire('t')) .. m(f:lire())", "[x][]nul"},
      {"ab", "m(f:lire(0)) .. m(f:lire(2.5)) .. m(f:lire(5)) .. m(f:lire(0))", "[][][ab]nul"},
      {"abcdef", "m(f:lire(4)) .. m(f:lire(4)) .. m(f:lire(4))", "[abcd][ef]nul"},
      {"l1\nl2\nl3", "m(f:lire('')) .. m(f:lire('*a'))", "[l1][l2\nl3]"},
      {"l1\nl2", "m(f:lire()) .. m(f:lire('A')) .. m(f:lire('tout'))", "[l1][l2][]"},
      {"3,5\nabc\n42\n", "m(f:lire('n')) .. m(f:lire('*n')) .. m(f:lire('n')) .. m(f:lire('n'))", "[3.5]nul[42]nul"},
      {"a\r\nb", "m(f:lire('L')) .. m(f:lire('L')) .. m(f:lire('L'))", "[a\n][b\n]nul"},
      {"", "m(f:lire()) .. m(f:lire('t')) .. m(f:lire(1))", "nul[]nul"},
  };
  for (const Case& c : cases) {
    put(c.content);
    EXPECT_EQ(p.shown(kShow + "f = es.ouvrir(CHEMIN)\nx = " + c.body + "\nf:fermer()\nretourner x"),
              std::string("[") + c.want + "]")
        << c.body;
  }
  put("5\n");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN)\nx = f:lire('5')"), kBadFormat);
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN)\nx = f:lire('N')"), kBadFormat);
}

// A descriptor of the program's own, opened without O_APPEND at the start
// of a file (as `1<>fichier` does for standard output): "e" and "a" both
// write where it stands, and leave its flags as they were, so that what
// the program prints next still goes where it would.
TEST_F(EsFiles, OwnDescriptorKeepsItsPositionAndFlags) {
  for (const char* mode : {"e", "a"}) {
    put("XXXX");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string dev = "/dev/fd/" + std::to_string(fd);
    p.run("f = es.ouvrir('" + dev + "', '" + mode + "')\nf:ecrire('ab')\nf:fermer()");
    EXPECT_EQ(content(), "abXX") << mode;
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_APPEND, 0) << mode << ": O_APPEND set on the program's descriptor";
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2) << mode;
    ::close(fd);
  }
}

TEST_F(EsFiles, OpeningModes) {
  EXPECT_EQ(p.shown("f = es.ouvrir(CHEMIN, 'eb')\nf:ecrire('un', 2, '\\n'):ecrire(vrai)\nretourner f:fermer()"),
            "[vrai]");
  EXPECT_EQ(content(), "un2\nvrai");
  p.run("f = es.ouvrir(CHEMIN, 'a')\nf:ecrire('+')\nf:fermer()");
  EXPECT_EQ(content(), "un2\nvrai+");
  p.run("f = es.ouvrir(CHEMIN, 'w')\nf:fermer()");
  EXPECT_EQ(content(), "");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN, 'x')"),
            "mode d'ouverture invalide « x » (\"l\", \"e\", \"a\", \"l+\", \"e+\")");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN, 'xb')"),
            "mode d'ouverture invalide « xb » (\"l\", \"e\", \"a\", \"l+\", \"e+\")");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN .. '.absent')"), path + ".absent : impossible d'ouvrir le fichier");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN .. '.absent', 'l+')"), path + ".absent : impossible d'ouvrir le fichier");
  EXPECT_FALSE(fs::exists(path + ".absent"));
  // A folder is no file, though the C library would open it for reading.
  EXPECT_EQ(p.raised("f = es.ouvrir('" + dir + "')"), dir + " : impossible d'ouvrir le fichier");
  EXPECT_EQ(p.raised("pour chaque l dans es.lignes('" + dir + "')\nfinpour"),
            dir + " : impossible d'ouvrir le fichier");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN)\nf:ecrire('x')"), "cannot write string to file");
}

TEST_F(EsFiles, WritesThenReadsOnOneStream) {
  // Switching between reading and writing repositions the stream, so the
  // write lands right after what was read.
  put("abcdef");
  EXPECT_EQ(p.shown("f = es.ouvrir(CHEMIN, 'l+')\nx = f:lire(2)\nf:ecrire('XY')\ny = f:lire(1)\n"
                    "f:position('debut')\nretourner x .. y .. f:lire('t')"),
            "[abeabXYef]");
  p.run("f = es.ouvrir(CHEMIN, 'e+')\nf:ecrire('123')\nf:position('debut')\ns = f:lire('t')\nf:fermer()");
  EXPECT_EQ(content(), "123");
}

TEST_F(EsFiles, Position) {
  put("abcdef");
  EXPECT_EQ(p.shown("f = es.ouvrir(CHEMIN)\na = f:position()\nx = f:lire(2)\n"
                    "retourner a .. ' ' .. f:position() .. ' ' .. f:position('fin') .. ' ' .. "
                    "f:position('debut', 1) .. ' ' .. f:position('ailleurs', 3) .. ' ' .. f:lire(1)"),
            "[0 2 6 1 4 e]");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN)\nx = f:position('debut', -5)"), "cannot set file position");
}

// Writes that the system refuses, whichever call meets the refusal (the
// write itself, a flush, the flush of a close), and seeks that fail, raise
// the I/O layer's own texts with nothing after them; the program can catch
// them, and a file that stays open stays usable.
TEST_F(EsFiles, FailedWritesAndSeeks) {
  rawSet(*p.I->globals, strV("LONG"), strV(std::string(100000, 'x')));
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      {"f = es.ouvrir('/dev/full', 'e')\nf:ecrire(LONG)", "cannot write string to file"},
      {"f = es.ouvrir('/dev/full', 'e')\nf:ecrire('x'):vider()", "cannot write string to file"},
      {"f = es.ouvrir('/dev/full', 'e')\nf:ecrire('x')\nf:fermer()", "cannot write string to file"},
      {"f = es.ouvrir(CHEMIN, 'e')\nf:position('fin', -1)", "cannot set file position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(p.raised(c.src), c.message);
  }
  EXPECT_EQ(p.shown("f = es.ouvrir('/dev/full', 'e')\nessayer\n f:ecrire(LONG)\ncapturer e\n"
                    " retourner e .. ' / ' .. es.type(f)\nfinessayer"),
            "[cannot write string to file / fichier]");

  // A file that grows past the process's file-size limit: what fits is
  // written, the rest is refused, and the file stays open.
  {
    ScopedFileSizeLimit small(8192);
    ASSERT_TRUE(small.active());
    EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN, 'e')\nf:ecrire(LONG)"), "cannot write string to file");
  }
  EXPECT_EQ(p.shown("retourner es.type(f)"), "[fichier]");
  EXPECT_EQ(p.shown("f:ecrire('fin')\nretourner f:fermer()"), "[vrai]");
  EXPECT_EQ(content().substr(0, 8192), std::string(8192, 'x'));

  // A pipe has no position to move to.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(p.raised("f = es.ouvrir('/proc/self/fd/" + std::to_string(ends[1]) + "', 'e')\nx = f:position()"),
            "cannot set file position");
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(EsFiles, ClosedFiles) {
  put("a\nb\n");
  EXPECT_EQ(p.shown("f = es.ouvrir(CHEMIN)\nit = f:lignes()\nx = it()\nf:fermer()\n"
                    "retourner x .. ' ' .. es.type(f) .. ' ' .. (it() = nul)"),
            "[a fichier fermé vrai]");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN)\nf:fermer()\nf:fermer()"), "fichier fermé");
  EXPECT_EQ(p.raised("f = es.ouvrir(CHEMIN)\nf:fermer()\nx = f:lire()"), "fichier fermé");
}

TEST_F(EsFiles, LineLoopsAndClosers) {
  put("a\r\nb\n\nc");
  size_t base = p.I->closers.size();
  EXPECT_EQ(p.shown("s = ''\npour chaque l dans es.lignes(CHEMIN)\n s = s .. l .. '|'\nfinpour\nretourner s"),
            "[a|b||c|]");
  EXPECT_EQ(p.I->closers.size(), base) << "a finished loop closes its file";
  p.run("pour chaque l dans es.lignes(CHEMIN)\n sortir\nfinpour");
  EXPECT_EQ(p.I->closers.size(), base + 1) << "an abandoned loop leaves its file to the closer";
  // Files opened and closed leave no closer behind.
  p.run("pour i = 1 a 50\n f = es.ouvrir(CHEMIN)\n f:fermer()\nfinpour");
  EXPECT_EQ(p.I->closers.size(), base + 1);
  // f:lignes reads what is left and never closes.
  EXPECT_EQ(p.shown("f = es.ouvrir(CHEMIN)\nx = f:lire()\ns = ''\npour chaque l dans f:lignes()\n"
                    " s = s .. l .. '|'\nfinpour\nretourner s .. es.type(f)"),
            "[b||c|fichier]");
  EXPECT_EQ(p.raised("pour chaque l dans es.lignes(CHEMIN .. '.absent')\nfinpour"),
            path + ".absent : impossible d'ouvrir le fichier");
}

TEST_F(EsFiles, ShutdownClosesOpenFiles) {
  p.run("f = es.ouvrir(CHEMIN, 'e')\nf:ecrire('gardé')");
  EXPECT_EQ(content(), "") << "still in the stream's buffer";
  shutdown(*p.I);
  EXPECT_EQ(content(), "gardé");
}

}  // namespace
}  // namespace varno
