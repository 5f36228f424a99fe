// Package fichier in a real interpreter, on a scratch tree holding a
// dot-file, nested folders and symbolic links (to a folder outside the
// tree, to a file, and a broken one); also the registration of the four
// data packages.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "donnees_prog.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

// The loop filters the global package list by name, so packages registered by others may sit
// before, between or after these four. A second initDonnees() that registered again would show up
// as repeated names and counts in the two vectors compared at the end.
TEST(Donnees, RegistersTheFourPackagesInOrder) {
  initDonnees();
  initDonnees();  // a second call registers nothing more
  std::vector<std::string> names;
  std::vector<size_t> docCounts;
  for (const PackageDef& def : packages()) {
    if (def.name != "fichier" && def.name != "binaire" && def.name != "json" && def.name != "csv") continue;
    names.push_back(def.name);
    docCounts.push_back(def.docs.size());
    EXPECT_FALSE(def.autoOpen) << def.name;
    if (def.name == "fichier") {
      EXPECT_EQ(def.title, "Fichiers et dossiers (texte et binaire)");
      // Doc entries are checked by zero-based position: 16 is the seventeenth and 25 the last of
      // the 26 expected below. Adding or moving an entry in the package shifts these indices, so
      // they and the counts have to change together.
      EXPECT_EQ(def.docs[16].description, "Table {taille, genre (\"fichier\" ou \"dossier\"), modifie, cree} ou nul.");
      EXPECT_EQ(def.docs[25].signature, "fichier.dossierperso()");
    }
    if (def.name == "binaire") {
      EXPECT_EQ(def.docs[1].signature, "binaire.decoder(format, donnees, [position])");
    }
    if (def.name == "json") {
      EXPECT_EQ(def.docs[4].signature, "json.nul");
    }
    if (def.name == "csv") {
      EXPECT_EQ(def.docs[2].description,
                "Texte CSV. options : sep, entete (liste des colonnes, ou vrai pour les déduire).");
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"fichier", "binaire", "json", "csv"}));
  EXPECT_EQ(docCounts, (std::vector<size_t>{26, 5, 5, 4}));
}

// The scratch tree:
//   arbre/A, arbre/b.txt, arbre/.cache, arbre/sub/d.txt, arbre/sub/deep/e.txt
//   arbre/lien -> dehors (a folder outside the tree), arbre/lienf -> b.txt,
//   arbre/brise -> a missing path; dehors/garde.txt.
class Fichier : public ::testing::Test {
 protected:
  // The folders come first because a link can only be created in a folder that exists. The tree
  // puts one link of each kind next to ordinary entries, so a single listing shows how each is
  // treated.
  void SetUp() override {
    fs::create_directories(p.path("arbre/sub/deep"));
    fs::create_directories(p.path("dehors"));
    p.put("arbre/A", "a");
    p.put("arbre/b.txt", "bb");
    p.put("arbre/.cache", "c");
    p.put("arbre/sub/d.txt", "d");
    p.put("arbre/sub/deep/e.txt", "e");
    p.put("dehors/garde.txt", "g");
    fs::create_symlink(p.path("dehors"), p.path("arbre/lien"));
    // The target is relative, so it is resolved from the folder holding the link, arbre, and not
    // from the working folder. The other two links hold absolute paths.
    fs::create_symlink("b.txt", p.path("arbre/lienf"));
    // Creating a symbolic link does not check its target, so this succeeds although nulle-part is
    // not made.
    fs::create_symlink(p.path("nulle-part"), p.path("arbre/brise"));
  }

  // GoogleTest builds a new fixture object for each test, so no test sees files or globals left by
  // another. Scripts reach the scratch folder as DIR, the C++ side as p.dir or p.path().
  DonneesProg p;
};

