// What a failed save leaves, through the packages that save files
// (fichier, json, csv): the old bytes, byte for byte, whichever way the
// save takes (a second hard link makes it write in place), an append cut
// back to the old length, and a message that names the cause in French.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_replace.h"
#include "donnees_prog.h"
#include "packages/file_ops.h"
#include "tests/file_size_limit.h"
#include "tests/other_user.h"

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
  ScopedFileSizeLimit small(limit);
  if (!small.active()) return "setrlimit";
  return f();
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

namespace {

// Saves `content` over `path` in a child, the way the file packages save,
// and kills it once the file is marked as being saved in place (its old
// content then in an aside copy); false when the save ended first.
bool killSaveOnceMarked(const std::string& path, const std::string& content) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(replaceFile(path, content, packageSaveOptions()) ? 0 : 1);
  for (;;) {
    int status;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    if (::getxattr(path.c_str(), "user.kbvarno.sauvegarde", nullptr, 0) >= 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return true;
    }
  }
}

// The aside copies in a folder.
std::vector<std::string> asideCopies(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".kbaside") out.push_back(e.path().string());
  return out;
}

}  // namespace

// A reader never writes: whatever lies beside a file or in the temporary
// folder under the names older versions gave aside copies (with a header
// naming this very file), every reader gives the file's own content and
// leaves those files as they are.
TEST(FichierSauvegarde, ReadersNeverWrite) {
  DonneesProg p;
  fs::create_directory(p.path("tmp"));
  ::setenv("TMPDIR", p.path("tmp").c_str(), 1);
  const std::string mine = "[1,2,3]", foreign = "[6,6,6]";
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
    p.put("f.txt", mine);
    struct stat st;
    ASSERT_EQ(::stat(p.path("f.txt").c_str(), &st), 0);
    const std::string planted = "kbvarno-aside 1 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                                std::to_string(foreign.size()) + "\n" + foreign;
    const std::string inTemp =
        "tmp/.kbvarno-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".kbaside";
    p.put(".f.txt.kbaside", planted);
    p.put(inTemp, planted);
    EXPECT_EQ(p.dumped(c.src), c.shown);
    EXPECT_EQ(p.content("f.txt"), mine);
    EXPECT_EQ(p.content(".f.txt.kbaside"), planted);
    EXPECT_EQ(p.content(inTemp), planted);
  }
  ::unsetenv("TMPDIR");
}

// After a save in place killed half-way, every reader, through either name
// of the file, is refused and told where the aside copy that holds the old
// content is: its path through the name the save went through, its name
// (beside that one) through a name in another folder; the copy holds it.
TEST(FichierSauvegarde, ReadersAreToldOfAKilledSave) {
  DonneesProg p;
  fs::create_directory(p.path("ailleurs"));
  const std::string old = pattern(1 << 20);
  p.put("f.txt", old);
  fs::create_hard_link(p.path("f.txt"), p.path("ailleurs/lien.txt"));
  ASSERT_TRUE(killSaveOnceMarked(p.path("f.txt"), pattern(40 << 20)));
  const std::vector<std::string> copies = asideCopies(p.dir);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(p.content(fs::path(copies[0]).filename().string()), old);
  for (const char* name : {"f.txt", "ailleurs/lien.txt"}) {
    SCOPED_TRACE(name);
    const std::string shown = name == std::string("f.txt") ? copies[0] : fs::path(copies[0]).filename().string();
    const std::string cause = "une sauvegarde a été interrompue ; l'ancien contenu est dans " + shown;
    p.global("F", strV(p.path(name)));
    const std::string path = p.path(name);
    struct Case {
      const char* src;
      std::string error;
    } cases[] = {
        {"fichier.lire(F)", "lecture impossible de " + path + " : " + cause},
        {"json.lire(F)", "lecture impossible de " + path + " : " + cause},
        {"csv.lire(F)", "lecture impossible de " + path + " : " + cause},
        {"fichier.copier(F, DIR .. '/copie.txt')", path + " : copie impossible (" + cause + ")"},
        {"es.ouvrir(F)", path + " : impossible d'ouvrir le fichier (" + cause + ")"},
        {"fichier.ajouter(F, 'fin')", path + " : écriture impossible (" + cause + ")"},
    };
    for (const Case& c : cases) EXPECT_EQ(p.raised(c.src), c.error) << c.src;
  }
  EXPECT_FALSE(fs::exists(p.path("copie.txt")));
}

