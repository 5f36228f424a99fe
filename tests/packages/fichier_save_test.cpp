// What a failed save leaves, through the packages that save files
// (fichier, json, csv): the old bytes, byte for byte, whichever way the
// save takes (a second hard link makes it write in place), an append cut
// back to the old length, and a message that names the cause in French.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "donnees_prog.h"

namespace varno {
namespace {

namespace fs = std::filesystem;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 26) % 26);
  return s;
}

// f under a file-size limit of `limit` bytes: a write past it fails with
// EFBIG, as a full disk would fail it.
std::string underSizeLimit(rlim_t limit, const std::function<std::string()>& f) {
  struct rlimit old;
  if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return "getrlimit";
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string out = f();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  return out;
}

// Every saving function, over a file with a second hard link, under a
// limit its new content passes: each fails with the cause and both links
// keep the old bytes.
TEST(FichierSauvegarde, FailedSaveOverAHardLinkKeepsTheOldBytes) {
  DonneesProg p;
  const std::string old = pattern(3000);
  p.global("LONG", strV(pattern(20000)));
  p.put("source.bin", pattern(20000));
  struct Case {
    const char* src;
    const char* cause;
  } cases[] = {
      {"fichier.ecrire(DIR .. '/f.txt', LONG)", " : écriture impossible (fichier trop grand)"},
      {"fichier.ecrireoctets(DIR .. '/f.txt', LONG)", " : écriture impossible (fichier trop grand)"},
      {"fichier.ecrirelignes(DIR .. '/f.txt', {LONG})", " : écriture impossible (fichier trop grand)"},
      {"json.ecrire(DIR .. '/f.txt', {LONG})", " : écriture impossible (fichier trop grand)"},
      {"csv.ecrire(DIR .. '/f.txt', {{LONG}})", " : écriture impossible (fichier trop grand)"},
      {"fichier.copier(DIR .. '/source.bin', DIR .. '/f.txt')", " : copie impossible (fichier trop grand)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    fs::remove(p.path("f.txt"));
    fs::remove(p.path("lien.txt"));
    p.put("f.txt", old);
    fs::create_hard_link(p.path("f.txt"), p.path("lien.txt"));
    const std::string err = underSizeLimit(8192, [&] { return p.raised(c.src); });
    const bool copy = std::string(c.src).find("copier") != std::string::npos;
    EXPECT_EQ(err, p.path(copy ? "source.bin" : "f.txt") + c.cause);
    EXPECT_EQ(p.content("f.txt"), old);
    EXPECT_EQ(p.content("lien.txt"), old);
  }
  EXPECT_EQ(p.dumped("retourner fichier.liste(DIR)"), "{'f.txt','lien.txt','source.bin'}");
}

// An append that fails half-way takes nothing of the new text.
TEST(FichierSauvegarde, FailedAppendCutsBackToTheOldLength) {
  DonneesProg p;
  p.put("journal.txt", "début\n");
  p.global("LONG", strV(pattern(100000)));
  const std::string err =
      underSizeLimit(65536, [&] { return p.raised("fichier.ajouter(DIR .. '/journal.txt', LONG)"); });
  EXPECT_EQ(err, p.path("journal.txt") + " : écriture impossible (fichier trop grand)");
  EXPECT_EQ(p.content("journal.txt"), "début\n");
}

// A real full disk (a 1 MiB tmpfs, where the tests may mount one): the
// message says so, and the old bytes stay, beside a second link or not.
TEST(FichierSauvegarde, FullDiskKeepsTheOldBytesAndSaysSo) {
  DonneesProg p;
  const std::string disk = p.path("disque");
  fs::create_directory(disk);
  if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=1m tmpfs " + disk + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
  const std::string old = pattern(200 << 10);
  p.put("disque/f.txt", old);
  p.put("disque/plein", pattern(600 << 10));
  p.global("LONG", strV(pattern(500 << 10)));
  const std::string expected = p.path("disque/f.txt") + " : écriture impossible (plus de place sur le disque)";
  EXPECT_EQ(p.raised("fichier.ecrire(DIR .. '/disque/f.txt', LONG)"), expected);
  EXPECT_EQ(p.content("disque/f.txt"), old);
  fs::create_hard_link(p.path("disque/f.txt"), p.path("disque/lien.txt"));
  EXPECT_EQ(p.raised("fichier.ecrire(DIR .. '/disque/f.txt', LONG)"), expected);
  EXPECT_EQ(p.raised("fichier.ajouter(DIR .. '/disque/f.txt', LONG)"), expected);
  EXPECT_EQ(p.content("disque/f.txt"), old);
  EXPECT_EQ(p.content("disque/lien.txt"), old);
  (void)std::system(("umount " + disk).c_str());
}

// The readers of a user's file put back first what a save killed half-way
// left aside, and so does the next save: each sees the old content whole,
// never the torn one.
TEST(FichierSauvegarde, ReadersPutBackWhatAKilledSaveLeftAside) {
  DonneesProg p;
  const std::string old = "[1,2,3]";
  struct Case {
    const char* src;
    const char* shown;
  } cases[] = {
      {"retourner fichier.lire(DIR .. '/f.txt')", "'[1,2,3]'"},
      {"retourner json.lire(DIR .. '/f.txt')[3]", "3"},
      {"retourner csv.lire(DIR .. '/f.txt')[1][1]", "'[1'"},
      {"fichier.copier(DIR .. '/f.txt', DIR .. '/copie.txt')\nretourner fichier.lire(DIR .. '/copie.txt')",
       "'[1,2,3]'"},
      {"f = es.ouvrir(DIR .. '/f.txt')\nretourner f:lire()", "'[1,2,3]'"},
      {"fichier.ajouter(DIR .. '/f.txt', '')\nretourner fichier.lire(DIR .. '/f.txt')", "'[1,2,3]'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    p.put("f.txt", "[9,9");  // what the killed save had written so far
    struct stat st;
    ASSERT_EQ(::stat(p.path("f.txt").c_str(), &st), 0);
    p.put(".f.txt.kbaside", "kbvarno-aside 1 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                                std::to_string(old.size()) + "\n" + old);
    EXPECT_EQ(p.dumped(c.src), c.shown);
    EXPECT_EQ(p.content("f.txt"), old);
    EXPECT_FALSE(fs::exists(p.path(".f.txt.kbaside")));
  }
}

}  // namespace
}  // namespace varno