TEST_F(Fichier, ListsFolders) {
  // Names come in byte order ('.' before 'A' before 'b'), dot-files included. A folder gets a
  // final "/", and so does a link leading to one, while lienf and the broken link stay bare.
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR .. '/arbre')"),
            "{'.cache','A','b.txt','brise','lien/','lienf','sub/'}");
  // The recursive form gives files only, with paths relative to the listed folder. Links are left
  // out: garde.txt would appear here if lien were followed.
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR .. '/arbre', vrai)"),
            "{'.cache','A','b.txt','sub/d.txt','sub/deep/e.txt'}");
  // A link given as the folder to list is followed, unlike one met during a recursive listing.
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR .. '/arbre/lien/', 1)"), "{'garde.txt'}");
  EXPECT_EQ(p.raised("x = fichier.liste('absent')"), "absent : dossier introuvable");
  EXPECT_EQ(p.raised("x = fichier.liste(DIR .. '/arbre/A')"), p.path("arbre/A") + " : dossier introuvable");
  // The working folder belongs to the whole process, not to p, so it is saved here and put back
  // once the relative-path checks are done.
  fs::path before = fs::current_path();
  // Without an argument liste() reads the current folder. The expected path is canonical because
  // the scratch folder itself may be reached through a link.
  EXPECT_EQ(p.dumped("fichier.changer(DIR .. '/arbre/sub')\nretourner {fichier.liste(), fichier.courant()}"),
            "{{'d.txt','deep/'},'" + fs::canonical(p.path("arbre/sub")).string() + "'}");
  // No x exists in that folder: "x/.." is folded as text, without asking the disk, and the final
  // "/" is kept.
  EXPECT_EQ(p.dumped("retourner fichier.absolu('x/../y/')"),
            "'" + fs::canonical(p.path("arbre/sub")).string() + "/y/'");
  fs::current_path(before);
  EXPECT_EQ(p.raised("fichier.changer(DIR .. '/absent')"), p.path("absent") + " : dossier introuvable");
}

TEST_F(Fichier, TestsAndInformation) {
  // Eight values are asked for and seven are shown: infos() of a missing path is nul, which leaves
  // no trace at the end of the dumped list. The tests follow links, so brise does not exist, and
  // lienf has size 2, that of "bb".
  EXPECT_EQ(
      p.dumped("d = DIR .. '/arbre/'\n"
               "retourner {fichier.existe(d .. 'lien'), fichier.existe(d .. 'brise'), fichier.estfichier(d .. 'lienf'),"
               " fichier.estfichier(d .. 'sub'), fichier.estdossier(d .. 'lien'), fichier.estdossier(d .. 'A'),"
               " fichier.taille(d .. 'lienf'), fichier.infos(d .. 'absent')}"),
      "{vrai,faux,vrai,faux,vrai,faux,2}");
  EXPECT_EQ(p.raised("x = fichier.taille(DIR)"), p.dir + " : fichier introuvable");
  struct stat st;
  ASSERT_EQ(::stat(p.path("arbre/b.txt").c_str(), &st), 0);
  // Keys are dumped in upper case, and the times are whole seconds taken from the test's own
  // stat() of the same file.
  EXPECT_EQ(p.dumped("retourner fichier.infos(DIR .. '/arbre/b.txt')"),
            "{TAILLE=2,GENRE='fichier',MODIFIE=" + std::to_string(st.st_mtime) +
                ",CREE=" + std::to_string(st.st_ctime) + "}");
  EXPECT_EQ(p.dumped("retourner fichier.infos(DIR .. '/arbre/lien').genre"), "'dossier'");
}