// Root saves in place a file that another user owns, in that user's
// folder; while it writes, the user moves root's aside copy away and puts
// a decoy under its name. Root's clean-up removes no name that does not
// hold its copy, and no later read by root takes anything from that copy,
// wherever the user puts it (beside a file, or in the temporary folder
// under a name made from root's own file's device and inode).
TEST(FichierSauvegarde, AnotherUsersMovesNeverReachRootsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  DonneesProg p;
  const std::string u = p.path("u"), tmp = p.path("tmp");
  fs::create_directory(u);
  fs::create_directory(tmp);
  ::chmod(p.dir.c_str(), 0755);
  ::chmod(tmp.c_str(), 01777);
  ASSERT_EQ(::chown(u.c_str(), 65534, 65534), 0);
  p.put("u/doc.txt", pattern(2 << 20));
  ASSERT_EQ(::chown((u + "/doc.txt").c_str(), 65534, 65534), 0);
  // The save, stopped once its copy exists.
  const pid_t saver = ::fork();
  if (saver == 0) ::_exit(replaceFile(u + "/doc.txt", pattern(60 << 20), packageSaveOptions()) ? 0 : 1);
  std::vector<std::string> copies;
  for (int status; copies.empty();) {
    ASSERT_EQ(::waitpid(saver, &status, WNOHANG), 0) << "the save ended before its copy was seen";
    copies = asideCopies(u);
  }
  ::kill(saver, SIGSTOP);
  const std::string copy = copies[0];
  EXPECT_TRUE(asOtherUser([&] {
    return ::rename(copy.c_str(), (u + "/gardee").c_str()) == 0 && static_cast<bool>(std::ofstream(copy) << "leurre");
  }));
  ::kill(saver, SIGCONT);
  int status = 0;
  ::waitpid(saver, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(p.content("u/doc.txt"), pattern(60 << 20));
  EXPECT_EQ(p.content("u/" + fs::path(copy).filename().string()), "leurre");
  // Root's own new file; the user's copy planted for it, both ways.
  fs::create_directory(p.path("root"));
  ::chmod(p.path("root").c_str(), 0700);
  p.put("root/secret.txt", "à root");
  ::chmod(p.path("root/secret.txt").c_str(), 0600);
  struct stat st;
  ASSERT_EQ(::stat(p.path("root/secret.txt").c_str(), &st), 0);
  const std::string planted =
      tmp + "/.kbvarno-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".kbaside";
  EXPECT_TRUE(asOtherUser([&] { return ::rename((u + "/gardee").c_str(), planted.c_str()) == 0; }));
  ::setenv("TMPDIR", tmp.c_str(), 1);
  EXPECT_EQ(p.dumped("retourner fichier.lire(DIR .. '/root/secret.txt')"), "'à root'");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(p.content("root/secret.txt"), "à root");
  EXPECT_TRUE(fs::exists(planted));
}

// A move to another file system whose source cannot be removed fails and
// leaves the destination as it was (renamed over or written in place, for
// a destination with a second link); once the source may go, the move
// goes through.
TEST(FichierSauvegarde, FailedMoveLeavesTheDestinationAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  DonneesProg p;
  const std::string disk = p.path("disque"), src = p.path("src/a.txt"), dst = p.path("disque/b.txt");
  fs::create_directory(disk);
  if (std::system(("mount -t tmpfs -o size=1m,mode=0777 tmpfs " + disk + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "a small tmpfs cannot be mounted here";
  ::chmod(p.dir.c_str(), 0755);
  fs::create_directory(p.path("src"));
  ASSERT_EQ(::chown(p.path("src").c_str(), 65534, 65534), 0);
  for (bool secondLink : {false, true}) {
    SCOPED_TRACE(secondLink ? "destination à deux liens" : "destination renommée");
    ::chmod(p.path("src").c_str(), 0755);
    p.put("src/a.txt", "source");
    p.put("disque/b.txt", "ancien");
    fs::remove(p.path("disque/lien.txt"));
    if (secondLink) fs::create_hard_link(dst, p.path("disque/lien.txt"));
    for (const std::string& f : {src, dst}) ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
    ::chmod(p.path("src").c_str(), 0555);
    EXPECT_TRUE(asOtherUser([&] { return movePath(src, dst) == CopyResult::Failed; }));
    EXPECT_EQ(p.content("disque/b.txt"), "ancien");
    EXPECT_EQ(p.content("src/a.txt"), "source");
    if (secondLink) {
      EXPECT_EQ(p.content("disque/lien.txt"), "ancien");
    }
    ::chmod(p.path("src").c_str(), 0755);
    EXPECT_TRUE(asOtherUser([&] { return movePath(src, dst) == CopyResult::Ok; }));
    EXPECT_EQ(p.content("disque/b.txt"), "source");
    EXPECT_FALSE(fs::exists(src));
  }
  (void)std::system(("umount " + disk).c_str());
}

}  // namespace
}  // namespace varno