TEST_F(Fichier, ReadsAndWritesWholeFiles) {
  // The length is given because the text starts with a zero byte; built from the pointer alone,
  // the string would be empty.
  p.global("OCTETS", strV(std::string("\0\xff\r\n", 4)));
  EXPECT_EQ(
      p.dumped("fichier.ecrireoctets(DIR .. '/o.bin', OCTETS)\nretourner fichier.lireoctets(DIR .. '/o.bin') = OCTETS"),
      "vrai");
  // The bytes are also read from outside the interpreter, since the round trip above would hide a
  // change made when writing and undone when reading.
  EXPECT_EQ(p.content("o.bin"), std::string("\0\xff\r\n", 4));
  // The first call creates the file, the second adds the number as text.
  p.run("fichier.ajouter(DIR .. '/n.txt', 'x')\nfichier.ajouter(DIR .. '/n.txt', 12)");
  EXPECT_EQ(p.content("n.txt"), "x12");

  struct Case {
    const char* content;
    const char* want;
  };
  // A line feed ends a line and takes a carriage return just before it along; a lone "\r" stays in
  // the text. A final line feed opens no further line, so "\n" gives one empty line and an empty
  // file gives none.
  const Case lines[] = {{"a\r\nb\n", "{'a','b'}"}, {"a\nb", "{'a','b'}"}, {"a\n\nb", "{'a','','b'}"}, {"", "{}"},
                        {"a\rb\r", "{'a\rb\r'}"},  {"\n", "{''}"}};
  for (const Case& c : lines) {
    p.put("l.txt", c.content);
    EXPECT_EQ(p.dumped("retourner fichier.lignes(DIR .. '/l.txt')"), c.want) << c.content;
  }
  p.run("fichier.ecrirelignes(DIR .. '/l.txt', {7, 'x', json.nul})");
  EXPECT_EQ(p.content("l.txt"), "7\nx\nnull\n");
  // An empty list still writes one line feed, so reading the file back with lignes() gives {''}
  // and not {}.
  p.run("fichier.ecrirelignes(DIR .. '/l.txt', {})");
  EXPECT_EQ(p.content("l.txt"), "\n");
  // The list is checked before the path.
  EXPECT_EQ(p.raised("fichier.ecrirelignes(nul, 5)"),
            "argument n°2 invalide pour « ecrirelignes » (table attendue, nombre reçu)");

  EXPECT_EQ(p.raised("x = fichier.lire(DIR .. '/absent')"), p.path("absent") + " : lecture impossible");
  // On Linux a folder can be opened for reading and fails only at the first read, so checking the
  // opening alone would miss this case.
  EXPECT_EQ(p.raised("x = fichier.lire(DIR)"), p.dir + " : lecture impossible");
  EXPECT_EQ(p.raised("x = fichier.lignes(DIR)"), p.dir + " : lecture impossible");
  EXPECT_EQ(p.raised("fichier.ecrire(DIR .. '/absent/x', 'y')"),
            p.path("absent/x") + " : écriture impossible (fichier ou dossier introuvable)");
  EXPECT_EQ(p.raised("fichier.ecrire(DIR .. '/arbre', 'y')"),
            p.path("arbre") + " : écriture impossible (c'est un dossier)");
  EXPECT_EQ(p.raised("fichier.ecrire(nul, 'y')"), "argument n°1 invalide pour « ecrire » (chaîne attendue, nul reçu)");
}

TEST_F(Fichier, ReplacingAFileKeepsItsModeAndLinks) {
  ASSERT_EQ(::chmod(p.path("arbre/A").c_str(), 0640), 0);
  // Putting a new file in place of the old one would by itself lose the mode of A and turn lienf
  // into a regular file. The checks below require the mode to survive and the text to land in
  // b.txt, behind the link.
  p.run("fichier.ecrire(DIR .. '/arbre/A', 'nouveau')\nfichier.ecrire(DIR .. '/arbre/lienf', 'par le lien')");
  EXPECT_EQ(p.content("arbre/A"), "nouveau");
  struct stat st;
  ASSERT_EQ(::stat(p.path("arbre/A").c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and keeps the permissions with the setuid, setgid
  // and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(fs::is_symlink(p.path("arbre/lienf")));
  EXPECT_EQ(p.content("arbre/b.txt"), "par le lien");
  // No temporary file is left beside them.
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR .. '/arbre')"),
            "{'.cache','A','b.txt','brise','lien/','lienf','sub/'}");
}

TEST_F(Fichier, CreatesAndRemovesFolders) {
  // Missing parents are made on the way, and the second call shows that an existing folder counts
  // as success.
  EXPECT_EQ(p.dumped("fichier.creerdossier(DIR .. '/a/b/x')\nretourner fichier.creerdossier(DIR .. '/a/b/x')"), "vrai");
  EXPECT_TRUE(fs::is_directory(p.path("a/b/x")));
  // The error names the part of the path that blocks, arbre/A, and not the whole path asked for.
  EXPECT_EQ(p.raised("fichier.creerdossier(DIR .. '/arbre/A/x/y')"),
            p.path("arbre/A") + " : existe déjà et n'est pas un dossier");

  // A link at the top: only the link goes, also when named with a "/".
  fs::create_symlink(p.path("dehors"), p.path("arbre/lien2"));
  // With a final "/" the system resolves the link to the folder behind it, so the slash must not
  // reach the removal, or dehors would be the target.
  p.run("fichier.supprimer(DIR .. '/arbre/lien2/')");
  // symlink_status() looks at the link itself. A plain fs::exists() follows it, and would also
  // answer false for a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.path("arbre/lien2"))));
  p.run("fichier.supprimer(DIR .. '/arbre/lien')");
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.path("arbre/lien"))));
  EXPECT_EQ(p.content("dehors/garde.txt"), "g");
  // A tree with a link to an outside folder inside it: the link goes, not
  // what it names.
  fs::create_symlink(p.path("dehors"), p.path("arbre/sub/lien"));
  p.run("fichier.supprimer(DIR .. '/arbre')");
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.path("arbre"))));
  EXPECT_EQ(p.content("dehors/garde.txt"), "g");
  EXPECT_EQ(p.raised("fichier.supprimer(DIR .. '/arbre')"), p.path("arbre") + " : introuvable");
}

TEST_F(Fichier, CopiesAndMovesTrees) {
  // The parent folder copie does not exist yet; the copy makes it.
  p.run("fichier.copier(DIR .. '/arbre', DIR .. '/copie/ici')");
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR .. '/copie/ici', vrai)"),
            "{'.cache','A','b.txt','sub/d.txt','sub/deep/e.txt'}");
  EXPECT_TRUE(fs::is_symlink(p.path("copie/ici/lien")));
  EXPECT_EQ(fs::read_symlink(p.path("copie/ici/lien")), fs::path(p.path("dehors")));
  EXPECT_TRUE(fs::is_symlink(p.path("copie/ici/brise")));
  EXPECT_EQ(p.content("copie/ici/sub/deep/e.txt"), "e");

  // Into itself: refused, nothing made.
  EXPECT_EQ(p.raised("fichier.copier(DIR .. '/arbre', DIR .. '/arbre/sub/x')"),
            p.path("arbre") + " : copie impossible (la destination est la source ou se trouve à l'intérieur)");
  // The refusal has to come before any folder is created, because a copy into its own source would
  // meet its own output.
  EXPECT_FALSE(fs::exists(p.path("arbre/sub/x")));
  // The places are compared after following links: the source lien leads to dehors, and dehors/y
  // lies inside it, though the two paths share no such prefix as text.
  EXPECT_EQ(p.raised("fichier.copier(DIR .. '/arbre/lien', DIR .. '/dehors/y')"),
            p.path("arbre/lien") + " : copie impossible (la destination est la source ou se trouve à l'intérieur)");
  // lienf leads to b.txt, so both names are one file. Opening the destination for writing would
  // empty the source, hence the content check that follows.
  EXPECT_EQ(p.raised("fichier.copier(DIR .. '/arbre/b.txt', DIR .. '/arbre/lienf')"),
            p.path("arbre/b.txt") + " : copie impossible (la destination est la source ou se trouve à l'intérieur)");
  EXPECT_EQ(p.content("arbre/b.txt"), "bb");
  EXPECT_EQ(p.raised("fichier.copier(DIR .. '/absent', DIR .. '/y')"),
            p.path("absent") + " : copie impossible (fichier ou dossier introuvable)");

  // A file onto another; the destination gets the source's bytes.
  p.run("fichier.copier(DIR .. '/arbre/b.txt', DIR .. '/dehors/garde.txt')");
  EXPECT_EQ(p.content("dehors/garde.txt"), "bb");

  p.run("fichier.deplacer(DIR .. '/copie/ici', DIR .. '/la')\nfichier.deplacer(DIR .. '/la/A', DIR .. '/la/Z')");
  EXPECT_FALSE(fs::exists(p.path("copie/ici")));
  EXPECT_EQ(p.content("la/Z"), "a");
  EXPECT_EQ(p.raised("fichier.deplacer(DIR .. '/absent', DIR .. '/y')"),
            p.path("absent") + " : déplacement impossible (fichier ou dossier introuvable)");
}

// A file-size limit makes writes fail part-way: the old content stays
// whole, a new file is not left half-written, and no temporary file stays.
TEST_F(Fichier, AFailedWriteLeavesNothingHalfWritten) {
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with an
  // error that the package can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again without privileges. At 8
  // bytes, the 100-byte text can be cut part-way.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  p.global("LONG", strV(std::string(100, 'x')));
  // Errors are only collected while the limit holds, because it covers every file the process
  // writes, including a test report sent to a file.
  std::string errA = p.raised("fichier.ecrire(DIR .. '/arbre/A', LONG)");
  std::string errN = p.raised("fichier.ecrire(DIR .. '/neuf', LONG)");
  std::string errJ = p.raised("json.ecrire(DIR .. '/arbre/A', {LONG})");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(errA, p.path("arbre/A") + " : écriture impossible (fichier trop grand)");
  EXPECT_EQ(errN, p.path("neuf") + " : écriture impossible (fichier trop grand)");
  EXPECT_EQ(errJ, p.path("arbre/A") + " : écriture impossible (fichier trop grand)");
  EXPECT_EQ(p.content("arbre/A"), "a");
  EXPECT_FALSE(fs::exists(p.path("neuf")));
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR)"), "{'arbre/','dehors/'}");
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR .. '/arbre')"),
            "{'.cache','A','b.txt','brise','lien/','lienf','sub/'}");
}

// Across file systems a move copies (links as links, permissions kept) and
// removes the source.
TEST_F(Fichier, MovesAcrossFileSystems) {
  struct stat here, shm;
  // On a single device a plain rename would do and the copying path would not be reached, so the
  // test is skipped.
  if (::stat(p.dir.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "pas de second système de fichiers (/dev/shm)";
  // The process id keeps simultaneous runs apart; the removal below clears what an earlier process
  // with the same id may have left.
  std::string target = "/dev/shm/donnees_test_" + std::to_string(::getpid());
  fs::remove_all(target);
  p.global("CIBLE", strV(target));
  // A mode with execute bits is not what a newly created file usually gets, so permissions lost in
  // the copy would show.
  ASSERT_EQ(::chmod(p.path("arbre/sub/d.txt").c_str(), 0750), 0);
  // The tree goes out and one file comes back, so both a folder and a single file cross over. This
  // is why A is absent from the listing of the target.
  p.run("fichier.deplacer(DIR .. '/arbre', CIBLE)\nfichier.deplacer(CIBLE .. '/A', DIR .. '/A')");
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.path("arbre"))));
  EXPECT_EQ(p.content("A"), "a");
  EXPECT_EQ(p.dumped("retourner fichier.liste(CIBLE, vrai)"), "{'.cache','b.txt','sub/d.txt','sub/deep/e.txt'}");
  EXPECT_EQ(fs::read_symlink(target + "/lien"), fs::path(p.path("dehors")));
  struct stat st;
  ASSERT_EQ(::stat((target + "/sub/d.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Removing the source tree must delete the link lien without entering the folder it names.
  EXPECT_EQ(p.content("dehors/garde.txt"), "g");
  fs::remove_all(target);
}

TEST(FichierChemins, PathArithmetic) {
  DonneesProg p;
  struct Case {
    const char* src;
    const char* want;
  };
  // joindre() puts one "/" between pieces and folds "." and ".." as text: 'a', '../..', 'b' gives
  // "../b", but ".." above the root is dropped. A single piece comes back untouched, as "a//b"
  // shows. dossier() ignores a final "/", whereas nom() then gives an empty name. A dot that
  // starts or ends the name, or sits in a folder name, makes no extension.
  const Case cases[] = {
      {"fichier.joindre('a', 'b', 'x')", "a/b/x"},
      {"fichier.joindre('a/', '/b')", "a/b"},
      {"fichier.joindre('a/b', '..')", "a"},
      {"fichier.joindre('a', './b/')", "a/b/"},
      {"fichier.joindre('', 'x')", "x"},
      {"fichier.joindre()", ""},
      {"fichier.joindre('a//b')", "a//b"},
      {"fichier.joindre('/', '..', 'x')", "/x"},
      {"fichier.joindre('a', '../..', 'b')", "../b"},
      {"fichier.joindre('/u/', 'v//w/./', 1)", "/u/v/w/1"},
      {"fichier.nom('a/b.txt') .. '|' .. fichier.nom('a/') .. '|' .. fichier.nom('') .. '|' .. fichier.nom('x')",
       "b.txt|||x"},
      {"fichier.dossier('a/b/c') .. '|' .. fichier.dossier('a/b/c/') .. '|' .. fichier.dossier('/usr') .. '|' .."
       " fichier.dossier('x') .. '|' .. fichier.dossier('a//./b')",
       "a/b|a/b|/|.|a"},
      {"fichier.dossier('') .. '|' .. fichier.dossier('.') .. '|' .. fichier.dossier('..') .. '|' .."
       " fichier.dossier('/')",
       "|||"},
      {"fichier.extension('a/b.tar.gz') .. '|' .. fichier.extension('.profile') .. '|' .."
       " fichier.extension('dossier/.profile') .. '|' .. fichier.extension('note.') .. '|' .. "
       "fichier.extension('a.b/c')",
       ".gz||||"},
      {"fichier.absolu('/x/../y')", "/x/../y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.dumped(std::string("retourner ") + c.src), "'" + std::string(c.want) + "'") << c.src;
}

TEST(FichierChemins, TemporaryAndHomeFolders) {
  DonneesProg p;
  const char* names[] = {"TMPDIR", "TEMP", "TMP", "TEMPDIR", "HOME"};
  std::vector<std::pair<std::string, const char*>> saved;
  for (const char* n : names) {
    const char* v = ::getenv(n);
    // The text is copied because later setenv() and unsetenv() calls may invalidate what getenv()
    // returned. A null pointer records a variable that was not set, as distinct from one set to
    // nothing.
    saved.emplace_back(n, v ? ::strdup(v) : nullptr);
    ::unsetenv(n);
  }
  EXPECT_EQ(p.dumped("retourner fichier.dossiertemp() .. '|' .. fichier.dossierperso()"), "'/tmp/|/'");
  ::setenv("TMP", "/var/t//", 1);
  ::setenv("TEMPDIR", "/autre", 1);
  ::setenv("HOME", "/home/luc", 1);
  // TMP wins over TEMPDIR, and both results end in exactly one "/", whether the variable had two
  // or none.
  EXPECT_EQ(p.dumped("retourner fichier.dossiertemp() .. '|' .. fichier.dossierperso()"), "'/var/t/|/home/luc/'");
  ::setenv("TEMP", "", 1);  // set but empty: the first one set decides
  // TMP still holds /var/t//, so this answer shows that TEMP is consulted before it and that an
  // empty value leads to the default, not to the next variable.
  EXPECT_EQ(p.dumped("retourner fichier.dossiertemp()"), "'/tmp/'");
  for (auto& [n, v] : saved) {
    if (v)
      ::setenv(n.c_str(), v, 1);
    else
      ::unsetenv(n.c_str());
    // strdup() allocates with malloc(), hence free(); on a null pointer it does nothing.
    std::free(const_cast<char*>(v));
  }
}

}  // namespace
}  // namespace varno
